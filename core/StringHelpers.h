#pragma once
#include <cstdarg>
#include <string>

namespace StringHelpers {

// A to Z become a to z; everything else is copied unchanged.
std::wstring LowercaseString(const std::wstring& sourceString);

// One byte per character; meant for ASCII text (identifiers, URLs). Characters
// without a single-byte form become '?'.
std::string WStringToString(const std::wstring& wideString);

// UTF-8 <-> wide text. wchar_t is UTF-16 on Windows and a code point on POSIX;
// both directions handle surrogate pairs there. Malformed input bytes become
// U+FFFD rather than being dropped silently.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// printf-style formatting into a new string, with the Log module's %s/%S rule.
std::string Format(const char* format, ...);
std::wstring Format(const wchar_t* format, ...);
std::string VFormat(const char* format, va_list args);
std::wstring VFormat(const wchar_t* format, va_list args);

}  // namespace StringHelpers
