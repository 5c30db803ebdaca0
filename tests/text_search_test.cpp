#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TextSearch.h"

namespace {

// Every text of up to 'maxLength' letters of {a, b}: periodic texts and
// near-matches are where a border table goes wrong.
std::vector<std::wstring> AllTexts(size_t maxLength) {
    std::vector<std::wstring> texts{L""};
    for (size_t begin = 0; begin < texts.size(); ++begin) {
        if (texts[begin].size() == maxLength) continue;
        texts.push_back(texts[begin] + L"a");
        texts.push_back(texts[begin] + L"b");
    }
    return texts;
}

TEST(TextSearch, FindsWhatReverseFindFinds) {
    const std::vector<std::wstring> haystacks = AllTexts(7);
    const std::vector<std::wstring> needles = AllTexts(4);
    size_t found = 0;
    for (const std::wstring& haystack : haystacks) {
        for (const std::wstring& needle : needles) {
            for (size_t end : {size_t(0), size_t(1), size_t(3), haystack.size(), std::wstring::npos}) {
                const size_t expected = haystack.rfind(needle, end);
                ASSERT_EQ(nTextSearch::FindLastAtOrBefore(haystack, needle, end), expected)
                    << "'" << std::string(haystack.begin(), haystack.end()) << "' '"
                    << std::string(needle.begin(), needle.end()) << "' " << end;
                if (expected != std::wstring::npos) ++found;
            }
        }
    }
    EXPECT_GT(found, 0u);
}

TEST(TextSearch, SetlistTexts) {
    const std::wstring description = L"set 1: river song > lantern waltz set 2: river song encore: evening bell";
    EXPECT_EQ(nTextSearch::FindLastAtOrBefore(description, L"river song", description.size()), 41u);
    EXPECT_EQ(nTextSearch::FindLastAtOrBefore(description, L"river song", 40), 7u);
    EXPECT_EQ(nTextSearch::FindLastAtOrBefore(description, L"river song", 6), std::wstring::npos);
    EXPECT_EQ(nTextSearch::FindLastAtOrBefore(description, L"", 5), 5u);
    EXPECT_EQ(nTextSearch::FindLastAtOrBefore(L"", L"x", 0), std::wstring::npos);
}

TEST(TextSearch, FirstOfEachFindsWhatFindFinds) {
    const std::vector<std::wstring> haystacks = AllTexts(7);
    const std::vector<std::wstring> needles = AllTexts(4);  // repeats, prefixes and suffixes of each other
    size_t found = 0;
    for (const std::wstring& haystack : haystacks) {
        const std::vector<size_t> first = nTextSearch::FindFirstOfEach(haystack, needles);
        ASSERT_EQ(first.size(), needles.size());
        for (size_t k = 0; k < needles.size(); ++k) {
            ASSERT_EQ(first[k], haystack.find(needles[k]))
                << "'" << std::string(haystack.begin(), haystack.end()) << "' '"
                << std::string(needles[k].begin(), needles[k].end()) << "'";
            if (first[k] != std::wstring::npos) ++found;
        }
    }
    EXPECT_GT(found, 0u);
    EXPECT_TRUE(nTextSearch::FindFirstOfEach(L"abc", {}).empty());
}

// Needles of more characters together than one batch takes are searched in
// several passes, and each still finds its first occurrence; wide
// characters beyond the Latin letters are characters like any other.
TEST(TextSearch, FirstOfEachOverManyBatches) {
    std::wstring haystack;
    for (int i = 0; i < 3000; ++i) haystack += L"\u00e9t\u00e9 " + std::to_wstring(i) + L" ";
    std::vector<std::wstring> needles;
    for (int i = 0; i < 6000; ++i) {
        // 40 characters each, 240,000 together: more than one batch.
        std::wstring needle = L"\u00e9t\u00e9 " + std::to_wstring(i) + L" ";
        needle.resize(40, L'#');
        if (i % 2 == 0) needle = L"\u00e9t\u00e9 " + std::to_wstring(i % 3000) + L" ";
        needles.push_back(needle);
    }
    const std::vector<size_t> first = nTextSearch::FindFirstOfEach(haystack, needles);
    for (size_t k = 0; k < needles.size(); ++k) ASSERT_EQ(first[k], haystack.find(needles[k])) << k;
}

}  // namespace
