/*
 * Exercises cXmlWriter by writing documents to a temporary file or to memory and reading them back
 * through cStrictXml, a small independent parser that rejects anything not well-formed and records
 * the declaration, comments and element tree. Tests cover files that cannot be opened, empty
 * elements, escaping, replacement of characters XML cannot hold, comment text, closing of open
 * elements, refused names and call orders, injected failures and a full disk. Failure messages are
 * found in captured log lines through LoggedWithStatus and MethodMessage. The static failure
 * counter set by FailAfterOperationsForTesting is reset in TearDown, so one test's setting never
 * reaches the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "core/StringHelpers.h"
#include "xml/XmlWriter.h"

using StringHelpers::WideToUtf8;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// A strict reading of the documents the writer makes, independent of the code under test: UTF-8, XML 1.0
// characters only, line ends normalized, one root, matching tags, quoted attributes without '<', text without a
// raw '<' or "]]>", the predefined and character references, comments without "--". Anything else is an error,
// so a document it accepts is one any XML reader reads back the same.

struct tElement {
    std::string mName;
    std::vector<std::pair<std::string, std::string>> mAttributes;
    std::string mText;  // the element's own text, children's text excluded, references resolved, UTF-8
    std::vector<tElement> mChildren;

    // Returns the nth child (counting from zero) with the given name, or null when there are
    // fewer. nth is decremented only on name matches, so Child("b", 1) skips the first "b" even
    // when other children come between.
    const tElement* Child(const std::string& name, size_t nth = 0) const {
        for (const auto& child : mChildren)
            if (child.mName == name && nth-- == 0) return &child;
        return nullptr;
    }
    // First attribute with the name, or null. Element also uses it during parsing to refuse a
    // repeated attribute.
    const std::string* Attribute(const std::string& name) const {
        for (const auto& attribute : mAttributes)
            if (attribute.first == name) return &attribute.second;
        return nullptr;
    }
};

struct tDocument {
    std::string mDeclaration;  // "<?xml ... ?>" as written, or empty
    std::vector<std::string> mComments;
    tElement mRoot;
};

// Encodes one code point in one to four bytes, chosen by range. For example, U+00E9 gives
// 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The XML 1.0 character ranges: tab, LF, CR, and printable ranges that leave out the surrogates,
// U+FFFE and U+FFFF.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Single-use parser. Decode appends to mText and mPos is never reset, so each document needs a
// fresh object, as ReadDocument creates. Parsing walks mPos forward through the decoded
// characters, and every failure leaves its reason in mError.
class cStrictXml {
public:
    // False with a reason in mError when the bytes are not a well-formed document.
    bool Parse(const std::string& bytes, tDocument& document) {
        if (!Decode(bytes)) return false;
        // The declaration is recognised only at the very first character, before any whitespace.
        if (Starts(U"<?xml")) {
            size_t end = mText.find(U"?>", mPos);
            if (end == std::u32string::npos) return Fail("unterminated declaration");
            // Copied as written, including the closing "?>".
            for (size_t i = mPos; i < end + 2; ++i) document.mDeclaration += static_cast<char>(mText[i]);
            mPos = end + 2;
        }
        if (!Misc(document)) return false;
        if (!Starts(U"<")) return Fail("no root element");
        if (!Element(document.mRoot, document)) return false;
        if (!Misc(document)) return false;
        // Fail always returns false, so "|| Fail(...)" yields false and records why in one
        // expression.
        return mPos == mText.size() || Fail("content after the root element");
    }
    const std::string& Error() const { return mError; }

private:
    bool Fail(const std::string& why) {
        // The position is a character index into the decoded, line-normalised text, not a byte
        // offset into the file.
        mError = why + " at character " + std::to_string(mPos);
        return false;
    }
    bool Starts(const std::u32string& s) const { return mText.compare(mPos, s.size(), s) == 0; }
    bool AtSpace() const {
        // CR is not tested here because Decode has already turned every CR into LF.
        return mPos < mText.size() && (mText[mPos] == ' ' || mText[mPos] == '\t' || mText[mPos] == '\n');
    }
    void SkipSpace() {
        while (AtSpace()) ++mPos;
    }

    // UTF-8 to characters, then the line-end normalization every reader does before parsing.
    bool Decode(const std::string& bytes) {
        std::u32string raw;
        for (size_t i = 0; i < bytes.size();) {
            unsigned char lead = static_cast<unsigned char>(bytes[i]);
            // Lead-byte classes: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and 11110xxx
            // four. A stray continuation byte or F8 and above gives -1.
            int extra = lead < 0x80             ? 0
                        : (lead & 0xE0) == 0xC0 ? 1
                        : (lead & 0xF0) == 0xE0 ? 2
                        : (lead & 0xF8) == 0xF0 ? 3
                                                : -1;
            // Rejects a sequence whose continuation bytes would run past the end of the input.
            if (extra < 0 || i + static_cast<size_t>(extra) >= bytes.size()) return Fail("bad UTF-8");
            // 0x3F >> extra keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for
            // three-byte and 0x07 for four-byte sequences.
            char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k) {
                unsigned char next = static_cast<unsigned char>(bytes[i + k]);
                if ((next & 0xC0) != 0x80) return Fail("bad UTF-8");
                c = (c << 6) | (next & 0x3F);
            }
            static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
            // Each length has a smallest value it may encode. C0 80 decodes to 0, which is below
            // 0x80, so it is refused as overlong.
            if (c < kMinimum[extra]) return Fail("overlong UTF-8");
            // This also refuses UTF-8-encoded surrogates, such as ED A0 80 for U+D800, and values
            // above U+10FFFF.
            if (!IsXmlChar(c)) return Fail("character U+" + std::to_string(static_cast<uint32_t>(c)) + " not allowed");
            raw += c;
            i += static_cast<size_t>(extra) + 1;
        }
        // CR LF becomes LF and a lone CR becomes LF before parsing, as any reader does. A raw CR
        // written by the writer therefore cannot read back as CR; only a character reference can
        // carry one.
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\r') {
                mText += raw[i];
            } else {
                mText += '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            }
        }
        return true;
    }

    // Appends to name rather than replacing it. The first character must be a letter, '_' or
    // anything from U+00C0 up; later characters may also be digits, '-', '.' or U+00B7. ':' is
    // never accepted, so "a:b" stops after "a".
    bool Name(std::string& name) {
        size_t start = mPos;
        while (mPos < mText.size()) {
            char32_t c = mText[mPos];
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0xC0;
            bool other = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
            // Other characters are allowed only after the first, so "1x" and "-x" fail at once
            // with "expected a name".
            if (!(letter || (mPos > start && other))) break;
            name += Utf8(c);
            ++mPos;
        }
        return mPos > start || Fail("expected a name");
    }

    // After '&': a predefined or character reference.
    bool Reference(std::string& out) {
        // mPos is just past '&'. A body longer than ten characters, or a missing ';', fails.
        size_t end = mText.find(';', mPos);
        if (end == std::u32string::npos || end - mPos > 10) return Fail("bad reference");
        std::u32string body = mText.substr(mPos, end - mPos);
        mPos = end + 1;
        // Only the five predefined entities are known; any other name falls through to "unknown
        // entity".
        if (body == U"lt") out += '<';
        else if (body == U"gt") out += '>';
        else if (body == U"amp") out += '&';
        else if (body == U"quot") out += '"';
        else if (body == U"apos") out += '\'';
        else if (body.size() > 1 && body[0] == '#') {
            // "#x" means hexadecimal and "#" alone decimal. An empty digit list leaves value 0,
            // which IsXmlChar refuses.
            bool hex = body[1] == 'x';
            char32_t value = 0;
            for (size_t i = hex ? 2 : 1; i < body.size(); ++i) {
                char32_t d = body[i];
                int digit = d >= '0' && d <= '9'          ? int(d - '0')
                            : hex && d >= 'a' && d <= 'f' ? int(d - 'a' + 10)
                            : hex && d >= 'A' && d <= 'F' ? int(d - 'A' + 10)
                                                          : -1;
                // The bound is checked before each multiply, and the body is at most ten
                // characters, so value cannot wrap. For example, &#1114112; reaches 0x110000 and
                // then fails IsXmlChar.
                if (digit < 0 || value > 0x10FFFF) return Fail("bad character reference");
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            }
            if (!IsXmlChar(value)) return Fail("reference to a character XML does not allow");
            out += Utf8(value);
        } else {
            return Fail("unknown entity");
        }
        return true;
    }

    bool Comment(tDocument& document) {
        // Skips "<!--". The first "--" after it must be followed by '>', so any "--" inside the
        // comment text fails the document.
        mPos += 4;
        size_t end = mText.find(U"--", mPos);
        if (end == std::u32string::npos || end + 2 >= mText.size() || mText[end + 2] != '>')
            return Fail("comment holding \"--\" or unterminated");
        std::string text;
        for (size_t i = mPos; i < end; ++i) text += Utf8(mText[i]);
        document.mComments.push_back(text);
        // Moves past "-->".
        mPos = end + 3;
        return true;
    }

    // Whitespace and comments around the root.
    bool Misc(tDocument& document) {
        for (;;) {
            SkipSpace();
            if (!Starts(U"<!--")) return true;
            if (!Comment(document)) return false;
        }
    }

    bool Element(tElement& element, tDocument& document) {
        // Callers have already seen '<' at mPos.
        ++mPos;  // '<'
        if (!Name(element.mName)) return false;
        for (;;) {
            // Whether whitespace came before is recorded before skipping it, so `<e a="1"b="2">`
            // fails while `<e a="1" b="2">` passes.
            bool spaced = AtSpace();
            SkipSpace();
            if (Starts(U"/>")) {
                mPos += 2;
                return true;
            }
            if (Starts(U">")) break;
            if (!spaced) return Fail("attributes must be separated by space");
            std::pair<std::string, std::string> attribute;
            if (!Name(attribute.first)) return false;
            if (element.Attribute(attribute.first)) return Fail("repeated attribute");
            SkipSpace();
            if (!Starts(U"=")) return Fail("expected '='");
            ++mPos;
            SkipSpace();
            if (mPos >= mText.size() || (mText[mPos] != '"' && mText[mPos] != '\'')) return Fail("unquoted value");
            // Either quote is accepted, and only the same character ends the value.
            char32_t quote = mText[mPos++];
            for (;;) {
                if (mPos >= mText.size()) return Fail("unterminated attribute");
                char32_t c = mText[mPos];
                if (c == quote) break;
                if (c == '<') return Fail("'<' in an attribute value");
                ++mPos;
                if (c == '&') {
                    if (!Reference(attribute.second)) return false;
                } else {
                    // Attribute-value normalization: raw whitespace characters become spaces.
                    attribute.second += (c == '\t' || c == '\n') ? std::string(" ") : Utf8(c);
                }
            }
            // Steps over the closing quote.
            ++mPos;
            element.mAttributes.push_back(attribute);
        }
        // Steps over the '>' that ended the start tag; content follows until the matching end tag.
        ++mPos;  // '>'
        for (;;) {
            if (mPos >= mText.size()) return Fail("unclosed element " + element.mName);
            if (Starts(U"</")) {
                mPos += 2;
                std::string name;
                if (!Name(name)) return false;
                if (name != element.mName) return Fail("</" + name + "> closes <" + element.mName + ">");
                SkipSpace();
                if (!Starts(U">")) return Fail("expected '>'");
                ++mPos;
                return true;
            }
            if (Starts(U"<!--")) {
                if (!Comment(document)) return false;
            } else if (Starts(U"<")) {
                // "<!" that is not a comment (CDATA, DOCTYPE) and "<?" processing instructions are
                // refused inside elements, so the writer must produce neither.
                if (mPos + 1 < mText.size() && (mText[mPos + 1] == '!' || mText[mPos + 1] == '?'))
                    return Fail("unexpected markup");
                element.mChildren.emplace_back();
                if (!Element(element.mChildren.back(), document)) return false;
            } else if (Starts(U"]]>")) {
                return Fail("\"]]>\" in text");
            } else if (mText[mPos] == '&') {
                ++mPos;
                if (!Reference(element.mText)) return false;
            } else {
                // Text before, between and after children is joined into this element's single
                // mText.
                element.mText += Utf8(mText[mPos++]);
            }
        }
    }

    std::u32string mText;
    size_t mPos = 0;
    std::string mError;
};

// ---------------------------------------------------------------------------------------------------------------

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    // EXPECT rather than ASSERT, so a missing file yields empty bytes and the test goes on.
    EXPECT_TRUE(nTestUtil::ReadFile(path, bytes)) << path;
    return bytes;
}

// The document at `path`, failing the test when it is not well-formed.
tDocument ReadDocument(const std::string& path) {
    tDocument document;
    cStrictXml parser;
    std::string bytes = ReadBytes(path);
    // A failed parse prints the reason and the whole file. The partly filled document is still
    // returned to the caller.
    EXPECT_TRUE(parser.Parse(bytes, document)) << parser.Error() << "\n" << bytes;
    return document;
}

// Whether a log line reads exactly `prefix` followed by an eight-digit lower-case hexadecimal status.
bool LoggedWithStatus(const nTestUtil::cLogCapture& log, const std::string& prefix) {
    // Needs the exact length prefix+8, so "... error is 8007000e" matches, while upper-case
    // digits, a "0x" prefix or trailing text do not.
    for (const auto& line : log.Lines()) {
        if (line.size() != prefix.size() + 8 || line.compare(0, prefix.size(), prefix) != 0) continue;
        bool hex = true;
        for (size_t i = prefix.size(); i < line.size(); ++i)
            hex = hex && ((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'a' && line[i] <= 'f'));
        if (hex) return true;
    }
    return false;
}

std::string MethodMessage(const std::string& method) { return "Error, Method: " + method + ", error is "; }

// One writing operation, named by the method its failure message names.
struct tOperation {
    std::string mMethod;
    std::function<bool(cXmlWriter&)> mCall;
};

// Each writing call paired with the method name its failure message uses. WriteNewline is reported
// as WriteWhitespace. Callers run the calls in this order.
std::vector<tOperation> EveryOperation() {
    return {
        {"WriteStartElement", [](cXmlWriter& w) { return w.WriteStartElement(L"e"); }},
        {"WriteAttributeString", [](cXmlWriter& w) { return w.WriteAttributeString(L"a", L"v"); }},
        {"WriteString", [](cXmlWriter& w) { return w.WriteString(L"lost"); }},
        {"WriteWhitespace", [](cXmlWriter& w) { return w.WriteNewline(); }},
        {"WriteFullEndElement", [](cXmlWriter& w) { return w.WriteFullEndElement(); }},
        {"WriteComment", [](cXmlWriter& w) { return w.WriteComment(L"lost"); }},
        {"WriteEndDocument", [](cXmlWriter& w) { return w.WriteEndDocument(); }},
    };
}

class XmlWriterTest : public ::testing::Test {
protected:
    // -1 switches injected failures off. Resetting here covers tests that stop midway.
    void TearDown() override { cXmlWriter::FailAfterOperationsForTesting(-1); }

    // The same file name on every call, inside this test's temporary folder.
    std::string Path() const { return mDir.File("out.xml"); }

    nTestUtil::cTempDir mDir;
};

// ---------------------------------------------------------------------------------------------------------------

TEST_F(XmlWriterTest, UnopenableFileGivesAnInvalidWriterThatTouchesNothing) {
    struct tCase {
        const char* mWhat;
        std::string mPath;
    } cases[] = {
        {"folder does not exist", mDir.File("missing") + "/history.xml"},
        {"path names a folder", mDir.Path()},
        {"empty path", ""},
        {"NUL inside the path", mDir.File("a") + std::string(1, '\0') + ".xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        nTestUtil::cLogCapture log;
        cXmlWriter writer(c.mPath);
        EXPECT_FALSE(writer.GetIsValid());
        EXPECT_TRUE(LoggedWithStatus(log, "Error creating file writer, error is "))
            << ::testing::PrintToString(log.Lines());
        // Even without a file, every writing call must return false and log its own message.
        for (const auto& operation : EveryOperation()) {
            EXPECT_FALSE(operation.mCall(writer)) << operation.mMethod;
            EXPECT_TRUE(LoggedWithStatus(log, MethodMessage(operation.mMethod))) << operation.mMethod;
        }
        // The folder must still be empty after each case, including the NUL case.
        EXPECT_TRUE(nTestUtil::ListFolder(mDir.Path()).empty()) << "a file or folder was created";
    }
}

TEST_F(XmlWriterTest, EmptyElementsGetAStartAndAnEndTag) {
    {
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"r"));
        EXPECT_TRUE(writer.WriteStartElement(L"x"));
        // An empty string counts as content, yet the element must still be written as a start tag
        // and an end tag.
        EXPECT_TRUE(writer.WriteString(L""));
        EXPECT_TRUE(writer.WriteFullEndElement());
        EXPECT_TRUE(writer.WriteStartElement(L"y"));  // no content call at all
        EXPECT_TRUE(writer.WriteFullEndElement());
        EXPECT_TRUE(writer.WriteStartElement(L"z"));
        EXPECT_TRUE(writer.WriteAttributeString(L"a", L""));
        EXPECT_TRUE(writer.WriteFullEndElement());
        EXPECT_TRUE(writer.WriteFullEndElement());
        EXPECT_TRUE(writer.WriteEndDocument());
    }
    std::string text = ReadBytes(Path());
    EXPECT_NE(text.find("<x></x>"), std::string::npos) << text;
    EXPECT_NE(text.find("<y></y>"), std::string::npos) << text;
    EXPECT_NE(text.find("<z a=\"\"></z>"), std::string::npos) << text;
    // No self-closing form may appear anywhere. The declaration's "?>" does not contain "/>".
    EXPECT_EQ(text.find("/>"), std::string::npos) << text;
    tDocument document = ReadDocument(Path());
    EXPECT_EQ(document.mRoot.mName, "r");
    EXPECT_EQ(document.mRoot.mChildren.size(), 3u);
}

TEST_F(XmlWriterTest, DeclarationNamesUtf8WithoutStandalone) {
    {
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"r"));
        EXPECT_TRUE(writer.WriteEndDocument());
    }
    tDocument document = ReadDocument(Path());
    // The first five bytes being "<?xml" means no UTF-8 byte-order mark comes before the
    // declaration.
    EXPECT_EQ(ReadBytes(Path()).compare(0, 5, "<?xml"), 0) << "no byte-order mark, declaration first";
    EXPECT_NE(document.mDeclaration.find("version=\"1.0\""), std::string::npos) << document.mDeclaration;
    EXPECT_NE(document.mDeclaration.find("encoding=\"UTF-8\""), std::string::npos) << document.mDeclaration;
    EXPECT_EQ(document.mDeclaration.find("standalone"), std::string::npos) << document.mDeclaration;
}

const std::wstring kGuitar = L"\U0001F3B8";  // outside the BMP: a surrogate pair on Windows

TEST_F(XmlWriterTest, TextAndAttributeValuesReadBackUnchanged) {
    const std::wstring cases[] = {
        L"a < b & c > d",
        L"\"double\" and 'single' quotes",
        L"]]> ends no section here",
        L"&amp; &#60; look like references",
        L"Th\u00e9\u00e2tre Saint-Denis",
        kGuitar + L" riff " + kGuitar,
        L"\u6771\u4eac",
        L"tab\there, line\nfeed",
        L"carriage\r\nreturn\rs",
        L"  spaces kept  ",
        L"",
    };
    {
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"cases"));
        for (const auto& text : cases) {
            EXPECT_TRUE(writer.WriteStartElement(L"case"));
            EXPECT_TRUE(writer.WriteAttributeString(L"value", text));
            EXPECT_TRUE(writer.WriteString(text));
            EXPECT_TRUE(writer.WriteFullEndElement());
            // The line feeds go into the root's text, not into any case element, so the per-case
            // comparisons are unaffected.
            EXPECT_TRUE(writer.WriteNewline());
        }
        EXPECT_TRUE(writer.WriteEndDocument());
    }
    tDocument document = ReadDocument(Path());
    ASSERT_EQ(document.mRoot.mChildren.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const tElement& element = document.mRoot.mChildren[i];
        // The expected bytes come from WideToUtf8, so the guitar's surrogate pair must arrive as
        // one four-byte character.
        std::string expected = WideToUtf8(cases[i]);
        EXPECT_EQ(element.mText, expected) << "text of case " << i;
        const std::string* value = element.Attribute("value");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, expected) << "attribute of case " << i;
    }
    // Non-ASCII text goes out as UTF-8 bytes, not as references.
    std::string bytes = ReadBytes(Path());
    EXPECT_NE(bytes.find("Th\xc3\xa9\xc3\xa2tre Saint-Denis"), std::string::npos);
    EXPECT_NE(bytes.find("\xf0\x9f\x8e\xb8 riff \xf0\x9f\x8e\xb8"), std::string::npos);
}

TEST_F(XmlWriterTest, CharactersXmlCannotHoldBecomeReplacementCharacters) {
    // Builds the string unit by unit, so NUL, lone surrogates and noncharacters can be placed
    // exactly.
    auto units = [](std::initializer_list<uint32_t> list) {
        std::wstring s;
        for (uint32_t u : list) s += static_cast<wchar_t>(u);
        return s;
    };
    // U+FFFD in UTF-8.
    const std::string fffd = "\xef\xbf\xbd";
    struct tCase {
        const char* mWhat;
        std::wstring mText;
        std::string mExpected;
    };
    std::vector<tCase> cases = {
        {"control character", units({'a', 0x01, 'b'}), "a" + fffd + "b"},
        {"NUL inside the text", units({'a', 0x00, 'b'}), "a" + fffd + "b"},
        {"vertical tab, form feed, escape", units({0x0B, 0x0C, 0x1B, '!'}), fffd + fffd + fffd + "!"},
        {"U+FFFE and U+FFFF", units({0xFFFE, 0xFFFF}), fffd + fffd},
        {"lone high surrogate at the end", units({'a', 0xD83C}), "a" + fffd},
        {"lone low surrogate", units({0xDFB8, 'z'}), fffd + "z"},
        {"surrogates in the wrong order", units({0xDFB8, 0xD83C}), fffd + fffd},
        {"surrogate pair held as two units", units({0xD83C, 0xDFB8}), "\xf0\x9f\x8e\xb8"},
        {"tab, line feed, DEL and C1 stay", units({0x09, 0x0A, 0x7F, 0x85}), "\t\n\x7f\xc2\x85"},
    };
    // Only a 32-bit wchar_t can hold 0x110000 in one unit.
    if (sizeof(wchar_t) == 4) cases.push_back({"beyond U+10FFFF", units({0x110000, 'x'}), fffd + "x"});
    {
        nTestUtil::cLogCapture log;
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"cases"));
        for (const auto& c : cases) {
            EXPECT_TRUE(writer.WriteStartElement(L"case")) << c.mWhat;
            EXPECT_TRUE(writer.WriteAttributeString(L"value", c.mText)) << c.mWhat;
            EXPECT_TRUE(writer.WriteString(c.mText)) << c.mWhat;
            EXPECT_TRUE(writer.WriteFullEndElement()) << c.mWhat;
            // The comment gets the same text; it is checked only by the parser accepting the whole
            // document.
            EXPECT_TRUE(writer.WriteComment(c.mText)) << c.mWhat;
        }
        EXPECT_TRUE(writer.WriteEndDocument());
        // Replacement is silent: no log line for any case.
        EXPECT_TRUE(log.Lines().empty()) << ::testing::PrintToString(log.Lines());
    }
    tDocument document = ReadDocument(Path());
    ASSERT_EQ(document.mRoot.mChildren.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].mWhat);
        const tElement& element = document.mRoot.mChildren[i];
        EXPECT_EQ(element.mText, cases[i].mExpected);
        const std::string* value = element.Attribute("value");
        ASSERT_NE(value, nullptr);
        // Tab and line feed in an attribute are written as references, so they survive normalization.
        EXPECT_EQ(*value, cases[i].mExpected);
    }
}

TEST_F(XmlWriterTest, CommentsNeverBreakTheDocument) {
    {
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteComment(L"before the root"));
        EXPECT_TRUE(writer.WriteStartElement(L"r"));
        // A space goes after each '-' that is followed by '-' or ends the comment. "a--b-" becomes
        // "a- -b- " and "---" becomes "- - - ", so "--" and "--->" never occur.
        EXPECT_TRUE(writer.WriteComment(L"a--b-"));
        EXPECT_TRUE(writer.WriteComment(L"---"));
        EXPECT_TRUE(writer.WriteFullEndElement());
        EXPECT_TRUE(writer.WriteEndDocument());
    }
    tDocument document = ReadDocument(Path());
    ASSERT_EQ(document.mComments.size(), 3u);
    EXPECT_EQ(document.mComments[0], "before the root");
    EXPECT_EQ(document.mComments[1], "a- -b- ");
    EXPECT_EQ(document.mComments[2], "- - - ");
}

TEST_F(XmlWriterTest, EndDocumentClosesEveryOpenElement) {
    {
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"a"));
        EXPECT_TRUE(writer.WriteAttributeString(L"k", L"v"));
        EXPECT_TRUE(writer.WriteStartElement(L"b"));
        EXPECT_TRUE(writer.WriteStartElement(L"c"));
        EXPECT_TRUE(writer.WriteString(L"t"));
        EXPECT_TRUE(writer.WriteFullEndElement());
        EXPECT_TRUE(writer.WriteStartElement(L"d"));
        EXPECT_TRUE(writer.WriteStartElement(L"e"));
        EXPECT_TRUE(writer.WriteString(L"u"));
        // e, d, b and a are still open here, and EndDocument must close all four in order.
        EXPECT_TRUE(writer.WriteEndDocument());
    }
    tDocument document = ReadDocument(Path());
    ASSERT_EQ(document.mRoot.mName, "a");
    const tElement* b = document.mRoot.Child("b");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->Child("c"), nullptr);
    EXPECT_EQ(b->Child("c")->mText, "t");
    ASSERT_NE(b->Child("d"), nullptr);
    ASSERT_NE(b->Child("d")->Child("e"), nullptr);
    EXPECT_EQ(b->Child("d")->Child("e")->mText, "u");
}

TEST_F(XmlWriterTest, InjectedFailuresStartAfterTheGivenNumberOfOperations) {
    nTestUtil::cLogCapture log;
    // With a limit of zero the writer is still valid, which shows construction does not count.
    cXmlWriter::FailAfterOperationsForTesting(0);  // construction is not a writing operation
    cXmlWriter writer(Path());
    ASSERT_TRUE(writer.GetIsValid());
    // The next two operations succeed and every later one fails until the limit is reset.
    cXmlWriter::FailAfterOperationsForTesting(2);
    EXPECT_TRUE(writer.WriteStartElement(L"r"));
    EXPECT_TRUE(writer.WriteStartElement(L"x"));
    // All seven calls fail and log. None of them may leave output, which the checks on x below
    // confirm.
    for (const auto& operation : EveryOperation()) {
        EXPECT_FALSE(operation.mCall(writer)) << operation.mMethod;
        EXPECT_TRUE(LoggedWithStatus(log, MethodMessage(operation.mMethod))) << operation.mMethod;
    }
    // After the reset the writer carries on as if the failed calls never happened: x is still open
    // and takes text, and r still needs its end tag.
    cXmlWriter::FailAfterOperationsForTesting(-1);
    EXPECT_TRUE(writer.WriteString(L"kept"));
    EXPECT_TRUE(writer.WriteFullEndElement());
    EXPECT_TRUE(writer.WriteFullEndElement());
    EXPECT_TRUE(writer.WriteEndDocument());

    tDocument document = ReadDocument(Path());
    ASSERT_EQ(document.mRoot.mChildren.size(), 1u);
    EXPECT_EQ(document.mRoot.mChildren[0].mName, "x");
    EXPECT_EQ(document.mRoot.mChildren[0].mText, "kept") << "a failed operation wrote something";
    EXPECT_TRUE(document.mRoot.mChildren[0].mAttributes.empty());
    EXPECT_TRUE(document.mComments.empty());
}

TEST_F(XmlWriterTest, WritingOverAFileReplacesItsContent) {
    // The old content is far longer than the new document, so a writer that kept old bytes past
    // its own end would leave "old" behind.
    std::string old = "<old>" + std::string(20000, 'o') + "</old>\n";
    ASSERT_TRUE(nTestUtil::WriteFile(Path(), old));
    {
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"new"));
        EXPECT_TRUE(writer.WriteFullEndElement());
        EXPECT_TRUE(writer.WriteEndDocument());
    }
    EXPECT_EQ(ReadBytes(Path()).find("old"), std::string::npos);
    EXPECT_EQ(ReadDocument(Path()).mRoot.mName, "new");
}

TEST_F(XmlWriterTest, FileNameIsUtf8) {
    namespace fs = std::filesystem;
    const std::string name = "Th\xc3\xa9\xc3\xa2tre \xf0\x9f\x8e\xb8.xml";
    // u8path reads the name as UTF-8 on every platform, so exists() shows the writer decoded its
    // path as UTF-8 too.
    fs::path expected = fs::path(mDir.Path()) / fs::u8path(name);
    {
        cXmlWriter writer(mDir.Path() + "/" + name);
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"r"));
        EXPECT_TRUE(writer.WriteEndDocument());
    }
    EXPECT_TRUE(fs::exists(expected));
    std::ifstream in(expected, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str().find("<r"), std::string::npos);
}

TEST_F(XmlWriterTest, NamesThatAreNotXmlNamesAreRefused) {
    // Empty, a space, a leading digit, a leading '-', a colon, markup characters, and an embedded
    // NUL (the three-unit wstring).
    const std::wstring bad[] = {L"", L"a b", L"1x", L"-x", L"a:b", L"x<y", L"x&y", L"a\"b", std::wstring(L"a\0b", 3)};
    const std::wstring good[] = {L"showHistory", L"_x-1.2", L"\u00e9lan", L"\u6771\u4eac"};
    {
        nTestUtil::cLogCapture log;
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"r"));
        // Refused calls must not end r's start tag, or the good attributes written after them
        // would themselves be refused.
        for (const auto& name : bad) {
            EXPECT_FALSE(writer.WriteAttributeString(name, L"v")) << WideToUtf8(name);
            EXPECT_FALSE(writer.WriteStartElement(name)) << WideToUtf8(name);
        }
        EXPECT_TRUE(LoggedWithStatus(log, MethodMessage("WriteAttributeString")));
        EXPECT_TRUE(LoggedWithStatus(log, MethodMessage("WriteStartElement")));
        for (const auto& name : good) {
            EXPECT_TRUE(writer.WriteAttributeString(name, L"v")) << WideToUtf8(name);
        }
        for (const auto& name : good) {
            EXPECT_TRUE(writer.WriteStartElement(name)) << WideToUtf8(name);
            EXPECT_TRUE(writer.WriteFullEndElement());
        }
        EXPECT_TRUE(writer.WriteEndDocument());
    }
    tDocument document = ReadDocument(Path());
    // Attributes and children must come back in the order they were written, and the refused ones
    // must leave no trace.
    ASSERT_EQ(document.mRoot.mAttributes.size(), std::size(good));
    ASSERT_EQ(document.mRoot.mChildren.size(), std::size(good));
    for (size_t i = 0; i < std::size(good); ++i) {
        EXPECT_EQ(document.mRoot.mAttributes[i].first, WideToUtf8(good[i]));
        EXPECT_EQ(document.mRoot.mChildren[i].mName, WideToUtf8(good[i]));
    }
}

// Calls in an order that would make the document malformed are refused (and logged), whatever the platform
// writer would let through; the document written around them stays well-formed.
TEST_F(XmlWriterTest, CallsOutOfOrderAreRefused) {
    // Stands for the seven writer calls; the switch below maps each to a fixed name and text.
    enum eOp { kStart, kAttribute, kText, kNewline, kEnd, kComment, kEndDocument };
    struct tStep {
        eOp mOp;
        bool mExpected;
    };
    struct tCase {
        const char* mWhat;
        std::vector<tStep> mSteps;
        const char* mRefusedMethod;
        const char* mRootText;  // text of the finished document's root; null: no document expected
    } cases[] = {
        {"text before the root", {{kText, false}, {kStart, true}, {kEndDocument, true}}, "WriteString", ""},
        {"a second root",
         {{kStart, true}, {kEnd, true}, {kStart, false}, {kEndDocument, true}},
         "WriteStartElement",
         ""},
        {"text after the root",
         {{kStart, true}, {kEnd, true}, {kText, false}, {kNewline, true}, {kComment, true}, {kEndDocument, true}},
         "WriteString",
         ""},
        {"attribute after content",
         {{kStart, true}, {kText, true}, {kAttribute, false}, {kEndDocument, true}},
         "WriteAttributeString",
         "t"},
        {"attribute after a line feed",
         {{kStart, true}, {kNewline, true}, {kAttribute, false}, {kEndDocument, true}},
         "WriteAttributeString",
         ""},
        {"attribute after a child",
         {{kStart, true}, {kStart, true}, {kEnd, true}, {kAttribute, false}, {kEndDocument, true}},
         "WriteAttributeString",
         ""},
        {"end without an open element",
         {{kEnd, false}, {kStart, true}, {kEnd, true}, {kEnd, false}, {kEndDocument, true}},
         "WriteFullEndElement",
         ""},
        {"end of a document without a root", {{kNewline, true}, {kEndDocument, false}}, "WriteEndDocument", nullptr},
        {"anything after the end",
         {{kStart, true},
          {kEndDocument, true},
          {kStart, false},
          {kText, false},
          {kNewline, false},
          {kComment, false},
          {kEnd, false},
          {kEndDocument, false}},
         "WriteEndDocument",
         ""},
    };
    // Every case writes over the same out.xml with a fresh writer and a fresh log capture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        nTestUtil::cLogCapture log;
        {
            cXmlWriter writer(Path());
            ASSERT_TRUE(writer.GetIsValid());
            for (size_t i = 0; i < c.mSteps.size(); ++i) {
                bool result = false;
                switch (c.mSteps[i].mOp) {
                    case kStart:
                        result = writer.WriteStartElement(L"e");
                        break;
                    case kAttribute:
                        result = writer.WriteAttributeString(L"a", L"v");
                        break;
                    case kText:
                        result = writer.WriteString(L"t");
                        break;
                    case kNewline:
                        result = writer.WriteNewline();
                        break;
                    case kEnd:
                        result = writer.WriteFullEndElement();
                        break;
                    case kComment:
                        result = writer.WriteComment(L"c");
                        break;
                    case kEndDocument:
                        result = writer.WriteEndDocument();
                        break;
                }
                EXPECT_EQ(result, c.mSteps[i].mExpected) << "step " << i;
            }
        }
        EXPECT_TRUE(LoggedWithStatus(log, MethodMessage(c.mRefusedMethod))) << ::testing::PrintToString(log.Lines());
        // A null mRootText marks a case where no readable document is expected.
        if (!c.mRootText) continue;
        tDocument document = ReadDocument(Path());
        EXPECT_EQ(document.mRoot.mName, "e");
        EXPECT_TRUE(document.mRoot.mAttributes.empty());
        // Indentation and line feeds add whitespace; only the text written matters here.
        std::string text = document.mRoot.mText;
        // Trimming the root's text down to what WriteString gave leaves "t" or nothing.
        text.erase(0, text.find_first_not_of(" \t\n"));
        text.erase(text.find_last_not_of(" \t\n") + 1);
        EXPECT_EQ(text, c.mRootText);
    }
}

// The whole sequence the history store writes, with every call succeeding.
TEST_F(XmlWriterTest, HistoryShapedDocument) {
    const wchar_t* fields[] = {L"identifier",  L"artist",    L"venue",      L"date",      L"recorded",
                               L"transferred", L"playcount", L"lastplayed", L"preference"};
    // Field values include '&' and '<', empty strings, a negative number, accents and a non-BMP
    // character.
    const std::wstring shows[][9] = {
        {L"vo1977-05-08", L"Velvet Orchard", L"Barton Hall & <Co>", L"5/8/1977", L"", L"", L"2", L"1700000000", L"2"},
        {L"id2", L"", L"Th\u00e9\u00e2tre Saint-Denis " + kGuitar, L"", L"Taper", L"Taper", L"1", L"-5", L"1"},
    };
    {
        nTestUtil::cLogCapture log;
        cXmlWriter writer(Path());
        ASSERT_TRUE(writer.GetIsValid());
        EXPECT_TRUE(writer.WriteStartElement(L"showHistory"));
        EXPECT_TRUE(writer.WriteAttributeString(L"version", L"1.10"));
        EXPECT_TRUE(writer.WriteNewline());
        for (const auto& show : shows) {
            EXPECT_TRUE(writer.WriteNewline());
            EXPECT_TRUE(writer.WriteStartElement(L"show"));
            EXPECT_TRUE(writer.WriteNewline());
            for (size_t f = 0; f < 9; ++f) {
                EXPECT_TRUE(writer.WriteStartElement(fields[f]));
                EXPECT_TRUE(writer.WriteString(show[f]));
                EXPECT_TRUE(writer.WriteFullEndElement());
                EXPECT_TRUE(writer.WriteNewline());
            }
            EXPECT_TRUE(writer.WriteFullEndElement());
            EXPECT_TRUE(writer.WriteNewline());
        }
        EXPECT_TRUE(writer.WriteNewline());
        EXPECT_TRUE(writer.WriteFullEndElement());
        EXPECT_TRUE(writer.WriteEndDocument());
        EXPECT_TRUE(log.Lines().empty()) << ::testing::PrintToString(log.Lines());
    }
    std::string bytes = ReadBytes(Path());
    // An empty field must appear as a start and end tag pair in the raw bytes.
    EXPECT_NE(bytes.find("<recorded></recorded>"), std::string::npos) << bytes;
    tDocument document = ReadDocument(Path());
    ASSERT_EQ(document.mRoot.mName, "showHistory");
    ASSERT_NE(document.mRoot.Attribute("version"), nullptr);
    EXPECT_EQ(*document.mRoot.Attribute("version"), "1.10");
    ASSERT_EQ(document.mRoot.mChildren.size(), std::size(shows));
    for (size_t s = 0; s < std::size(shows); ++s) {
        const tElement& show = document.mRoot.mChildren[s];
        ASSERT_EQ(show.mChildren.size(), 9u);
        for (size_t f = 0; f < 9; ++f) {
            EXPECT_EQ(show.mChildren[f].mName, WideToUtf8(fields[f]));
            EXPECT_EQ(show.mChildren[f].mText, WideToUtf8(shows[s][f])) << "show " << s << " field " << f;
        }
    }
}

#ifndef _WIN32
// libxml2 prints its own messages to stderr unless told otherwise. A full disk
// must reach the debug log as every other failure does and leave stderr to
// the program (only the log's own "*** LOG: " lines may appear there, when a
// debugger or TAPEHOUND_DEBUG asks for them).
TEST_F(XmlWriterTest, FullDiskIsLoggedAndNothingElseReachesStderr) {
    // 64 chunks of 2000 characters, about 128000 bytes before the end tag.
    const std::wstring chunk(2000, L'x');
    std::vector<std::string> lines;
    std::string err;
    bool allWritten = true;
    {
        nTestUtil::cLogCapture log;
        ::testing::internal::CaptureStderr();
        {
            // Opening /dev/full succeeds and writes to it fail with a full-device error, so the
            // writer starts valid and the failure shows up only while writing.
            cXmlWriter writer("/dev/full");
            ASSERT_TRUE(writer.GetIsValid());
            allWritten = writer.WriteStartElement(L"showHistory");
            // Far beyond libxml2's output buffer, so that writes reach the file before the end.
            for (int i = 0; i < 64 && allWritten; ++i) allWritten = writer.WriteString(chunk);
            // The loop and this line stop at the first call that returns false.
            allWritten = allWritten && writer.WriteEndDocument();
        }
        err = ::testing::internal::GetCapturedStderr();
        lines = log.Lines();
    }
    EXPECT_FALSE(allWritten);
    bool libxml2Logged = false;
    // libxml2's own message must reach the debug log with a "libxml2: " prefix.
    for (const std::string& line : lines) libxml2Logged = libxml2Logged || line.rfind("libxml2: ", 0) == 0;
    EXPECT_TRUE(libxml2Logged) << ::testing::PrintToString(lines);
    std::istringstream stream(err);
    // Every line on stderr must be an echo of the log.
    for (std::string line; std::getline(stream, line);) EXPECT_EQ(line.rfind("*** LOG: ", 0), 0u) << line;
    EXPECT_EQ(err.find("I/O error"), std::string::npos) << err;
}
#endif

TEST_F(XmlWriterTest, MemoryWriterGivesTheBytesAFileWriterWrites) {
    // The same calls, once to a file and once to memory.
    auto write = [](cXmlWriter& writer) {
        return writer.WriteStartElement(L"showHistory") && writer.WriteAttributeString(L"version", L"a&<\"b") &&
               writer.WriteNewline() && writer.WriteStartElement(L"show") &&
               writer.WriteString(L"x & <y>\r" + kGuitar) && writer.WriteFullEndElement() &&
               writer.WriteComment(L"--") && writer.WriteEndDocument();
    };
    {
        cXmlWriter file(Path());
        ASSERT_TRUE(write(file));
        std::string none;
        // Captures the log line of the expected TakeDocument failure within this block.
        nTestUtil::cLogCapture log;
        EXPECT_FALSE(file.TakeDocument(none)) << "a file writer has nothing to give";
    }
    // Default construction makes a writer that keeps the document in memory.
    cXmlWriter memory;
    ASSERT_TRUE(memory.GetIsValid());
    std::string start;
    // The take before any element holds only the declaration. The test expects the later take to
    // equal the whole file, declaration included.
    ASSERT_TRUE(memory.TakeDocument(start));
    EXPECT_EQ(start.find("<showHistory"), std::string::npos) << "nothing but the declaration yet";
    ASSERT_TRUE(write(memory));
    std::string bytes;
    ASSERT_TRUE(memory.TakeDocument(bytes));
    EXPECT_EQ(bytes, ReadBytes(Path()));
    // The only entry in the folder must be the file writer's out.xml.
    EXPECT_TRUE(nTestUtil::ListFolder(mDir.Path()) == std::vector<std::string>{"out.xml"}) << "memory writes no file";

    // A failed step fails the memory writer the same way.
    cXmlWriter::FailAfterOperationsForTesting(2);
    // Created after the limit is set, so with two operations allowed the third call in write
    // fails.
    cXmlWriter failing;
    nTestUtil::cLogCapture log;
    EXPECT_FALSE(write(failing));
}

}  // namespace
