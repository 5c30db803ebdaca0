#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
    // Wide/narrow conversions of the code under test may use the locale.
    std::setlocale(LC_ALL, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
