#pragma once
#include <cmath>
#include <cstdio>
#include <string>

#include "core/StringHelpers.h"
#include "tools/common/JsonQuote.h"

// JSON text for the command-line program's machine-readable output.
namespace nJson {

// A JSON string literal. JSON text is UTF-8, so the text is taken as UTF-8
// and every byte that is not part of a valid sequence (a file name in another
// encoding, say) becomes U+FFFD; quotes, backslashes and control characters
// are escaped so that any name the archive sends leaves the document
// well-formed.
inline std::string String(const std::string& utf8) {
    const std::string valid = StringHelpers::WideToUtf8(StringHelpers::Utf8ToWide(utf8));
    return nJsonQuote::Quote(valid);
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
