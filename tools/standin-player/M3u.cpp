/*
 * Decides by name whether something is an m3u playlist, fetches a playlist body over WinINet with
 * a size cap and ten-second timeouts, and splits playlist text into entries. Fetch and Parse are
 * independent: a caller gets the bytes from an address or a file and passes them with the
 * playlist's location to Parse, which resolves relative entries against that location's folder.
 */
#include "M3u.h"

#include <windows.h>
#include <wininet.h>

#include <cwctype>

#include "Text.h"

namespace nM3u {

bool IsPlaylist(const std::wstring& fileOrUrl) {
    // The query or fragment is cut off and the name lowercased, so "list.M3U8?x=1" matches.
    std::wstring name = fileOrUrl.substr(0, fileOrUrl.find_first_of(L"?#"));
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    auto endsWith = [&](const wchar_t* tail) {
        size_t n = wcslen(tail);
        return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
    };
    return endsWith(L".m3u") || endsWith(L".m3u8");
}

bool Fetch(const std::wstring& url, std::string& body, std::wstring& reason, size_t maxBytes) {
    body.clear();
    HINTERNET session = InternetOpenW(L"standin-player", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!session) {
        reason = L"no internet session";
        return false;
    }
    DWORD timeout = 10000;
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(session, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
    HINTERNET request = InternetOpenUrlW(session, url.c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                                             INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_PRAGMA_NOCACHE,
                                         0);
    bool ok = false;
    if (!request) {
        reason = L"no answer (error " + std::to_wstring(GetLastError()) + L")";
    } else {
        DWORD status = 0, size = sizeof status;
        // A status that cannot be queried is not a failure; only a known status other than 200
        // fails.
        if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) &&
            status != 200) {
            reason = L"status " + std::to_wstring(status);
        } else {
            ok = true;
            char buffer[16384];
            DWORD read = 0;
            while (InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0) {
                // The cap is checked before appending, so the body never grows past maxBytes;
                // reaching it fails the whole fetch.
                if (body.size() + read > maxBytes) {
                    reason = L"playlist too large";
                    ok = false;
                    break;
                }
                body.append(buffer, read);
            }
        }
        InternetCloseHandle(request);
    }
    InternetCloseHandle(session);
    return ok;
}

std::vector<std::wstring> Parse(const std::string& text, const std::wstring& location) {
    std::vector<std::wstring> entries;
    size_t slash = location.find_last_of(L"/\\");
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : location.substr(0, slash + 1);
    size_t start = 0;
    // A UTF-8 byte-order mark, as m3u8 files may carry.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::wstring entry = nText::FromUtf8(line.substr(first));
        // Addresses, drive paths such as "C:\x" and rooted paths stay as they are; anything else
        // gets the folder in front.
        bool absolute = entry.find(L"://") != std::wstring::npos || (entry.size() > 1 && entry[1] == L':') ||
                        entry[0] == L'\\' || entry[0] == L'/';
        entries.push_back(absolute ? entry : folder + entry);
    }
    return entries;
}

}  // namespace nM3u
