// The reader over libxml2's pull parser (xmlTextReader), made to give the
// same node stream as XmlLite on Windows:
// - whitespace-only text is a Whitespace node, significant or not;
// - an element in the empty form is one Element node, and counts as empty
//   also while one of its attributes is current;
// - a document type declaration ends reading like a parse error, so nothing
//   it declares is ever used, and no entity is expanded beyond the predefined
//   ones and character references (an undefined entity is an error);
// - namespace errors (an undeclared prefix, ...) are errors, as XmlLite
//   rejects them too;
// - attributes are looked up by local name in no namespace; namespace
//   declarations are attributes too, as XmlLite reports them.
// Known differences, none of which a caller depends on: the XML declaration
// and whitespace outside the root element are not nodes here; namespace
// declarations come before the other attributes; and reading may end a few
// nodes before the place where a document breaks: libxml2 parses ahead of the
// node it gives and fails as soon as it meets the break, dropping the last
// nodes before it that are not yet followed by a sibling (for instance the
// text and end tag of an element cut off right after it). Complete elements
// followed by anything, such as every history entry but one cut in half,
// still come through.
#include "xml/XmlReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "core/StringHelpers.h"
#include "xml/Libxml2Messages.h"
#include "xml/XmlReaderLog.h"

namespace {

// The code XmlLite logs for a refused document type declaration. libxml2 has
// no error of its own for it since the refusal is ours.
constexpr unsigned long kStatusDtdProhibited = 0xC00CEE4Ful;

// libxml2's codes for failures it reports only by a result.
constexpr unsigned long kStatusInternal = XML_ERR_INTERNAL_ERROR;
constexpr unsigned long kStatusNoMemory = XML_ERR_NO_MEMORY;

// Never from the network, never a DTD from outside, no entity substitution.
constexpr int kParseOptions = XML_PARSE_NONET;

void InitLibxml2Once() {
    // Readers are made on worker threads as well as the UI thread.
    static std::once_flag sOnce;
    std::call_once(sOnce, [] { xmlInitParser(); });
}

std::wstring ToWide(const xmlChar* text) {
    if (text == nullptr) return std::wstring();
    return StringHelpers::Utf8ToWide(reinterpret_cast<const char*>(text));
}

}  // namespace

struct cXmlReader::tParser {
    xmlTextReaderPtr reader = nullptr;

    // Input: a copy of the document held here, or an open file descriptor
    // (owned by libxml2's input buffer, which closes it).
    std::string memory;
    size_t memoryOffset = 0;

    // First error libxml2 reported during the current parse step; 0 for none.
    int errorCode = 0;
    // Once Read has given None it keeps doing so without asking libxml2, which
    // would otherwise go on returning nodes after some errors.
    bool finished = false;

    // The kind of the node Read moved to, and whether it is an element in the
    // empty form: libxml2 answers the latter only while the element itself,
    // not one of its attributes, is current.
    int nodeType = XML_READER_TYPE_NONE;
    bool isEmptyElement = false;
    // Index of the current attribute in libxml2's attribute order; -1 when the
    // element (or another node) is current.
    int attributeIndex = -1;
};

struct cXmlReaderBackend {
    using tParser = cXmlReader::tParser;

    // Parse errors of one reader come here through the reader's own handler,
    // other errors (encoding conversion, I/O) through the thread's handlers
    // while cRouteErrors is in place. Each is logged; the first error of a
    // parse step decides the status that step reports.
    static void OnError(void* context, nLibxml2Messages::tError error) {
        auto* parser = static_cast<tParser*>(context);
        if (parser == nullptr || error == nullptr) return;
        // Warnings (a relative namespace URI, ...) do not stop XmlLite either.
        if (error->level < XML_ERR_ERROR) return;
        if (parser->errorCode == 0) parser->errorCode = error->code != 0 ? error->code : XML_ERR_INTERNAL_ERROR;
    }

    static void OnReaderError(void* context, nLibxml2Messages::tError error) {
        nLibxml2Messages::LogError(error);
        OnError(context, error);
    }

    // While libxml2 works for this reader, the thread's handlers log every
    // message and pass structured errors on to OnError.
    class cRouteErrors : public nLibxml2Messages::cRoute {
    public:
        explicit cRouteErrors(tParser* parser) : cRoute(OnError, parser) {}
    };

