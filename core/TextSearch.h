#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Searches over texts that come from the network, in time linear in their
// lengths whatever they hold.
namespace nTextSearch {

// The start of the last occurrence of 'needle' that starts at or before
// 'end', or npos: what std::wstring::rfind(needle, end) gives, without its
// worst case of length times length (minutes for a long title against a long
// description that almost match it everywhere).
size_t FindLastAtOrBefore(const std::wstring& haystack, const std::wstring& needle, size_t end);

// For each needle the start of its first occurrence in 'haystack' (0 for an
// empty needle), or npos: many std::wstring::find calls in one pass over the
// haystack per batch of needles (Aho-Corasick), so thousands of titles that
// are nowhere in a long description cost their own length plus the
// description's, not their number times the description's. Needles longer
// than the haystack are not searched for. A batch holds needles of at most
// B = max(haystack length, 64 Ki) characters together: that bounds the
// memory (some 70 bytes a character) whatever the needles are, and there are
// fewer than 2 L / B + 1 passes for needles of L characters in all.
std::vector<size_t> FindFirstOfEach(const std::wstring& haystack, const std::vector<std::wstring>& needles);

// The characters and automaton steps the searches above have taken on the
// calling thread since it started: tests and benchmarks measure the work of
// a search by it instead of by the clock.
uint64_t StepsTaken();

}  // namespace nTextSearch
