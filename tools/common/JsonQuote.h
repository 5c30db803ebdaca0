#pragma once
// The JSON string literal of UTF-8 text, shared by the programs that write
// JSON (the command-line finder, the stand-in player): quotes, backslashes
// and control characters are escaped; everything else is copied as it is.
#include <cstdio>
#include <string>

namespace nJsonQuote {

inline std::string Quote(const std::string& utf8) {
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

}  // namespace nJsonQuote