    // libxml2 fails a Read as soon as it has met an error anywhere in the
    // input it was handed, dropping the nodes before the error that it had not
    // yet returned. Handing it one byte at a time means every node before a
    // break in the document still comes out: a damaged history file keeps all
    // its complete shows. It costs parsing speed (several times slower on
    // large documents), which these small documents can afford.
    static constexpr int kInputChunk = 1;

    static int ReadMemory(void* context, char* buffer, int length) {
        if (length > kInputChunk) length = kInputChunk;
        auto* parser = static_cast<tParser*>(context);
        if (length <= 0) return 0;
        size_t left = parser->memory.size() - parser->memoryOffset;
        size_t count = left < static_cast<size_t>(length) ? left : static_cast<size_t>(length);
        std::memcpy(buffer, parser->memory.data() + parser->memoryOffset, count);
        parser->memoryOffset += count;
        return static_cast<int>(count);
    }

    static int CloseMemory(void*) { return 0; }

    static int ReadFile(void* context, char* buffer, int length) {
        if (length > kInputChunk) length = kInputChunk;
        int fd = static_cast<int>(reinterpret_cast<intptr_t>(context));
        for (;;) {
            ssize_t count = ::read(fd, buffer, length > 0 ? static_cast<size_t>(length) : 0);
            if (count >= 0) return static_cast<int>(count);
            if (errno != EINTR) return -1;
        }
    }

    static int CloseFile(void* context) { return ::close(static_cast<int>(reinterpret_cast<intptr_t>(context))); }

    // Makes the libxml2 reader over the input callbacks and applies the
    // settings; true when the reader is ready. libxml2 owns the context from
    // here on and closes it with closer, also when this fails.
    static bool Open(cXmlReader& owner, xmlInputReadCallback reader, xmlInputCloseCallback closer, void* context) {
        tParser* parser = owner.mReader;
        cRouteErrors route(parser);
        parser->reader = xmlReaderForIO(reader, closer, context, nullptr, nullptr, kParseOptions);
        if (parser->reader == nullptr) {
            nXmlReaderLog::Failure(nXmlReaderLog::kCreateXmlReader,
                                   static_cast<unsigned long>(parser->errorCode != 0 ? parser->errorCode
                                                                                      : XML_ERR_NO_MEMORY));
            return false;
        }
        xmlTextReaderSetStructuredErrorHandler(parser->reader, OnReaderError, parser);
        // The counterpart of prohibiting DTD processing: never load a DTD and
        // never substitute entities (the reader turns both off by default;
        // this makes sure).
        if (xmlTextReaderSetParserProp(parser->reader, XML_PARSER_LOADDTD, 0) < 0 ||
            xmlTextReaderSetParserProp(parser->reader, XML_PARSER_SUBST_ENTITIES, 0) < 0 ||
            xmlTextReaderSetParserProp(parser->reader, XML_PARSER_DEFAULTATTRS, 0) < 0 ||
            xmlTextReaderSetParserProp(parser->reader, XML_PARSER_VALIDATE, 0) < 0) {
            nXmlReaderLog::Failure(nXmlReaderLog::kSetDtdProcessing, kStatusInternal);
            return false;
        }
        return true;
    }

    // Ends reading after a failure: logged once, None from now on.
    static XmlNodeType Fail(cXmlReader& owner, unsigned long status) {
        nXmlReaderLog::Failure(nXmlReaderLog::kRead, status);
        owner.mHadError = true;
        owner.mReader->finished = true;
        owner.mReader->nodeType = XML_READER_TYPE_NONE;
        owner.mReader->isEmptyElement = false;
        owner.mReader->attributeIndex = -1;
        return XmlNodeType_None;
    }

    static bool OnAttribute(const tParser* parser) { return parser->attributeIndex >= 0; }
    static bool OnElementOrAttribute(const tParser* parser) { return parser->nodeType == XML_READER_TYPE_ELEMENT; }

    // Back to the node that was current before a failed search among the
    // attributes.
    static void Restore(tParser* parser, int attributeIndex) {
        if (attributeIndex >= 0)
            xmlTextReaderMoveToAttributeNo(parser->reader, attributeIndex);
        else
            xmlTextReaderMoveToElement(parser->reader);
        parser->attributeIndex = attributeIndex;
    }
};

cXmlReader::cXmlReader() = default;

