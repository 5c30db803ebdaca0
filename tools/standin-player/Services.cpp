/*
 * Hosts two built-in services, a memory manager and a WIC-backed image loader, behind a service
 * manager that plug-ins reach through _dispatch message numbers. Each object's _dispatch unpacks
 * arguments with Arg, writes the answer with Return and reports whether it knew the message. The
 * service manager keeps a list of factories; the first two are its own members and later ones
 * arrive through kMsgRegister. Plug-ins look factories up by type or GUID and ask them for an
 * interface. Two atomic counters track memory blocks and loader objects still out, for the checks
 * at exit.
 */
#include "Services.h"

#include <windows.h>
#include <wincodec.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

using nDispatch::Arg;
using nDispatch::Return;

namespace nServices {
namespace {

// Loader objects made by cImageLoaderFactory::MakeInterface and not yet given back; atomic because
// plug-ins may call from any thread.
std::atomic<long> sLoadersOut{0};
// Blocks handed out by this file's allocators and not yet freed; only non-null results are
// counted, so a zero-size or failed request leaves it unchanged.
std::atomic<long> sBlocksOut{0};

// ---- Memory manager: calloc and free, as the player does -----------------

class cMemoryManager final : public api_memmgr {
public:
    // calloc is used so every fresh block comes back zero-filled.
    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int nparam) override {
        switch (msg) {
            case kMsgSysMalloc: {
                size_t size = Arg<size_t>(params, 0);
                void* block = size ? std::calloc(1, size) : nullptr;
                if (block) ++sBlocksOut;
                Return<void*>(retval, block);
                return kDispatchHandled;
            }
            case kMsgSysFree: {
                void* block = Arg<void*>(params, 0);
                if (block) --sBlocksOut;
                std::free(block);
                return kDispatchHandled;
            }
            // Counts a block as new only when growing from null, and as gone when an existing
            // block is resized to zero; any other realloc keeps the count.
            case kMsgSysRealloc: {
                void* block = Arg<void*>(params, 0);
                size_t size = Arg<size_t>(params, 1);
                void* grown = std::realloc(block, size);
                if (!block && grown) ++sBlocksOut;
                if (block && size == 0) --sBlocksOut;
                Return<void*>(retval, grown);
                return kDispatchHandled;
            }
            // Nothing is tracked per block, so a change notice needs no work.
            case kMsgSysMemChanged:
                return kDispatchHandled;
        }
        return kDispatchUnknown;
    }
};

cMemoryManager sMemoryManager;

// Used by Decode so pixel buffers count in sBlocksOut; a plug-in frees them through kMsgSysFree,
// which lowers the count again.
void* SysMalloc(size_t size) {
    void* block = size ? std::calloc(1, size) : nullptr;
    if (block) ++sBlocksOut;
    return block;
}

// ---- Image loader over WIC --------------------------------------------------

bool StartsWith(const void* data, int length, const unsigned char* magic, int magicLength) {
    return data && length >= magicLength && std::memcmp(data, magic, static_cast<size_t>(magicLength)) == 0;
}

// Accepts data only when it starts with a JPEG, PNG, GIF or BMP signature; a null pointer or data
// shorter than a signature fails.
bool KnownPicture(const void* data, int length) {
    static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const unsigned char kGif[] = {'G', 'I', 'F', '8'};
    static const unsigned char kBmp[] = {'B', 'M'};
    return StartsWith(data, length, kJpeg, 3) || StartsWith(data, length, kPng, 8) ||
           StartsWith(data, length, kGif, 4) || StartsWith(data, length, kBmp, 2);
}

// COM for the calling thread (the plug-in decodes on its worker thread).
class cComScope {
public:
    // Takes whatever CoInitializeEx answers, including S_FALSE when the thread was already
    // initialised; both count as success and are balanced by CoUninitialize, while a failure such
    // as a thread in another apartment mode leaves COM untouched.
    cComScope() : mHr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~cComScope() {
        if (SUCCEEDED(mHr)) CoUninitialize();
    }

private:
    HRESULT mHr;
};

// Decodes into a SysMalloc'd buffer of 0xAARRGGBB pixels, rows from the top.
uint32_t* Decode(const void* data, int length, int* width, int* height, bool premultiplied, bool sizeOnly) {
    // Rejects unknown formats before any COM work, so WIC never sees data with an unrecognised
    // header.
    if (!KnownPicture(data, length)) return nullptr;
    cComScope com;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    uint32_t* pixels = nullptr;
    UINT w = 0, h = 0;
    // The chain stops at the first failing step, leaving later pointers null. The 16384 limit per
    // side keeps w * h * 4 within a UINT: at most 16384 * 16384 * 4 = 1073741824 bytes.
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                         reinterpret_cast<void**>(&factory))) &&
              SUCCEEDED(factory->CreateStream(&stream)) &&
              SUCCEEDED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)),
                                                     static_cast<DWORD>(length))) &&
              SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
              SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w > 0 && h > 0 &&
              w <= 16384 && h <= 16384;
    // For a size query no pixels are decoded; the value 1 is only a non-null marker that makes the
    // caller report success and lets the width and height be written below.
    if (ok && sizeOnly) {
        pixels = reinterpret_cast<uint32_t*>(1);
    } else if (ok) {
        // 32bppBGRA stores bytes B, G, R, A, which a little-endian uint32_t reads as 0xAARRGGBB;
        // the P variant premultiplies colour by alpha.
        ok = SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
             SUCCEEDED(converter->Initialize(
                 frame, premultiplied ? GUID_WICPixelFormat32bppPBGRA : GUID_WICPixelFormat32bppBGRA,
                 WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom));
        if (ok) {
            pixels = static_cast<uint32_t*>(SysMalloc(size_t(w) * h * 4));
            // The stride is w * 4 bytes; for a 640-pixel row that is 2560 bytes, and the buffer
            // holds h such rows top to bottom.
            if (pixels && FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(pixels)))) {
                // The block came from SysMalloc, so the counter is lowered by hand to match.
                std::free(pixels);
                --sBlocksOut;
                pixels = nullptr;
            }
        }
    }
    // Releases in the reverse order of creation; any object never created is still null and
    // skipped.
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    // Width and height are written only on success, so the caller's values stay as they were after
    // any failure.
    if (pixels) {
        if (width) *width = static_cast<int>(w);
        if (height) *height = static_cast<int>(h);
    }
    return pixels;
}

