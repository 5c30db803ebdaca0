#include "core/TextNumbers.h"

#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

namespace nTextNumbers {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

}  // namespace

int64_t ParseLeadingInt64(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    uint64_t value = 0;
    const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                    : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
        value = (value > (limit - digit) / 10) ? limit : value * 10 + digit;
    }
    if (negative) return value == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}

int32_t ParseLeadingInt(const std::wstring& text) {
    const int64_t value = ParseLeadingInt64(text);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

double ParseLeadingDecimal(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // The longest prefix that is a number: sign, digits with an optional
    // fraction, then an optional exponent that has digits of its own. What
    // follows it ("1.10e", "2.0-beta") does not undo it.
    auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= L'0' && text[at] <= L'9'; };
    const size_t start = i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
    bool digits = false;
    for (; isDigit(i); ++i) digits = true;
    if (i < text.size() && text[i] == L'.') {
        size_t fraction = i + 1;
        for (; isDigit(fraction); ++fraction) digits = true;
        if (digits) i = fraction;
    }
    if (!digits) return 0.0;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == L'+' || text[exponent] == L'-')) ++exponent;
        if (isDigit(exponent)) {
            while (isDigit(exponent)) ++exponent;
            i = exponent;
        }
    }
    std::string narrow;
    for (size_t k = start; k < i; ++k) narrow += static_cast<char>(text[k]);
    std::istringstream in(narrow);
    in.imbue(std::locale::classic());
    double value = 0.0;
    // Out of range, the stream fails but leaves the largest finite value of
    // the right sign (or 0 for a value too small): what the caller's range
    // check expects.
    in >> value;
    return value;
}

}  // namespace nTextNumbers
