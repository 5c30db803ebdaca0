#pragma once
#include <string>

// Searches over texts that come from the network, in time linear in their
// lengths whatever they hold.
namespace nTextSearch {

// The start of the last occurrence of 'needle' that starts at or before
// 'end', or npos: what std::wstring::rfind(needle, end) gives, without its
// worst case of length times length (minutes for a long title against a long
// description that almost match it everywhere).
size_t FindLastAtOrBefore(const std::wstring& haystack, const std::wstring& needle, size_t end);

}  // namespace nTextSearch