class cWicImageLoader final : public svc_imageLoader {
public:
    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int nparam) override {
        switch (msg) {
            // Decides by the last dot's extension, compared case-insensitively; a name without a
            // dot is not claimed.
            case kMsgIsMine: {
                const wchar_t* name = Arg<const wchar_t*>(params, 0);
                const wchar_t* dot = name ? wcsrchr(name, L'.') : nullptr;
                int mine = dot && (!_wcsicmp(dot, L".jpg") || !_wcsicmp(dot, L".jpeg") || !_wcsicmp(dot, L".png") ||
                                   !_wcsicmp(dot, L".gif") || !_wcsicmp(dot, L".bmp"));
                Return<int>(retval, mine);
                return kDispatchHandled;
            }
            case kMsgMimeType:
                Return<const wchar_t*>(retval, L"image/jpeg");
                return kDispatchHandled;
            // 8 bytes covers the longest signature KnownPicture compares, the PNG one.
            case kMsgGetHeaderSize:
                Return<int>(retval, 8);
                return kDispatchHandled;
            case kMsgTestData:
                Return<int>(retval, KnownPicture(Arg<const void*>(params, 0), Arg<int>(params, 1)) ? 1 : 0);
                return kDispatchHandled;
            case kMsgGetDimensions: {
                uint32_t* found = Decode(Arg<const void*>(params, 0), Arg<int>(params, 1), Arg<int*>(params, 2),
                                         Arg<int*>(params, 3), false, true);
                Return<int>(retval, found ? 1 : 0);
                return kDispatchHandled;
            }
            case kMsgLoadImage:
            case kMsgLoadImageData:
                // Both load messages need the data, its length and both size pointers; with fewer
                // arguments the call is left unanswered.
                if (nparam < 4) return kDispatchUnknown;
                // kMsgLoadImage asks for premultiplied alpha and kMsgLoadImageData for straight
                // alpha; the caller owns the returned buffer.
                Return<uint32_t*>(retval, Decode(Arg<const void*>(params, 0), Arg<int>(params, 1), Arg<int*>(params, 2),
                                                 Arg<int*>(params, 3), msg == kMsgLoadImage, false));
                return kDispatchHandled;
        }
        return kDispatchUnknown;
    }
};

