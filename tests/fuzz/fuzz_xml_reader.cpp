// Drives every operation of the XML reader over arbitrary input. The input's
// first byte says how many of the following bytes are the program (1 to 8);
// each program byte picks an operation and a name, and the program repeats
// until the step limit. The rest of the input is the document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xml/XmlReader.h"

namespace {

const wchar_t* const kNames[] = {L"name", L"response", L"numFound", L"a", L"", L"xmlns", L"identifier", L"version"};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);
constexpr int kMaxSteps = 512;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Every node but whitespace, with its name, value and attributes, and how
// the reading ended.
std::wstring NodesBesideWhitespace(const std::string& xml, eXmlWhitespace whitespace) {
    cXmlReader reader(xml, whitespace);
    std::wstring nodes;
    std::wstring text;
    auto add = [&] {
        reader.GetLocalName(text);
        nodes += text + L"=";
        reader.GetValue(text);
        nodes += text + L";";
    };
    for (XmlNodeType type; (type = reader.Read()) != XmlNodeType_None;) {
        if (whitespace == eXmlWhitespace::kSkipped) Check(type != XmlNodeType_Whitespace);
        if (type == XmlNodeType_Whitespace) continue;
        nodes += std::to_wstring(type) + L":";
        add();
        if (type == XmlNodeType_Element)
            for (bool more = reader.MoveToFirstAttribute(); more; more = reader.MoveToNextAttribute()) add();
    }
    return nodes + (reader.HadError() ? L"|error" : L"|end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t programLength = data[0] % 8 + 1;
    if (size < 1 + programLength) return 0;
    const uint8_t* program = data + 1;
    std::string xml(reinterpret_cast<const char*>(data + 1 + programLength), size - 1 - programLength);

    cXmlReader reader(xml);
    Check(reader.GetIsValid());  // memory input never fails before reading
    bool ended = false;
    for (int step = 0; step < kMaxSteps; ++step) {
        uint8_t op = program[step % programLength];
        const std::wstring name = kNames[(op >> 4) % kNameCount];
        std::wstring text;
        switch (op % 10) {
            case 0:
            case 1: {
                XmlNodeType type = reader.Read();
                // Once the end has come, it stays.
                if (ended) Check(type == XmlNodeType_None);
                if (type == XmlNodeType_None) ended = true;
                break;
            }
            case 2:
                reader.GetLocalName(text);
                break;
            case 3:
                reader.GetValue(text);
                break;
            case 4:
                reader.MoveToFirstAttribute();
                break;
            case 5:
                reader.MoveToNextAttribute();
                break;
            case 6:
                if (reader.MoveToAttributeByName(name)) {
                    Check(reader.GetLocalName(text));
                    Check(text == name);
                }
                break;
            case 7:
                reader.IsDefaultAttribute();
                break;
            case 8:
                if (reader.GetAttribute(name).empty()) break;
                Check(reader.GetLocalName(text) && text == name);
                break;
            case 9:
                if (op & 0x80) {
                    if (reader.MoveToElementWithName(name)) Check(!ended);
                    else ended = true;
                } else if (reader.GetThisElementsText(text)) {
                    Check(!ended);
                }
                break;
        }
        if (ended) Check(reader.Read() == XmlNodeType_None);
        // An error only ever shows as the end of the document.
        if (reader.HadError()) Check(ended || reader.Read() == XmlNodeType_None);
    }
    // A reader without whitespace nodes gives every other node as one with
    // them does, clean or broken.
    Check(NodesBesideWhitespace(xml, eXmlWhitespace::kSkipped) == NodesBesideWhitespace(xml, eXmlWhitespace::kNodes));
    return 0;
}
