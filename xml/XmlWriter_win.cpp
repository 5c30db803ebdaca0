// cXmlWriter over XmlLite's writer, writing to a file stream from the shell.
#include "xml/XmlWriter.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <cstdint>
#include <new>

#include "core/StringHelpers.h"
#include "xml/Log.h"
#include "xml/XmlWriterCommon.h"

using namespace nXmlWriterCommon;

namespace {

// mingw has no import library for xmllite.dll, so its factory is found at run time.
using tCreateXmlWriter = HRESULT(WINAPI*)(REFIID riid, void** writer, IMalloc* malloc);

// Going through uint32_t keeps the HRESULT's bit pattern even where unsigned long is wider than 32
// bits, so a failure code prints as eight hex digits rather than sign-extended.
unsigned long Status(HRESULT hr) { return static_cast<unsigned long>(static_cast<uint32_t>(hr)); }

HRESULT LastErrorStatus() {
    DWORD error = GetLastError();
    // A zero last-error means nothing was recorded, so E_FAIL is used instead, and a failure is
    // never logged as a success code.
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// The system's copy by full path, so that a stray xmllite.dll next to the player or in the current folder is
// never loaded into its process.
HMODULE LoadXmlLite() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure or the required size when the buffer is too small,
    // so either case stops here instead of building a truncated path.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring path(folder, length);
    path += L"\\xmllite.dll";
    return LoadLibraryW(path.c_str());
}

// Whether this XmlLite escapes attribute values. Windows' does; Wine's (8.0) writes them verbatim, which would
// make a value holding '<', '&' or '"' break the document. Found out once by writing one attribute to memory;
// if the test itself fails the platform is trusted, as documented.
bool TestAttributeEscaping(tCreateXmlWriter create) {
    // The memory stream frees its HGLOBAL on the final Release below; if it can't be created,
    // escaping is assumed, as if the probe had passed.
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return true;
    bool escapes = true;
    IXmlWriter* writer = nullptr;
    // The probe uses the same factory as the real writer, so the answer describes the library that
    // was actually loaded.
    if (SUCCEEDED(create(__uuidof(IXmlWriter), reinterpret_cast<void**>(&writer), nullptr)) && writer) {
        HGLOBAL memory = nullptr;
        STATSTG stat = {};
        // Any failing step short-circuits and leaves escapes true; Flush must come before Stat so
        // the buffered output is counted in the stream's size.
        if (SUCCEEDED(writer->SetOutput(stream)) && SUCCEEDED(writer->WriteStartElement(nullptr, L"a", nullptr)) &&
            SUCCEEDED(writer->WriteAttributeString(nullptr, L"b", nullptr, L"<")) &&
            SUCCEEDED(writer->WriteEndDocument()) && SUCCEEDED(writer->Flush()) &&
            SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && SUCCEEDED(GetHGlobalFromStream(stream, &memory))) {
            const char* bytes = static_cast<const char*>(GlobalLock(memory));
            if (bytes) {
                // The HGLOBAL may be larger than what was written and holds no terminator, so the
                // length comes from the stream's cbSize.
                std::string text(bytes, static_cast<size_t>(stat.cbSize.QuadPart));
                GlobalUnlock(memory);
                // With escaping the output looks like <a b="&lt;" />; written verbatim it holds a
                // raw '<' and no "&lt;".
                escapes = text.find("&lt;") != std::string::npos;
            }
        }
        writer->Release();
    }
    stream->Release();
    return escapes;
}

bool PlatformEscapesAttributes(tCreateXmlWriter create) {
    // A function-local static, so the probe runs once per process on the first call; later calls
    // ignore their argument and return the cached answer.
    static const bool sEscapes = TestAttributeEscaping(create);
    return sEscapes;
}

}  // namespace

// Owned by cXmlWriter through mWriter and deleted in its destructor; it bundles the library
// handle, the stream, the XmlLite writer and the document-state checks that gate every write.
struct cXmlWriter::tWriter {
    HMODULE mLibrary = nullptr;
    IStream* mStream = nullptr;
    IXmlWriter* mWriter = nullptr;
    bool mEscapeAttributes = false;  // the platform writes attribute values verbatim
    // Set only by the memory constructor; TakeDocument refuses writers without it.
    bool mToMemory = false;
    cDocumentState mState;

    ~tWriter() {
        // The writer holds a reference to the stream; the file closes with the last release.
        if (mWriter) mWriter->Release();
        // The writer is released first and the library freed last, because the writer's code lives
        // in that library and must still be loaded when Release runs.
        if (mStream) mStream->Release();
        if (mLibrary) FreeLibrary(mLibrary);
    }

    // Whitespace as content. Some XmlLite versions refuse WriteWhitespace right after an end tag (Wine 8.0);
    // a line feed written as text is the same bytes there, so that is tried before giving up.
    HRESULT WriteLineFeed() {
        HRESULT hr = mWriter->WriteWhitespace(L"\n");
        // Only the kStatusInvalidAction result triggers the fallback; if WriteString also fails,
        // the original WriteWhitespace result is returned.
        if (hr == static_cast<HRESULT>(kStatusInvalidAction) && SUCCEEDED(mWriter->WriteString(L"\n"))) return S_OK;
        return hr;
    }