// ---- Factories -------------------------------------------------------------

class cFactory : public waServiceFactory {
public:
    // name is kept as a pointer, so it must outlive the factory; both subclasses pass string
    // literals.
    cFactory(tServiceType type, const char* name, GUID guid) : mType(type), mName(name), mGuid(guid) {}

    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int nparam) override {
        switch (msg) {
            case kMsgGetServiceType:
                Return<tServiceType>(retval, mType);
                return kDispatchHandled;
            case kMsgGetServiceName:
                Return<const char*>(retval, mName);
                return kDispatchHandled;
            case kMsgGetGuid:
                Return<GUID>(retval, mGuid);
                return kDispatchHandled;
            case kMsgGetInterface:
                Return<void*>(retval, MakeInterface());
                return kDispatchHandled;
            case kMsgSupportNonLockingGetInterface:
                Return<int>(retval, 1);
                return kDispatchHandled;
            case kMsgReleaseInterface:
                // Passes on the subclass's 1 or 0, telling whether the object was known and
                // released.
                Return<int>(retval, GiveBack(Arg<void*>(params, 0)));
                return kDispatchHandled;
            case kMsgGetTestString:
                Return<const wchar_t*>(retval, L"");
                return kDispatchHandled;
            case kMsgServiceNotify:
                Return<int>(retval, 1);
                return kDispatchHandled;
        }
        return kDispatchUnknown;
    }

protected:
    virtual void* MakeInterface() = 0;
    virtual int GiveBack(void* object) = 0;

private:
    tServiceType mType;
    const char* mName;
    GUID mGuid;
};

// The cFactory subclasses add virtual functions after _dispatch; the player's
// own objects may carry more slots than the one the plug-in calls, as long as
// _dispatch is slot 0.
class cMemoryManagerFactory final : public cFactory {
public:
    cMemoryManagerFactory() : cFactory(MakeServiceType('s', 'y', 's', 'c'), "Memory Manager", memMgrApiServiceGuid) {}

protected:
    // Every caller shares the one memory manager instance.
    void* MakeInterface() override { return static_cast<api_memmgr*>(&sMemoryManager); }
    int GiveBack(void*) override { return 0; }  // a singleton: nothing to give back
};

// {7C54F5D1-2A93-4D4B-9E35-6E0C7B5A1F10}: the stand-in's own loader.
constexpr GUID kWicLoaderGuid = {0x7C54F5D1, 0x2A93, 0x4D4B, {0x9E, 0x35, 0x6E, 0x0C, 0x7B, 0x5A, 0x1F, 0x10}};

class cImageLoaderFactory final : public cFactory {
public:
    cImageLoaderFactory() : cFactory(svc_imageLoader::kServiceType, "WIC image loader", kWicLoaderGuid) {}

protected:
    // A new loader each call, deleted by releaseInterface, as the player's own.
    void* MakeInterface() override {
        // The counter rises before the lock is taken; GiveBack lowers it only for a pointer it
        // finds in mLive.
        ++sLoadersOut;
        std::lock_guard<std::mutex> lock(mMutex);
        mLive.push_back(new cWicImageLoader());
        return static_cast<svc_imageLoader*>(mLive.back());
    }
    // Compares against the same base-class pointer MakeInterface returned, so the plug-in must
    // give back exactly that value; an unknown pointer returns 0 and deletes nothing.
    int GiveBack(void* object) override {
        std::lock_guard<std::mutex> lock(mMutex);
        for (size_t i = 0; i < mLive.size(); ++i) {
            if (static_cast<svc_imageLoader*>(mLive[i]) == object) {
                delete mLive[i];
                mLive.erase(mLive.begin() + static_cast<long>(i));
                --sLoadersOut;
                return 1;
            }
        }
        return 0;
    }

private:
    std::mutex mMutex;
    // Owns every loader not yet given back.
    std::vector<cWicImageLoader*> mLive;
};

// ---- The service manager -------------------------------------------------------

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

