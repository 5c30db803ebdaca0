// cXmlWriter over libxml2's text writer, writing to a file descriptor of its own so that a failure to
// open the file is seen (and reported with its errno) before any writer exists.
#include "xml/XmlWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlwriter.h>

#include <limits>
#include <memory>
#include <new>

#include "core/StringHelpers.h"
#include "xml/Libxml2Messages.h"
#include "xml/Log.h"
#include "xml/XmlWriterCommon.h"

using namespace nXmlWriterCommon;

namespace {

// The status of a call that refused without an errno or a libxml2 error: its own -1.
constexpr unsigned long kStatusRefused = 0xffffffffUL;

struct tFileSink {
    int mFd = -1;
    int mErrno = 0;  // of the first failed write or close; libxml2 stops writing after it
    bool mToMemory = false;
    std::string mMemory;
};

int WriteToFile(void* context, const char* buffer, int length) {
    auto* sink = static_cast<tFileSink*>(context);
    if (sink->mToMemory) {
        sink->mMemory.append(buffer, static_cast<size_t>(length));
        return length;
    }
    int done = 0;
    while (done < length) {
        ssize_t written = ::write(sink->mFd, buffer + done, static_cast<size_t>(length - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (sink->mErrno == 0) sink->mErrno = written < 0 ? errno : EIO;
            return -1;
        }
        done += static_cast<int>(written);
    }
    return length;
}

int CloseFile(void* context) {
    auto* sink = static_cast<tFileSink*>(context);
    if (sink->mFd < 0) return 0;
    int result = ::close(sink->mFd);
    if (result != 0 && sink->mErrno == 0) sink->mErrno = errno;
    sink->mFd = -1;
    return result == 0 ? 0 : -1;
}

// The calling thread's last libxml2 error: libxml2 finds it anew, through several thread look-ups, on every
// access; its place never changes for the life of a thread.
xmlError* ThreadLastError() {
    thread_local xmlError* sLast = nullptr;
    if (sLast == nullptr) sLast = &xmlLastError;
    return sLast;
}

const xmlChar* Utf8(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

}  // namespace

struct cXmlWriter::tWriter {
    tFileSink mSink;
    xmlTextWriterPtr mWriter = nullptr;
    cDocumentState mState;
    // Names and texts in UTF-8, kept from call to call so that a long
    // document does not allocate for each.
    std::string mScratch;
    std::unique_ptr<char[]> mText;
    size_t mTextCapacity = 0;

    // Room for the UTF-8 of a text of `units` wide units; null when that
    // much cannot be had.
    char* TextBuffer(size_t units) {
        if (units > std::numeric_limits<size_t>::max() / kMaxUtf8PerUnit) return nullptr;
        const size_t needed = units * kMaxUtf8PerUnit;
        if (!mText || needed > mTextCapacity) {
            mText.reset(new (std::nothrow) char[needed < 4096 ? 4096 : needed]);
            mTextCapacity = mText ? (needed < 4096 ? 4096 : needed) : 0;
        }
        return mText.get();
    }

    ~tWriter() {
        nLibxml2Messages::cRoute route;
        // Freeing the writer flushes what it still holds and closes the output buffer, which closes the file.
        if (mWriter) xmlFreeTextWriter(mWriter);
        CloseFile(&mSink);
    }

    // Clears libxml2's last error so that a failure reports its own cause, not an older one. What
    // xmlResetLastError does, without its thread look-ups on every call.
    void BeforeCall() {
        xmlError* last = ThreadLastError();
        if (last->code != XML_ERR_OK) xmlResetError(last);
    }

    unsigned long FailureStatus() const {
        if (mSink.mErrno != 0) return static_cast<unsigned long>(mSink.mErrno);
        const xmlError* error = xmlGetLastError();
        if (error && error->code != 0) return static_cast<unsigned long>(error->code);
        return kStatusRefused;
    }
};

cXmlWriter::cXmlWriter(const std::string& filename) {
    xmlInitParser();
    // Here and around every later call into libxml2: its messages go to the
    // debug log, never to stderr.
    nLibxml2Messages::cRoute route;
    mWriter = new (std::nothrow) tWriter;
    if (!mWriter) {
        Log::DebugPrint("Error creating file writer, error is %08.8lx", static_cast<unsigned long>(ENOMEM));
        return;
    }

    // A NUL inside the path would silently name another file.
    if (filename.find('\0') != std::string::npos) {
        Log::DebugPrint("Error creating file writer, error is %08.8lx", static_cast<unsigned long>(EINVAL));
        return;
    }
    // O_NONBLOCK: a FIFO in the file's place fails at once instead of hanging the caller; regular files
    // ignore the flag.
    mWriter->mSink.mFd = ::open(filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (mWriter->mSink.mFd < 0) {
        Log::DebugPrint("Error creating file writer, error is %08.8lx", static_cast<unsigned long>(errno));
        return;
    }

    Start();
}

cXmlWriter::cXmlWriter() {
    xmlInitParser();
    mWriter = new (std::nothrow) tWriter;
    if (!mWriter) {
        Log::DebugPrint("Error creating memory writer, error is %08.8lx", static_cast<unsigned long>(ENOMEM));
        return;
    }
    mWriter->mSink.mToMemory = true;
    Start();
}

void cXmlWriter::Start() {
    mWriter->BeforeCall();
    xmlOutputBufferPtr output = xmlOutputBufferCreateIO(WriteToFile, CloseFile, &mWriter->mSink, nullptr);
    if (!output) {
        MethodFailed("SetOutput", mWriter->FailureStatus());
        return;
    }
    mWriter->mWriter = xmlNewTextWriter(output);
    if (!mWriter->mWriter) {
        // The writer did not take the buffer; closing it closes nothing twice, CloseFile is idempotent.
        Log::DebugPrint("Error creating xml writer, error is %08.8lx", mWriter->FailureStatus());
        xmlOutputBufferClose(output);
        return;
    }

    mWriter->BeforeCall();
    if (xmlTextWriterSetIndent(mWriter->mWriter, 1) < 0) {
        MethodFailed("SetProperty XmlWriterProperty_Indent", mWriter->FailureStatus());
        return;
    }
    // No standalone attribute: the third argument stays null.
    mWriter->BeforeCall();
    if (xmlTextWriterStartDocument(mWriter->mWriter, nullptr, "UTF-8", nullptr) < 0) {
        MethodFailed("WriteStartDocument", mWriter->FailureStatus());
        return;
    }
    mIsValid = true;
}

bool cXmlWriter::TakeDocument(std::string& bytes) {
    if (!mIsValid || !mWriter->mSink.mToMemory) {
        Log::DebugPrint("Error taking the document, error is %08.8lx", kStatusInvalidWriter);
        return false;
    }
    mWriter->BeforeCall();
    if (xmlTextWriterFlush(mWriter->mWriter) < 0) return MethodFailed("Flush", mWriter->FailureStatus());
    bytes = mWriter->mSink.mMemory;
    return true;
}

cXmlWriter::~cXmlWriter() { delete mWriter; }

bool cXmlWriter::WriteStartElement(const std::wstring& elementName) {
    const char* method = "WriteStartElement";
    nLibxml2Messages::cRoute route;
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanStartElement(), &elementName))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    StringHelpers::WideToUtf8(elementName.data(), elementName.size(), mWriter->mScratch);
    mWriter->BeforeCall();
    if (xmlTextWriterStartElement(mWriter->mWriter, Utf8(mWriter->mScratch)) < 0)
        return MethodFailed(method, mWriter->FailureStatus());
    mWriter->mState.ElementStarted();
    return true;
}

bool cXmlWriter::WriteAttributeString(const std::wstring& attributeName, const std::wstring& attribute) {
    const char* method = "WriteAttributeString";
    nLibxml2Messages::cRoute route;
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanWriteAttribute(), &attributeName))
        return MethodFailed(method, refused);
    std::string name = StringHelpers::WideToUtf8(attributeName);
    std::string value = StringHelpers::WideToUtf8(ToXmlText(attribute));
    mWriter->BeforeCall();
    return xmlTextWriterWriteAttribute(mWriter->mWriter, Utf8(name), Utf8(value)) >= 0 ||
           MethodFailed(method, mWriter->FailureStatus());
}

