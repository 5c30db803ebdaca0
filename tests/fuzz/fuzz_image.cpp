// Fuzzes picture decoding: tImageData::Load with its checks, and the platform
// decoders on their own, so that input the checks would refuse (cut-off or
// inconsistent files) still reaches libjpeg and libpng.
#include <cstddef>
#include <cstdint>

#include "host/ImageData.h"
#include "host/ImageLoad.h"

namespace {

// Reads every pixel, so that a buffer smaller than its stated size is caught.
void Touch(const tImageData& image) {
    if (!image.pixels) return;
    if (image.width <= 0 || image.height <= 0) __builtin_trap();
    volatile uint32_t sum = 0;
    const size_t count = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < count; ++i) sum = sum + image.pixels[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(nImageLoad::kMaxEncodedBytes)) return 0;

    tImageData image = tImageData::Load(data, int(size));
    Touch(image);
    tImageData copy = image;
    tImageData::FreeImage(image);
    Touch(copy);

    if (size == 0) return 0;
    size_t count = 0;
    const nImageLoad::tDecoder* decoders = nImageLoad::PlatformDecoders(count);
    for (size_t i = 0; i < count; ++i) {
        tImageData direct;
        if (decoders[i].mDecode(data, size, direct) == nImageLoad::eDecodeDone) Touch(direct);
        tImageData::FreeImage(direct);
    }
    return 0;
}
