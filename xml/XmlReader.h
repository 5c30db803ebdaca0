#pragma once
#include <cstddef>
#include <string>

// Node kinds, numbered as the platform pull parser numbers them.
enum XmlNodeType {
    XmlNodeType_None = 0,
    XmlNodeType_Element = 1,
    XmlNodeType_Attribute = 2,
    XmlNodeType_Text = 3,
    XmlNodeType_CDATA = 4,
    XmlNodeType_ProcessingInstruction = 7,
    XmlNodeType_Comment = 8,
    XmlNodeType_DocumentType = 10,
    XmlNodeType_Whitespace = 13,
    XmlNodeType_EndElement = 15,
    XmlNodeType_XmlDeclaration = 17,
};

// What Read gives of text that is only whitespace (the indentation between
// elements and the like): a Whitespace node each, or nothing at all, for
// readers that never look at them; the parser then drops them itself where
// it can, which is faster. Every other node is the same either way.
enum class eXmlWhitespace { kNodes, kSkipped };

// Forward-only cursor over one XML document. Failures are logged and come
// back as false, an empty string or None; nothing throws. Document type
// declarations are refused, so no entity beyond the predefined and character
// references is ever expanded and nothing outside the document is loaded.
class cXmlReader {
public:
    cXmlReader();  // invalid; the base of cXmlFileReader
    explicit cXmlReader(std::string xml, eXmlWhitespace whitespace = eXmlWhitespace::kNodes);
    // Reads the caller's bytes where they lie, without a copy of its own
    // where the platform parser allows: they must stay as they are, and in
    // place, for the reader's life.
    cXmlReader(const char* data, size_t size, eXmlWhitespace whitespace = eXmlWhitespace::kNodes);
    virtual ~cXmlReader();
    cXmlReader(const cXmlReader&) = delete;
    cXmlReader& operator=(const cXmlReader&) = delete;

    bool GetIsValid() const { return mIsValid; }

    XmlNodeType Read();
    bool GetLocalName(std::wstring& result);
    // The same name as UTF-8, for comparing with literals: libxml2 has it so
    // and needs no conversion, which the name of nearly every node would
    // otherwise cost.
    bool GetLocalNameUtf8(std::string& result);
    bool GetValue(std::wstring& result);
    bool MoveToFirstAttribute();
    bool MoveToNextAttribute();
    bool MoveToAttributeByName(const std::wstring& searchName);
    bool IsDefaultAttribute();
    std::wstring GetAttribute(const std::wstring& searchAttribute);
    bool MoveToElementWithName(const std::wstring& searchName);
    bool GetThisElementsText(std::wstring& result);

    // True once Read has stopped on a parse error (as opposed to the clean end
    // of the document). The history loader uses it to keep a damaged file.
    bool HadError() const { return mHadError; }

protected:
    // From here on the document is read in the slow, careful way that a
    // damaged document falls back to (libxml2 handed one byte at a time);
    // XmlLite has only one way. Only before the first Read. Tests compare the
    // two ways with it.
    void ReadCarefully();

    // Whether the current element (or the owner of the current attribute) is
    // written in the empty form.
    bool IsEmptyElement();

    struct tParser;  // the platform back end's state
    bool mIsValid = false;
    bool mHadError = false;
    bool mSkipWhitespace = false;
    tParser* mReader = nullptr;

    friend struct cXmlReaderBackend;
};

class cXmlFileReader : public cXmlReader {
public:
    explicit cXmlFileReader(const std::string& filename, eXmlWhitespace whitespace = eXmlWhitespace::kNodes);
};
