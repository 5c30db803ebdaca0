// The XML reader over both parser back ends: the same cases must give the
// same answers from XmlLite (Windows, run under Wine) and libxml2 (POSIX).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "core/StringHelpers.h"
#include "xml/XmlReader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <libxml/parser.h>

#include "xml/Libxml2Messages.h"
#endif

namespace {

// Wine's xmllite, which runs the Windows tests, checks less than Windows' own:
// it passes duplicate attributes, undefined entities, bad UTF-8 and undeclared
// prefixes, and cuts character references above U+FFFF to 16 bits. The cases
// that test those checks of the parser itself run where the parser makes them.
bool ParserIsWines() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Gives the tests the element-emptiness query the reader keeps to itself.
class cProbeReader : public cXmlReader {
public:
    using cXmlReader::cXmlReader;
    using cXmlReader::IsEmptyElement;
    using cXmlReader::ReadCarefully;
};

std::wstring LocalName(cXmlReader& reader) {
    std::wstring name;
    EXPECT_TRUE(reader.GetLocalName(name));
    return name;
}

std::wstring Value(cXmlReader& reader) {
    std::wstring value;
    EXPECT_TRUE(reader.GetValue(value));
    return value;
}

// Reads until the element with this local name starts; false if it never does.
bool ReadToElement(cXmlReader& reader, const std::wstring& name) {
    for (XmlNodeType type = reader.Read(); type != XmlNodeType_None; type = reader.Read())
        if (type == XmlNodeType_Element && LocalName(reader) == name) return true;
    return false;
}

// The whole node stream in a compact form: <a> and <a/> for start tags, </a>
// for end tags, T(text), W for whitespace, C(cdata), !(comment), ?target, and
// at the end |end or |error. The XML declaration and whitespace outside the
// root element are left out: XmlLite reports them and libxml2 does not, and
// no caller looks at them.
std::wstring Trace(const std::string& xml) {
    cProbeReader reader(xml);
    std::wstring out;
    int depth = 0;
    for (XmlNodeType type = reader.Read(); type != XmlNodeType_None; type = reader.Read()) {
        switch (type) {
            case XmlNodeType_Element:
                out += L"<" + LocalName(reader) + (reader.IsEmptyElement() ? L"/>" : L">");
                if (!reader.IsEmptyElement()) ++depth;
                break;
            case XmlNodeType_EndElement:
                out += L"</" + LocalName(reader) + L">";
                --depth;
                break;
            case XmlNodeType_Text:
                out += L"T(" + Value(reader) + L")";
                break;
            case XmlNodeType_Whitespace:
                if (depth > 0) out += L"W";
                break;
            case XmlNodeType_CDATA:
                out += L"C(" + Value(reader) + L")";
                break;
            case XmlNodeType_Comment:
                out += L"!(" + Value(reader) + L")";
                break;
            case XmlNodeType_ProcessingInstruction:
                out += L"?" + LocalName(reader);
                break;
            case XmlNodeType_XmlDeclaration:
                break;
            default:
                out += L"[unexpected node " + std::to_wstring(type) + L"]";
                break;
        }
    }
    out += reader.HadError() ? L"|error" : L"|end";
    return out;
}

// UTF-16LE bytes with a byte-order mark.
std::string Utf16LeWithBom(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

const char kBillionLaughs[] =
    "<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
    "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
    "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
    "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
    "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
    "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">"
    "]><lolz>&lol9;</lolz>";

// ---------------------------------------------------------------------------
// The node stream

struct tStreamCase {
    const char* name;
    std::string xml;
    std::wstring trace;
};

class NodeStream : public ::testing::TestWithParam<tStreamCase> {};

TEST_P(NodeStream, GivesTheNodesInDocumentOrder) { EXPECT_EQ(Trace(GetParam().xml), GetParam().trace); }

INSTANTIATE_TEST_SUITE_P(
    XmlReader, NodeStream,
    ::testing::Values(
        tStreamCase{"EmptyFormIsOneNodeWithoutEndTag", "<a><b/>x</a>", L"<a><b/>T(x)</a>|end"},
        tStreamCase{"EmptyRoot", "<a/>", L"<a/>|end"},
        tStreamCase{"StartAndEndTagIsNotEmptyForm", "<a><b></b></a>", L"<a><b></b></a>|end"},
        tStreamCase{"AttributesAreNotNodes", "<a x=\"1\" y=\"2\"><b z=\"3\"/></a>", L"<a><b/></a>|end"},
        tStreamCase{"WhitespaceOnlyTextIsWhitespace", "<a> \t\r\n </a>", L"<a>W</a>|end"},
        tStreamCase{"PreservedWhitespaceIsWhitespaceToo", "<a xml:space=\"preserve\">  </a>", L"<a>W</a>|end"},
        tStreamCase{"TextAroundWhitespaceIsText", "<a> x </a>", L"<a>T( x )</a>|end"},
        tStreamCase{"CdataIsItsOwnNode", "<a><![CDATA[<b>&amp;]]>t</a>", L"<a>C(<b>&amp;)T(t)</a>|end"},
        tStreamCase{"PredefinedEntities", "<a>A &amp; B &lt;&gt;&quot;&apos;</a>", L"<a>T(A & B <>\"')</a>|end"},
        tStreamCase{"CharacterReferences", "<a>&#65;&#x42;&#xe9;</a>", L"<a>T(AB\u00e9)</a>|end"},
        tStreamCase{"CommentsAndProcessingInstructions", "<a><!--c--><?pi data?></a>", L"<a>!(c)?pi</a>|end"},
        tStreamCase{"PrologBeforeTheRoot", "<?xml version=\"1.0\"?>\n<!--c-->\n<a/>\n", L"!(c)<a/>|end"},
        tStreamCase{"PrefixedNamesGiveTheLocalName", "<p:a xmlns:p=\"urn:p\"><p:b/></p:a>", L"<a><b/></a>|end"},
        tStreamCase{"NestedText", "<r><a>1</a><b>2<c>3</c>4</b></r>",
                    L"<r><a>T(1)</a><b>T(2)<c>T(3)</c>T(4)</b></r>|end"}),
    [](const ::testing::TestParamInfo<tStreamCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Documents that stop reading

struct tBrokenCase {
    const char* name;
    std::string xml;
    bool checkedByWine = true;
};

class BrokenDocument : public ::testing::TestWithParam<tBrokenCase> {};

TEST_P(BrokenDocument, EndsReadingWithAnErrorAndKeepsGivingNone) {
    if (!GetParam().checkedByWine && ParserIsWines()) GTEST_SKIP() << "Wine's xmllite does not check this";
    nTestUtil::cLogCapture log;
    cXmlReader reader(GetParam().xml);
    ASSERT_TRUE(reader.GetIsValid()) << "the parser fails only when it reads";
    int nodes = 0;
    while (reader.Read() != XmlNodeType_None) ASSERT_LT(++nodes, 100);
    EXPECT_TRUE(reader.HadError());
    EXPECT_EQ(reader.Read(), XmlNodeType_None);
    EXPECT_EQ(reader.Read(), XmlNodeType_None);

    // Logged once, with the status as eight lower-case hexadecimal digits.
    static const std::regex kLine("^Error reading from reader, error is [0-9a-f]{8}$");
    int logged = 0;
    for (const std::string& line : log.Lines())
        if (std::regex_match(line, kLine)) ++logged;
    EXPECT_EQ(logged, 1);

    cXmlReader searcher(GetParam().xml);
    EXPECT_FALSE(searcher.MoveToElementWithName(L"absent"));
    EXPECT_TRUE(searcher.HadError());
}

INSTANTIATE_TEST_SUITE_P(
    XmlReader, BrokenDocument,
    ::testing::Values(tBrokenCase{"Empty", ""}, tBrokenCase{"NotXml", "Service Temporarily Unavailable"},
                      tBrokenCase{"BinaryJunk", std::string("\x00\x01\x02\xff\xfe\x03", 6)},
                      tBrokenCase{"OnlyWhitespace", " \r\n\t "},
                      tBrokenCase{"OnlyAComment", "<?xml version=\"1.0\"?><!-- no root -->"},
                      tBrokenCase{"TruncatedAfterStartTags", "<a name=\"x\"><b>"},
                      tBrokenCase{"TruncatedInText", "<a name=\"x\">text"},
                      tBrokenCase{"TruncatedInsideATag", "<a name=\"x\"><b nam"},
                      tBrokenCase{"MismatchedEndTag", "<a name=\"x\"></b>"},
                      tBrokenCase{"ContentAfterTheRoot", "<a name=\"x\"/><b/>"},
                      tBrokenCase{"DuplicateAttribute", "<a name=\"x\" name=\"y\"/>", false},
                      tBrokenCase{"UndefinedEntity", "<a name=\"x\">&nbsp;</a>", false},
                      tBrokenCase{"MalformedUtf8", "<a name=\"x\">x\xC3(</a>", false},
                      tBrokenCase{"ReferenceToNoCharacter", "<a name=\"x\">&#0;</a>", false},
                      tBrokenCase{"UndeclaredPrefix", "<a name=\"x\"><p:b/></a>", false},
                      tBrokenCase{"DocumentType", "<!DOCTYPE a><a name=\"x\"/>"},
                      tBrokenCase{"DocumentTypeWithEntityExpansion", kBillionLaughs},
                      tBrokenCase{"ExternalEntity",
                                  "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hosts\">]><a name=\"x\">&e;</a>"},
                      tBrokenCase{"ExternalDtd", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a name=\"x\"/>"}),
    [](const ::testing::TestParamInfo<tBrokenCase>& info) { return std::string(info.param.name); });

TEST(XmlReader, CharacterReferenceOutsideTheBmp) {
    if (ParserIsWines()) GTEST_SKIP() << "Wine's xmllite cuts the code point to 16 bits";
    // A surrogate pair where wchar_t is UTF-16, one code point where it is not.
    EXPECT_EQ(Trace("<a>&#x1F3B8;&#127928;</a>"), L"<a>T(\U0001F3B8\U0001F3B8)</a>|end");
}

TEST(XmlReader, DocumentTypeStopsReadingWhereItStands) {
    // Nodes before the declaration are read; nothing after it is.
    EXPECT_EQ(Trace("<!--before--><!DOCTYPE a [<!ENTITY e \"expanded\">]><a>&e;</a>"), L"!(before)|error");
}

TEST(XmlReader, EntityDeclaredInADocumentTypeIsNeverExpanded) {
    cXmlReader reader(kBillionLaughs);
    std::wstring text;
    for (XmlNodeType type = reader.Read(); type != XmlNodeType_None; type = reader.Read())
        if (type == XmlNodeType_Text) text += Value(reader);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(reader.HadError());
}

#ifndef _WIN32
// libxml2's own words for a broken document reach the debug log beside the
// reader's status line, and never stderr.
TEST(XmlReader, ParserMessagesGoToTheLog) {
    const char* kBroken[] = {"<a><b></a>", "<a x='1' x='2'/>", "<?xml version='1.0' encoding='no-such-code'?><a/>"};
    for (const char* xml : kBroken) {
        SCOPED_TRACE(xml);
        nTestUtil::cLogCapture log;
        ::testing::internal::CaptureStderr();
        {
            cXmlReader reader(xml);
            while (reader.Read() != XmlNodeType_None) {
            }
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        bool libxml2Logged = false;
        for (const std::string& line : log.Lines()) libxml2Logged = libxml2Logged || line.rfind("libxml2: ", 0) == 0;
        EXPECT_TRUE(libxml2Logged) << ::testing::PrintToString(log.Lines());
        EXPECT_TRUE(err.empty() || err.rfind("*** LOG: ", 0) == 0) << err;
    }
}
#endif

#ifndef _WIN32
// libxml2's handlers of the thread stay with our dispatcher between calls.
// Outside our calls a structured handler set on the thread before still gets
// its messages, and one set over the dispatcher is put back aside at the
// next call into a reader, whose own messages go to the log only.
TEST(XmlReader, ThreadsOwnStructuredHandlerStillGetsMessagesOutsideTheReader) {
    struct tSeen {
        int count = 0;
        static void On(void* context, nLibxml2Messages::tError) { ++static_cast<tSeen*>(context)->count; }
    };
    auto brokenOutsideTheReader = [] {
        xmlDocPtr doc = xmlReadMemory("<a><b></a>", 10, nullptr, nullptr, XML_PARSE_NONET);
        if (doc != nullptr) xmlFreeDoc(doc);
    };
    auto readBroken = [] {
        cXmlReader reader("<a><b></a>");
        while (reader.Read() != XmlNodeType_None) {
        }
    };
    std::thread([&] {
        tSeen seen;
        xmlSetStructuredErrorFunc(&seen, tSeen::On);
        nTestUtil::cLogCapture log;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            seen.count = 0;
            readBroken();
            EXPECT_EQ(seen.count, 0);
            EXPECT_FALSE(log.Lines().empty());
            brokenOutsideTheReader();
            EXPECT_GT(seen.count, 0);
            // Set again over the dispatcher, as a careless library might.
            xmlSetStructuredErrorFunc(&seen, tSeen::On);
        }
        xmlSetStructuredErrorFunc(nullptr, nullptr);
    }).join();
}
#endif

TEST(XmlReader, CleanEndIsNotAnError) {
    nTestUtil::cLogCapture log;
    cXmlReader reader("<a><b/></a>");
    while (reader.Read() != XmlNodeType_None) {
    }
    EXPECT_FALSE(reader.HadError());
    EXPECT_EQ(reader.Read(), XmlNodeType_None);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(XmlReader, TruncatedDocumentGivesTheCompleteElementsBeforeTheBreak) {
    // Parsers differ in how close to the break they get; every complete
    // element followed by more of the document comes through.
    const std::wstring trace = Trace("<h><show><id>1</id></show><show><id>2</id></sh");
    const std::wstring complete = L"<h><show><id>T(1)</id></show><show><id>";
    EXPECT_EQ(trace.substr(0, complete.size()), complete) << trace;
    EXPECT_EQ(trace.substr(trace.size() - 6), L"|error") << trace;
}

// ---------------------------------------------------------------------------
// Fast and careful reading
//
// A document is read fast, in whole buffers; when that fails it is read again
// in the careful way that gives every node before the break, skipping what the
// fast reading gave already. The caller must see exactly what the careful
// reading alone gives, whatever the break and wherever it is.

// Every node with its attributes and values, the end, and what was logged.
struct tReading {
    std::wstring nodes;
    std::vector<std::string> log;
};

// `borrowed`: the reader over the caller's bytes instead of its own copy.
tReading ReadAll(const std::string& xml, bool carefully, bool borrowed = false,
                 eXmlWhitespace whitespace = eXmlWhitespace::kNodes) {
    tReading reading;
    nTestUtil::cLogCapture log;
    {
        std::unique_ptr<cProbeReader> made = borrowed
                                                 ? std::make_unique<cProbeReader>(xml.data(), xml.size(), whitespace)
                                                 : std::make_unique<cProbeReader>(xml, whitespace);
        cProbeReader& reader = *made;
        if (carefully) reader.ReadCarefully();
        // A failure to give a name or value is part of what is compared (Wine's
        // xmllite gives a comment cut off at the end without its value).
        auto nameAndValue = [&reader] {
            std::wstring name = L"(no name)";
            std::wstring value = L"(no value)";
            reader.GetLocalName(name);
            reader.GetValue(value);
            return name + L"=" + value;
        };
        for (XmlNodeType type = reader.Read(); type != XmlNodeType_None; type = reader.Read()) {
            reading.nodes += L"[" + std::to_wstring(type) + L" " + nameAndValue();
            if (type == XmlNodeType_Element) {
                if (reader.IsEmptyElement()) reading.nodes += L" empty";
                for (bool more = reader.MoveToFirstAttribute(); more; more = reader.MoveToNextAttribute())
                    reading.nodes += L" " + nameAndValue();
            }
            reading.nodes += L"]";
        }
        reading.nodes += reader.HadError() ? L"|error" : L"|end";
    }
    reading.log = log.Lines();
    return reading;
}

void ExpectFastReadsAsCarefully(const std::string& xml) {
    const tReading careful = ReadAll(xml, true);
    const tReading fast = ReadAll(xml, false);
    EXPECT_EQ(fast.nodes, careful.nodes);
    // The careful reading after a failed fast one logs nothing twice.
    EXPECT_EQ(fast.log, careful.log);
}

// A history-like document with every kind of node; about `bytes` long.
std::string MixedDocument(size_t bytes) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--top-->\n<showHistory version=\"1.10\">\n";
    for (int i = 0; xml.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        xml += "<show n=\"" + n + "\" q='a &amp; b'>\n<identifier>id" + n +
               "</identifier>\n<venue>Th\xC3\xA9\xC3\xA2tre &lt;" + n + "&gt; &#233;</venue>\n<!--c" + n + "--><?pi " +
               n + "?><![CDATA[<raw>" + n + "]]>after<e/>\n<playcount>" + n + "</playcount>\n</show>\n";
    }
    return xml + "</showHistory>\n";
}

TEST(XmlReaderFastAndCareful, CleanDocumentsReadTheSame) {
    for (size_t bytes : {size_t(0), size_t(300), size_t(70000), size_t(200000)}) {
        SCOPED_TRACE(bytes);
        const std::string xml = MixedDocument(bytes);
        const tReading fast = ReadAll(xml, false);
        EXPECT_EQ(fast.nodes.substr(fast.nodes.size() - 4), L"|end");
        EXPECT_TRUE(fast.log.empty());
        EXPECT_EQ(fast.nodes, ReadAll(xml, true).nodes);
    }
}

// A reader over the caller's bytes gives what a reader over its own copy
// gives, clean or broken (a broken one is read again from the same bytes),
// fast or careful; and the bytes are never written to.
TEST(XmlReaderFastAndCareful, ReaderOverTheCallersBytesReadsAsOneWithItsOwnCopy) {
    const std::string mixed = MixedDocument(70000);
    for (const std::string& xml :
         {std::string(), std::string("<a/>"), mixed, mixed.substr(0, 300), mixed.substr(0, 66000), mixed + "<b/>"}) {
        SCOPED_TRACE(xml.size());
        const std::string before = xml;
        for (bool carefully : {false, true}) {
            const tReading own = ReadAll(xml, carefully);
            const tReading borrowed = ReadAll(xml, carefully, true);
            EXPECT_EQ(borrowed.nodes, own.nodes);
            EXPECT_EQ(borrowed.log, own.log);
        }
        EXPECT_EQ(xml, before);
    }
    cXmlReader none(nullptr, 0);
    EXPECT_EQ(none.Read(), XmlNodeType_None);
    EXPECT_TRUE(none.HadError() || !none.GetIsValid()) << "no bytes is no document";
}

// The nodes of a reading without its whitespace nodes.
std::wstring WithoutWhitespace(std::wstring nodes) {
    const std::wstring whitespace = L"[" + std::to_wstring(XmlNodeType_Whitespace) + L" ";
    for (size_t at; (at = nodes.find(whitespace)) != std::wstring::npos;)
        nodes.erase(at, nodes.find(L']', at) + 1 - at);
    return nodes;
}

// A reader without whitespace nodes gives every other node exactly as a
// reader with them does: whitespace beside text, in elements of nothing else,
// under xml:space, before CDATA and references, outside the root; clean or
// cut anywhere, fast or careful, over its own copy or the caller's bytes.
TEST(XmlReaderFastAndCareful, SkippedWhitespaceLeavesEveryOtherNodeAsItWas) {
    const std::string kWhitespace =
        "<?xml version=\"1.0\"?>\n<!--top-->\n<r>\n  <a>  </a>\n  <b xml:space=\"preserve\">  <c/>  </b>\n"
        "  <d>x  <e/>  y</d>\n  <f>  &amp;  </f>\n  <g>\n <![CDATA[  ]]>  \n<!--c-->  <?pi x?> </g>\n"
        "  <h>&#32; </h>\t<i>\r\n</i> <j><k> </k>z</j>\n</r>\n  ";
    const std::string mixed = MixedDocument(600);
    for (const std::string& whole : {kWhitespace, mixed}) {
        const size_t first = ParserIsWines() ? whole.find("?>") + 3 : 0;
        for (size_t cut = first; cut <= whole.size(); ++cut) {
            const std::string xml = whole.substr(0, cut);
            SCOPED_TRACE("cut at " + std::to_string(cut) + ": " + xml);
            const std::wstring expected = WithoutWhitespace(ReadAll(xml, true).nodes);
            for (bool carefully : {false, true})
                for (bool borrowed : {false, true})
                    EXPECT_EQ(ReadAll(xml, carefully, borrowed, eXmlWhitespace::kSkipped).nodes, expected)
                        << carefully << borrowed;
        }
    }
    // Whitespace nodes are there to be skipped.
    EXPECT_NE(ReadAll(kWhitespace, false).nodes, WithoutWhitespace(ReadAll(kWhitespace, false).nodes));
}

TEST(XmlReaderFastAndCareful, DocumentCutAnywhereGivesTheCarefulNodes) {
    const std::string xml = MixedDocument(600);
    // Wine's xmllite stops the process on an assertion for a document cut
    // inside its XML declaration.
    const size_t first = ParserIsWines() ? xml.find("?>") + 3 : 0;
    for (size_t cut = first; cut < xml.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + ": " + xml.substr(0, cut));
        ExpectFastReadsAsCarefully(xml.substr(0, cut));
    }
}

TEST(XmlReaderFastAndCareful, BreakBeyondTheFirstBuffersGivesTheCarefulNodes) {
    // Breaks after thousands of nodes, past 64 KiB, also right at buffer
    // edges, so that the fast reading has given many nodes and parsed ahead
    // of the caller when it fails.
    const std::string xml = MixedDocument(80000);
    struct tDamage {
        const char* what;
        size_t at;
        std::string insert;  // replaces the rest when `cut`
        bool cut;
        bool checkedByWine = true;
    } damages[] = {
        {"cut at 64 KiB", 65536, "", true},
        {"cut just before 64 KiB", 65535, "", true},
        {"cut just after 64 KiB", 65537, "", true},
        {"cut at 72000", 72000, "", true},
        {"cut inside the last end tag", xml.size() - 4, "", true},
        {"mismatched end tag at 66000", 66000, "</oops>", false},
        {"bare < at 70001", 70001, "<", false},
        {"undefined entity at 75000", 75000, "&nbsp;", false, false},
        {"bad UTF-8 at 65540", 65540, "\xC3(", false, false},
        {"document type in the middle at 67000", 67000, "<!DOCTYPE x>", false},
    };
    for (const tDamage& d : damages) {
        SCOPED_TRACE(d.what);
        if (!d.checkedByWine && ParserIsWines()) continue;
        ASSERT_LE(d.at, xml.size());
        const std::string damaged = d.cut ? xml.substr(0, d.at) : xml.substr(0, d.at) + d.insert + xml.substr(d.at);
        const tReading careful = ReadAll(damaged, true);
        // Thousands of nodes before the break come through.
        EXPECT_GT(std::count(careful.nodes.begin(), careful.nodes.end(), L'['), 4000);
        EXPECT_EQ(careful.nodes.substr(careful.nodes.size() - 6), L"|error");
        const tReading fast = ReadAll(damaged, false);
        EXPECT_EQ(fast.nodes, careful.nodes);
        EXPECT_EQ(fast.log, careful.log);
    }
}

TEST(XmlReaderFastAndCareful, SearchesAcrossTheBreakFindWhatCarefulReadingFinds) {
    // The archive readers jump with MoveToElementWithName and take texts; a
    // break found while they do must not change what they find.
    std::string xml = "<doc>";
    for (int i = 0; i < 3000; ++i) xml += "<str name=\"f" + std::to_string(i) + "\">v" + std::to_string(i) + "</str>";
    const std::string cut = xml + "<str name=\"last\">cut off";
    for (const std::wstring name : {L"f0", L"f1500", L"f2999", L"last"}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        std::wstring fastText = L"-", carefulText = L"-";
        cProbeReader fast(cut);
        cProbeReader careful(cut);
        careful.ReadCarefully();
        const bool fastFound = fast.MoveToElementWithName(name);
        EXPECT_EQ(fastFound, careful.MoveToElementWithName(name));
        EXPECT_EQ(fast.GetThisElementsText(fastText), careful.GetThisElementsText(carefulText));
        EXPECT_EQ(fastText, carefulText);
        if (name != L"last") {
            EXPECT_TRUE(fastFound);
        }
        while (fast.Read() != XmlNodeType_None) {
        }
        EXPECT_TRUE(fast.HadError());
    }
}

TEST(XmlFileReader, BreakBeyondTheFirstReadGivesTheCarefulNodes) {
    const std::string xml = MixedDocument(150000);
    nTestUtil::cTempDir dir;
    for (size_t cut : {size_t(65536), size_t(100003), size_t(140000)}) {
        SCOPED_TRACE(cut);
        const std::string path = dir.File("cut" + std::to_string(cut) + ".xml");
        ASSERT_TRUE(nTestUtil::WriteFile(path, xml.substr(0, cut)));
        std::wstring fromFile, fromMemory;
        for (bool file : {true, false}) {
            std::unique_ptr<cXmlReader> reader;
            if (file) reader.reset(new cXmlFileReader(path));
            else reader.reset(new cProbeReader(xml.substr(0, cut)));
            if (!file) static_cast<cProbeReader*>(reader.get())->ReadCarefully();
            std::wstring& out = file ? fromFile : fromMemory;
            for (XmlNodeType type = reader->Read(); type != XmlNodeType_None; type = reader->Read())
                out += std::to_wstring(type) + LocalName(*reader) + Value(*reader) + L",";
            EXPECT_TRUE(reader->HadError());
        }
        EXPECT_EQ(fromFile, fromMemory);
    }
}

// ---------------------------------------------------------------------------
// Elements in the empty form

TEST(XmlReader, EmptyFormStaysEmptyWhileItsAttributesAreCurrent) {
    cProbeReader reader("<r><e a=\"1\" b=\"2\"/><f>t</f></r>");
    ASSERT_TRUE(ReadToElement(reader, L"e"));
    EXPECT_TRUE(reader.IsEmptyElement());
    ASSERT_TRUE(reader.MoveToFirstAttribute());
    EXPECT_TRUE(reader.IsEmptyElement());
    ASSERT_TRUE(reader.MoveToNextAttribute());
    EXPECT_EQ(LocalName(reader), L"b");
    EXPECT_TRUE(reader.IsEmptyElement());
    // Read from an attribute goes on after the owner's start tag; there is no
    // end tag for e.
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    EXPECT_EQ(LocalName(reader), L"f");
    EXPECT_FALSE(reader.IsEmptyElement());
    ASSERT_EQ(reader.Read(), XmlNodeType_Text);
    EXPECT_FALSE(reader.IsEmptyElement());
}

TEST(XmlReader, ElementWithAttributesAndContentIsNotEmpty) {
    cProbeReader reader("<r><e a=\"1\"></e></r>");
    ASSERT_TRUE(ReadToElement(reader, L"e"));
    ASSERT_TRUE(reader.MoveToFirstAttribute());
    EXPECT_FALSE(reader.IsEmptyElement());
    ASSERT_EQ(reader.Read(), XmlNodeType_EndElement);
    EXPECT_FALSE(reader.IsEmptyElement());
}

TEST(XmlReader, TextOfAnEmptyFormReachedThroughItsNameIsFalseWithoutMoving) {
    cXmlReader reader("<doc><str name=\"description\"/><str name=\"title\">Hall</str></doc>");
    ASSERT_TRUE(reader.MoveToElementWithName(L"description"));
    std::wstring text = L"stale";
    EXPECT_FALSE(reader.GetThisElementsText(text));
    EXPECT_EQ(text, L"");
    // Still on the name attribute of the empty element.
    EXPECT_EQ(LocalName(reader), L"name");
    EXPECT_EQ(Value(reader), L"description");
    // And the next field is still ahead.
    ASSERT_TRUE(reader.MoveToElementWithName(L"title"));
    ASSERT_TRUE(reader.GetThisElementsText(text));
    EXPECT_EQ(text, L"Hall");
}

// ---------------------------------------------------------------------------
// MoveToElementWithName

const char kSearchAnswer[] =
    "<response>"
    "<lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
    "<result name=\"response\" numFound=\"3\" start=\"0\"/>"
    "<doc><str name=\"identifier\">vo1981-03-14</str><arr name=\"creator\"><str>Velvet Orchard</str>"
    "<str>Other</str></arr></doc>"
    "</response>";

TEST(XmlReader, MoveToElementWithNameMatchesTheNameAttributeNotTheElementName) {
    cXmlReader reader(kSearchAnswer);
    ASSERT_TRUE(reader.MoveToElementWithName(L"response"));
    // Left on the name attribute of result, the one that has numFound.
    EXPECT_EQ(LocalName(reader), L"name");
    ASSERT_TRUE(reader.MoveToAttributeByName(L"numFound"));
    EXPECT_EQ(Value(reader), L"3");
}

TEST(XmlReader, MoveToElementWithNameThenText) {
    cXmlReader reader(kSearchAnswer);
    std::wstring text;
    ASSERT_TRUE(reader.MoveToElementWithName(L"identifier"));
    ASSERT_TRUE(reader.GetThisElementsText(text));
    EXPECT_EQ(text, L"vo1981-03-14");
    // A field of several values gives the first.
    ASSERT_TRUE(reader.MoveToElementWithName(L"creator"));
    ASSERT_TRUE(reader.GetThisElementsText(text));
    EXPECT_EQ(text, L"Velvet Orchard");
}

TEST(XmlReader, MoveToElementWithNameSearchesForwardOnly) {
    cXmlReader reader("<r><f name=\"x\" n=\"1\"/><f name=\"y\"/><f name=\"x\" n=\"2\"/></r>");
    ASSERT_TRUE(reader.MoveToElementWithName(L"x"));
    EXPECT_EQ(reader.GetAttribute(L"n"), L"1");
    ASSERT_TRUE(reader.MoveToElementWithName(L"x"));
    EXPECT_EQ(reader.GetAttribute(L"n"), L"2");
    EXPECT_FALSE(reader.MoveToElementWithName(L"y"));
    EXPECT_FALSE(reader.HadError());
    EXPECT_EQ(reader.Read(), XmlNodeType_None);
}

TEST(XmlReader, MoveToElementWithNameIsCaseSensitiveAndSkipsOtherAttributes) {
    cXmlReader reader("<r><f title=\"x\"/><f name=\"X\"/><f Name=\"x\"/></r>");
    EXPECT_FALSE(reader.MoveToElementWithName(L"x"));
}

TEST(XmlReader, ElementWithoutNameAttributeCountsAsEmptyName) {
    cXmlReader reader("<r name=\"root\"><s v=\"1\"/></r>");
    ASSERT_TRUE(reader.MoveToElementWithName(L""));
    EXPECT_EQ(reader.GetAttribute(L"v"), L"1");
}

// ---------------------------------------------------------------------------
// GetThisElementsText

struct tTextCase {
    const char* name;
    std::string xml;  // the text of element a is taken
    bool found;
    std::wstring text;
    std::wstring next;  // trace of the rest of the stream after the call
};

class ElementText : public ::testing::TestWithParam<tTextCase> {};

TEST_P(ElementText, TakesTheFirstTextBeforeAnyEndTag) {
    const tTextCase& c = GetParam();
    cXmlReader reader(c.xml);
    ASSERT_TRUE(ReadToElement(reader, L"a"));
    std::wstring text = L"stale";
    EXPECT_EQ(reader.GetThisElementsText(text), c.found);
    EXPECT_EQ(text, c.text);

    // Where the reader was left: the next start or end tag after the call.
    std::wstring next;
    for (XmlNodeType type = reader.Read(); type != XmlNodeType_None && next.empty(); type = reader.Read()) {
        if (type == XmlNodeType_Element) next = L"<" + LocalName(reader) + L">";
        if (type == XmlNodeType_EndElement) next = L"</" + LocalName(reader) + L">";
    }
    EXPECT_EQ(next, c.next);
}

INSTANTIATE_TEST_SUITE_P(
    XmlReader, ElementText,
    ::testing::Values(tTextCase{"Simple", "<r><a>x</a><z/></r>", true, L"x", L"</a>"},
                      tTextCase{"TextOfANestedElement", "<r><a><b>x</b></a></r>", true, L"x", L"</b>"},
                      tTextCase{"TextBeforeANestedElement", "<r><a>x<b>y</b></a></r>", true, L"x", L"<b>"},
                      tTextCase{"EmptyFormOfNestedElementIsSkipped", "<r><a><b/>x</a></r>", true, L"x", L"</a>"},
                      tTextCase{"NoContentConsumesTheEndTag", "<r><a></a><z/></r>", false, L"", L"<z>"},
                      tTextCase{"WhitespaceOnlyConsumesTheEndTag", "<r><a> \n\t </a><z/></r>", false, L"", L"<z>"},
                      tTextCase{"EmptyFormDoesNotMove", "<r><a/><z/></r>", false, L"", L"<z>"},
                      tTextCase{"CdataIsSkipped", "<r><a><![CDATA[cdata]]>after</a></r>", true, L"after", L"</a>"},
                      tTextCase{"CommentIsSkipped", "<r><a><!--c-->after</a></r>", true, L"after", L"</a>"},
                      tTextCase{"Entities", "<r><a>A &amp; B</a></r>", true, L"A & B", L"</a>"},
                      tTextCase{"NonAscii", "<r><a>Th\xC3\xA9\xC3\xA2tre Saint-Denis</a></r>", true,
                                L"Th\u00e9\u00e2tre Saint-Denis", L"</a>"},
                      tTextCase{"OutsideTheBmp", "<r><a>\xF0\x9F\x8E\xB8</a></r>", true, L"\U0001F3B8", L"</a>"},
                      tTextCase{"TruncatedAfterTheStartTag", "<r><a>", false, L"", L""},
                      tTextCase{"TruncatedInsideANestedTag", "<r><a><b", false, L"", L""}),
    [](const ::testing::TestParamInfo<tTextCase>& info) { return std::string(info.param.name); });

TEST(XmlReader, TextReachedThroughTheNameAttribute) {
    cXmlReader reader("<doc><str name=\"title\">Harbor Hall</str></doc>");
    ASSERT_TRUE(reader.MoveToElementWithName(L"title"));
    std::wstring text;
    ASSERT_TRUE(reader.GetThisElementsText(text));
    EXPECT_EQ(text, L"Harbor Hall");
}

// ---------------------------------------------------------------------------
// Attributes

TEST(XmlReader, AttributesInOrderWithValues) {
    cXmlReader reader("<a first=\"1\" second=\"x &amp; &lt;y&gt; &#233;\" third=\"\"/>");
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    std::vector<std::wstring> seen;
    for (bool more = reader.MoveToFirstAttribute(); more; more = reader.MoveToNextAttribute()) {
        EXPECT_FALSE(reader.IsDefaultAttribute());
        seen.push_back(LocalName(reader) + L"=" + Value(reader));
    }
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"first=1", L"second=x & <y> \u00e9", L"third="}));
    // Past the last one the reader stays where it was.
    EXPECT_FALSE(reader.MoveToNextAttribute());
    EXPECT_EQ(LocalName(reader), L"third");
}

