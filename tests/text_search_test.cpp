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

}  // namespace