    // Carriage returns go out as character references: written raw, a reader would turn them into line feeds.
    HRESULT WriteText(const std::wstring& text) {
        // Each piece between carriage returns goes out through WriteString, and each '\r' as a
        // character reference; e.g. "a\rb" becomes WriteString("a"), WriteCharEntity,
        // WriteString("b").
        size_t start = 0;
        for (;;) {
            size_t cr = text.find(L'\r', start);
            std::wstring piece = text.substr(start, cr == std::wstring::npos ? std::wstring::npos : cr - start);
            // An empty piece is written only on the first pass, so empty input still reaches
            // WriteString once; for "\r\r" the calls are WriteString(""), two character
            // references, and nothing else.
            if (!piece.empty() || start == 0) {
                HRESULT hr = mWriter->WriteString(piece.c_str());
                if (FAILED(hr)) return hr;
            }
            if (cr == std::wstring::npos) return S_OK;
            HRESULT hr = mWriter->WriteCharEntity(L'\r');
            if (FAILED(hr)) return hr;
            start = cr + 1;
        }
    }
};

cXmlWriter::cXmlWriter(const std::string& filename) {
    // With nothrow new, a failed allocation leaves mWriter null, which the write methods check
    // through Refusal before touching it.
    mWriter = new (std::nothrow) tWriter;
    if (!mWriter) {
        Log::DebugPrint("Error creating file writer, error is %08.8lx", Status(E_OUTOFMEMORY));
        return;
    }

    // A NUL inside the path would silently name another file.
    if (filename.find('\0') != std::string::npos) {
        Log::DebugPrint("Error creating file writer, error is %08.8lx", Status(E_INVALIDARG));
        return;
    }
    std::wstring widePath = StringHelpers::Utf8ToWide(filename);
    // The flags create or overwrite the file and deny other openers write access while this stream
    // holds it.
    HRESULT hr = SHCreateStreamOnFileEx(widePath.c_str(), STGM_WRITE | STGM_CREATE | STGM_SHARE_DENY_WRITE,
                                        FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &mWriter->mStream);
    if (FAILED(hr)) {
        // Cleared so the destructor never releases a pointer the failed call may have left behind.
        mWriter->mStream = nullptr;
        Log::DebugPrint("Error creating file writer, error is %08.8lx", Status(hr));
        return;
    }

    Start();
}

cXmlWriter::cXmlWriter() {
    mWriter = new (std::nothrow) tWriter;
    if (!mWriter) {
        Log::DebugPrint("Error creating memory writer, error is %08.8lx", Status(E_OUTOFMEMORY));
        return;
    }
    // The HGLOBAL belongs to the stream and is freed with it, so TakeDocument copies the bytes out
    // rather than handing over the memory.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &mWriter->mStream);
    if (FAILED(hr)) {
        mWriter->mStream = nullptr;
        Log::DebugPrint("Error creating memory writer, error is %08.8lx", Status(hr));
        return;
    }
    mWriter->mToMemory = true;
    Start();
}

// The steps run in order: load the library, find the factory, create the writer, probe escaping,
// attach the stream, enable indentation, write the declaration; mIsValid is set only after every
// one succeeds.
void cXmlWriter::Start() {
    HRESULT hr = S_OK;
    mWriter->mLibrary = LoadXmlLite();
    tCreateXmlWriter create = nullptr;
    if (mWriter->mLibrary)
        create = reinterpret_cast<tCreateXmlWriter>(
            reinterpret_cast<void*>(GetProcAddress(mWriter->mLibrary, "CreateXmlWriter")));
    if (!create) {
        // Both LoadLibraryW and GetProcAddress record their failure as the last error, so one
        // lookup covers either case.
        Log::DebugPrint("Error creating xml writer, error is %08.8lx", Status(LastErrorStatus()));
        return;
    }
    hr = create(__uuidof(IXmlWriter), reinterpret_cast<void**>(&mWriter->mWriter), nullptr);
    if (FAILED(hr) || !mWriter->mWriter) {
        mWriter->mWriter = nullptr;
        Log::DebugPrint("Error creating xml writer, error is %08.8lx", Status(FAILED(hr) ? hr : E_FAIL));
        return;
    }
    // Inverted: the code escapes attribute values itself only when the library's own writer does
    // not.
    mWriter->mEscapeAttributes = !PlatformEscapesAttributes(create);

    hr = mWriter->mWriter->SetOutput(mWriter->mStream);
    if (FAILED(hr)) {
        MethodFailed("SetOutput", Status(hr));
        return;
    }
    hr = mWriter->mWriter->SetProperty(XmlWriterProperty_Indent, TRUE);
    if (FAILED(hr)) {
        MethodFailed("SetProperty XmlWriterProperty_Indent", Status(hr));
        return;
    }
    // Writes the XML declaration with no standalone attribute.
    hr = mWriter->mWriter->WriteStartDocument(XmlStandalone_Omit);
    if (FAILED(hr)) {
        MethodFailed("WriteStartDocument", Status(hr));
        return;
    }
    mIsValid = true;
}

