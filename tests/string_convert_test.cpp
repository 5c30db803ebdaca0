#include <gtest/gtest.h>

#include "core/StringHelpers.h"

using StringHelpers::Format;
using StringHelpers::Utf8ToWide;
using StringHelpers::WideToUtf8;

namespace {

const std::wstring kGuitar = L"\U0001F3B8";  // outside the BMP: a surrogate pair on Windows

TEST(Utf8Conversion, RoundTripsTextOfEveryLength) {
    const std::wstring cases[] = {
        L"", L"plain ascii", L"Th\u00e9\u00e2tre Saint-Denis", L"\u65e5\u672c\u8a9e", kGuitar + L" riff " + kGuitar,
    };
    for (const auto& text : cases) {
        EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    }
    EXPECT_EQ(WideToUtf8(L"Th\u00e9\u00e2tre"), "Th\xc3\xa9\xc3\xa2tre");
    EXPECT_EQ(WideToUtf8(kGuitar), "\xf0\x9f\x8e\xb8");
    EXPECT_EQ(Utf8ToWide("\xf0\x9f\x8e\xb8"), kGuitar);
}

TEST(Utf8Conversion, MalformedBytesBecomeReplacementCharacters) {
    struct tCase {
        std::string bytes;
        std::wstring expected;
    } cases[] = {
        {"a\xff"
         "b",
         L"a\uFFFD"
         L"b"},                           // invalid lead byte
        {"a\xc3", L"a\uFFFD"},            // truncated sequence at the end
        {"\xc3(x", L"\uFFFD(x"},          // bad continuation: following text kept
        {"\xc0\xaf", L"\uFFFD\uFFFD"},    // overlong form
        {"\xed\xa0\x80z", L"\uFFFDz"},    // encoded surrogate
        {"\xf4\x90\x80\x80", L"\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.bytes), c.expected) << "input of " << c.bytes.size() << " bytes";
    }
}

// The forms that write into the caller's string replace all of its content,
// whether it was longer or shorter, and give what the returning forms give.
TEST(Utf8Conversion, IntoTheCallersStringReplacesItsContent) {
    const std::string inputs[] = {"", "ab", "Th\xc3\xa9\xc3\xa2tre", "\xf0\x9f\x8e\xb8!", "a\xff\xc3", "\xc0\xaf"};
    std::wstring wide = L"a much longer earlier content than any input here";
    std::string narrow = "a much longer earlier content than any input here";
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        Utf8ToWide(input.data(), input.size(), wide);
        EXPECT_EQ(wide, Utf8ToWide(input));
        WideToUtf8(wide.data(), wide.size(), narrow);
        EXPECT_EQ(narrow, WideToUtf8(wide));
    }
    Utf8ToWide(nullptr, 0, wide);
    EXPECT_TRUE(wide.empty());
}

TEST(Utf8Conversion, LoneSurrogatesBecomeReplacementCharacters) {
    std::wstring lone;
    lone += static_cast<wchar_t>(0xD800);
    lone += L"x";
    EXPECT_EQ(WideToUtf8(lone), "\xef\xbf\xbdx");
}

TEST(Format, StringsFollowTheFormatsOwnWidth) {
    EXPECT_EQ(Format("%s and %S", "narrow", L"wide"), "narrow and wide");
    EXPECT_EQ(Format(L"%s and %S", L"wide", "narrow"), L"wide and narrow");
    EXPECT_EQ(Format("%ls|%hs", L"w", "n"), "w|n");
    EXPECT_EQ(Format(L"%ls|%hs", L"w", "n"), L"w|n");
    EXPECT_EQ(Format("%-6s|%3d|%%", "ab", 7), "ab    |  7|%");
}

TEST(Format, StatusCodesAndNumbers) {
    EXPECT_EQ(Format("error is %08.8lx", static_cast<unsigned long>(0x80004005UL)), "error is 80004005");
    EXPECT_EQ(Format("%0.2f", 1.1f), "1.10");
    EXPECT_EQ(Format(L"%d:%02d:%02d", 2, 5, 7), L"2:05:07");
    EXPECT_EQ(Format("%lld", static_cast<long long>(-1234567890123LL)), "-1234567890123");
}

TEST(Format, NonAsciiArgumentsCrossWidths) {
    // Narrow text is the platform's own: UTF-8 on POSIX, the code page on Windows.
#ifdef _WIN32
    EXPECT_EQ(Format("%S", L"Th\u00e9\u00e2tre"), "Th\xe9\xe2tre");
#else
    EXPECT_EQ(Format("%S", L"Th\u00e9\u00e2tre"), "Th\xc3\xa9\xc3\xa2tre");
#endif
    EXPECT_EQ(Format(L"%s", L"Th\u00e9\u00e2tre"), L"Th\u00e9\u00e2tre");
#ifdef _WIN32
    EXPECT_EQ(Format(L"%S", "caf\xc3\xa9").size(), 5u);  // each byte a code-page character
#else
    EXPECT_EQ(Format(L"%S", "caf\xc3\xa9"), L"caf\u00e9");
#endif
}

TEST(Format, LongOutputIsNotCut) {
    const std::wstring longText(5000, L'x');
    EXPECT_EQ(Format(L"[%s]", longText.c_str()), L"[" + longText + L"]");
    const std::string longNarrow(5000, 'y');
    EXPECT_EQ(Format("[%s]", longNarrow.c_str()), "[" + longNarrow + "]");
}

}  // namespace
