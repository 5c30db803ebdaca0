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
    std::string narrow;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    for (; i < text.size() && text[i] < 128; ++i) {
        const char c = static_cast<char>(text[i]);
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) break;
        narrow += c;
    }
    std::istringstream in(narrow);
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value)) return 0.0;
    return value;
}

}  // namespace nTextNumbers
