#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

namespace StringHelpers {

// A to Z become a to z; everything else is copied unchanged.
std::wstring LowercaseString(const std::wstring& sourceString);

// Whether text begins with prefix, comparing A to Z without regard to case.
// prefix is ASCII (a scheme, a header name); other bytes must match exactly.
bool StartsWithNoCase(const std::string& text, const char* prefix);

// Bytes for an address: letters, digits, ".", "-" and "_" stay, every other
// byte becomes %XX (upper-case hex). Wide text is encoded as its UTF-8 bytes
// (WideToUtf8 first).
std::string PercentEncode(const std::string& bytes);

// One byte per character; meant for ASCII text (identifiers, URLs). Characters
// without a single-byte form become '?'.
std::string WStringToString(const std::wstring& wideString);

// UTF-8 <-> wide text. wchar_t is UTF-16 on Windows and a code point on POSIX;
// both directions handle surrogate pairs there. Malformed input bytes become
// U+FFFD rather than being dropped silently.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
// The same into a string of the caller's, replacing its content and reusing
// its memory (readers and writers convert every name and text).
void Utf8ToWide(const char* utf8, size_t size, std::wstring& out);
void WideToUtf8(const wchar_t* wide, size_t size, std::string& out);

// printf-style formatting into a new string, with the Log module's %s/%S rule.
std::string Format(const char* format, ...);
std::wstring Format(const wchar_t* format, ...);
std::string VFormat(const char* format, va_list args);
std::wstring VFormat(const wchar_t* format, va_list args);

}  // namespace StringHelpers
