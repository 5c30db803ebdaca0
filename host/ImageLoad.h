#pragma once
#include <cstddef>
#include <cstdint>

#include "host/ImageData.h"

// The decoders behind tImageData::Load. Load checks the encoded bytes once,
// then offers them to a list of decoders in order: the player's own image
// loaders when the plug-in runs inside the player, then the platform's
// decoder (the Windows Imaging Component; libjpeg and libpng elsewhere). The
// first decoder that delivers pixels wins; one that recognises the data but
// fails lets the next one try.
namespace nImageLoad {

// The largest encoded picture accepted: the size of the download buffer.
constexpr int kMaxEncodedBytes = 4194304;

// The largest decoded picture accepted, in pixels: 8 Mi pixels (32 MiB of
// pixel data, 4096 x 2048), more than any ticket or pass scan has. A few
// hundred bytes can claim far more; such a picture is refused from its
// header, before anything is allocated for it.
constexpr int64_t kMaxPixels = int64_t(8) * 1024 * 1024;

enum eDecodeResult {
    eDecodeNotMine,  // the data is not of a kind this decoder reads
    eDecodeFailed,   // it is, but could not be decoded (already logged)
    eDecodeDone,     // the image was filled
};

// Decodes length bytes (at least 1, at most kMaxEncodedBytes) into image,
// which it fills through tImageData::Adopt so that the buffer is released by
// the function that goes with its allocator.
using tDecodeFn = eDecodeResult (*)(const unsigned char* data, size_t length, tImageData& image);

struct tDecoder {
    const char* mName;
    tDecodeFn mDecode;
};

// The player's image loaders, tried before the platform's decoders; null (the
// default) when there are none. Set before searches start (at start-up) and
// cleared at shut-down.
void SetHostDecoder(tDecodeFn decoder);

// The platform's decoders, in the order they are tried.
const tDecoder* PlatformDecoders(size_t& count);

// Whether a picture of that size may be decoded: both sides positive and the
// pixel count at most kMaxPixels.
bool DimensionsAcceptable(int64_t width, int64_t height);

// A pixel buffer for a picture whose dimensions are acceptable, or null;
// release it with ReleasePixels (also the release function for Adopt).
uint32_t* AllocatePixels(int32_t width, int32_t height);
void ReleasePixels(uint32_t* pixels);

}  // namespace nImageLoad
