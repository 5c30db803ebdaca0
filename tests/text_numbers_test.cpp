/*
 * ParseLeadingDecimal reads the longest decimal number at the start of wide text, skipping leading
 * spaces. It stops before anything that would not complete the number, gives 0 when no number
 * starts the text, and clamps overflow.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "core/TextNumbers.h"

namespace {

TEST(TextNumbers, LeadingDecimalIsTheLongestNumberAtTheStart) {
    struct tCase {
        const wchar_t* text;
        double expected;
    } cases[] = {
        {L"1.10", 1.1},
        {L"  4.5 stars", 4.5},
        {L"-1.25", -1.25},
        {L"+2", 2.0},
        {L".5", 0.5},
        {L"3.", 3.0},
        {L"2.5e0", 2.5},
        {L"1E2x", 100.0},
        // What follows the number does not undo it.
        {L"1.10e", 1.1},
        {L"1.10e+", 1.1},
        {L"2.0-beta", 2.0},
        {L"7.5.1", 7.5},
        {L"1,10", 1.0},
        // No number at the start.
        {L"", 0.0},
        {L"abc", 0.0},
        {L".", 0.0},
        {L"-", 0.0},
        {L"e5", 0.0},
        {L"\u0661", 0.0},  // other scripts' digits are not digits here
    };
    for (const auto& c : cases) EXPECT_EQ(nTextNumbers::ParseLeadingDecimal(c.text), c.expected) << c.text;
}

// Out-of-range values clamp to DBL_MAX with the number's sign rather than becoming infinity. A
// 401-digit integer clamps the same way.
TEST(TextNumbers, LeadingDecimalBeyondRangeIsTheLargestOfItsSign) {
    EXPECT_EQ(nTextNumbers::ParseLeadingDecimal(L"1e999"), DBL_MAX);
    EXPECT_EQ(nTextNumbers::ParseLeadingDecimal(L"-1e999"), -DBL_MAX);
    EXPECT_EQ(nTextNumbers::ParseLeadingDecimal(L"1" + std::wstring(400, L'0')), DBL_MAX);
    EXPECT_GT(nTextNumbers::ParseLeadingDecimal(L"99999999999999999999999999999999999999999"), 1e40);
}

}  // namespace
