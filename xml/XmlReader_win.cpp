// The reader over XmlLite, the pull parser that comes with Windows.
// mingw-w64 ships no import library for xmllite.dll, so CreateXmlReader is
// looked up at run time.
#include "xml/XmlReader.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>

#include <mutex>
#include <new>

#include "core/StringHelpers.h"
#include "xml/BufferedFileStream_win.h"
#include "xml/XmlReaderLog.h"

// XmlLite's reader interface in its vtable order. Declared here rather than
// taken from xmllite.h, whose node-type enumeration has the same names as
// ours; node kinds cross it as plain numbers. It must not live in an unnamed
// namespace: the compiler would then conclude that no class in the program
// implements it and drop the calls.
namespace nXmlLite {

struct IXmlLiteReader : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetInput(IUnknown* input) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(UINT property, LONG_PTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperty(UINT property, LONG_PTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Read(UINT* nodeType) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNodeType(UINT* nodeType) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveToFirstAttribute() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveToNextAttribute() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveToAttributeByName(LPCWSTR localName, LPCWSTR namespaceUri) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveToElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetQualifiedName(LPCWSTR* name, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNamespaceUri(LPCWSTR* uri, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLocalName(LPCWSTR* name, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrefix(LPCWSTR* prefix, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(LPCWSTR* value, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadValueChunk(WCHAR* buffer, UINT size, UINT* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBaseUri(LPCWSTR* uri, UINT* length) = 0;
    virtual BOOL STDMETHODCALLTYPE IsDefault() = 0;
    virtual BOOL STDMETHODCALLTYPE IsEmptyElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLineNumber(UINT* line) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLinePosition(UINT* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDepth(UINT* depth) = 0;
    virtual BOOL STDMETHODCALLTYPE IsEOF() = 0;
};

}  // namespace nXmlLite

using nXmlLite::IXmlLiteReader;

namespace {

// {7279FC81-709D-4095-B63D-69FE4B0D9030}
const IID kIidXmlLiteReader = {0x7279fc81, 0x709d, 0x4095, {0xb6, 0x3d, 0x69, 0xfe, 0x4b, 0x0d, 0x90, 0x30}};

constexpr UINT kPropertyDtdProcessing = 4;  // XmlReaderProperty_DtdProcessing
constexpr LONG_PTR kDtdProhibit = 0;        // DtdProcessing_Prohibit
// XmlLite's own codes for a refused document type declaration and for input
// that ends too early.
constexpr HRESULT kStatusDtdProhibited = static_cast<HRESULT>(0xC00CEE4Ful);  // WC_E_DTDPROHIBITED
constexpr HRESULT kStatusInputEnd = static_cast<HRESULT>(0xC00CEE01ul);       // MX_E_INPUTEND

using tCreateXmlReader = HRESULT(WINAPI*)(REFIID riid, void** object, IMalloc* malloc);

// Loads xmllite.dll from the system folder (never from wherever the player
// happens to look first) and finds CreateXmlReader, once per process. The
// library stays loaded for the life of the process.
tCreateXmlReader GetCreateXmlReader(HRESULT& status) {
    static std::once_flag sOnce;
    static tCreateXmlReader sCreate = nullptr;
    static HRESULT sStatus = S_OK;
    std::call_once(sOnce, [] {
        wchar_t folder[MAX_PATH];
        UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            sStatus = HRESULT_FROM_WIN32(GetLastError());
            return;
        }
        std::wstring path(folder, length);
        path += L"\\xmllite.dll";
        HMODULE module = LoadLibraryW(path.c_str());
        if (module == nullptr) {
            sStatus = HRESULT_FROM_WIN32(GetLastError());
            return;
        }
        sCreate =
            reinterpret_cast<tCreateXmlReader>(reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
        if (sCreate == nullptr) sStatus = HRESULT_FROM_WIN32(GetLastError());
    });
    status = sStatus == S_OK && sCreate == nullptr ? E_FAIL : sStatus;
    return sCreate;
}

std::wstring Utf8PathToWide(const std::string& path) {
    if (path.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
    return wide;
}

unsigned long Status(HRESULT hr) { return static_cast<unsigned long>(static_cast<ULONG>(hr)); }

}  // namespace

struct cXmlReader::tParser {
    IXmlLiteReader* reader = nullptr;
    // Once Read has given None it keeps doing so without asking XmlLite, so
    // a broken document is logged once.
    bool finished = false;
    // The kind of the node Read moved to, and whether it is an element in the
    // empty form; kept here so the answer holds also while one of the
    // element's attributes is current.
    UINT nodeType = XmlNodeType_None;
    bool isEmptyElement = false;

    // Enough of the document's shape to tell a clean end from a cut-off one,
    // and a stuck parser from a moving one (see Read).
    int depth = 0;
    bool sawRoot = false;
    bool havePosition = false;
    UINT lastType = XmlNodeType_None;
    UINT lastLine = 0;
    UINT lastColumn = 0;
};

struct cXmlReaderBackend {
    using tParser = cXmlReader::tParser;

    // Read's one step: the next node of any kind.
    static XmlNodeType ReadNode(cXmlReader& owner);

    // Steps 3 to 5 of making a reader: the parser, its settings and its
    // input. Takes over the stream's reference. True when ready.
    static bool Open(cXmlReader& owner, ISequentialStream* stream) {
        HRESULT hr = S_OK;
        tCreateXmlReader create = GetCreateXmlReader(hr);
        IXmlLiteReader* reader = nullptr;
        if (create != nullptr) hr = create(kIidXmlLiteReader, reinterpret_cast<void**>(&reader), nullptr);
        if (create == nullptr || FAILED(hr) || reader == nullptr) {
            stream->Release();
            nXmlReaderLog::Failure(nXmlReaderLog::kCreateXmlReader, Status(FAILED(hr) ? hr : E_FAIL));
            return false;
        }
        owner.mReader = new (std::nothrow) cXmlReader::tParser;
        if (owner.mReader == nullptr) {
            reader->Release();
            stream->Release();
            nXmlReaderLog::Failure(nXmlReaderLog::kCreateXmlReader, Status(E_OUTOFMEMORY));
            return false;
        }
        owner.mReader->reader = reader;
        hr = reader->SetProperty(kPropertyDtdProcessing, kDtdProhibit);
        if (FAILED(hr)) {
            stream->Release();
            nXmlReaderLog::Failure(nXmlReaderLog::kSetDtdProcessing, Status(hr));
            return false;
        }
        // The parser holds its own reference to the stream from here on.
        hr = reader->SetInput(stream);
        stream->Release();
        if (FAILED(hr)) {
            nXmlReaderLog::Failure(nXmlReaderLog::kSetInput, Status(hr));
            return false;
        }
        return true;
    }

    // Ends reading after a failure: logged once, None from now on.
    static XmlNodeType Fail(cXmlReader& owner, HRESULT hr) {
        nXmlReaderLog::Failure(nXmlReaderLog::kRead, Status(hr));
        owner.mHadError = true;
        owner.mReader->finished = true;
        owner.mReader->nodeType = XmlNodeType_None;
        owner.mReader->isEmptyElement = false;
        return XmlNodeType_None;
    }

    static bool GetString(HRESULT (STDMETHODCALLTYPE IXmlLiteReader::*getter)(LPCWSTR*, UINT*), IXmlLiteReader* reader,
                          std::wstring& result, HRESULT& hr) {
        LPCWSTR text = nullptr;
        UINT length = 0;
        hr = (reader->*getter)(&text, &length);
        if (FAILED(hr)) return false;
        if (text == nullptr) result.clear();
        else result.assign(text, length);
        return true;
    }
};

cXmlReader::cXmlReader() = default;

cXmlReader::cXmlReader(std::string xml, eXmlWhitespace whitespace) : cXmlReader(xml.data(), xml.size(), whitespace) {}

cXmlReader::cXmlReader(const char* data, size_t size, eXmlWhitespace whitespace)
    : mSkipWhitespace(whitespace == eXmlWhitespace::kSkipped) {
    // The stream keeps a copy of the document, the only one the reader needs.
    ISequentialStream* stream = nullptr;
    HRESULT hr = nBufferedFileStream::OpenCopy(data, size, &stream);
    if (FAILED(hr) || stream == nullptr) {
        nXmlReaderLog::Failure(nXmlReaderLog::kCreateFileReader, Status(FAILED(hr) ? hr : E_FAIL));
        return;
    }
    if (!cXmlReaderBackend::Open(*this, stream)) return;
    mIsValid = true;
}

cXmlReader::~cXmlReader() {
    if (mReader == nullptr) return;
    if (mReader->reader != nullptr) mReader->reader->Release();
    delete mReader;
}

cXmlFileReader::cXmlFileReader(const std::string& filename, eXmlWhitespace whitespace) {
    mSkipWhitespace = whitespace == eXmlWhitespace::kSkipped;
    std::wstring path = Utf8PathToWide(filename);
    // Read through a buffer of its own: XmlLite's small requests would each
    // be a system call otherwise.
    ISequentialStream* stream = nullptr;
    HRESULT hr = path.empty() ? HRESULT_FROM_WIN32(ERROR_INVALID_NAME) : nBufferedFileStream::Open(path, &stream);
    if (FAILED(hr) || stream == nullptr) {
        nXmlReaderLog::Failure(nXmlReaderLog::kCreateFileReader, Status(FAILED(hr) ? hr : E_FAIL));
        return;
    }
    if (!cXmlReaderBackend::Open(*this, stream)) return;
    mIsValid = true;
}

void cXmlReader::ReadCarefully() {}

// Not every XmlLite is as strict as Windows' own. Wine's, for one, ends a
// document that has no root element or is cut off inside an element as if it
// were complete, and on some cut-off documents gives the same node again and
// again. Read checks for both, so that a broken document always ends with an
// error and never reads forever; with Windows' XmlLite the checks never fire.
XmlNodeType cXmlReader::Read() {
    for (;;) {
        const XmlNodeType type = cXmlReaderBackend::ReadNode(*this);
        if (type != XmlNodeType_Whitespace || !mSkipWhitespace) return type;
    }
}

XmlNodeType cXmlReaderBackend::ReadNode(cXmlReader& owner) {
    if (!owner.mIsValid || owner.mReader->finished) return XmlNodeType_None;
    tParser* parser = owner.mReader;
    parser->nodeType = XmlNodeType_None;
    parser->isEmptyElement = false;

    UINT type = XmlNodeType_None;
    HRESULT hr = parser->reader->Read(&type);
    if (FAILED(hr)) return cXmlReaderBackend::Fail(owner, hr);
    if (hr != S_OK) {  // S_FALSE: the end of the document
        if (parser->depth > 0 || !parser->sawRoot) return cXmlReaderBackend::Fail(owner, kStatusInputEnd);
        parser->finished = true;
        return XmlNodeType_None;
    }

    // Two nodes in a row of one kind at one place: the parser is stuck.
    UINT line = 0;
    UINT column = 0;
    bool havePosition =
        SUCCEEDED(parser->reader->GetLineNumber(&line)) && SUCCEEDED(parser->reader->GetLinePosition(&column));
    if (havePosition && parser->havePosition && type == parser->lastType && line == parser->lastLine &&
        column == parser->lastColumn)
        return cXmlReaderBackend::Fail(owner, kStatusInputEnd);
    parser->havePosition = havePosition;
    parser->lastType = type;
    parser->lastLine = line;
    parser->lastColumn = column;

    switch (type) {
        case XmlNodeType_Element:
            parser->isEmptyElement = parser->reader->IsEmptyElement() != FALSE;
            parser->sawRoot = true;
            if (!parser->isEmptyElement) ++parser->depth;
            break;
        case XmlNodeType_EndElement:
            if (parser->depth > 0) --parser->depth;
            break;
        case XmlNodeType_DocumentType:
            // With DTD processing prohibited XmlLite fails before this; a
            // parser that lets it through still must not get further.
            return cXmlReaderBackend::Fail(owner, kStatusDtdProhibited);
        default:
            break;
    }
    parser->nodeType = type;
    return static_cast<XmlNodeType>(type);
}

bool cXmlReader::GetLocalName(std::wstring& result) {
    if (!mIsValid) return false;
    if (mReader->finished) {  // past the end there is no node
        result.clear();
        return true;
    }
    HRESULT hr = S_OK;
    if (!cXmlReaderBackend::GetString(&IXmlLiteReader::GetLocalName, mReader->reader, result, hr)) {
        nXmlReaderLog::Failure(nXmlReaderLog::kGetLocalName, Status(hr));
        return false;
    }
    return true;
}

bool cXmlReader::GetLocalNameUtf8(std::string& result) {
    if (!mIsValid) return false;
    if (mReader->finished) {  // past the end there is no node
        result.clear();
        return true;
    }
    LPCWSTR name = nullptr;
    UINT length = 0;
    const HRESULT hr = mReader->reader->GetLocalName(&name, &length);
    if (FAILED(hr)) {
        nXmlReaderLog::Failure(nXmlReaderLog::kGetLocalName, Status(hr));
        return false;
    }
    if (name == nullptr) result.clear();
    else StringHelpers::WideToUtf8(name, length, result);
    return true;
}

bool cXmlReader::GetValue(std::wstring& result) {
    if (!mIsValid) return false;
    if (mReader->finished) {  // past the end there is no node
        result.clear();
        return true;
    }
    HRESULT hr = S_OK;
    if (!cXmlReaderBackend::GetString(&IXmlLiteReader::GetValue, mReader->reader, result, hr)) {
        nXmlReaderLog::Failure(nXmlReaderLog::kGetValue, Status(hr));
        return false;
    }
    return true;
}

bool cXmlReader::MoveToFirstAttribute() {
    if (!mIsValid || mReader->finished) return false;
    HRESULT hr = mReader->reader->MoveToFirstAttribute();
    if (FAILED(hr)) {
        nXmlReaderLog::Failure(nXmlReaderLog::kMoveToFirstAttribute, Status(hr));
        return false;
    }
    return hr == S_OK;
}

bool cXmlReader::MoveToNextAttribute() {
    if (!mIsValid || mReader->finished) return false;
    HRESULT hr = mReader->reader->MoveToNextAttribute();
    if (FAILED(hr)) {
        nXmlReaderLog::Failure(nXmlReaderLog::kMoveToFirstAttribute, Status(hr));
        return false;
    }
    return hr == S_OK;
}

bool cXmlReader::MoveToAttributeByName(const std::wstring& searchName) {
    if (!mIsValid || mReader->finished) return false;
    HRESULT hr = mReader->reader->MoveToAttributeByName(searchName.c_str(), nullptr);
    if (FAILED(hr)) {
        nXmlReaderLog::MoveToAttributeFailure(searchName, Status(hr));
        return false;
    }
    return hr == S_OK;
}

bool cXmlReader::IsDefaultAttribute() {
    if (!mIsValid || mReader->finished) return false;
    return mReader->reader->IsDefault() != FALSE;
}

bool cXmlReader::IsEmptyElement() {
    if (!mIsValid) return false;
    return mReader->nodeType == XmlNodeType_Element && mReader->isEmptyElement;
}