TEST(XmlReader, AttributeValuesAreNormalised) {
    cXmlReader reader("<a v=\"1\n2\t3\"/>");
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    EXPECT_EQ(reader.GetAttribute(L"v"), L"1 2 3");
}

TEST(XmlReader, GetAttribute) {
    cXmlReader reader("<a version=\"1.10\" empty=\"\" Case=\"c\"><b/></a>");
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    EXPECT_EQ(reader.GetAttribute(L"version"), L"1.10");
    EXPECT_EQ(reader.GetAttribute(L"empty"), L"");
    EXPECT_EQ(reader.GetAttribute(L"case"), L"");
    EXPECT_EQ(reader.GetAttribute(L"Case"), L"c");
    EXPECT_EQ(reader.GetAttribute(L"missing"), L"");
    // The next Read still yields the element's first child.
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    EXPECT_EQ(LocalName(reader), L"b");
    // An element without attributes.
    EXPECT_EQ(reader.GetAttribute(L"version"), L"");
    EXPECT_EQ(reader.Read(), XmlNodeType_EndElement);
}

TEST(XmlReader, MoveToAttributeByNameLeavesThePositionWhenNotFound) {
    cXmlReader reader("<a x=\"1\" y=\"2\"/>");
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    EXPECT_FALSE(reader.MoveToAttributeByName(L"z"));
    EXPECT_EQ(LocalName(reader), L"a");
    ASSERT_TRUE(reader.MoveToAttributeByName(L"y"));
    EXPECT_EQ(Value(reader), L"2");
    EXPECT_FALSE(reader.MoveToAttributeByName(L"Y"));
    EXPECT_EQ(LocalName(reader), L"y");
    ASSERT_TRUE(reader.MoveToAttributeByName(L"x"));
    EXPECT_EQ(Value(reader), L"1");
}

