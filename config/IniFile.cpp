/*
 * Parse splits the bytes into lines that each keep their own line end, and Serialize joins them
 * back behind the UTF-8 byte order mark when one was found, so a document that is only parsed and
 * serialized comes back byte for byte. GetValue and SetValue both locate a section with
 * FindSection and SectionEnd and then scan its lines with Classify, which works out each line's
 * kind from its text on every call instead of storing it. SetValue edits mLines in place, so Parse
 * must run first; CanStore and EncodeValue decide what text it may write.
 */
#include "config/IniFile.h"

namespace {

// '\r' counts as a blank, so a carriage return left inside a line's text, such as one not followed
// by '\n', is trimmed from names and values.
const char kBlanks[] = " \t\v\f\r";
const char kUtf8Bom[] = "\xEF\xBB\xBF";

// The npos check returns early for empty or all-blank text, before last - first + 1 is computed; "
// a b \t" gives "a b".
std::string Trim(const std::string& text) {
    std::string::size_type first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    std::string::size_type last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool IsQuotedPair(const std::string& text) {
    // A lone quote is not a pair, and neither are mixed quotes: "\"a\"" is one, "\"a'" is not.
    return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

// Lowering only A-Z keeps the comparison independent of locale; every other byte, UTF-8 bytes
// included, must match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasLineBreakOrNul(const std::string& text) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end at it.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool HasSurroundingBlanks(const std::string& text) {
    return !text.empty() && (std::string(kBlanks).find(text.front()) != std::string::npos ||
                             std::string(kBlanks).find(text.back()) != std::string::npos);
}

}  // namespace

void cIniFile::Parse(const std::string& bytes) {
    // Every field is reset, so a second Parse starts from nothing; with no line end in the input,
    // added lines use "\n".
    mLines.clear();
    mBom = false;
    mNewline = "\n";
    bool newlineSeen = false;

    std::string::size_type pos = 0;
    // UTF-16 files are kept byte for byte but never read or changed: our lines
    // are byte lines and would split their characters.
    mUtf16 =
        bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
    // With fewer than three bytes, compare sees a shorter substring that differs from the mark, so
    // no mark is taken.
    if (!mUtf16 && bytes.compare(0, 3, kUtf8Bom) == 0) {
        mBom = true;
        pos = 3;
    }

    while (pos < bytes.size()) {
        std::string::size_type lf = bytes.find('\n', pos);
        tLine line;
        // Input ending in '\n' ends the loop without an extra empty line, so Serialize adds none.
        if (lf == std::string::npos) {
            line.mText = bytes.substr(pos);
            pos = bytes.size();
        } else {
            std::string::size_type textEnd = lf;
            // textEnd > pos stops an empty line from taking the previous line's byte; "a\r\n"
            // gives text "a" and end "\r\n".
            if (textEnd > pos && bytes[textEnd - 1] == '\r') --textEnd;
            line.mText = bytes.substr(pos, textEnd - pos);
            line.mEnd = bytes.substr(textEnd, lf + 1 - textEnd);
            // The first line end found becomes the one used for every added line.
            if (!newlineSeen) {
                mNewline = line.mEnd;
                newlineSeen = true;
            }
            pos = lf + 1;
        }
        mLines.push_back(std::move(line));
    }
}

std::string cIniFile::Serialize() const {
    std::string out;
    if (mBom) out += kUtf8Bom;
    for (const tLine& line : mLines) {
        out += line.mText;
        out += line.mEnd;
    }
    return out;
}

// An empty or all-blank line keeps the default eLineBlank. A '[' line without ']' falls through
// and can be a key: "[a=b" has key "[a". mValueStart indexes the untrimmed text, so "  x = 1"
// gives name "x" and mValueStart 5.
cIniFile::tClassified cIniFile::Classify(const std::string& text) {
    tClassified result;
    std::string::size_type first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return result;
    if (text[first] == ';') {
        result.mKind = eLineComment;
        return result;
    }
    if (text[first] == '[') {
        std::string::size_type close = text.find(']', first + 1);
        if (close != std::string::npos) {
            result.mKind = eLineSection;
            // Text after ']' is ignored: "[ s ] junk" names section "s".
            result.mName = Trim(text.substr(first + 1, close - first - 1));
            return result;
        }
    }
    // Only the first '=' splits, so "a=b=c" has key "a" and value "b=c".
    std::string::size_type equals = text.find('=', first);
    if (equals == std::string::npos) {
        result.mKind = eLineOther;
        return result;
    }
    result.mKind = eLineKey;
    result.mName = Trim(text.substr(first, equals - first));
    result.mValueStart = equals + 1;
    return result;
}

bool cIniFile::NamesEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::string::size_type i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Later headers with the same name are never found, so keys under them are invisible to GetValue
// and SetValue.
long cIniFile::FindSection(const std::string& section) const {
    for (size_t i = 0; i < mLines.size(); ++i) {
        tClassified c = Classify(mLines[i].mText);
        if (c.mKind == eLineSection && NamesEqual(c.mName, section)) return static_cast<long>(i);
    }
    return -1;
}

size_t cIniFile::SectionEnd(size_t from) const {
    size_t i = from + 1;
    while (i < mLines.size() && Classify(mLines[i].mText).mKind != eLineSection) ++i;
    return i;
}

bool cIniFile::GetValue(const std::string& section, const std::string& key, std::string& value) const {
    // Empty names are refused, so a header "[]" or a line "=x" is never found.
    if (mUtf16 || section.empty() || key.empty()) return false;
    long header = FindSection(section);
    if (header < 0) return false;
    size_t end = SectionEnd(static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        tClassified c = Classify(mLines[i].mText);
        if (c.mKind == eLineKey && NamesEqual(c.mName, key)) {
            value = DecodeValue(mLines[i].mText.substr(c.mValueStart));
            return true;
        }
    }
    return false;
}

std::string cIniFile::DecodeValue(const std::string& raw) {
    // Blanks inside the quotes survive: "\" a \"" reads as " a ".
    std::string value = Trim(raw);
    if (IsQuotedPair(value)) value = value.substr(1, value.size() - 2);
    return value;
}

std::string cIniFile::EncodeValue(const std::string& value) {
    // " a" is written as "\" a\"" and "'x'" as "\"'x'\"", which DecodeValue turns back into "'x'".
    if (HasSurroundingBlanks(value) || IsQuotedPair(value)) return "\"" + value + "\"";
    return value;
}

bool cIniFile::CanStore(const std::string& section, const std::string& key, const std::string& value) {
    if (section.empty() || key.empty()) return false;
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) return false;
    if (HasSurroundingBlanks(section) || HasSurroundingBlanks(key)) return false;
    if (section.find(']') != std::string::npos) return false;
    // key[0] is the first non-blank character, given the earlier checks, so ';' or '[' there would
    // make Classify read the line as a comment or a header.
    if (key.find('=') != std::string::npos || key[0] == ';' || key[0] == '[') return false;
    return true;
}

