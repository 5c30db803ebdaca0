#include "core/StringHelpers.h"

#include <cstdint>

namespace StringHelpers {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

}  // namespace

void Utf8ToWide(const char* utf8, size_t n, std::wstring& out) {
    // Never more units than bytes: a sequence of k bytes gives at most k units
    // (two for four bytes where wchar_t is UTF-16), a broken one a single U+FFFD
    // per byte at most. So the text is written in place, without a check per
    // character, and cut to its length at the end.
    out.resize(n);
    wchar_t* const begin = &out[0];
    wchar_t* w = begin;
    auto put = [&w](char32_t cp) {
        if (kWideIsUtf16 && cp >= 0x10000) {
            cp -= 0x10000;
            *w++ = static_cast<wchar_t>(0xD800 + (cp >> 10));
            *w++ = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *w++ = static_cast<wchar_t>(cp);
        }
    };
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            *w++ = static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            put(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (; j < n && j <= i + extra; ++j) {
            const unsigned char c = static_cast<unsigned char>(utf8[j]);
            if ((c & 0xC0) != 0x80) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (j != i + 1 + extra || cp < minimum || cp > 0x10FFFF || IsSurrogate(cp)) {
            // One replacement per broken sequence; resume at the first byte
            // that did not belong to it so no following character is lost.
            put(kReplacement);
            i = (j == i + 1 + extra) ? j : (j > i + 1 ? j : i + 1);
            continue;
        }
        put(cp);
        i = j;
    }
    out.resize(static_cast<size_t>(w - begin));
}

std::wstring Utf8ToWide(const std::string& utf8) {
    std::wstring out;
    Utf8ToWide(utf8.data(), utf8.size(), out);
    return out;
}

void WideToUtf8(const wchar_t* wide, size_t n, std::string& out) {
    // The ASCII start (all of most names and texts) a byte each, in place.
    size_t ascii = 0;
    while (ascii < n && static_cast<uint32_t>(wide[ascii]) < 0x80) ++ascii;
    out.clear();
    out.reserve(n);
    out.resize(ascii);
    char* const start = &out[0];
    for (size_t i = 0; i < ascii; ++i) start[i] = static_cast<char>(wide[i]);
    for (size_t i = ascii; i < n; ++i) {
        char32_t cp = static_cast<char32_t>(wide[i]) & (kWideIsUtf16 ? 0xFFFF : 0xFFFFFFFF);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        if (kWideIsUtf16 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
            const char32_t low = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacement;
        AppendUtf8(out, cp);
    }
}

std::string WideToUtf8(const std::wstring& wide) {
    std::string out;
    WideToUtf8(wide.data(), wide.size(), out);
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = VFormat(format, args);
    va_end(args);
    return result;
}

std::wstring Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring result = VFormat(format, args);
    va_end(args);
    return result;
}

}  // namespace StringHelpers
