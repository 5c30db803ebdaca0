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
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "core/StringHelpers.h"
#include "xml/Libxml2Messages.h"
#include "xml/Log.h"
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

// Into the caller's string, reusing its memory: names and texts are asked for
// node after node.
void ToWide(const xmlChar* text, std::wstring& result) {
    if (text == nullptr) {
        result.clear();
        return;
    }
    const char* utf8 = reinterpret_cast<const char*>(text);
    StringHelpers::Utf8ToWide(utf8, std::strlen(utf8), result);
}

}  // namespace

struct cXmlReader::tParser {
    xmlTextReaderPtr reader = nullptr;

    // Input: a copy of the document held here, or an open file descriptor
    // read through a buffer of kFileRead bytes. Both are the reader's own, so
    // that a damaged document can be read again from its start.
    std::string memory;
    size_t memoryOffset = 0;
    // Or the caller's bytes, read where they lie (see the constructor).
    const char* borrowed = nullptr;
    size_t borrowedSize = 0;

    const char* MemoryData() const { return borrowed != nullptr ? borrowed : memory.data(); }
    size_t MemorySize() const { return borrowed != nullptr ? borrowedSize : memory.size(); }
    int fd = -1;
    std::vector<char> fileBuffer;
    size_t fileBufferStart = 0;
    size_t fileBufferEnd = 0;

    // Whether libxml2 is handed one byte at a time (see cXmlReaderBackend).
    bool careful = false;
    // Whether whitespace-only text is left out (eXmlWhitespace::kSkipped).
    bool skipWhitespace = false;
    // How many nodes Read has given so far.
    size_t delivered = 0;

    // libxml2's messages while reading fast wait here until the step that
    // caused them succeeds: a failed fast step is read again carefully, which
    // gives the same messages again. `logged` counts those written while
    // reading fast, `suppressed` how many of the careful reading's first
    // messages are therefore not written a second time.
    std::vector<std::string> heldMessages;
    size_t logged = 0;
    size_t suppressed = 0;

    // First error libxml2 reported during the current parse step; 0 for none.
    int errorCode = 0;
    // Once Read has given None it keeps doing so without asking libxml2, which
    // would otherwise go on returning nodes after some errors.
    bool finished = false;

    // The kind of the node Read moved to, and whether it is an element in the
    // empty form: libxml2 answers the latter only while the element itself,
    // not one of its attributes, is current. Few elements are asked, so it is
    // asked of libxml2 only when wanted, or before the reader leaves the
    // element for an attribute (kEmptyUnknown until then).
    int nodeType = XML_READER_TYPE_NONE;
    enum eEmpty : unsigned char { kEmptyUnknown, kEmptyYes, kEmptyNo };
    eEmpty isEmptyElement = kEmptyNo;
    // Index of the current attribute in libxml2's attribute order; -1 when the
    // element (or another node) is current.
    int attributeIndex = -1;