class cServiceManager final : public api_service {
public:
    // The built-in factories come first, so enumeration and GUID lookup find them before any
    // registered one.
    cServiceManager() {
        mFactories.push_back(&mMemory);
        mFactories.push_back(&mImages);
    }

    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int nparam) override {
        // Recursive so that a call back into the manager on the same thread, for example from a
        // factory's ServiceNotify, can re-lock without deadlock.
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        switch (msg) {
            case kMsgRegister:
            case kMsgDeregister: {
                waServiceFactory* factory = Arg<waServiceFactory*>(params, 0);
                int done = 0;
                if (factory && msg == kMsgRegister) {
                    // No duplicate check: a factory registered twice is listed twice, and each
                    // deregistration removes only its first entry.
                    mFactories.push_back(factory);
                    factory->ServiceNotify(kSvcNotifyOnRegistered);
                    done = 1;
                } else if (factory) {
                    for (size_t i = 0; i < mFactories.size(); ++i) {
                        if (mFactories[i] == factory) {
                            mFactories.erase(mFactories.begin() + static_cast<long>(i));
                            factory->ServiceNotify(kSvcNotifyOnDeregistered);
                            done = 1;
                            break;
                        }
                    }
                }
                Return<int>(retval, done);
                return kDispatchHandled;
            }
            case kMsgGetNumServices: {
                // The player's method returns size_t: a pointer-sized write.
                Return<size_t>(retval, Matching(Arg<tServiceType>(params, 0)).size());
                return kDispatchHandled;
            }
            case kMsgEnumService: {
                std::vector<waServiceFactory*> found = Matching(Arg<tServiceType>(params, 0));
                // An index at or past the number of matches yields null, which ends a caller's
                // enumeration loop.
                size_t n = Arg<size_t>(params, 1);
                Return<waServiceFactory*>(retval, n < found.size() ? found[n] : nullptr);
                return kDispatchHandled;
            }
            case kMsgGetServiceByGuid: {
                GUID wanted = Arg<GUID>(params, 0);
                waServiceFactory* result = nullptr;
                // The first factory in list order with that GUID wins.
                for (waServiceFactory* factory : mFactories) {
                    if (SameGuid(factory->GetGuid(), wanted)) {
                        result = factory;
                        break;
                    }
                }
                Return<waServiceFactory*>(retval, result);
                return kDispatchHandled;
            }
            // Locking is not tracked; each of these simply reports success.
            case kMsgLock:
            case kMsgClientLock:
            case kMsgRelease:
            case kMsgUnlock:
                Return<int>(retval, 1);
                return kDispatchHandled;
            case kMsgGetTypeName:
                Return<const char*>(
                    retval, Arg<tServiceType>(params, 0) == svc_imageLoader::kServiceType ? "Image Loader" : "");
                return kDispatchHandled;
            case kMsgIsValid: {
                tServiceType type = Arg<tServiceType>(params, 0);
                waServiceFactory* factory = Arg<waServiceFactory*>(params, 1);
                int valid = 0;
                // Valid only when the pointer itself is among the factories of that type.
                for (waServiceFactory* known : Matching(type)) valid |= known == factory;
                Return<int>(retval, valid);
                return kDispatchHandled;
            }
            case kMsgCompactDuplicates:
                Return<int>(retval, 0);
                return kDispatchHandled;
        }
        // 100 and 110 (owning and locking component) are not answered.
        return kDispatchUnknown;
    }

private:
    // Type 0 matches every factory; otherwise each factory is asked for its type under the
    // manager's lock.
    std::vector<waServiceFactory*> Matching(tServiceType type) {
        std::vector<waServiceFactory*> found;
        for (waServiceFactory* factory : mFactories) {
            if (type == 0 || factory->GetServiceType() == type) found.push_back(factory);
        }
        return found;
    }

    std::recursive_mutex mMutex;
    cMemoryManagerFactory mMemory;
    cImageLoaderFactory mImages;
    std::vector<waServiceFactory*> mFactories;
};

}  // namespace

api_service* ServiceManager() {
    // Built on the first call and shared by every later one.
    static cServiceManager sManager;
    return &sManager;
}

long LoadersOutstanding() { return sLoadersOut; }
long BlocksOutstanding() { return sBlocksOut; }

}  // namespace nServices
