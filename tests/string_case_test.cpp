#include <gtest/gtest.h>

#include <string>

#include "core/StringHelpers.h"

namespace {

using StringHelpers::LowercaseString;
using StringHelpers::WStringToString;

TEST(LowercaseString, OnlyAsciiCapitalsChange) {
    const struct {
        std::wstring source;
        std::wstring lowered;
    } cases[] = {
        {L"", L""},
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZ", L"abcdefghijklmnopqrstuvwxyz"},
        {L"abc xyz", L"abc xyz"},
        {L"T01.MP3", L"t01.mp3"},
        {L"@[`{", L"@[`{"},  // the neighbours of A-Z and a-z
        {L"C:\\Music/GD81", L"c:\\music/gd81"},
        {L"\u00c9T\u00c9 \u0130\u03a9", L"\u00c9t\u00c9 \u0130\u03a9"},  // other letters are left alone
        {std::wstring(L"A\0B", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LowercaseString(c.source), c.lowered);
    }
}

TEST(WStringToString, AsciiPassesUnchanged) {
    EXPECT_EQ(WStringToString(L""), "");
    EXPECT_EQ(WStringToString(L"http://archive.test/details/xyz1981-03-14?x=1&y=%20"),
              "http://archive.test/details/xyz1981-03-14?x=1&y=%20");
    EXPECT_EQ(WStringToString(std::wstring(L"a\0\x7f", 3)), std::string("a\0\x7f", 3));
}

TEST(WStringToString, OtherCharactersBecomeQuestionMarks) {
    EXPECT_EQ(WStringToString(L"caf\u00e9"), "caf?");
    EXPECT_EQ(WStringToString(L"\u0080\u00ff\u20ac!"), std::string(3, '?') + "!");
    // One byte per wide character: a surrogate pair on Windows gives two.
    const std::wstring clef = L"\U0001D11E";
    EXPECT_EQ(WStringToString(clef), std::string(clef.size(), '?'));
}

}  // namespace
