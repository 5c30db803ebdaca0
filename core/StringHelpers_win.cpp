#include <cstdio>
#include <vector>

#include "core/StringHelpers.h"

// The Microsoft C runtime's own printf family already follows our rule: "%s"
// is a string of the format's width and "%S" one of the other width.
namespace StringHelpers {

std::string VFormat(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = _vscprintf(format, measure);
    va_end(measure);
    if (length < 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    _vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::wstring VFormat(const wchar_t* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0) return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    _vsnwprintf(buffer.data(), buffer.size(), format, args);
    return std::wstring(buffer.data(), static_cast<size_t>(length));
}

}  // namespace StringHelpers
