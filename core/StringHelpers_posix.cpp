#include <clocale>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <vector>

#include "core/StringHelpers.h"

// glibc's printf family reads "%s" as a narrow string in both widths and
// "%ls" as a wide one. Our formats say "%s" for a string of the format's own
// width and "%S" for the other width, so conversions are rewritten first.
// Formatting runs in a UTF-8 character locale (per thread) so that wide and
// narrow arguments convert without depending on the process locale.
namespace StringHelpers {

namespace {

template <typename Char>
bool IsFlagWidthOrPrecision(Char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '.' || c == '*' || c == '\'' || (c >= '0' && c <= '9');
}

template <typename Char>
std::basic_string<Char> TranslateFormat(const Char* format, bool wideFormat) {
    std::basic_string<Char> out;
    for (const Char* p = format; *p; ++p) {
        out += *p;
        if (*p != '%') continue;
        ++p;
        if (*p == '%') {
            out += *p;
            continue;
        }
        // Flags, width, precision.
        while (IsFlagWidthOrPrecision(*p)) out += *p++;
        bool explicitWidth = false;
        if (*p == 'l' || *p == 'h') {
            if ((p[0] == 'l' || p[0] == 'h') && (p[1] == 's' || p[1] == 'S' || p[1] == 'c' || p[1] == 'C')) {
                // "%hs" is always narrow, "%ls" always wide.
                explicitWidth = true;
                if (*p == 'l') out += Char('l');
                ++p;
                out += Char(*p == 'S' ? 's' : (*p == 'C' ? 'c' : *p));
                continue;
            }
        }
        if (!*p) break;
        if (!explicitWidth && (*p == 's' || *p == 'S' || *p == 'c' || *p == 'C')) {
            const bool upper = (*p == 'S' || *p == 'C');
            const Char conv = (*p == 's' || *p == 'S') ? Char('s') : Char('c');
            const bool wideArgument = wideFormat ? !upper : upper;
            if (wideArgument) out += Char('l');
            out += conv;
            continue;
        }
        out += *p;
    }
    return out;
}

locale_t Utf8Locale() {
    static locale_t sLocale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return sLocale;
}

class cUtf8Scope {
public:
    cUtf8Scope() : mPrevious(Utf8Locale() ? uselocale(Utf8Locale()) : static_cast<locale_t>(0)) {}
    ~cUtf8Scope() {
        if (mPrevious) uselocale(mPrevious);
    }

private:
    locale_t mPrevious;
};

}  // namespace

std::string VFormat(const char* format, va_list args) {
    const std::string translated = TranslateFormat(format, false);
    cUtf8Scope scope;
    va_list measure;
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, translated.c_str(), measure);
    va_end(measure);
    if (length < 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    vsnprintf(buffer.data(), buffer.size(), translated.c_str(), args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::wstring VFormat(const wchar_t* format, va_list args) {
    const std::wstring translated = TranslateFormat(format, true);
    cUtf8Scope scope;
    // vswprintf cannot measure; grow until the text fits. A line that will
    // not format within 1 MiB characters is lost, like a failed allocation.
    for (size_t size = 256; size <= (1u << 20); size *= 4) {
        std::vector<wchar_t> buffer(size);
        va_list attempt;
        va_copy(attempt, args);
        const int length = vswprintf(buffer.data(), buffer.size(), translated.c_str(), attempt);
        va_end(attempt);
        if (length >= 0) return std::wstring(buffer.data(), static_cast<size_t>(length));
    }
    return std::wstring();
}

}  // namespace StringHelpers
