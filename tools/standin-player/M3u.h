#pragma once
// Reading m3u playlists, from an address (WinINet) or a file.
#include <string>
#include <vector>

namespace nM3u {

// Whether the name or address names an m3u playlist (by its ending, before
// any query).
bool IsPlaylist(const std::wstring& fileOrUrl);

// The body of an http(s) address; false with a reason when it cannot be had
// (no answer, a status other than 200, more than maxBytes).
bool Fetch(const std::wstring& url, std::string& body, std::wstring& reason, size_t maxBytes = 4 * 1024 * 1024);

// The entries of a playlist text, in order: comment and empty lines are
// skipped, relative entries are resolved against the playlist's location.
std::vector<std::wstring> Parse(const std::string& text, const std::wstring& location);

}  // namespace nM3u
