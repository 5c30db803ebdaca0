// The platform decoder on Windows: the Windows Imaging Component, which reads
// every format it has a codec for (JPEG, PNG, GIF, BMP, TIFF...).
#include "host/ImageLoad.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include "xml/Log.h"

namespace nImageLoad {

namespace {

// Holds one COM reference and releases it when it goes.
template <class T>
class cComRef {
public:
    cComRef() = default;
    ~cComRef() {
        if (mPointer) mPointer->Release();
    }
    cComRef(const cComRef&) = delete;
    cComRef& operator=(const cComRef&) = delete;
    T** Out() { return &mPointer; }
    T* Get() const { return mPointer; }
    T* operator->() const { return mPointer; }

private:
    T* mPointer = nullptr;
};

// Decoding runs on the show finder's worker, which may not have joined COM
// yet: join the multithreaded apartment for the call and leave it after. A
// thread already in a single-threaded apartment can use WIC as it is.
class cComApartment {
public:
    cComApartment() : mResult(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~cComApartment() {
        if (SUCCEEDED(mResult)) CoUninitialize();
    }
    cComApartment(const cComApartment&) = delete;
    cComApartment& operator=(const cComApartment&) = delete;
    bool Usable() const { return SUCCEEDED(mResult) || mResult == RPC_E_CHANGED_MODE; }
    HRESULT Result() const { return mResult; }

private:
    HRESULT mResult;
};

eDecodeResult Fail(const char* step, HRESULT hr) {
    Log::DebugPrint("WIC decoding failed: %s, error is %08.8lx", step, static_cast<unsigned long>(hr));
    return eDecodeFailed;
}

// Every COM object is released before this returns, so before the
// apartment is left.
eDecodeResult DecodeInApartment(const unsigned char* data, size_t length, tImageData& image) {
    cComRef<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.Out()));
    if (FAILED(hr)) return Fail("no imaging factory", hr);

    cComRef<IWICStream> stream;
    hr = factory->CreateStream(stream.Out());
    if (FAILED(hr)) return Fail("no stream", hr);
    // WIC only reads the buffer; the cast is for its signature.
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(length));
    if (FAILED(hr)) return Fail("stream over memory", hr);

    cComRef<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out());
    if (hr == WINCODEC_ERR_COMPONENTNOTFOUND || hr == WINCODEC_ERR_UNKNOWNIMAGEFORMAT) return eDecodeNotMine;
    if (FAILED(hr)) return Fail("no decoder", hr);

    cComRef<IWICBitmapFrameDecode> frame;
    hr = decoder->GetFrame(0, frame.Out());
    if (FAILED(hr)) return Fail("no first frame", hr);
    UINT width = 0, height = 0;
    hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) return Fail("no size", hr);
    if (!DimensionsAcceptable(width, height)) {
        Log::DebugPrint("WIC decoding failed: %u x %u pixels is too large", width, height);
        return eDecodeFailed;
    }

    // 32bppBGRA is B, G, R, A in memory: 0xAARRGGBB as a 32-bit value, with
    // alpha 0xFF for formats without it, not premultiplied. The converter
    // comes from the factory rather than WICConvertBitmapSource, so that the
    // DLL does not import the codecs library: COM loads it here, on the
    // search's thread, instead of the player loading it with the plug-in.
    cComRef<IWICFormatConverter> converted;
    hr = factory->CreateFormatConverter(converted.Out());
    if (FAILED(hr)) return Fail("no format converter", hr);
    hr = converted->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return Fail("no conversion to 32bppBGRA", hr);

    uint32_t* pixels = AllocatePixels(int32_t(width), int32_t(height));
    if (!pixels) {
        Log::DebugPrint("WIC decoding failed: no buffer for %u x %u pixels", width, height);
        return eDecodeFailed;
    }
    const UINT stride = width * 4;
    hr = converted->CopyPixels(nullptr, stride, stride * height, reinterpret_cast<BYTE*>(pixels));
    if (FAILED(hr)) {
        ReleasePixels(pixels);
        return Fail("pixels not copied", hr);
    }
    image = tImageData::Adopt(int32_t(width), int32_t(height), pixels, ReleasePixels);
    return eDecodeDone;
}

eDecodeResult DecodeWic(const unsigned char* data, size_t length, tImageData& image) {
    cComApartment apartment;
    if (!apartment.Usable()) return Fail("COM not available", apartment.Result());
    return DecodeInApartment(data, length, image);
}

const tDecoder kDecoders[] = {
    {"WIC", DecodeWic},
};

}  // namespace

const tDecoder* PlatformDecoders(size_t& count) {
    count = sizeof kDecoders / sizeof kDecoders[0];
    return kDecoders;
}

}  // namespace nImageLoad
