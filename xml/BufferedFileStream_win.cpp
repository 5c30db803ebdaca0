#include "xml/BufferedFileStream_win.h"

#include <new>
#include <vector>

namespace nBufferedFileStream {

namespace {

class cStream final : public ISequentialStream {
public:
    explicit cStream(HANDLE file) : mFile(file) {}
    ~cStream() { CloseHandle(mFile); }
    cStream(const cStream&) = delete;
    cStream& operator=(const cStream&) = delete;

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
        ULONG done = 0;
        while (done < size) {
            if (mStart == mEnd) {
                if (mAtEnd) break;
                // Requests as large as a block bypass the buffer.
                const ULONG wanted = size - done;
                if (wanted >= kBufferedFileBlock) {
                    DWORD count = 0;
                    if (!ReadFile(mFile, static_cast<char*>(buffer) + done, wanted, &count, nullptr))
                        return Failed(done, read);
                    if (count == 0) mAtEnd = true;
                    done += count;
                    continue;
                }
                if (mBuffer.empty()) {
                    try {
                        mBuffer.resize(kBufferedFileBlock);
                    } catch (const std::bad_alloc&) {
                        return E_OUTOFMEMORY;
                    }
                }
                DWORD count = 0;
                if (!ReadFile(mFile, mBuffer.data(), kBufferedFileBlock, &count, nullptr)) return Failed(done, read);
                mStart = 0;
                mEnd = count;
                if (count == 0) {
                    mAtEnd = true;
                    break;
                }
            }
            ULONG piece = mEnd - mStart;
            if (piece > size - done) piece = size - done;
            CopyMemory(static_cast<char*>(buffer) + done, mBuffer.data() + mStart, piece);
            mStart += piece;
            done += piece;
        }
        if (read != nullptr) *read = done;
        // Fewer bytes than asked for: the end of the file.
        return done < size ? S_FALSE : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written != nullptr) *written = 0;
        return STG_E_ACCESSDENIED;
    }

private:
    HRESULT Failed(ULONG done, ULONG* read) {
        if (read != nullptr) *read = done;
        const DWORD error = GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : STG_E_READFAULT;
    }

    HANDLE mFile;
    LONG mReferences = 1;
    std::vector<char> mBuffer;
    ULONG mStart = 0;
    ULONG mEnd = 0;
    bool mAtEnd = false;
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

}  // namespace nBufferedFileStream