bool cXmlWriter::WriteString(const std::wstring& str) {
    const char* method = "WriteString";
    nLibxml2Messages::cRoute route;
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanWriteText()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    // Escaped here as libxml2's xmlTextWriterWriteString escapes content (it
    // would copy the text to escape it and then measure it again); inside an
    // element, which is the only place text is let through, that call is
    // this raw write of the escaped text.
    char* text = mWriter->TextBuffer(str.size());
    if (text == nullptr) return MethodFailed(method, static_cast<unsigned long>(ENOMEM));
    const size_t length = ToXmlTextUtf8(str, true, text);
    if (length > static_cast<size_t>(std::numeric_limits<int>::max()))
        return MethodFailed(method, static_cast<unsigned long>(EOVERFLOW));
    mWriter->BeforeCall();
    return xmlTextWriterWriteRawLen(mWriter->mWriter, reinterpret_cast<const xmlChar*>(text),
                                    static_cast<int>(length)) >= 0 ||
           MethodFailed(method, mWriter->FailureStatus());
}

bool cXmlWriter::WriteNewline() {
    const char* method = "WriteWhitespace";
    nLibxml2Messages::cRoute route;
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanWriteMisc()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    mWriter->BeforeCall();
    // libxml2 has no whitespace call; a raw line feed is the same bytes.
    return xmlTextWriterWriteRawLen(mWriter->mWriter, reinterpret_cast<const xmlChar*>("\n"), 1) >= 0 ||
           MethodFailed(method, mWriter->FailureStatus());
}

bool cXmlWriter::WriteFullEndElement() {
    const char* method = "WriteFullEndElement";
    nLibxml2Messages::cRoute route;
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanEndElement()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    mWriter->BeforeCall();
    if (xmlTextWriterFullEndElement(mWriter->mWriter) < 0) return MethodFailed(method, mWriter->FailureStatus());
    mWriter->mState.ElementEnded();
    return true;
}

bool cXmlWriter::WriteComment(const std::wstring& comment) {
    const char* method = "WriteComment";
    nLibxml2Messages::cRoute route;
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanWriteMisc()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    std::string text = StringHelpers::WideToUtf8(ToXmlComment(comment));
    mWriter->BeforeCall();
    if (xmlTextWriterWriteComment(mWriter->mWriter, Utf8(text)) < 0)
        return MethodFailed(method, mWriter->FailureStatus());
    mWriter->BeforeCall();
    return xmlTextWriterWriteRaw(mWriter->mWriter, Utf8("\n")) >= 0 ||
           MethodFailed("WriteWhitespace", mWriter->FailureStatus());
}

bool cXmlWriter::WriteEndDocument() {
    const char* method = "WriteEndDocument";
    nLibxml2Messages::cRoute route;
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanEndDocument()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    mWriter->BeforeCall();
    if (xmlTextWriterEndDocument(mWriter->mWriter) < 0) return MethodFailed(method, mWriter->FailureStatus());
    mWriter->mState.DocumentEnded();
    mWriter->BeforeCall();
    return xmlTextWriterFlush(mWriter->mWriter) >= 0 || MethodFailed("Flush", mWriter->FailureStatus());
}