TEST(XmlReader, AttributesAreFoundByLocalNameInNoNamespace) {
    cXmlReader reader("<a xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:n=\"prefixed\" n=\"plain\" name=\"v\"/>");
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    ASSERT_TRUE(reader.MoveToAttributeByName(L"n"));
    EXPECT_EQ(Value(reader), L"plain");
    // A default namespace does not put unprefixed attributes in it.
    ASSERT_TRUE(reader.MoveToAttributeByName(L"name"));
    EXPECT_EQ(Value(reader), L"v");
    EXPECT_EQ(reader.GetAttribute(L"name"), L"v");
    // Namespace declarations are attributes as well.
    std::vector<std::wstring> names;
    for (bool more = reader.MoveToFirstAttribute(); more; more = reader.MoveToNextAttribute())
        names.push_back(LocalName(reader));
    EXPECT_EQ(names.size(), 5u);
}

TEST(XmlReader, NodesOtherThanStartTagsHaveNoAttributes) {
    cXmlReader reader("<r><a x=\"1\">t</a></r>");
    ASSERT_TRUE(ReadToElement(reader, L"a"));
    ASSERT_EQ(reader.Read(), XmlNodeType_Text);
    EXPECT_FALSE(reader.MoveToFirstAttribute());
    EXPECT_FALSE(reader.MoveToAttributeByName(L"x"));
    EXPECT_EQ(Value(reader), L"t");
    ASSERT_EQ(reader.Read(), XmlNodeType_EndElement);
    EXPECT_FALSE(reader.MoveToFirstAttribute());
    EXPECT_FALSE(reader.MoveToNextAttribute());
    EXPECT_EQ(reader.GetAttribute(L"x"), L"");
    EXPECT_EQ(LocalName(reader), L"a");
}