    ~tParser() {
        if (fd >= 0) ::close(fd);
    }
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
        if (error != nullptr) OnMessage(context, nLibxml2Messages::FormatError(error));
        OnError(context, error);
    }

    static void OnMessage(void* context, const std::string& line) {
        auto* parser = static_cast<tParser*>(context);
        if (!parser->careful) {
            parser->heldMessages.push_back(line);
        } else if (parser->suppressed > 0) {
            --parser->suppressed;
        } else {
            Log::DebugPrint("%s", line.c_str());
        }
    }

    // The messages of a fast step that succeeded.
    static void WriteHeldMessages(tParser* parser) {
        for (const std::string& line : parser->heldMessages) Log::DebugPrint("%s", line.c_str());
        parser->logged += parser->heldMessages.size();
        parser->heldMessages.clear();
    }

    // While libxml2 works for this reader, the thread's handlers pass every
    // message to OnMessage and structured errors on to OnError.
    class cRouteErrors : public nLibxml2Messages::cRoute {
    public:
        explicit cRouteErrors(tParser* parser) : cRoute(OnError, parser, OnMessage) {}
    };

    // libxml2 fails a Read as soon as it has met an error anywhere in the
    // input it was handed, dropping the nodes before the error that it had not
    // yet returned. So the document is first read fast, in whole buffers; only
    // when that fails is it read again carefully, handed to libxml2 one byte
    // at a time, which makes every node before the break come out (a damaged
    // history keeps all its complete shows). The careful reading skips the
    // nodes the fast one gave already, so the caller sees exactly the nodes
    // the careful reading alone would have given.
    static constexpr size_t kFileRead = 64 * 1024;

    static int Limit(const tParser* parser, int length) { return parser->careful && length > 1 ? 1 : length; }

    static int ReadMemory(void* context, char* buffer, int length) {
        auto* parser = static_cast<tParser*>(context);
        length = Limit(parser, length);
        if (length <= 0) return 0;
        size_t left = parser->MemorySize() - parser->memoryOffset;
        size_t count = left < static_cast<size_t>(length) ? left : static_cast<size_t>(length);
        std::memcpy(buffer, parser->MemoryData() + parser->memoryOffset, count);
        parser->memoryOffset += count;
        return static_cast<int>(count);
    }

    static int ReadFile(void* context, char* buffer, int length) {
        auto* parser = static_cast<tParser*>(context);
        length = Limit(parser, length);
        if (length <= 0) return 0;
        if (parser->fileBufferStart == parser->fileBufferEnd) {
            parser->fileBuffer.resize(kFileRead);
            ssize_t count;
            do {
                count = ::read(parser->fd, parser->fileBuffer.data(), kFileRead);
            } while (count < 0 && errno == EINTR);
            if (count < 0) return -1;
            parser->fileBufferStart = 0;
            parser->fileBufferEnd = static_cast<size_t>(count);
        }
        size_t left = parser->fileBufferEnd - parser->fileBufferStart;
        size_t count = left < static_cast<size_t>(length) ? left : static_cast<size_t>(length);
        std::memcpy(buffer, parser->fileBuffer.data() + parser->fileBufferStart, count);
        parser->fileBufferStart += count;
        return static_cast<int>(count);
    }

    // The input stays the reader's; libxml2 only lets go of it.
    static int CloseInput(void*) { return 0; }

    // Makes the libxml2 reader over the reader's input, from its start, in the
    // parser's current mode, and applies the settings; true when the reader
    // is ready.
    static bool Open(tParser* parser) {
        cRouteErrors route(parser);
        parser->errorCode = 0;
        // Without whitespace nodes a fast reading tells libxml2 to drop the
        // whitespace it can tell is only indentation, without making nodes
        // of it; Step skips whatever whitespace still comes. Not a careful
        // one: libxml2 gives a node only once something follows it, and
        // without the whitespace after it the last complete element before
        // a break (a history's last whole show) would be lost.
        const int options = kParseOptions | (parser->skipWhitespace && !parser->careful ? XML_PARSE_NOBLANKS : 0);
        if (parser->fd >= 0) {
            parser->fileBufferStart = parser->fileBufferEnd = 0;
            parser->reader = xmlReaderForIO(ReadFile, CloseInput, parser, nullptr, nullptr, options);
        } else if (!parser->careful && parser->MemorySize() > 0 &&
                   parser->MemorySize() <= static_cast<size_t>(std::numeric_limits<int>::max())) {
            // The whole document at once, read where it lies.
            parser->reader = xmlReaderForMemory(parser->MemoryData(), static_cast<int>(parser->MemorySize()), nullptr,
                                                nullptr, options);
        } else {
            parser->memoryOffset = 0;
            parser->reader = xmlReaderForIO(ReadMemory, CloseInput, parser, nullptr, nullptr, options);
        }
        if (parser->reader == nullptr) {
            // libxml2's own words on why first.
            if (!parser->careful) WriteHeldMessages(parser);
            nXmlReaderLog::Failure(
                nXmlReaderLog::kCreateXmlReader,
                static_cast<unsigned long>(parser->errorCode != 0 ? parser->errorCode : XML_ERR_NO_MEMORY));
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

    static void Close(tParser* parser) {
        if (parser->reader == nullptr) return;
        cRouteErrors route(parser);
        xmlFreeTextReader(parser->reader);
        parser->reader = nullptr;
    }

    // Ends reading after a failure: logged once, None from now on.
    static XmlNodeType Fail(cXmlReader& owner, unsigned long status) {
        nXmlReaderLog::Failure(nXmlReaderLog::kRead, status);
        owner.mHadError = true;
        owner.mReader->finished = true;
        owner.mReader->nodeType = XML_READER_TYPE_NONE;
        owner.mReader->isEmptyElement = tParser::kEmptyNo;
        owner.mReader->attributeIndex = -1;
        return XmlNodeType_None;
    }

    static bool OnAttribute(const tParser* parser) { return parser->attributeIndex >= 0; }

    // Asks libxml2 whether the current element is in the empty form while
    // the element itself is current; before the reader moves to one of its
    // attributes, and when the caller wants to know.
    static void LearnEmptiness(tParser* parser) {
        if (parser->isEmptyElement != tParser::kEmptyUnknown || parser->attributeIndex >= 0) return;
        parser->isEmptyElement =
            xmlTextReaderIsEmptyElement(parser->reader) == 1 ? tParser::kEmptyYes : tParser::kEmptyNo;
    }
    static bool OnElementOrAttribute(const tParser* parser) { return parser->nodeType == XML_READER_TYPE_ELEMENT; }

    // Back to the node that was current before a failed search among the
    // attributes.
    static void Restore(tParser* parser, int attributeIndex) {
        if (attributeIndex >= 0) xmlTextReaderMoveToAttributeNo(parser->reader, attributeIndex);
        else xmlTextReaderMoveToElement(parser->reader);
        parser->attributeIndex = attributeIndex;
    }

    enum eStep { eStepNode, eStepEnd, eStepFailed };

    // Moves libxml2 on by one node: its kind in `type`, or the status of the
    // failure.
    static eStep Step(tParser* parser, XmlNodeType& type, unsigned long& status) {
        parser->isEmptyElement = tParser::kEmptyNo;
        parser->attributeIndex = -1;
        parser->nodeType = XML_READER_TYPE_NONE;
        parser->errorCode = 0;
        int result;
        int kind = XML_READER_TYPE_NONE;
        {
            cRouteErrors route(parser);
            for (;;) {
                result = xmlTextReaderRead(parser->reader);
                if (result != 1 || parser->errorCode != 0) break;
                kind = xmlTextReaderNodeType(parser->reader);
                if (!parser->skipWhitespace ||
                    (kind != XML_READER_TYPE_WHITESPACE && kind != XML_READER_TYPE_SIGNIFICANT_WHITESPACE))
                    break;
            }
        }
        if (parser->errorCode != 0 || result < 0) {
            status = static_cast<unsigned long>(parser->errorCode != 0 ? parser->errorCode : XML_ERR_INTERNAL_ERROR);
            return eStepFailed;
        }
        if (result == 0) return eStepEnd;

        switch (kind) {
            case XML_READER_TYPE_ELEMENT:
                parser->isEmptyElement = tParser::kEmptyUnknown;
                type = XmlNodeType_Element;
                break;
            case XML_READER_TYPE_TEXT:
                type = XmlNodeType_Text;
                break;
            case XML_READER_TYPE_CDATA:
                type = XmlNodeType_CDATA;
                break;
            case XML_READER_TYPE_PROCESSING_INSTRUCTION:
                type = XmlNodeType_ProcessingInstruction;
                break;
            case XML_READER_TYPE_COMMENT:
                type = XmlNodeType_Comment;
                break;
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                kind = XML_READER_TYPE_WHITESPACE;
                type = XmlNodeType_Whitespace;
                break;
            case XML_READER_TYPE_END_ELEMENT:
                type = XmlNodeType_EndElement;
                break;
            default:
                // DTD processing is prohibited: the document is refused at its
                // document type declaration, as XmlLite refuses it, before any
                // entity it declares could be used. Entity references and the
                // like exist only with a DTD.
                status = kStatusDtdProhibited;
                return eStepFailed;
        }
        parser->nodeType = kind;
        return eStepNode;
    }

    // After a fast step failed: reads the document again from its start,
    // carefully, up to the node the caller is on. False when that cannot be
    // done, with the status of the careful reading's own failure if it had
    // one (else 0: the fast reading's status stands).
    static bool ReadAgainCarefully(tParser* parser, unsigned long& status) {
        parser->heldMessages.clear();
        parser->suppressed = parser->logged;
        Close(parser);
        parser->careful = true;
        // A file that cannot be read again from its start (a pipe) ends where
        // the fast reading did.
        if (parser->fd >= 0 && ::lseek(parser->fd, 0, SEEK_SET) != 0) return false;
        if (!Open(parser)) return false;
        for (size_t skipped = 0; skipped < parser->delivered; ++skipped) {
            XmlNodeType type;
            switch (Step(parser, type, status)) {
                case eStepNode:
                    break;
                case eStepEnd:
                    return false;  // the fast status stands
                case eStepFailed:
                    return false;
            }
        }
        return true;
    }
};

cXmlReader::cXmlReader() = default;

cXmlReader::cXmlReader(std::string xml, eXmlWhitespace whitespace)
    : mSkipWhitespace(whitespace == eXmlWhitespace::kSkipped) {
    InitLibxml2Once();
    mReader = new (std::nothrow) tParser;
    if (mReader == nullptr) {
        nXmlReaderLog::Failure(nXmlReaderLog::kCreateFileReader, static_cast<unsigned long>(ENOMEM));
        return;
    }
    mReader->skipWhitespace = mSkipWhitespace;
    // The reader owns its copy of the document; libxml2 reads it from here.
    mReader->memory = std::move(xml);
    if (!cXmlReaderBackend::Open(mReader)) return;
    cXmlReaderBackend::WriteHeldMessages(mReader);
    mIsValid = true;
}

cXmlReader::cXmlReader(const char* data, size_t size, eXmlWhitespace whitespace)
    : mSkipWhitespace(whitespace == eXmlWhitespace::kSkipped) {
    InitLibxml2Once();
    mReader = new (std::nothrow) tParser;
    if (mReader == nullptr) {
        nXmlReaderLog::Failure(nXmlReaderLog::kCreateFileReader, static_cast<unsigned long>(ENOMEM));
        return;
    }
    mReader->skipWhitespace = mSkipWhitespace;
    // Read again from the same place if it has to be read carefully.
    mReader->borrowed = data != nullptr ? data : "";
    mReader->borrowedSize = data != nullptr ? size : 0;
    if (!cXmlReaderBackend::Open(mReader)) return;
    cXmlReaderBackend::WriteHeldMessages(mReader);
    mIsValid = true;
}

cXmlReader::~cXmlReader() {
    if (mReader == nullptr) return;
    cXmlReaderBackend::Close(mReader);
    if (!mReader->careful) cXmlReaderBackend::WriteHeldMessages(mReader);
    delete mReader;
}

cXmlFileReader::cXmlFileReader(const std::string& filename, eXmlWhitespace whitespace) {
    mSkipWhitespace = whitespace == eXmlWhitespace::kSkipped;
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
    mReader->fd = fd;
    mReader->skipWhitespace = mSkipWhitespace;
    if (!cXmlReaderBackend::Open(mReader)) return;
    cXmlReaderBackend::WriteHeldMessages(mReader);
    mIsValid = true;
}

void cXmlReader::ReadCarefully() {
    if (!mIsValid || mReader->careful || mReader->delivered > 0 || mReader->finished) return;
    unsigned long status = 0;
    if (!cXmlReaderBackend::ReadAgainCarefully(mReader, status)) cXmlReaderBackend::Fail(*this, kStatusInternal);
}

XmlNodeType cXmlReader::Read() {
    if (!mIsValid || mReader->finished) return XmlNodeType_None;
    tParser* parser = mReader;
    XmlNodeType type = XmlNodeType_None;
    unsigned long status = 0;
    cXmlReaderBackend::eStep step = cXmlReaderBackend::Step(parser, type, status);
    if (step == cXmlReaderBackend::eStepFailed && !parser->careful) {
        const unsigned long fastStatus = status;
        status = 0;
        if (!cXmlReaderBackend::ReadAgainCarefully(parser, status))
            return cXmlReaderBackend::Fail(*this, status != 0 ? status : fastStatus);
        step = cXmlReaderBackend::Step(parser, type, status);
    }
    if (!parser->careful) cXmlReaderBackend::WriteHeldMessages(parser);
    if (step == cXmlReaderBackend::eStepFailed) return cXmlReaderBackend::Fail(*this, status);
    if (step == cXmlReaderBackend::eStepEnd) {
        parser->finished = true;
        return XmlNodeType_None;
    }
    ++parser->delivered;
    return type;
}

namespace {

// libxml2's local name of the current node: null for nodes without one
// (text, whitespace, CDATA and comments, which libxml2 would name "#text"
// and the like), `failed` when libxml2 could not give it.
const xmlChar* LocalName(const xmlTextReaderPtr reader, int nodeType, bool& failed) {
    failed = false;
    switch (nodeType) {
        case XML_READER_TYPE_ELEMENT:
        case XML_READER_TYPE_END_ELEMENT:
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
            break;
        default:
            return nullptr;
    }
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    if (name == nullptr) {
        nXmlReaderLog::Failure(nXmlReaderLog::kGetLocalName, kStatusNoMemory);
        failed = true;
    }
    return name;
}

}  // namespace

bool cXmlReader::GetLocalName(std::wstring& result) {
    if (!mIsValid) return false;
    bool failed;
    const xmlChar* name = LocalName(mReader->reader, mReader->nodeType, failed);
    if (failed) return false;
    ToWide(name, result);
    return true;
}

bool cXmlReader::GetLocalNameUtf8(std::string& result) {
    if (!mIsValid) return false;
    bool failed;
    const xmlChar* name = LocalName(mReader->reader, mReader->nodeType, failed);
    if (failed) return false;
    // Names are short: measured here rather than through a library call.
    const char* const text = name != nullptr ? reinterpret_cast<const char*>(name) : "";
    size_t length = 0;
    while (text[length] != '\0') ++length;
    result.assign(text, length);
    return true;
}

bool cXmlReader::GetValue(std::wstring& result) {
    if (!mIsValid) return false;
    if (mReader->nodeType == XML_READER_TYPE_NONE ||
        (mReader->nodeType == XML_READER_TYPE_ELEMENT && !cXmlReaderBackend::OnAttribute(mReader)) ||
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
    ToWide(value, result);
    return true;
}

bool cXmlReader::MoveToFirstAttribute() {
    if (!mIsValid || !cXmlReaderBackend::OnElementOrAttribute(mReader)) return false;
    cXmlReaderBackend::LearnEmptiness(mReader);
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
    cXmlReaderBackend::LearnEmptiness(parser);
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
    if (!mIsValid || mReader->nodeType != XML_READER_TYPE_ELEMENT) return false;
    cXmlReaderBackend::LearnEmptiness(mReader);
    return mReader->isEmptyElement == tParser::kEmptyYes;
}
