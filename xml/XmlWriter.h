#pragma once
#include <string>

// Writes one UTF-8 XML document to a file: declaration without standalone,
// indentation on, escaping by the platform writer, and full end tags even for
// empty elements. Every step is one call with a Boolean result; failures are
// logged, nothing throws.
//
// The document always reads back: characters XML 1.0 cannot hold (control
// characters other than tab, line feed and carriage return, lone surrogates,
// U+FFFE, U+FFFF) are written as U+FFFD; names that are not XML names, and
// calls that would make the document malformed (text or a second element
// outside the root, an attribute after content, anything after the end), are
// refused with false and a log line.
class cXmlWriter {
public:
    explicit cXmlWriter(const std::string& filename);
    // Writes the document into memory, for a caller that puts it in place
    // itself (see TakeDocument).
    cXmlWriter();
    ~cXmlWriter();
    cXmlWriter(const cXmlWriter&) = delete;
    cXmlWriter& operator=(const cXmlWriter&) = delete;

    bool GetIsValid() const { return mIsValid; }

    bool WriteStartElement(const std::wstring& elementName);
    bool WriteAttributeString(const std::wstring& attributeName, const std::wstring& attribute);
    bool WriteString(const std::wstring& str);
    bool WriteNewline();
    bool WriteFullEndElement();
    bool WriteComment(const std::wstring& comment);
    bool WriteEndDocument();

    // A writer made without a file: the bytes written so far, flushed. The
    // whole document once WriteEndDocument has succeeded. False, with the
    // failure logged, for a file writer or when flushing fails.
    bool TakeDocument(std::string& bytes);

    // Test seam: after this many further successful writing operations
    // (the Write* calls above) every one fails as a platform failure would,
    // logged and returning false. A negative value turns it off. Process-wide.
    static void FailAfterOperationsForTesting(int count);

private:
    // True when the test seam says this operation must fail.
    static bool InjectedFailure();
    // The checks every writing operation makes, in order, before the platform
    // writer is called: a valid writer, the test seam, an XML name (when one
    // is given), and a call the document allows here. 0 to go on, else the
    // status to fail with.
    unsigned long Refusal(bool allowedHere, const std::wstring* name = nullptr) const;

    // The setup both constructors share once the output exists.
    void Start();

    struct tWriter;  // the platform back end's state
    bool mIsValid = false;
    tWriter* mWriter = nullptr;
};
