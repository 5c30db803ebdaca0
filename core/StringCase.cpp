/*
 * Four ASCII-only string helpers, each working one character at a time with no shared state:
 * lowercasing wide text, a case-blind prefix test, percent-encoding bytes for addresses, and
 * narrowing wide text to single bytes.
 */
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

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    // The loop is driven by the prefix's terminator, so an empty prefix matches any text, and text
    // shorter than the prefix fails at the first position past its end.
    for (std::string::size_type i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string PercentEncode(const std::string& bytes) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    // Only a lower bound: each escaped byte takes three characters, so the string may still grow.
    encoded.reserve(bytes.size());
    for (char ch : bytes) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_';
        if (unreserved) {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            // High nibble, then low nibble: a space (0x20) becomes "%20", and the byte 0xE9
            // becomes "%E9".
            encoded.push_back(kHexDigits[byte >> 4]);
            encoded.push_back(kHexDigits[byte & 0x0F]);
        }
    }
    return encoded;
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
