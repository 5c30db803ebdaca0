#include <windows.h>

#include <string>
#include <vector>

#include "config/IniFile.h"
#include "config/Profile.h"
#include "core/StringHelpers.h"
#include "xml/Log.h"

namespace {

// Longest value we read; settings values are short, and the loop below has to
// end somewhere.
const DWORD kMaxValueChars = 1 << 20;

// GetPrivateProfileStringW with a growing buffer.
std::wstring ReadWithDefault(const std::wstring& section, const std::wstring& key, const wchar_t* defaultText,
                             const std::wstring& file) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        DWORD got = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultText, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), file.c_str());
        // A result of size - 1 means the value may have been cut short.
        if (got + 1 < buffer.size() || buffer.size() >= kMaxValueChars) return std::wstring(buffer.data(), got);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

namespace nConfig {

bool ReadProfileValue(const std::string& section, const std::string& key, std::string& value,
                      const std::string& fileName) {
    if (fileName.empty() || section.empty() || key.empty()) return false;
    const std::wstring wideSection = StringHelpers::Utf8ToWide(section);
    const std::wstring wideKey = StringHelpers::Utf8ToWide(key);
    const std::wstring wideFile = StringHelpers::Utf8ToWide(fileName);
    // The profile functions cannot tell a missing key from one with an empty
    // value (and GetPrivateProfileIntW gives the default for both), so the
    // default is one no stored value can be: values end at the line's end.
    // One read per key: each is a file access, at start-up on the player's
    // user-interface thread.
    static const wchar_t kMissing[] = L"\n-";
    std::wstring read = ReadWithDefault(wideSection, wideKey, kMissing, wideFile);
    if (read == kMissing) return false;
    value = StringHelpers::WideToUtf8(read);
    return true;
}

int WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                      const std::string& fileName) {
    if (fileName.empty() || !cIniFile::CanStore(section, key, value)) {
        Log::DebugPrint("ini: refused to write key \"%s\" of section \"%s\" to \"%s\"", key.c_str(), section.c_str(),
                        fileName.c_str());
        return 0;
    }
    BOOL ok = WritePrivateProfileStringW(
        StringHelpers::Utf8ToWide(section).c_str(), StringHelpers::Utf8ToWide(key).c_str(),
        StringHelpers::Utf8ToWide(cIniFile::EncodeValue(value)).c_str(), StringHelpers::Utf8ToWide(fileName).c_str());
    if (!ok) Log::DebugPrint("ini: cannot write %s, error is %08.8lx", fileName.c_str(), GetLastError());
    return ok ? 1 : 0;
}

}  // namespace nConfig
