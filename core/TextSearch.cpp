#include "core/TextSearch.h"

#include <algorithm>
#include <vector>

namespace nTextSearch {

// Knuth-Morris-Pratt over both texts read backwards: the first full match
// met while walking back is the last occurrence.
size_t FindLastAtOrBefore(const std::wstring& haystack, const std::wstring& needle, size_t end) {
    const size_t n = haystack.size(), m = needle.size();
    if (m > n) return std::wstring::npos;
    end = std::min(end, n - m);
    if (m == 0) return end;
    // The needle reversed: its k-th character is needle[m - 1 - k].
    auto reversed = [&needle, m](size_t k) { return needle[m - 1 - k]; };
    // border[k]: the length of the longest proper border of the reversed
    // needle's first k + 1 characters.
    std::vector<size_t> border(m, 0);
    for (size_t k = 1, length = 0; k < m; ++k) {
        while (length > 0 && reversed(k) != reversed(length)) length = border[length - 1];
        if (reversed(k) == reversed(length)) ++length;
        border[k] = length;
    }
    // From the last character that a match starting at 'end' uses.
    size_t matched = 0;
    for (size_t i = end + m; i-- > 0;) {
        while (matched > 0 && haystack[i] != reversed(matched)) matched = border[matched - 1];
        if (haystack[i] == reversed(matched)) ++matched;
        if (matched == m) return i;
    }
    return std::wstring::npos;
}

}  // namespace nTextSearch
