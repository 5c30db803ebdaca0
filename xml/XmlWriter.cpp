/*
 * Holds the portable half of cXmlWriter: XML 1.0 character and name checks, the conversions that
 * make text, comments and attribute values writable, the process-wide failure counter of the test
 * seam, and the refusal checks that every writing operation makes. Text is read one code point at
 * a time by NextChar, which joins surrogate pairs. IsXmlChar then tests each point, and any point
 * it rejects becomes U+FFFD. The result is emitted again either as wide units by AppendChar or as
 * UTF-8 by ToXmlTextUtf8. Refusal reads the shared counter through InjectedFailure before it
 * checks names and the document position.
 */
#include "xml/XmlWriter.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "xml/Log.h"
#include "xml/XmlWriterCommon.h"

namespace {

// Writing operations left before the injected failures start; negative: none.
std::atomic<int> sOperationsBeforeFailure{-1};

bool IsXmlChar(uint32_t c) {
    // The XML 1.0 Char production, so the surrogate range D800–DFFF, U+FFFE and U+FFFF are all
    // outside it.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

uint32_t CodeUnit(wchar_t unit) {
    // wchar_t is signed on some platforms; a negative value must stay out of range, not become a character.
    return sizeof(wchar_t) == 2 ? static_cast<uint32_t>(static_cast<uint16_t>(unit)) : static_cast<uint32_t>(unit);
}

// The character at `index`, joining a surrogate pair; a lone half comes back as itself (not an XML character).
uint32_t NextChar(const std::wstring& text, size_t& index) {
    uint32_t c = CodeUnit(text[index++]);
    // A high half in the last unit has no partner to join, so it comes back alone.
    if (c >= 0xD800 && c <= 0xDBFF && index < text.size()) {
        uint32_t low = CodeUnit(text[index]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++index;
            // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
            // index has moved past both units.
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return c;
}

void AppendChar(std::wstring& out, uint32_t c) {
    // Only a 16-bit wchar_t needs a pair. For 0x1F600, c becomes 0xF600, which splits into
    // D800+0x3D = D83D and DC00+0x200 = DE00.
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<wchar_t>(c);
    }
}

bool IsNameStartChar(uint32_t c) {
    // There is no ':' here, so a prefixed name such as "a:b" fails, as an NCName must.
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) {
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

void cXmlWriter::FailAfterOperationsForTesting(int count) { sOperationsBeforeFailure.store(count); }

bool cXmlWriter::InjectedFailure() {
    int left = sOperationsBeforeFailure.load();
    // compare_exchange_weak reloads `left` on each failed swap, so the count only goes down while
    // it is positive. A count of 0 stays 0, which makes every later call fail, and a negative
    // count is never touched. Example: with a count of 2, the first two calls end at 1 and then 0
    // and return false, and the third returns true.
    while (left > 0 && !sOperationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

unsigned long cXmlWriter::Refusal(bool allowedHere, const std::wstring* name) const {
    using namespace nXmlWriterCommon;
    // An invalid writer is reported before the seam counts the call.
    if (!mIsValid) return kStatusInvalidWriter;
    if (InjectedFailure()) return kStatusInjected;
    if (name && !IsXmlName(*name)) return kStatusInvalidName;
    if (!allowedHere) return kStatusInvalidAction;
    return 0;
}

namespace nXmlWriterCommon {

std::wstring ToXmlText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    // i is advanced only by NextChar, which takes two units for a joined pair.
    for (size_t i = 0; i < text.size();) {
        uint32_t c = NextChar(text, i);
        AppendChar(out, IsXmlChar(c) ? c : 0xFFFD);
    }
    return out;
}

size_t ToXmlTextUtf8(const std::wstring& text, bool escape, char* out) {
    char* o = out;
    auto put = [&o](const char* reference, size_t length) {
        std::memcpy(o, reference, length);
        o += length;
    };
    for (size_t i = 0; i < text.size();) {
        // Printable ASCII without markup, nearly all of most texts, as is.
        const uint32_t unit = CodeUnit(text[i]);
        // CodeUnit keeps a negative wchar_t out of this range. With escape off, markup characters
        // are copied as they stand.
        if (unit >= 0x20 && unit < 0x7F && (!escape || (unit != '&' && unit != '<' && unit != '>' && unit != '"'))) {
            *o++ = static_cast<char>(unit);
            ++i;
            continue;
        }
        uint32_t c = NextChar(text, i);
        // Tab and line feed are copied as they are, and carriage return is copied unless escaping
        // is on. Other ASCII control characters fail IsXmlChar and fall through to become U+FFFD,
        // which takes three bytes.
        if (c < 0x80 && IsXmlChar(c)) {
            if (escape) {
                switch (c) {
                    case '&':
                        put("&amp;", 5);
                        continue;
                    case '<':
                        put("&lt;", 4);
                        continue;
                    case '>':
                        put("&gt;", 4);
                        continue;
                    case '"':
                        put("&quot;", 6);
                        continue;
                    case '\r':
                        put("&#13;", 5);
                        continue;
                    default:
                        break;
                }
            }
            *o++ = static_cast<char>(c);
            continue;
        }
        if (!IsXmlChar(c)) c = 0xFFFD;
        // Example: é (0xE9) becomes C3 A9, and U+FFFD becomes EF BF BD. A joined pair takes four
        // bytes for two units, which stays within the six bytes per unit the caller reserves.
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<size_t>(o - out);
}

std::wstring ToXmlComment(const std::wstring& comment) {
    std::wstring text = ToXmlText(comment);
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // The check runs on output, so "---" becomes "- - -" and no two hyphens ever touch.
        if (c == L'-' && !out.empty() && out.back() == L'-') out += L' ';
        out += c;
    }
    // "a-" becomes "a- ", so the comment never closes with "--->".
    if (!out.empty() && out.back() == L'-') out += L' ';
    return out;
}

std::wstring EscapeAttributeValue(const std::wstring& value) {
    std::wstring out;
    out.reserve(value.size());
    // The loop works unit by unit, so surrogates pass through untouched. Only the ASCII characters
    // listed here are rewritten.
    for (wchar_t c : value) {
        switch (c) {
            case L'&':
                out += L"&amp;";
                break;
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            case L'"':
                out += L"&quot;";
                break;
            case L'\t':
                out += L"&#9;";
                break;
            case L'\n':
                out += L"&#10;";
                break;
            case L'\r':
                out += L"&#13;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

bool IsXmlName(const std::wstring& name) {
    if (name.empty()) return false;
    // Nearly every name is ASCII: letters, digits, "_", "-" and ".", not
    // starting with a digit, "-" or ".".
    bool ascii = true;
    for (size_t i = 0; ascii && i < name.size(); ++i) {
        const wchar_t c = name[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_';
        const bool other = (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
        if (letter) continue;
        // A digit, "-" or "." at position 0, or any other unit, sends the name to the full check.
        // Example: for "1a", IsNameStartChar('1') fails and the result is false.
        if (!other || i == 0) ascii = false;
    }
    if (ascii) return true;
    // The full check: the first code point must start a name and every later one must be a name
    // character.
    for (size_t i = 0; i < name.size();) {
        bool first = i == 0;
        uint32_t c = NextChar(name, i);
        if (first ? !IsNameStartChar(c) : !IsNameChar(c)) return false;
    }
    return true;
}

bool MethodFailed(const char* method, unsigned long status) {
    // The status is printed as eight hex digits, so an errno such as 2 shows as 00000002.
    Log::DebugPrint("Error, Method: %s, error is %08.8lx", method, status);
    return false;
}

}  // namespace nXmlWriterCommon