TEST(XmlReader, ValuesAndNamesOfNodeKinds) {
    cXmlReader reader("<a x=\"1\">t<!--c--><?target data?></a>");
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    EXPECT_EQ(Value(reader), L"");
    ASSERT_EQ(reader.Read(), XmlNodeType_Text);
    EXPECT_EQ(LocalName(reader), L"");
    ASSERT_EQ(reader.Read(), XmlNodeType_Comment);
    EXPECT_EQ(LocalName(reader), L"");
    EXPECT_EQ(Value(reader), L"c");
    ASSERT_EQ(reader.Read(), XmlNodeType_ProcessingInstruction);
    EXPECT_EQ(LocalName(reader), L"target");
    EXPECT_EQ(Value(reader), L"data");
}

// The UTF-8 name is the wide name's UTF-8 on every node kind and attribute,
// with names beyond ASCII, prefixes, end tags and nameless nodes.
TEST(XmlReader, Utf8NameIsTheWideNamesUtf8) {
    const std::string xml =
        "<r xmlns:p=\"urn:p\"><p:caf\xC3\xA9 \xC3\xA9t\xC3\xA9=\"1\" p:x=\"2\">t<!--c--><?target data?></p:caf\xC3\xA9>"
        "<\xE6\x9B\xB2/> </r>";
    cXmlReader reader(xml);
    std::vector<std::string> names;
    auto compare = [&reader, &names] {
        std::wstring wide = L"(unchanged)";
        std::string utf8 = "(unchanged)";
        ASSERT_TRUE(reader.GetLocalName(wide));
        ASSERT_TRUE(reader.GetLocalNameUtf8(utf8));
        EXPECT_EQ(utf8, StringHelpers::WideToUtf8(wide));
        names.push_back(utf8);
    };
    for (XmlNodeType type = reader.Read(); type != XmlNodeType_None; type = reader.Read()) {
        compare();
        if (type == XmlNodeType_Element)
            for (bool more = reader.MoveToFirstAttribute(); more; more = reader.MoveToNextAttribute()) compare();
    }
    EXPECT_FALSE(reader.HadError());
    std::string past = "(unchanged)";
    EXPECT_TRUE(reader.GetLocalNameUtf8(past));
    EXPECT_EQ(past, "");
    // Namespace declarations come first on libxml2, in place on XmlLite.
    EXPECT_NE(std::find(names.begin(), names.end(), "caf\xC3\xA9"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "\xC3\xA9t\xC3\xA9"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "\xE6\x9B\xB2"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "target"), names.end());

    cXmlReader invalid;
    std::string none;
    EXPECT_FALSE(invalid.GetLocalNameUtf8(none));
}