cXmlReader::cXmlReader(std::string xml) {
    InitLibxml2Once();
    mReader = new (std::nothrow) tParser;
    if (mReader == nullptr) {
        nXmlReaderLog::Failure(nXmlReaderLog::kCreateFileReader, static_cast<unsigned long>(ENOMEM));
        return;
    }
    // The reader owns its copy of the document; libxml2 reads it from here.
    mReader->memory = std::move(xml);
    if (!cXmlReaderBackend::Open(*this, cXmlReaderBackend::ReadMemory, cXmlReaderBackend::CloseMemory, mReader))
        return;
    mIsValid = true;
}

cXmlReader::~cXmlReader() {
    if (mReader == nullptr) return;
    if (mReader->reader != nullptr) {
        cXmlReaderBackend::cRouteErrors route(mReader);
        xmlFreeTextReader(mReader->reader);
    }
    delete mReader;
}

cXmlFileReader::cXmlFileReader(const std::string& filename) {
    InitLibxml2Once();
    int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        nXmlReaderLog::Failure(nXmlReaderLog::kCreateFileReader, static_cast<unsigned long>(errno));
        return;
    }
    // A folder opens on POSIX but cannot be read; refuse it here as Windows
    // does.
    struct stat info;
    int status = ::fstat(fd, &info) != 0 ? errno : (S_ISDIR(info.st_mode) ? EISDIR : 0);
    if (status != 0) {
        ::close(fd);
        nXmlReaderLog::Failure(nXmlReaderLog::kCreateFileReader, static_cast<unsigned long>(status));
        return;
    }
    mReader = new (std::nothrow) tParser;
    if (mReader == nullptr) {
        ::close(fd);
        nXmlReaderLog::Failure(nXmlReaderLog::kCreateFileReader, static_cast<unsigned long>(ENOMEM));
        return;
    }
    if (!cXmlReaderBackend::Open(*this, cXmlReaderBackend::ReadFile, cXmlReaderBackend::CloseFile,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(fd))))
        return;
    mIsValid = true;
}

XmlNodeType cXmlReader::Read() {
    if (!mIsValid || mReader->finished) return XmlNodeType_None;
    tParser* parser = mReader;
    parser->isEmptyElement = false;
    parser->attributeIndex = -1;
    parser->nodeType = XML_READER_TYPE_NONE;

    int result;
    {
        cXmlReaderBackend::cRouteErrors route(parser);
        result = xmlTextReaderRead(parser->reader);
    }
    if (parser->errorCode != 0 || result < 0)
        return cXmlReaderBackend::Fail(
            *this, static_cast<unsigned long>(parser->errorCode != 0 ? parser->errorCode : XML_ERR_INTERNAL_ERROR));
    if (result == 0) {
        parser->finished = true;
        return XmlNodeType_None;
    }

    int type = xmlTextReaderNodeType(parser->reader);
    switch (type) {
        case XML_READER_TYPE_ELEMENT:
            parser->nodeType = type;
            parser->isEmptyElement = xmlTextReaderIsEmptyElement(parser->reader) == 1;
            return XmlNodeType_Element;
        case XML_READER_TYPE_TEXT:
            parser->nodeType = type;
            return XmlNodeType_Text;
        case XML_READER_TYPE_CDATA:
            parser->nodeType = type;
            return XmlNodeType_CDATA;
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
            parser->nodeType = type;
            return XmlNodeType_ProcessingInstruction;
        case XML_READER_TYPE_COMMENT:
            parser->nodeType = type;
            return XmlNodeType_Comment;
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            parser->nodeType = XML_READER_TYPE_WHITESPACE;
            return XmlNodeType_Whitespace;
        case XML_READER_TYPE_END_ELEMENT:
            parser->nodeType = type;
            return XmlNodeType_EndElement;
        case XML_READER_TYPE_DOCUMENT_TYPE:
            // DTD processing is prohibited: the document is refused here, as
            // XmlLite refuses it, before any entity it declares could be used.
            return cXmlReaderBackend::Fail(*this, kStatusDtdProhibited);
        default:
            // Entity references and the like exist only with a DTD.
            return cXmlReaderBackend::Fail(*this, kStatusDtdProhibited);
    }
}

bool cXmlReader::GetLocalName(std::wstring& result) {
    if (!mIsValid) return false;
    switch (mReader->nodeType) {
        case XML_READER_TYPE_ELEMENT:
        case XML_READER_TYPE_END_ELEMENT:
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
            break;
        default:
            // Text, whitespace, CDATA and comments have no name; libxml2 would
            // say "#text" and the like.
            result.clear();
            return true;
    }
    const xmlChar* name = xmlTextReaderConstLocalName(mReader->reader);
    if (name == nullptr) {
        nXmlReaderLog::Failure(nXmlReaderLog::kGetLocalName, kStatusNoMemory);
        return false;
    }
    result = ToWide(name);
    return true;
}

