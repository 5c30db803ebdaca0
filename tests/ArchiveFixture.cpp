/*
 * Reads the loopback archive's ready file and drives its control endpoint for the tests, using a
 * small recursive-descent JSON reader for both. ReadArchiveReady takes the file named by an
 * environment variable, parses it with cJson::Parse and copies its URLs into a tArchive.
 * ArchiveControl then GETs the control URL plus a path and parses the body the same way;
 * SetArchiveFaults and ResetArchive are fixed paths over it. cJsonParser fills a cJson directly
 * through friendship, and lookups that miss return one shared null value instead of failing.
 */
#include "ArchiveFixture.h"

#include <cstdio>
#include <cstdlib>

#include "TestUtil.h"
#include "core/HttpClient.h"

namespace nTestUtil {

namespace {

// One shared null value, returned by reference for any missing item or member; as a function-local
// static it exists before its first use.
const cJson& NullValue() {
    static const cJson sNull;
    return sNull;
}

// Encodes a code point as UTF-8 in one to four bytes, chosen by range; for example U+00E9 is below
// 0x800 and gives 0xC3 then 0xA9.
void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

// Recursive descent over the whole text; the control answers are small and
// shallow, so the depth limit is only a guard against a broken answer.
class cJsonParser {
public:
    explicit cJsonParser(const std::string& text) : mText(text) {}

    // Succeeds only when one value is read and nothing but blanks follows it, so trailing text
    // such as "1 2" fails.
    bool ParseWhole(cJson& value) {
        if (!ParseValue(value, 0)) return false;
        SkipBlanks();
        return mPos == mText.size();
    }

private:
    static constexpr int kMaxDepth = 64;

    void SkipBlanks() {
        while (mPos < mText.size() &&
               (mText[mPos] == ' ' || mText[mPos] == '\n' || mText[mPos] == '\r' || mText[mPos] == '\t'))
            ++mPos;
    }
    bool Take(char c) {
        SkipBlanks();
        if (mPos < mText.size() && mText[mPos] == c) {
            ++mPos;
            return true;
        }
        return false;
    }
    // Matches a literal at the current position without skipping blanks; compare clamps its count
    // at the end of the text, so a short tail fails instead of reading past it.
    bool TakeWord(const char* word) {
        const std::string w(word);
        if (mText.compare(mPos, w.size(), w) != 0) return false;
        mPos += w.size();
        return true;
    }

    // Dispatches on the first non-blank character; depth grows by one for each nested array or
    // object, so nesting deeper than 64 levels fails.
    bool ParseValue(cJson& value, int depth) {
        if (depth > kMaxDepth) return false;
        SkipBlanks();
        if (mPos >= mText.size()) return false;
        const char c = mText[mPos];
        if (c == '{') return ParseObject(value, depth);
        if (c == '[') return ParseArray(value, depth);
        if (c == '"') {
            value.mType = cJson::kString;
            return ParseString(value.mString);
        }
        if (TakeWord("true") || TakeWord("false")) {
            value.mType = cJson::kBool;
            // After either word the last two characters tell them apart: "true" ends in "ue" and
            // "false" in "se", so only true sets mBool.
            value.mBool = mText[mPos - 1] == 'e' && mText[mPos - 2] == 'u';
            return true;
        }
        // null leaves the value as the caller made it, which is kNull for the fresh values the
        // arrays, objects and Parse supply.
        if (TakeWord("null")) return true;
        return ParseNumber(value);
    }

    // Whatever strtod accepts is taken as a number, and mPos moves past the characters it
    // consumed; if nothing is consumed, the text was not a value.
    bool ParseNumber(cJson& value) {
        const char* start = mText.c_str() + mPos;
        char* end = nullptr;
        const double number = std::strtod(start, &end);
        if (end == start) return false;
        mPos += static_cast<size_t>(end - start);
        value.mType = cJson::kNumber;
        value.mNumber = number;
        return true;
    }

    // Reads exactly four hex digits into code, most significant first; "00e9" gives 0xE9.
    bool ParseHex4(unsigned long& code) {
        if (mPos + 4 > mText.size()) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = mText[mPos++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<unsigned long>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned long>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned long>(h - 'A' + 10);
            else return false;
        }
        return true;
    }