bool cXmlWriter::TakeDocument(std::string& bytes) {
    // Because of the short-circuit, mWriter is read only after mIsValid is true, which Start sets
    // only on a writer that exists.
    if (!mIsValid || !mWriter->mToMemory) {
        Log::DebugPrint("Error taking the document, error is %08.8lx", kStatusInvalidWriter);
        return false;
    }
    // Nothing is reset, so a later call returns the whole document again, including anything
    // written since.
    HRESULT hr = mWriter->mWriter->Flush();
    if (FAILED(hr)) return MethodFailed("Flush", Status(hr));
    STATSTG stat = {};
    HGLOBAL memory = nullptr;
    hr = mWriter->mStream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(mWriter->mStream, &memory);
    if (FAILED(hr)) return MethodFailed("Stat", Status(hr));
    const size_t size = static_cast<size_t>(stat.cbSize.QuadPart);
    // An empty stream is answered without locking the HGLOBAL.
    if (size == 0) {
        bytes.clear();
        return true;
    }
    const char* data = static_cast<const char*>(GlobalLock(memory));
    // On a lock failure, bytes is left untouched.
    if (!data) return MethodFailed("GlobalLock", Status(LastErrorStatus()));
    bytes.assign(data, size);
    GlobalUnlock(memory);
    return true;
}

cXmlWriter::~cXmlWriter() { delete mWriter; }

bool cXmlWriter::WriteStartElement(const std::wstring& elementName) {
    const char* method = "WriteStartElement";
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanStartElement(), &elementName))
        return MethodFailed(method, refused);
    // ElementStarted runs only after XmlLite succeeds, so a failed write leaves the element depth
    // in the state unchanged.
    mWriter->mState.ContentWritten();
    HRESULT hr = mWriter->mWriter->WriteStartElement(nullptr, elementName.c_str(), nullptr);
    if (FAILED(hr)) return MethodFailed(method, Status(hr));
    mWriter->mState.ElementStarted();
    return true;
}

bool cXmlWriter::WriteAttributeString(const std::wstring& attributeName, const std::wstring& attribute) {
    const char* method = "WriteAttributeString";
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanWriteAttribute(), &attributeName))
        return MethodFailed(method, refused);
    // The value is converted by ToXmlText first and escaped afterwards, so characters added by the
    // escaping are not converted again.
    std::wstring value = ToXmlText(attribute);
    if (mWriter->mEscapeAttributes) value = EscapeAttributeValue(value);
    HRESULT hr = mWriter->mWriter->WriteAttributeString(nullptr, attributeName.c_str(), nullptr, value.c_str());
    return SUCCEEDED(hr) || MethodFailed(method, Status(hr));
}

bool cXmlWriter::WriteString(const std::wstring& str) {
    const char* method = "WriteString";
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanWriteText()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    // WriteText is used instead of the raw writer so carriage returns survive a reader's line-end
    // normalisation.
    HRESULT hr = mWriter->WriteText(ToXmlText(str));
    return SUCCEEDED(hr) || MethodFailed(method, Status(hr));
}

bool cXmlWriter::WriteNewline() {
    // Logged as WriteWhitespace, the XmlLite call that WriteLineFeed makes first.
    const char* method = "WriteWhitespace";
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanWriteMisc()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    HRESULT hr = mWriter->WriteLineFeed();
    return SUCCEEDED(hr) || MethodFailed(method, Status(hr));
}

bool cXmlWriter::WriteFullEndElement() {
    const char* method = "WriteFullEndElement";
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanEndElement()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    HRESULT hr = mWriter->mWriter->WriteFullEndElement();
    if (FAILED(hr)) return MethodFailed(method, Status(hr));
    mWriter->mState.ElementEnded();
    return true;
}

bool cXmlWriter::WriteComment(const std::wstring& comment) {
    const char* method = "WriteComment";
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanWriteMisc()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    HRESULT hr = mWriter->mWriter->WriteComment(ToXmlComment(comment).c_str());
    if (FAILED(hr)) return MethodFailed(method, Status(hr));
    // A failure here is logged as WriteWhitespace even though the comment itself was already
    // written.
    hr = mWriter->WriteLineFeed();
    return SUCCEEDED(hr) || MethodFailed("WriteWhitespace", Status(hr));
}

bool cXmlWriter::WriteEndDocument() {
    const char* method = "WriteEndDocument";
    if (const unsigned long refused = Refusal(mWriter && mWriter->mState.CanEndDocument()))
        return MethodFailed(method, refused);
    mWriter->mState.ContentWritten();
    HRESULT hr = mWriter->mWriter->WriteEndDocument();
    if (FAILED(hr)) return MethodFailed(method, Status(hr));
    // The state records the end only once XmlLite has accepted it; Flush then pushes the buffered
    // output into the stream, though a file stays open until the writer is destroyed.
    mWriter->mState.DocumentEnded();
    hr = mWriter->mWriter->Flush();
    return SUCCEEDED(hr) || MethodFailed("Flush", Status(hr));
}
