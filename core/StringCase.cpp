#include "core/StringHelpers.h"

#include <cstdint>

namespace StringHelpers {

// Plain ASCII rule: file names and identifiers are compared this way, and a
// locale-dependent mapping would make matching differ between machines.
std::wstring LowercaseString(const std::wstring& sourceString) {
    std::wstring result(sourceString);
    for (wchar_t& ch : result) {
        if (ch >= L'A' && ch <= L'Z') {
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
        }
    }
    return result;
}

std::string WStringToString(const std::wstring& wideString) {
    std::string result;
    result.reserve(wideString.size());
    for (wchar_t ch : wideString) {
        // Only ASCII has the same single byte in every code page.
        result.push_back(static_cast<uint32_t>(ch) < 0x80 ? static_cast<char>(ch) : '?');
    }
    return result;
}

}  // namespace StringHelpers