    // Called with mPos on the opening quote; copies plain bytes unchanged and decodes escapes,
    // failing on an unknown escape or a missing closing quote.
    bool ParseString(std::string& out) {
        ++mPos;  // the opening quote
        while (mPos < mText.size()) {
            const char c = mText[mPos++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (mPos >= mText.size()) return false;
            const char e = mText[mPos++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned long code = 0;
                    if (!ParseHex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && TakeWord("\\u")) {
                        unsigned long low = 0;
                        if (!ParseHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    // Called on the opening bracket; an empty array closes at once, otherwise items are read while
    // a comma follows, so "[1,]" fails when the number parser meets the bracket.
    bool ParseArray(cJson& value, int depth) {
        ++mPos;
        value.mType = cJson::kArray;
        if (Take(']')) return true;
        do {
            value.mItems.emplace_back();
            if (!ParseValue(value.mItems.back(), depth + 1)) return false;
        } while (Take(','));
        return Take(']');
    }

    // Keys must be strings followed by a colon; a repeated key keeps its last value, since each
    // assignment replaces the map entry.
    bool ParseObject(cJson& value, int depth) {
        ++mPos;
        value.mType = cJson::kObject;
        if (Take('}')) return true;
        do {
            SkipBlanks();
            std::string key;
            if (mPos >= mText.size() || mText[mPos] != '"' || !ParseString(key) || !Take(':')) return false;
            cJson member;
            if (!ParseValue(member, depth + 1)) return false;
            value.mMembers[key] = std::move(member);
        } while (Take(','));
        return Take('}');
    }

    // Refers to the caller's text, so the parser must not outlive the string it was built on.
    const std::string& mText;
    size_t mPos = 0;
};

// Resets value before parsing and again after a failed parse, so a caller never sees a half-filled
// value.
bool cJson::Parse(const std::string& text, cJson& value) {
    value = cJson();
    cJsonParser parser(text);
    if (parser.ParseWhole(value)) return true;
    value = cJson();
    return false;
}

// Out-of-range indexes and missing keys give the shared null value, so chained lookups such as
// a["x"][0] never fail.
const cJson& cJson::operator[](size_t index) const { return index < mItems.size() ? mItems[index] : NullValue(); }

const cJson& cJson::operator[](const std::string& key) const {
    const auto found = mMembers.find(key);
    return found == mMembers.end() ? NullValue() : found->second;
}

// Only string items count; numbers and nested values never match.
bool cJson::Contains(const std::string& text) const {
    for (const cJson& item : mItems)
        if (item.mType == kString && item.mString == text) return true;
    return false;
}

// ca_file is optional: a missing member reads as null and gives an empty string, while the three
// URLs must be present and non-empty.
bool ReadArchiveReady(tArchive& archive, std::string& why, const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') {
        why = std::string(variable) + " is not set: run the test through ctest (its archive fixture)";
        return false;
    }
    std::string text;
    if (!ReadFile(path, text)) {
        why = std::string("cannot read the archive's ready file ") + path;
        return false;
    }
    cJson ready;
    if (!cJson::Parse(text, ready) || ready["archive_url"].String().empty() ||
        ready["ticket_image_url"].String().empty() || ready["control_url"].String().empty()) {
        why = std::string("the archive's ready file is not what archive/server.py writes: ") + text;
        return false;
    }
    archive.mArchiveUrl = ready["archive_url"].String();
    archive.mTicketImageUrl = ready["ticket_image_url"].String();
    archive.mControlUrl = ready["control_url"].String();
    archive.mCaFile = ready["ca_file"].String();
    return true;
}

// Returns true only for a transport success with status 200 and a body that parses as JSON; answer
// is written only then, and only when given.
bool ArchiveControl(const tArchive& archive, const std::string& path, cJson* answer) {
    nHttp::tRequest request;
    request.mUrl = archive.mControlUrl + path;
    request.mAgent = "Tapehound tests";
    request.mIdleTimeoutMs = 10000;
    const nHttp::tResponse response = nHttp::Get(request);
    if (response.mResult != nHttp::kResultOk || response.mStatus != 200) {
        // Said here, since callers only see false: a refused certificate and
        // an archive that is gone look alike otherwise.
        std::fprintf(stderr, "archive control %s: result %d, status %d, %s\n", request.mUrl.c_str(),
                     static_cast<int>(response.mResult), response.mStatus, response.mError.c_str());
        return false;
    }
    cJson parsed;
    if (!cJson::Parse(response.mBody, parsed)) return false;
    if (answer != nullptr) *answer = std::move(parsed);
    return true;
}

bool SetArchiveFaults(const tArchive& archive, const std::string& faults) {
    // Always sends clear=1 first; for example faults "count=status500" gives
    // "/faults?clear=1&count=status500", and an empty string gives just "/faults?clear=1".
    return ArchiveControl(archive, "/faults?clear=1" + (faults.empty() ? std::string() : "&" + faults));
}

bool ResetArchive(const tArchive& archive) { return ArchiveControl(archive, "/reset"); }

}  // namespace nTestUtil
