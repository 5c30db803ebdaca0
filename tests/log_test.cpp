/*
 * Checks that Log::DebugPrint turns narrow and wide printf-style calls into one UTF-8 line each
 * for the installed sink. It also checks that a sink cleared with nullptr receives nothing
 * further, and that concurrent callers lose no lines. cLogCapture gathers the lines compared here.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TestUtil.h"
#include "xml/Log.h"

namespace {

TEST(Log, SinkSeesFormattedNarrowAndWideLines) {
    nTestUtil::cLogCapture capture;
    // The format %08.8lx prints 0xC00CEE2D as eight lowercase hex digits.
    Log::DebugPrint("Error reading from reader, error is %08.8lx", static_cast<unsigned long>(0xC00CEE2DUL));
    Log::DebugPrint(L"wide %s with %d", L"text", 3);
    // In a narrow format, %S takes a wide string. Its é and â must arrive as two UTF-8 bytes each.
    Log::DebugPrint("narrow %S", L"Th\u00e9\u00e2tre");
    Log::DebugPrint(L"wide %S", "narrow");
    ASSERT_EQ(capture.Lines().size(), 4u);
    EXPECT_EQ(capture.Lines()[0], "Error reading from reader, error is c00cee2d");
    EXPECT_EQ(capture.Lines()[1], "wide text with 3");
    EXPECT_EQ(capture.Lines()[2], "narrow Th\xc3\xa9\xc3\xa2tre");
    EXPECT_EQ(capture.Lines()[3], "wide narrow");
    EXPECT_TRUE(capture.Contains("error is c00cee2d"));
    EXPECT_FALSE(capture.Contains("not logged"));
}

TEST(Log, NothingReachesARemovedSink) {
    std::string seen;
    // The sink is set directly here, without a capture object, so the test controls its removal.
    Log::SetSink([&seen](const std::string& line) { seen += line; });
    Log::DebugPrint("first");
    Log::SetSink(nullptr);
    Log::DebugPrint("second");
    EXPECT_EQ(seen, "first");
}

TEST(Log, LinesFromSeveralThreadsAllArrive) {
    nTestUtil::cLogCapture capture;
    std::thread a([] {
        for (int i = 0; i < 200; ++i) Log::DebugPrint("a %d", i);
    });
    std::thread b([] {
        for (int i = 0; i < 200; ++i) Log::DebugPrint(L"b %d", i);
    });
    a.join();
    b.join();
    // Each thread sends 200 lines, so 400 means none were dropped while narrow and wide calls
    // overlapped.
    EXPECT_EQ(capture.Lines().size(), 400u);
}

}  // namespace
