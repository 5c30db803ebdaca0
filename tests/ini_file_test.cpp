// The portable INI document and the integer rule shared by both back ends.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "config/IniFile.h"
#include "config/Profile.h"

namespace {

// Parses the bytes into a fresh document and returns it by value, so each table row starts from
// its own document and no state carries over between rows.
cIniFile Parsed(const std::string& bytes) {
    cIniFile ini;
    ini.Parse(bytes);
    return ini;
}

// ---- Parse and Serialize give back the bytes they were given ----

TEST(IniFileParse, SerializeGivesBackTheExactBytes) {
    // Whatever Parse meets must come back byte for byte from Serialize. That covers bad headers,
    // lines without '=', a lone '=' line, a missing final line end, a byte order mark alone, and
    // mixed LF, CRLF and lone CR ends.
    const char* const kDocuments[] = {
        "",
        "\n",
        "\r\n\r\n",
        "[A]\nk=v\n",
        "[A]\r\nk=v\r\n",
        "[A]\nk=v",                    // no line end at the end
        "\xEF\xBB\xBF[A]\r\nk=v\r\n",  // UTF-8 byte order mark
        "\xEF\xBB\xBF",                // a mark and nothing else
        "; c\n\n  [ A ] junk\n k = v ; x \n\tnoequals\n=5\n[B\n",
        "[A]\nmixed=1\r\nends=2\nhere\r",  // mixed ends, lone CR at the end
    };
    // Each entry becomes a std::string at its first NUL, so documents with embedded NULs are built
    // separately below with explicit lengths.
    for (const char* bytes : kDocuments) {
        EXPECT_EQ(Parsed(bytes).Serialize(), bytes) << "document: " << bytes;
    }
    // Bytes a C string cannot hold: NULs, and UTF-16 text.
    const std::string withNul("[A]\nnul=\0x\n", 11);
    // Even a document that cannot be read (see the UTF-16 lookup test) must still round-trip
    // exactly.
    EXPECT_EQ(Parsed(withNul).Serialize(), withNul);
    // The 12 bytes are a little-endian UTF-16 byte order mark followed by "[A]\r\n" as two-byte
    // units. The round trip must keep every NUL.
    const std::string utf16("\xFF\xFE[\0A\0]\0\r\0\n\0", 12);
    EXPECT_EQ(Parsed(utf16).Serialize(), utf16);
}

// ---- Reading ----

struct tGetCase {
    // mFound is what GetValue must return. mValue is compared only when mFound is true; otherwise
    // the output must stay untouched.
    const char* mName;
    const char* mDocument;
    const char* mSection;
    const char* mKey;
    bool mFound;
    const char* mValue;
};

// Lookups ignore case in names and trim blanks around the key and the value, and trim the line
// end. One matching pair of quotes is stripped, and ';' after '=' stays in the value. The first
// matching section and the first matching key win, and an empty name never matches. In "first of
// two sections", for example, "[S]" and "[s]" name the same section, but only the first is
// searched, so j is not found.
const tGetCase kGetCases[] = {
    {"plain", "[S]\nk=v\n", "S", "k", true, "v"},
    {"section name ignores case", "[SeCtIoN]\nk=v\n", "section", "k", true, "v"},
    {"key name ignores case", "[S]\nKeY=v\n", "s", "kEy", true, "v"},
    {"blanks around key and value", "[S]\n\t key \t=  v w \t\n", "S", "key", true, "v w"},
    {"CRLF line end not in the value", "[S]\r\nk=v\r\n", "S", "k", true, "v"},
    {"lone CR at the end of the file", "[S]\nk=v\r", "S", "k", true, "v"},
    {"byte order mark before the header", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", true, "v"},
    {"last line without line end", "[S]\nk=v", "S", "k", true, "v"},
    {"empty value exists", "[S]\nk=\n", "S", "k", true, ""},
    {"blank value exists", "[S]\nk=   \n", "S", "k", true, ""},
    {"double quotes removed", "[S]\nk=\" a b \"\n", "S", "k", true, " a b "},
    {"single quotes removed", "[S]\nk=' 4 '\n", "S", "k", true, " 4 "},
    {"one pair of quotes only", "[S]\nk=\"\"x\"\"\n", "S", "k", true, "\"x\""},
    {"unmatched quotes kept", "[S]\nk=\"x'\n", "S", "k", true, "\"x'"},
    {"lone quote kept", "[S]\nk=\"\n", "S", "k", true, "\""},
    {"semicolon inside a value kept", "[S]\nk=5 ; note\n", "S", "k", true, "5 ; note"},
    {"second '=' belongs to the value", "[S]\nk=a=b\n", "S", "k", true, "a=b"},
    {"blanks inside the header", "  [  S  ]  \nk=v\n", "S", "k", true, "v"},
    {"text after the header", "[S] junk\nk=v\n", "S", "k", true, "v"},
    {"first of two keys", "[S]\nk=1\nK=2\n", "S", "k", true, "1"},
    {"first of two sections", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "j", false, ""},
    {"key of another section", "[S]\na=1\n[T]\nk=v\n", "S", "k", false, ""},
    {"key before any section", "k=v\n[S]\n", "S", "k", false, ""},
    {"commented key", "[S]\n;k=v\n  ; k=w\n", "S", "k", false, ""},
    {"line without '='", "[S]\nk\n", "S", "k", false, ""},
    {"header without ']' is no header", "[S\nk=v\n", "S", "k", false, ""},
    {"missing section", "[T]\nk=v\n", "S", "k", false, ""},
    {"empty document", "", "S", "k", false, ""},
    {"empty key name never matches", "[S]\n=5\n", "S", "", false, ""},
    {"empty section name never matches", "[]\nk=v\n", "", "k", false, ""},
};

TEST(IniFileGetValue, TableOfDocuments) {
    for (const tGetCase& c : kGetCases) {
        // Seeding "untouched" proves that a miss leaves the caller's string alone rather than
        // clearing it.
        std::string value = "untouched";
        bool found = Parsed(c.mDocument).GetValue(c.mSection, c.mKey, value);
        EXPECT_EQ(found, c.mFound) << c.mName;
        if (c.mFound) EXPECT_EQ(value, c.mValue) << c.mName;
        else EXPECT_EQ(value, "untouched") << c.mName;
    }
}

TEST(IniFileGetValue, Utf16FileWithNulsIsNotRead) {
    // 16 bytes with a NUL after each character. Unlike the round-trip case, this document must
    // call itself unusable and refuse every lookup.
    const std::string utf16("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0", 16);
    cIniFile ini = Parsed(utf16);
    std::string value;
    EXPECT_FALSE(ini.IsUsable());
    EXPECT_FALSE(ini.GetValue("S", "k", value));
}

// ---- Writing ----

struct tSetCase {
    const char* mName;
    const char* mBefore;
    const char* mSection;
    const char* mKey;
    const char* mValue;
    const char* mAfter;
};

// A replace rewrites only the value of the first matching line in the first matching section. It
// drops any old trailing "; c" text but keeps the indent, the key's spelling and the line end. A
// new key goes after the section's last non-blank, non-comment line, so "odd line" counts and k=v
// lands before the blank line and the comment. A new section is appended at the end. New lines
// copy the file's CRLF or LF, and a missing final line end is supplied first.
const tSetCase kSetCases[] = {
    {"new document", "", "S", "k", "v", "[S]\nk=v\n"},
    {"replace keeps spacing, case and line end", "[S]\r\n  KEY = old ; c\r\nz=1\r\n", "s", "key", "new",
     "[S]\r\n  KEY = new\r\nz=1\r\n"},
    {"replace a blank value", "[S]\nk=\n", "S", "k", "1", "[S]\nk=1\n"},
    {"replace on a last line without line end", "[S]\nk=1", "S", "k", "2", "[S]\nk=2"},
    {"replace only the first of two keys", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
    {"replace in the first of two sections", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "3", "[S]\nk=3\n[S]\nk=2\n"},
    {"add after the last entry, before blank lines and comments", "[S]\na=1\nodd line\n\n; about T\n[T]\nb=2\n", "S",
     "k", "v", "[S]\na=1\nodd line\nk=v\n\n; about T\n[T]\nb=2\n"},
    {"add to a section without entries", "[S]\n[T]\n", "S", "k", "v", "[S]\nk=v\n[T]\n"},
    {"add to a last section without line end", "[A]\nx=1\n[S]\na=1", "S", "b", "2", "[A]\nx=1\n[S]\na=1\nb=2\n"},
    {"add uses the file's CRLF", "[S]\r\na=1\r\n", "S", "b", "2", "[S]\r\na=1\r\nb=2\r\n"},
    {"new section at the end", "; top\n[A]\nx=1\n", "S", "k", "v", "; top\n[A]\nx=1\n[S]\nk=v\n"},
    {"new section after a last line without line end", "[A]\nx=1", "S", "k", "v", "[A]\nx=1\n[S]\nk=v\n"},
    {"new section in a CRLF file", "[A]\r\nx=1\r\n", "S", "k", "v", "[A]\r\nx=1\r\n[S]\r\nk=v\r\n"},
    {"byte order mark kept", "\xEF\xBB\xBF[S]\r\na=1\r\n", "S", "a", "2", "\xEF\xBB\xBF[S]\r\na=2\r\n"},
    {"value with surrounding blanks is quoted", "", "S", "k", " x ", "[S]\nk=\" x \"\n"},
    {"quoted value is quoted again", "", "S", "k", "'x'", "[S]\nk=\"'x'\"\n"},
    {"empty value", "", "S", "k", "", "[S]\nk=\n"},
    {"commented key is not replaced", "[S]\na=0\n;k=1\n", "S", "k", "2", "[S]\na=0\nk=2\n;k=1\n"},
};

TEST(IniFileSetValue, TableOfEdits) {
    for (const tSetCase& c : kSetCases) {
        cIniFile ini = Parsed(c.mBefore);
        // Each edit must succeed, match mAfter exactly and read back as the same value. That ties
        // EncodeValue's quoting to DecodeValue's unquoting.
        EXPECT_TRUE(ini.SetValue(c.mSection, c.mKey, c.mValue)) << c.mName;
        EXPECT_EQ(ini.Serialize(), c.mAfter) << c.mName;
        std::string value;
        EXPECT_TRUE(ini.GetValue(c.mSection, c.mKey, value)) << c.mName;
        EXPECT_EQ(value, c.mValue) << c.mName;
    }
}

TEST(IniFileSetValue, KeysAddedInOrderStayInOrder) {
    cIniFile ini;
    ini.Parse("[Other]\nx=1\n");
    // Keys are appended in call order (c, a, b), not sorted. The first call creates [New] once,
    // after the existing section.
    for (const char* key : {"c", "a", "b"}) ASSERT_TRUE(ini.SetValue("New", key, "0"));
    EXPECT_EQ(ini.Serialize(), "[Other]\nx=1\n[New]\nc=0\na=0\nb=0\n");
}

TEST(IniFileSetValue, RefusesWhatOneLineCannotHold) {
    struct tCase {
        const char* mName;
        // std::string fields, unlike the other tables, so a value can hold an embedded NUL.
        std::string mSection, mKey, mValue;
    };
    const tCase kCases[] = {
        {"empty section", "", "k", "v"},
        {"empty key", "S", "", "v"},
        {"line feed in value", "S", "k", "a\nb"},
        {"carriage return in value", "S", "k", "a\rb"},
        {"NUL in value", "S", "k", std::string("a\0b", 3)},
        {"line feed in key", "S", "k\nx", "v"},
        {"line feed in section", "S\nT", "k", "v"},
        {"']' in section", "S]x", "k", "v"},
        {"'=' in key", "S", "a=b", "v"},
        {"key that reads as a comment", "S", ";k", "v"},
        {"key that reads as a header", "S", "[k]", "v"},
        {"key with surrounding blanks", "S", " k", "v"},
        {"section with surrounding blanks", "S\t", "k", "v"},
    };
    // Every refused call must leave this document unchanged, so SetValue rejects before editing.
    // CanStore must give the same verdict without needing a document.
    const std::string before = "[S]\nk=1\n";
    for (const tCase& c : kCases) {
        cIniFile ini = Parsed(before);
        EXPECT_FALSE(cIniFile::CanStore(c.mSection, c.mKey, c.mValue)) << c.mName;
        EXPECT_FALSE(ini.SetValue(c.mSection, c.mKey, c.mValue)) << c.mName;
        EXPECT_EQ(ini.Serialize(), before) << c.mName;
    }
}

TEST(IniFileSetValue, Utf16FileIsNotChanged) {
    // A UTF-16 mark plus "[S]" in 8 bytes. The refused edit must leave these bytes unchanged.
    const std::string utf16("\xFF\xFE[\0S\0]\0", 8);
    cIniFile ini = Parsed(utf16);
    EXPECT_FALSE(ini.SetValue("S", "k", "v"));
    EXPECT_EQ(ini.Serialize(), utf16);
}

TEST(IniFileValues, EncodeThenDecodeGivesTheValue) {
    // Values with edge blanks, tabs, quotes or lone quotes must survive encoding then decoding. A
    // value with nothing to protect is stored as it is.
    for (const char* value : {"", "v", " v", "v ", "\tv\t", "\"v\"", "'v'", "\"", "'", "\"v'", "a \"b\" c", "x=y;z"}) {
        EXPECT_EQ(cIniFile::DecodeValue(cIniFile::EncodeValue(value)), value) << value;
    }
    EXPECT_EQ(cIniFile::EncodeValue("plain"), "plain");
}

// ---- The integer rule ----

TEST(ProfileTextToInt, TableOfTexts) {
    struct tCase {
        const char* mText;
        int mExpected;
    };
    // Leading blanks are skipped and one optional '+' is allowed, then decimal digits are read up
    // to the first non-digit. No digits, any '-', or a blank after the sign gives 0, and anything
    // past INT_MAX clamps to it. For example, "1.9" stops at '.' giving 1, "0x10" stops at 'x'
    // giving 0, and "2147483648" gives 2147483647.
    const tCase kCases[] = {
        {"", 0},
        {"0", 0},
        {"1", 1},
        {"42", 42},
        {"007", 7},
        {"1x", 1},
        {"yes", 0},
        {"x1", 0},
        {"-5", 0},
        {"-0", 0},
        {"+5", 5},
        {"   7", 7},
        {"\t8", 8},
        {"+-1", 0},
        {"- 1", 0},
        {"+ 1", 0},
        {"0x10", 0},
        {"1.9", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-99999999999", 0},
    };
    // The text is printed in quotes so empty and blank-led cases are visible in a failure.
    for (const tCase& c : kCases) EXPECT_EQ(nConfig::ProfileTextToInt(c.mText), c.mExpected) << '"' << c.mText << '"';
}

}  // namespace