bool cXmlReader::GetValue(std::wstring& result) {
    if (!mIsValid) return false;
    if (mReader->nodeType == XML_READER_TYPE_NONE || (mReader->nodeType == XML_READER_TYPE_ELEMENT &&
                                                      !cXmlReaderBackend::OnAttribute(mReader)) ||
        mReader->nodeType == XML_READER_TYPE_END_ELEMENT) {
        result.clear();
        return true;
    }
    // libxml2 gives NULL both for "no value" and when it runs out of memory
    // building one; a node that has content never has a NULL value otherwise.
    const xmlChar* value = xmlTextReaderConstValue(mReader->reader);
    if (value == nullptr && xmlTextReaderHasValue(mReader->reader) == 1) {
        nXmlReaderLog::Failure(nXmlReaderLog::kGetValue, kStatusNoMemory);
        return false;
    }
    result = ToWide(value);
    return true;
}

bool cXmlReader::MoveToFirstAttribute() {
    if (!mIsValid || !cXmlReaderBackend::OnElementOrAttribute(mReader)) return false;
    int result = xmlTextReaderMoveToFirstAttribute(mReader->reader);
    if (result < 0) {
        nXmlReaderLog::Failure(nXmlReaderLog::kMoveToFirstAttribute, kStatusInternal);
        return false;
    }
    if (result == 0) return false;
    mReader->attributeIndex = 0;
    return true;
}

bool cXmlReader::MoveToNextAttribute() {
    if (!mIsValid || !cXmlReaderBackend::OnElementOrAttribute(mReader)) return false;
    // From the element itself this is the first attribute, as in XmlLite.
    if (!cXmlReaderBackend::OnAttribute(mReader)) return MoveToFirstAttribute();
    int result = xmlTextReaderMoveToNextAttribute(mReader->reader);
    if (result < 0) {
        nXmlReaderLog::Failure(nXmlReaderLog::kMoveToFirstAttribute, kStatusInternal);
        return false;
    }
    if (result == 0) return false;
    ++mReader->attributeIndex;
    return true;
}

bool cXmlReader::MoveToAttributeByName(const std::wstring& searchName) {
    if (!mIsValid || !cXmlReaderBackend::OnElementOrAttribute(mReader)) return false;
    // libxml2's own lookup takes a qualified name and treats "xmlns" as the
    // default namespace declaration; XmlLite matches the local name of an
    // attribute in no namespace. So walk the attributes.
    tParser* parser = mReader;
    const int previous = parser->attributeIndex;
    const std::string name = StringHelpers::WideToUtf8(searchName);
    // libxml2 counts the attributes of the current node, which has none while
    // it is an attribute itself.
    if (previous >= 0) xmlTextReaderMoveToElement(parser->reader);
    parser->attributeIndex = -1;
    int count = xmlTextReaderAttributeCount(parser->reader);
    if (count < 0) {
        cXmlReaderBackend::Restore(parser, previous);
        nXmlReaderLog::MoveToAttributeFailure(searchName, kStatusInternal);
        return false;
    }
    for (int index = 0; index < count; ++index) {
        if (xmlTextReaderMoveToAttributeNo(parser->reader, index) != 1) {
            cXmlReaderBackend::Restore(parser, previous);
            nXmlReaderLog::MoveToAttributeFailure(searchName, kStatusInternal);
            return false;
        }
        parser->attributeIndex = index;
        if (xmlTextReaderIsNamespaceDecl(parser->reader) == 1) continue;
        if (xmlTextReaderConstNamespaceUri(parser->reader) != nullptr) continue;
        const xmlChar* localName = xmlTextReaderConstLocalName(parser->reader);
        if (localName != nullptr && name == reinterpret_cast<const char*>(localName)) return true;
    }
    cXmlReaderBackend::Restore(parser, previous);
    return false;
}

bool cXmlReader::IsDefaultAttribute() {
    if (!mIsValid || !cXmlReaderBackend::OnAttribute(mReader)) return false;
    return xmlTextReaderIsDefault(mReader->reader) == 1;
}

bool cXmlReader::IsEmptyElement() {
    if (!mIsValid) return false;
    return mReader->nodeType == XML_READER_TYPE_ELEMENT && mReader->isEmptyElement;
}
