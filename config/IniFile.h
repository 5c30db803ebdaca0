#pragma once
#include <string>
#include <vector>

// An INI document held as its lines, so that changing one key leaves every
// other byte of the file as it was. It reads the way the Windows profile
// functions do:
// - section and key names are compared without regard to ASCII case; the
//   first matching section and, inside it, the first matching key win;
// - a section header is a line whose first non-blank character is '[' and
//   which has a ']'; the name is the text between them, trimmed;
// - a key line has a '='; the key is the text before the first '=', the
//   value the text after it, both trimmed of blanks; one pair of matching
//   single or double quotes around the value is removed;
// - lines starting with ';', blank lines and anything else are kept but
//   never match;
// - CRLF and LF line ends, a UTF-8 byte order mark and a last line without a
//   line end are all kept as found.
// Any sequence of bytes parses; nothing here touches the file system.
class cIniFile {
public:
    void Parse(const std::string& bytes);
    std::string Serialize() const;

    // False for a UTF-16 file: its text is not ours to read or rewrite.
    bool IsUsable() const { return !mUtf16; }

    // Whether the key exists; its value when it does.
    bool GetValue(const std::string& section, const std::string& key, std::string& value) const;

    // Replaces the value of an existing key in place, or adds the key after
    // the last entry of its section, or adds the section at the end. False,
    // with the document unchanged, when CanStore refuses or the file is not
    // usable.
    bool SetValue(const std::string& section, const std::string& key, const std::string& value);

    // Names and values that fit one line and read back as written: no line
    // breaks or NULs anywhere, names non-empty and without surrounding
    // blanks, no ']' in a section name, no '=' in a key, and a key that could
    // not be mistaken for a comment or a header.
    static bool CanStore(const std::string& section, const std::string& key, const std::string& value);

    // The text to write for a value so that reading gives it back: values
    // with surrounding blanks, or already wrapped in a pair of quotes, are
    // wrapped in double quotes.
    static std::string EncodeValue(const std::string& value);

    // The value a key line's raw text after '=' reads as.
    static std::string DecodeValue(const std::string& raw);

    // ASCII case-insensitive equality, the comparison used for names.
    static bool NamesEqual(const std::string& a, const std::string& b);

private:
    // Blank and comment lines never hold a key; other lines without '=' are
    // kept as entries of their section so that keys added later follow them.
    enum eLineKind { eLineBlank, eLineComment, eLineOther, eLineSection, eLineKey };
    struct tLine {
        std::string mText;  // without its line end
        std::string mEnd;   // "\r\n", "\n" or "" for a last line without one
    };
    struct tClassified {
        eLineKind mKind = eLineBlank;
        std::string mName;                       // section or key name, trimmed
        std::string::size_type mValueStart = 0;  // key lines: just after '='
    };

    static tClassified Classify(const std::string& text);
    // Index of the first header of the section, or -1.
    long FindSection(const std::string& section) const;
    // Index of the next header after `from`, or the line count.
    size_t SectionEnd(size_t from) const;
    void EnsureLastLineEnded();

    std::vector<tLine> mLines;
    bool mBom = false;
    bool mUtf16 = false;
    std::string mNewline = "\n";  // the file's own line end, used for added lines
};
