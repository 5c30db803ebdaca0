#pragma once
#include <cstddef>
#include <string>

// Shared by the portable part of cXmlWriter and its platform back ends: what the writer does to text before a
// platform writer sees it, the order of calls it lets through, and how it logs.
namespace nXmlWriterCommon {

// Statuses of failures the writer finds itself rather than gets from the platform. They reuse XmlLite's
// numbers so that the log reads the same on every platform.
constexpr unsigned long kStatusInvalidWriter = 0x8000ffffUL;  // E_UNEXPECTED: the writer is not valid
constexpr unsigned long kStatusInjected = 0x80004005UL;       // E_FAIL: the test seam
constexpr unsigned long kStatusInvalidName = 0xc00cee2cUL;    // WC_E_NAMECHARACTER
constexpr unsigned long kStatusInvalidAction = 0xc00cef0bUL;  // WR_E_INVALIDACTION: not allowed here

// Text and attribute values: every character that XML 1.0 does not allow (NUL and the other control
// characters but tab, line feed and carriage return, lone surrogates, U+FFFE, U+FFFF, values beyond U+10FFFF)
// becomes U+FFFD, so that the document always reads back. Where wchar_t is 32 bits, a surrogate pair held as
// two units is joined into its character.
std::wstring ToXmlText(const std::wstring& text);

// ToXmlText straight into UTF-8 at `out`, which must hold kMaxUtf8PerUnit bytes for each unit of the text;
// with `escape`, also the escaping libxml2's writer gives text content: "&", "<", ">", '"' and carriage return
// as references. Returns the number of bytes written.
constexpr size_t kMaxUtf8PerUnit = 6;  // "&quot;"; a character takes at most three bytes a unit
size_t ToXmlTextUtf8(const std::wstring& text, bool escape, char* out);

// Comment text: ToXmlText, then a space between two hyphens in a row and after a final hyphen, since a
// comment may not hold "--" nor end in "-".
std::wstring ToXmlComment(const std::wstring& comment);

// An attribute value with the markup characters and tab, line feed and carriage return as references, for a
// platform writer that writes attribute values verbatim. Expects ToXmlText's output.
std::wstring EscapeAttributeValue(const std::wstring& value);

// Whether the name is a non-empty XML name without a prefix (an NCName).
bool IsXmlName(const std::wstring& name);

// Logs "Error, Method: <method>, error is %08.8lx" and returns false, the result of every failed operation.
bool MethodFailed(const char* method, unsigned long status);

// Where the document stands. Platform writers differ in what they refuse (libxml2 writes text outside the
// root or a second root as asked); checking here keeps every document well-formed on every platform.
class cDocumentState {
public:
    bool CanStartElement() const { return !mEnded && !mRootClosed; }
    // Attributes only directly after the start tag, before anything else closes it.
    bool CanWriteAttribute() const { return !mEnded && mStartTagOpen; }
    bool CanWriteText() const { return !mEnded && mDepth > 0; }
    // Whitespace and comments may also stand outside the root.
    bool CanWriteMisc() const { return !mEnded; }
    bool CanEndElement() const { return !mEnded && mDepth > 0; }
    bool CanEndDocument() const { return !mEnded && (mDepth > 0 || mRootClosed); }

    void ElementStarted() {
        ++mDepth;
        mStartTagOpen = true;
    }
    // Called for every attempt at content, successful or not: either way the platform may have closed the tag.
    void ContentWritten() { mStartTagOpen = false; }
    void ElementEnded() {
        mStartTagOpen = false;
        if (--mDepth == 0) mRootClosed = true;
    }
    void DocumentEnded() {
        mStartTagOpen = false;
        mEnded = true;
    }

private:
    int mDepth = 0;
    bool mStartTagOpen = false;
    bool mRootClosed = false;
    bool mEnded = false;
};

}  // namespace nXmlWriterCommon
