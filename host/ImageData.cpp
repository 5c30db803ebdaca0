#include "host/ImageData.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "xml/Log.h"

namespace {

// Number of pixels of a w x h picture, or 0 when the record holds no usable
// picture or the count does not fit in memory sizes.
size_t PixelCount(int32_t width, int32_t height, const uint32_t* pixels) {
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return 0;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    if (w > SIZE_MAX / sizeof(uint32_t) / h) {
        return 0;
    }
    return w * h;
}

void ReleaseOwnBuffer(uint32_t* pixels) { delete[] pixels; }

// Writes the quarter turn of the w x h picture src into dst (w x h pixels
// read, h x w written).
void WriteTurned(const uint32_t* src, uint32_t* dst, size_t w, size_t h, bool clockwise) {
    // New picture: h wide, w high.
    for (size_t r = 0; r < w; ++r) {
        uint32_t* row = dst + r * h;
        for (size_t c = 0; c < h; ++c) {
            // Counter-clockwise: new (r, c) is old (c, w - 1 - r).
            // Clockwise: new (r, c) is old (h - 1 - c, r).
            row[c] = clockwise ? src[(h - 1 - c) * w + r] : src[c * w + (w - 1 - r)];
        }
    }
}

// Turns the picture described by the record's fields a quarter turn.
void TurnQuarter(int32_t& width, int32_t& height, uint32_t*& pixels, std::shared_ptr<uint32_t>& owner,
                 bool clockwise) {
    const size_t count = PixelCount(width, height, pixels);
    if (count == 0) {
        return;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);

    // Another record sharing the buffer still describes it as w x h; turning
    // the shared pixels would shear its picture. That record keeps the
    // buffer and this one takes a turned copy of its own.
    if (owner && owner.get() == pixels && owner.use_count() > 1) {
        uint32_t* turned = new (std::nothrow) uint32_t[count];
        if (turned == nullptr) {
            Log::DebugPrint("tImageData: no memory to turn a %d x %d picture", width, height);
            return;
        }
        WriteTurned(pixels, turned, w, h, clockwise);
        owner = std::shared_ptr<uint32_t>(turned, ReleaseOwnBuffer);
        pixels = turned;
    } else {
        // The buffer itself is reused so it stays with the allocator that made it.
        uint32_t* scratch = new (std::nothrow) uint32_t[count];
        if (scratch == nullptr) {
            Log::DebugPrint("tImageData: no memory to turn a %d x %d picture", width, height);
            return;
        }
        std::memcpy(scratch, pixels, count * sizeof(uint32_t));
        WriteTurned(scratch, pixels, w, h, clockwise);
        delete[] scratch;
    }
    width = static_cast<int32_t>(h);
    height = static_cast<int32_t>(w);
}

}  // namespace

tImageData tImageData::Adopt(int32_t width, int32_t height, uint32_t* pixels, tReleaseFn release) {
    tImageData image;
    if (pixels == nullptr) {
        return image;
    }
    if (width <= 0 || height <= 0) {
        // Nothing that could be drawn; the buffer is still ours to give back.
        Log::DebugPrint("tImageData::Adopt: picture of %d x %d has no pixels to show, released", width, height);
        if (release != nullptr) {
            release(pixels);
        }
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixels = pixels;
    image.mOwner = std::shared_ptr<uint32_t>(pixels, [release](uint32_t* p) {
        if (release != nullptr) {
            release(p);
        }
    });
    return image;
}

void tImageData::RotateCounterClockwise() { TurnQuarter(width, height, pixels, mOwner, false); }

void tImageData::RotateClockwise() { TurnQuarter(width, height, pixels, mOwner, true); }
