#include "host/ImageLoad.h"

#include <atomic>
#include <cstdlib>

#include "host/ImageProbe.h"
#include "xml/Log.h"

namespace nImageLoad {

namespace {

// Written at start-up and shut-down on the user-interface thread, read by the
// show finder's worker.
std::atomic<tDecodeFn> sHostDecoder{nullptr};

// Runs one decoder; true when it delivered a usable picture into image.
bool TryDecoder(const tDecoder& decoder, const unsigned char* data, size_t length, tImageData& image) {
    tImageData candidate;
    const eDecodeResult result = decoder.mDecode(data, length, candidate);
    if (result == eDecodeDone && candidate.pixels && DimensionsAcceptable(candidate.width, candidate.height)) {
        image = candidate;
        return true;
    }
    if (result == eDecodeDone) {
        Log::DebugPrint("Image decoder %s gave no usable picture (%d x %d)", decoder.mName, int(candidate.width),
                        int(candidate.height));
    }
    tImageData::FreeImage(candidate);
    return false;
}

// The checks every decoder relies on: a known format must be complete and of
// a size we are willing to allocate. Other formats go to the decoders as
// they are.
bool EncodedDataAcceptable(const unsigned char* data, size_t length) {
    const nImageProbe::tProbe probe = nImageProbe::Probe(data, length);
    if (probe.mFormat == nImageProbe::eFormatOther) return true;
    const char* format = probe.mFormat == nImageProbe::eFormatJpeg ? "JPEG" : "PNG";
    // The claimed size first (once known): a huge claim is refused as such,
    // whatever else is wrong with the file.
    const bool sized = probe.mWidth > 0 || probe.mHeight > 0;
    if ((sized || probe.mVerdict == nImageProbe::eVerdictComplete) &&
        !DimensionsAcceptable(probe.mWidth, probe.mHeight)) {
        Log::DebugPrint("Image data rejected: %s of %d x %d pixels is too large", format, int(probe.mWidth),
                        int(probe.mHeight));
        return false;
    }
    if (probe.mVerdict != nImageProbe::eVerdictComplete) {
        Log::DebugPrint("Image data rejected: %s is %s (%d bytes)", format, nImageProbe::VerdictName(probe.mVerdict),
                        int(length));
        return false;
    }
    return true;
}

}  // namespace

void SetHostDecoder(tDecodeFn decoder) { sHostDecoder.store(decoder); }

bool DimensionsAcceptable(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxPixels || height > kMaxPixels) return false;
    return width * height <= kMaxPixels;  // both at most 2^26: no overflow
}

uint32_t* AllocatePixels(int32_t width, int32_t height) {
    if (!DimensionsAcceptable(width, height)) return nullptr;
    return static_cast<uint32_t*>(std::malloc(size_t(width) * size_t(height) * sizeof(uint32_t)));
}

void ReleasePixels(uint32_t* pixels) { std::free(pixels); }

}  // namespace nImageLoad

tImageData::tImageData(const void* filedata, int datalen) : tImageData(Load(filedata, datalen)) {}

tImageData tImageData::Load(const void* data, int datalen) {
    using namespace nImageLoad;
    tImageData image;
    if (!data) {
        Log::DebugPrint("No image data to decode (null buffer of %d bytes)", datalen);
        return image;
    }
    if (datalen <= 0) {
        Log::DebugPrint("No image data to decode (%d bytes)", datalen);
        return image;
    }
    if (datalen > kMaxEncodedBytes) {
        Log::DebugPrint("Image data rejected: %d bytes is more than %d", datalen, kMaxEncodedBytes);
        return image;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const size_t length = size_t(datalen);
    if (!EncodedDataAcceptable(bytes, length)) return image;

    if (const tDecodeFn host = sHostDecoder.load()) {
        if (TryDecoder(tDecoder{"of the player", host}, bytes, length, image)) return image;
    }
    size_t count = 0;
    const tDecoder* decoders = PlatformDecoders(count);
    for (size_t i = 0; i < count; ++i) {
        if (TryDecoder(decoders[i], bytes, length, image)) return image;
    }
    return image;  // nobody recognised the data, or every decoder that did failed
}

void tImageData::FreeImage(tImageData& imageData) {
    // Other copies may still share the buffer: it goes with the last of them.
    imageData.mOwner.reset();
    imageData.pixels = nullptr;
    imageData.width = 0;
    imageData.height = 0;
}