// ---------------------------------------------------------------------------
// Encodings

struct tEncodingCase {
    const char* name;
    std::string bytes;
};

class Encoding : public ::testing::TestWithParam<tEncodingCase> {};

const char kVenueUtf8[] =
    "<venue city=\"Saint-\xC3\x89tienne\">Th\xC3\xA9\xC3\xA2tre Saint-Denis \xF0\x9F\x8E\xB8</venue>";

TEST_P(Encoding, GivesTheSameWideText) {
    cXmlReader reader(GetParam().bytes);
    ASSERT_TRUE(ReadToElement(reader, L"venue"));
    EXPECT_EQ(reader.GetAttribute(L"city"), L"Saint-\u00c9tienne");
    std::wstring text;
    ASSERT_TRUE(reader.GetThisElementsText(text));
    EXPECT_EQ(text, L"Th\u00e9\u00e2tre Saint-Denis \U0001F3B8");
    EXPECT_FALSE(reader.HadError());
}

INSTANTIATE_TEST_SUITE_P(
    XmlReader, Encoding,
    ::testing::Values(
        tEncodingCase{"Utf8WithoutDeclaration", kVenueUtf8},
        tEncodingCase{"Utf8Declared", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kVenueUtf8},
        tEncodingCase{"Utf8WithBom", std::string("\xEF\xBB\xBF") + kVenueUtf8},
        tEncodingCase{"Utf16LeWithBom",
                      Utf16LeWithBom(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><venue city=\"Saint-\u00c9tienne\">"
                                     u"Th\u00e9\u00e2tre Saint-Denis \U0001F3B8</venue>")},
        tEncodingCase{"Utf16LeWithBomWithoutDeclaration",
                      Utf16LeWithBom(u"<venue city=\"Saint-\u00c9tienne\">Th\u00e9\u00e2tre Saint-Denis "
                                     u"\U0001F3B8</venue>")}),
    [](const ::testing::TestParamInfo<tEncodingCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Reading a file

TEST(XmlFileReader, ReadsTheFile) {
    nTestUtil::cTempDir dir;
    const std::string path = dir.File("history.xml");
    ASSERT_TRUE(nTestUtil::WriteFile(path,
                                     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                     "<showHistory version=\"1.10\">\r\n<show>\r\n"
                                     "<venue>Th\xC3\xA9\xC3\xA2tre</venue>\r\n</show>\r\n</showHistory>\r\n"));
    cXmlFileReader reader(path);
    ASSERT_TRUE(reader.GetIsValid());
    ASSERT_TRUE(ReadToElement(reader, L"showHistory"));
    EXPECT_EQ(reader.GetAttribute(L"version"), L"1.10");
    ASSERT_TRUE(ReadToElement(reader, L"venue"));
    std::wstring text;
    ASSERT_TRUE(reader.GetThisElementsText(text));
    EXPECT_EQ(text, L"Th\u00e9\u00e2tre");
    while (reader.Read() != XmlNodeType_None) {
    }
    EXPECT_FALSE(reader.HadError());
}

TEST(XmlFileReader, LargeFileIsReadToTheEnd) {
    nTestUtil::cTempDir dir;
    const std::string path = dir.File("large.xml");
    std::string xml = "<showHistory>";
    for (int i = 0; i < 20000; ++i) xml += "<show name=\"s" + std::to_string(i) + "\"><venue>v</venue></show>\n";
    xml += "</showHistory>";
    ASSERT_TRUE(nTestUtil::WriteFile(path, xml));
    cXmlFileReader reader(path);
    ASSERT_TRUE(reader.MoveToElementWithName(L"s19999"));
    EXPECT_FALSE(reader.MoveToElementWithName(L"s0"));
    EXPECT_FALSE(reader.HadError());
}

// A history as the store writes it, every venue with two-, three- and
// four-byte UTF-8 characters; shows of varied lengths put them at every byte
// position around the file stream's and the parser's buffer boundaries, and
// `lead` line feeds after the declaration shift the whole file.
std::string AccentedHistory(int shows, int lead) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + std::string(static_cast<size_t>(lead), '\n') +
                      "\n<showHistory version=\"1.10\">\n";
    for (int i = 0; i < shows; ++i) {
        const std::string n = std::to_string(i);
        xml += "\n<show>\n<identifier>vo1981-03-14.sbd." + n + "</identifier>\n<venue>Th\xC3\xA9\xC3\xA2tre " +
               std::string(static_cast<size_t>(i % 7), 'x') + " \xE2\x82\xAC \xF0\x9F\x8E\xB8 " + n +
               "</venue>\n</show>\n";
    }
    return xml + "\n</showHistory>";
}

std::wstring AccentedVenue(int i) {
    return L"Th\u00e9\u00e2tre " + std::wstring(static_cast<size_t>(i % 7), L'x') + L" \u20ac \U0001F3B8 " +
           std::to_wstring(i);
}

// How many venues in a row came out as written, before the first that did
// not; the reader must also reach the clean end.
int VenuesReadIntact(cXmlReader& reader, int shows) {
    int intact = 0;
    for (XmlNodeType type = reader.Read(); type != XmlNodeType_None; type = reader.Read()) {
        if (type != XmlNodeType_Element || LocalName(reader) != L"venue") continue;
        std::wstring text;
        if (!reader.GetThisElementsText(text) || intact >= shows || text != AccentedVenue(intact)) break;
        ++intact;
    }
    return intact;
}

TEST(XmlFileReader, MultiByteCharactersAtEveryBufferBoundary) {
    constexpr int kShows = 4000;  // about 450 KiB: several of the stream's 64 KiB blocks
    nTestUtil::cTempDir dir;
    for (int lead = 0; lead <= 8; ++lead) {
        SCOPED_TRACE("lead " + std::to_string(lead));
        const std::string xml = AccentedHistory(kShows, lead);
        const std::string path = dir.File("history" + std::to_string(lead) + ".xml");
        ASSERT_TRUE(nTestUtil::WriteFile(path, xml));
        cXmlFileReader file(path);
        ASSERT_TRUE(file.GetIsValid());
        EXPECT_EQ(VenuesReadIntact(file, kShows), kShows);
        EXPECT_FALSE(file.HadError());
        cXmlReader memory(xml.data(), xml.size());
        EXPECT_EQ(VenuesReadIntact(memory, kShows), kShows);
        EXPECT_FALSE(memory.HadError());
    }
}

// The same document in UTF-16LE with a byte-order mark; `utf8` is valid.
std::string Utf8ToUtf16LeWithBom(const std::string& utf8) {
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(length);
        if (point < 0x10000) {
            units += static_cast<char16_t>(point);
        } else {
            units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    return Utf16LeWithBom(units);
}

TEST(XmlFileReader, LargeUtf16DocumentIsReadWhole) {
    // The streams shorten pieces of UTF-8 documents only; a UTF-16 piece
    // must stay whole code units.
    if (ParserIsWines()) GTEST_SKIP() << "Wine's xmllite reads a UTF-16 document's first 8 KiB again and again";
    constexpr int kShows = 2000;
    nTestUtil::cTempDir dir;
    std::string xml = AccentedHistory(kShows, 1);
    xml.replace(xml.find("utf-8"), 5, "UTF-16");
    const std::string bytes = Utf8ToUtf16LeWithBom(xml);
    const std::string path = dir.File("history16.xml");
    ASSERT_TRUE(nTestUtil::WriteFile(path, bytes));
    cXmlFileReader file(path);
    EXPECT_EQ(VenuesReadIntact(file, kShows), kShows);
    EXPECT_FALSE(file.HadError());
    cXmlReader memory(bytes.data(), bytes.size());
    EXPECT_EQ(VenuesReadIntact(memory, kShows), kShows);
    EXPECT_FALSE(memory.HadError());
}

TEST(XmlFileReader, NonAsciiPathIsTakenAsUtf8) {
    nTestUtil::cTempDir dir;
    const std::string path = dir.File("Th\xC3\xA9\xC3\xA2tre.xml");
    {
        std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
        out << "<a>ok</a>";
    }
    cXmlFileReader reader(path);
    ASSERT_TRUE(reader.GetIsValid());
    ASSERT_EQ(reader.Read(), XmlNodeType_Element);
    std::wstring text;
    ASSERT_TRUE(reader.GetThisElementsText(text));
    EXPECT_EQ(text, L"ok");
}

TEST(XmlFileReader, TruncatedFileEndsWithAnError) {
    nTestUtil::cTempDir dir;
    const std::string path = dir.File("cut.xml");
    ASSERT_TRUE(nTestUtil::WriteFile(path, "<showHistory version=\"1.10\"><show><venue>Hall</venue></sh"));
    cXmlFileReader reader(path);
    ASSERT_TRUE(reader.GetIsValid());
    ASSERT_TRUE(ReadToElement(reader, L"venue"));
    while (reader.Read() != XmlNodeType_None) {
    }
    EXPECT_TRUE(reader.HadError());
}

struct tUnopenableCase {
    const char* name;
    std::string (*path)(const nTestUtil::cTempDir& dir);
};

class UnopenableFile : public ::testing::TestWithParam<tUnopenableCase> {};

TEST_P(UnopenableFile, GivesAnInvalidReaderAndLogs) {
    nTestUtil::cTempDir dir;
    nTestUtil::cLogCapture log;
    cXmlFileReader reader(GetParam().path(dir));
    EXPECT_FALSE(reader.GetIsValid());
    static const std::regex kLine("^Error creating file reader, error is [0-9a-f]{8}$");
    bool logged = false;
    for (const std::string& line : log.Lines()) logged = logged || std::regex_match(line, kLine);
    EXPECT_TRUE(logged);
    EXPECT_EQ(reader.Read(), XmlNodeType_None);
    EXPECT_FALSE(reader.HadError());
}

INSTANTIATE_TEST_SUITE_P(
    XmlFileReader, UnopenableFile,
    ::testing::Values(tUnopenableCase{"Missing", [](const nTestUtil::cTempDir& dir) { return dir.File("none.xml"); }},
                      tUnopenableCase{"InMissingFolder",
                                      [](const nTestUtil::cTempDir& dir) { return dir.File("no") + "/none.xml"; }},
                      tUnopenableCase{"Folder", [](const nTestUtil::cTempDir& dir) { return dir.Path(); }},
                      tUnopenableCase{"EmptyPath", [](const nTestUtil::cTempDir&) { return std::string(); }}),
    [](const ::testing::TestParamInfo<tUnopenableCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An invalid reader

TEST(XmlReader, InvalidReaderIsInert) {
    nTestUtil::cTempDir dir;
    cXmlFileReader missing(dir.File("none.xml"));
    cXmlReader base;
    for (cXmlReader* reader : {static_cast<cXmlReader*>(&missing), &base}) {
        nTestUtil::cLogCapture log;
        EXPECT_FALSE(reader->GetIsValid());
        EXPECT_EQ(reader->Read(), XmlNodeType_None);
        EXPECT_EQ(reader->Read(), XmlNodeType_None);
        std::wstring kept = L"kept";
        EXPECT_FALSE(reader->GetLocalName(kept));
        EXPECT_FALSE(reader->GetValue(kept));
        EXPECT_EQ(kept, L"kept");
        EXPECT_FALSE(reader->MoveToFirstAttribute());
        EXPECT_FALSE(reader->MoveToNextAttribute());
        EXPECT_FALSE(reader->MoveToAttributeByName(L"name"));
        EXPECT_FALSE(reader->IsDefaultAttribute());
        EXPECT_EQ(reader->GetAttribute(L"name"), L"");
        EXPECT_FALSE(reader->MoveToElementWithName(L"response"));
        EXPECT_FALSE(reader->GetThisElementsText(kept));
        EXPECT_FALSE(reader->HadError());
        EXPECT_TRUE(log.Lines().empty());
    }
}

// ---------------------------------------------------------------------------
// Threads

TEST(XmlReader, ReadersOnSeveralThreadsAtOnce) {
    // The archive readers run on a worker while the history loads on the UI
    // thread; each reader is its own.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 50; ++round) {
                std::string xml = "<r><f name=\"k\">" + std::to_string(t * 1000 + round) + "</f><g>";
                if (round % 2 == 1) xml += "</g></r>";  // every other one broken
                cXmlReader reader(xml);
                std::wstring text;
                if (!reader.MoveToElementWithName(L"k") || !reader.GetThisElementsText(text) ||
                    text != std::to_wstring(t * 1000 + round))
                    ++failures;
                while (reader.Read() != XmlNodeType_None) {
                }
                if (reader.HadError() != (round % 2 == 0)) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