void cIniFile::EnsureLastLineEnded() {
    // Without a line end, the next pushed line would join the last one.
    if (!mLines.empty() && mLines.back().mEnd.empty()) mLines.back().mEnd = mNewline;
}

bool cIniFile::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    // Every refusal happens before any change, which is what keeps the document unchanged on
    // false.
    if (mUtf16 || !CanStore(section, key, value)) return false;
    const std::string encoded = EncodeValue(value);

    long header = FindSection(section);
    if (header < 0) {
        EnsureLastLineEnded();
        mLines.push_back({"[" + section + "]", mNewline});
        mLines.push_back({key + "=" + encoded, mNewline});
        return true;
    }

    size_t end = SectionEnd(static_cast<size_t>(header));
    // Starting at the header places a key added to an empty section, or one holding only blank and
    // comment lines, straight after its header.
    size_t lastEntry = static_cast<size_t>(header);
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        tClassified c = Classify(mLines[i].mText);
        if (c.mKind == eLineKey && NamesEqual(c.mName, key)) {
            // Keep the key's own spelling and the blanks after '='.
            std::string& text = mLines[i].mText;
            // Only spaces and tabs after '=' are kept; "Key = old" becomes "Key = new". When
            // nothing but blanks follows, valueStart is the text's size and the value is appended.
            std::string::size_type valueStart = text.find_first_not_of(" \t", c.mValueStart);
            if (valueStart == std::string::npos) valueStart = text.size();
            text = text.substr(0, valueStart) + encoded;
            return true;
        }
        // Trailing blank lines and comments usually introduce the next
        // section, so new keys go before them.
        if (c.mKind == eLineKey || c.mKind == eLineOther) lastEntry = i;
    }

    // lastEntry can be a last line with no line end, which the inserted line would otherwise join.
    if (mLines[lastEntry].mEnd.empty()) mLines[lastEntry].mEnd = mNewline;
    mLines.insert(mLines.begin() + static_cast<long>(lastEntry) + 1, tLine{key + "=" + encoded, mNewline});
    return true;
}
