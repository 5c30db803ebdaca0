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

TEST(StartsWithNoCase, AsciiCaseOnly) {
    const struct {
        const char* text;
        const char* prefix;
        bool starts;
    } cases[] = {
        {"http://a", "http://", true},
        {"HTTP://a", "http://", true},
        {"HtTpS://a", "https://", true},
        {"http://a", "HTTP://", true},
        {"http:/", "http://", false},
        {"", "http://", false},
        {"anything", "", true},
        {"ftp://a", "http://", false},
        {"Location: x", "location:", true},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false},  // other bytes compare exactly
        {"\xC3\x89t\xC3\xA9", "\xC3\x89T", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringHelpers::StartsWithNoCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
    EXPECT_TRUE(StringHelpers::StartsWithNoCase(std::string("ab\0c", 4), "AB"));  // the text may hold a NUL
}

// The one percent-encoder: identifiers from the archive (narrow, as its
// answers gave them) and from the history (wide) come out the same.
TEST(PercentEncode, NarrowAndWideIdentifiersAgree) {
    const struct {
        std::string utf8;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09.-_", "AZaz09.-_"},
        {"a b&c=d/e?f#g%", "a%20b%26c%3Dd%2Fe%3Ff%23g%25"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"\xF0\x9D\x84\x9E", "%F0%9D%84%9E"},
        {std::string("a\0\n\x7F", 4), "a%00%0A%7F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringHelpers::PercentEncode(c.utf8), c.encoded);
        EXPECT_EQ(StringHelpers::PercentEncode(StringHelpers::WideToUtf8(StringHelpers::Utf8ToWide(c.utf8))),
                  c.encoded);
    }
    // Bytes that are not UTF-8 are still encoded one by one, never dropped.
    EXPECT_EQ(StringHelpers::PercentEncode("\xFF\xC3"), "%FF%C3");
}

}  // namespace
