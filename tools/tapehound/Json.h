#pragma once
#include <cmath>
#include <cstdio>
#include <string>

#include "core/StringHelpers.h"

// JSON text for the command-line program's machine-readable output.
namespace nJson {

// A JSON string literal. The text is UTF-8 already (wide text is converted
// first); quotes, backslashes and control characters are escaped so that any
// name the archive sends leaves the document well-formed.
inline std::string String(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string String(const std::wstring& text) { return String(StringHelpers::WideToUtf8(text)); }

// A number with the given decimals; JSON has no NaN or infinity, so those
// become null.
inline std::string Number(double value, int decimals) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace nJson
