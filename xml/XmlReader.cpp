#include "xml/XmlReader.h"

#include "xml/Log.h"
#include "xml/XmlReaderLog.h"

// The operations built on the back end's primitives. They behave the same on
// every platform because they only ever see node kinds, names and values.

namespace nXmlReaderLog {

const char* const kCreateFileReader = "Error creating file reader, error is %08.8lx";
const char* const kCreateXmlReader = "Error creating xml reader, error is %08.8lx";
const char* const kSetDtdProcessing = "Error setting XmlReaderProperty_DtdProcessing, error is %08.8lx";
const char* const kSetInput = "Error setting input for reader, error is %08.8lx";
const char* const kRead = "Error reading from reader, error is %08.8lx";
const char* const kGetLocalName = "Error getting local name for reader, error is %08.8lx";
const char* const kGetValue = "Error getting value for reader, error is %08.8lx";
const char* const kMoveToFirstAttribute = "Error moving reader to first attribute, error is %08.8lx";

void Failure(const char* message, unsigned long status) { Log::DebugPrint(message, status); }

void MoveToAttributeFailure(const std::wstring& name, unsigned long status) {
    Log::DebugPrint("Error moving reader to attribute named %S, error is %08.8lx", name.c_str(), status);
}

}  // namespace nXmlReaderLog

std::wstring cXmlReader::GetAttribute(const std::wstring& searchAttribute) {
    if (!MoveToFirstAttribute()) return std::wstring();
    do {
        // A DTD default was never written in the document; it does not count.
        if (!IsDefaultAttribute()) {
            std::wstring name;
            if (!GetLocalName(name)) return std::wstring();
            if (name == searchAttribute) {
                std::wstring value;
                if (!GetValue(value)) return std::wstring();
                return value;
            }
        }
    } while (MoveToNextAttribute());
    return std::wstring();
}

bool cXmlReader::MoveToElementWithName(const std::wstring& searchName) {
    // Archive answers name their fields with a "name" attribute, so that is
    // what identifies an element here, not its element name.
    for (;;) {
        XmlNodeType type = Read();
        if (type == XmlNodeType_None) return false;
        if (type == XmlNodeType_Element && GetAttribute(L"name") == searchName) return true;
    }
}

bool cXmlReader::GetThisElementsText(std::wstring& result) {
    result.clear();
    // <a/> has no content and no end tag; reading on would run into whatever
    // follows the element.
    if (IsEmptyElement()) return false;
    for (;;) {
        switch (Read()) {
            case XmlNodeType_Text:
                return GetValue(result);
            case XmlNodeType_EndElement:
            case XmlNodeType_None:
                return false;
            default:
                break;  // whitespace, CDATA, comments, nested start tags
        }
    }
}
