#include "xml/BufferedFileStream_win.h"

#include <cstring>
#include <new>
#include <vector>

namespace nBufferedFileStream {

namespace {

class cStream final : public ISequentialStream {
public:
    // `file` is read as needed and closed with the stream; without one the
    // stream gives what Load put in its buffer.
    explicit cStream(HANDLE file) : mFile(file), mAtEnd(file == INVALID_HANDLE_VALUE) {}
    ~cStream() {
        if (mFile != INVALID_HANDLE_VALUE) CloseHandle(mFile);
    }
    cStream(const cStream&) = delete;
    cStream& operator=(const cStream&) = delete;

    bool Load(const char* data, size_t size) {
        try {
            mBuffer.assign(data, data + size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        mEnd = size;
        return true;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream)) {
            *object = static_cast<ISequentialStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&mReferences)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&mReferences);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        if (read != nullptr) *read = 0;
        if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
        // One byte beyond the request tells whether more follows.
        while (mEnd - mStart <= size && !mAtEnd) {
            const HRESULT hr = Fill();
            if (FAILED(hr)) return hr;
        }
        // Nothing has been given yet the first time there is anything.
        if (mUtf16 < 0 && (mEnd >= 2 || mAtEnd)) mUtf16 = IsUtf16() ? 1 : 0;
        size_t count = mEnd - mStart < size ? mEnd - mStart : size;
        // More follows: end on a character boundary Wine's xmllite can take.
        if (count == size && mStart + count < mEnd) count = SafeLength(count);
        if (count > 0) CopyMemory(buffer, mBuffer.data() + mStart, count);
        mStart += count;
        if (read != nullptr) *read = static_cast<ULONG>(count);
        // S_FALSE says the document ended; a piece shortened above is S_OK,
        // since more follows.
        return count < size && mStart == mEnd && mAtEnd ? S_FALSE : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written != nullptr) *written = 0;
        return STG_E_ACCESSDENIED;
    }

private:
    // Moves what is left to the front of the buffer and reads one more block
    // of the file after it.
    HRESULT Fill() {
        if (mStart > 0) {
            std::memmove(mBuffer.data(), mBuffer.data() + mStart, mEnd - mStart);
            mEnd -= mStart;
            mStart = 0;
        }
        try {
            if (mBuffer.size() < mEnd + kBufferedFileBlock) mBuffer.resize(mEnd + kBufferedFileBlock);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        DWORD count = 0;
        if (!ReadFile(mFile, mBuffer.data() + mEnd, kBufferedFileBlock, &count, nullptr)) {
            const DWORD error = GetLastError();
            return error != 0 ? HRESULT_FROM_WIN32(error) : STG_E_READFAULT;
        }
        if (count == 0) mAtEnd = true;
        mEnd += count;
        return S_OK;
    }

    // Known from the document's first bytes, which the buffer holds at the
    // first Read: a UTF-16 byte-order mark, or a zero byte beside the '<'.
    bool IsUtf16() const {
        if (mEnd < 2) return false;
        const unsigned char* first = reinterpret_cast<const unsigned char*>(mBuffer.data());
        return (first[0] == 0xFF && first[1] == 0xFE) || (first[0] == 0xFE && first[1] == 0xFF) || first[0] == 0 ||
               first[1] == 0;
    }

    // How many of the next `count` bytes to give so that the piece ends with
    // an ASCII byte (the piece whole when that cannot be done, or when the
    // document is in UTF-16, whose pieces must stay whole code units).
    size_t SafeLength(size_t count) const {
        if (mUtf16 == 1) return count;
        const unsigned char* piece = reinterpret_cast<const unsigned char*>(mBuffer.data() + mStart);
        size_t safe = count;
        while (safe > 0 && piece[safe - 1] >= 0x80) --safe;
        return safe > 0 ? safe : count;
    }

    HANDLE mFile;
    LONG mReferences = 1;
    std::vector<char> mBuffer;
    size_t mStart = 0;
    size_t mEnd = 0;
    bool mAtEnd;
    int mUtf16 = -1;  // unknown until the first bytes are there
};

}  // namespace

HRESULT Open(const std::wstring& path, ISequentialStream** stream) {
    *stream = nullptr;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    // A folder cannot be opened this way; anything else that is not a file
    // on disk (a device, a pipe) is no document either.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION);
    }
    cStream* made = new (std::nothrow) cStream(file);
    if (made == nullptr) {
        CloseHandle(file);
        return E_OUTOFMEMORY;
    }
    *stream = made;
    return S_OK;
}

HRESULT OpenCopy(const char* data, size_t size, ISequentialStream** stream) {
    *stream = nullptr;
    cStream* made = new (std::nothrow) cStream(INVALID_HANDLE_VALUE);
    if (made == nullptr) return E_OUTOFMEMORY;
    if (data != nullptr && !made->Load(data, size)) {
        made->Release();
        return E_OUTOFMEMORY;
    }
    *stream = made;
    return S_OK;
}

}  // namespace nBufferedFileStream
