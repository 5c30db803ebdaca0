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

// Where the pixel at index i of a w x h picture goes in its quarter turn
// (h x w). Clockwise, old (row, col) becomes new (col, h - 1 - row);
// counter-clockwise it becomes new (w - 1 - col, row).
inline size_t TurnedIndex(size_t i, size_t w, size_t h, bool clockwise) {
    const size_t row = i / w, col = i % w;
    return clockwise ? col * h + (h - 1 - row) : (w - 1 - col) * h + row;
}

// Writes the quarter turn of the w x h picture src into dst (w x h pixels
// read, h x w written).
void WriteTurned(const uint32_t* src, uint32_t* dst, size_t w, size_t h, bool clockwise) {
    for (size_t i = 0; i < w * h; ++i) dst[TurnedIndex(i, w, h, clockwise)] = src[i];
}

// Turns the picture within its own buffer by following the cycles of the
// permutation, one bit per pixel marking the places already written: the
// peak is the picture plus 1/32 of it, not two pictures.
bool TurnInPlace(uint32_t* pixels, size_t w, size_t h, bool clockwise) {
    const size_t count = w * h;
    const size_t words = (count + 63) / 64;
    uint64_t* done = new (std::nothrow) uint64_t[words];
    if (done == nullptr) return false;
    std::memset(done, 0, words * sizeof(uint64_t));
    auto isDone = [done](size_t i) { return (done[i / 64] >> (i % 64) & 1u) != 0; };
    for (size_t start = 0; start < count; ++start) {
        if (isDone(start)) continue;
        uint32_t carried = pixels[start];
        size_t at = start;
        do {
            const size_t to = TurnedIndex(at, w, h, clockwise);
            const uint32_t displaced = pixels[to];
            pixels[to] = carried;
            done[to / 64] |= uint64_t(1) << (to % 64);
            carried = displaced;
            at = to;
        } while (at != start);
    }
    delete[] done;
    return true;
}

// Turns the picture described by the record's fields a quarter turn.
void TurnQuarter(int32_t& width, int32_t& height, uint32_t*& pixels, std::shared_ptr<uint32_t>& owner, bool clockwise) {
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
    } else if (!TurnInPlace(pixels, w, h, clockwise)) {
        // The buffer itself is turned so it stays with the allocator that made it.
        Log::DebugPrint("tImageData: no memory to turn a %d x %d picture", width, height);
        return;
    }
    width = static_cast<int32_t>(h);
    height = static_cast<int32_t>(w);
}

}  // namespace

tImageData tImageData::Adopt(int32_t width, int32_t height, uint32_t* pixels, tReleaseFn release) {
    return AdoptWith(width, height, pixels, [release](uint32_t* p) {
        if (release != nullptr) {
            release(p);
        }
    });
}

tImageData tImageData::Adopt(int32_t width, int32_t height, uint32_t* pixels, tReleaseToFn release, void* allocator) {
    return AdoptWith(width, height, pixels, [release, allocator](uint32_t* p) {
        if (release != nullptr) {
            release(allocator, p);
        }
    });
}

tImageData tImageData::AdoptWith(int32_t width, int32_t height, uint32_t* pixels,
                                 const std::function<void(uint32_t*)>& release) {
    tImageData image;
    if (pixels == nullptr) {
        return image;
    }
    if (width <= 0 || height <= 0) {
        // Nothing that could be drawn; the buffer is still ours to give back.
        Log::DebugPrint("tImageData::Adopt: picture of %d x %d has no pixels to show, released", width, height);
        release(pixels);
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixels = pixels;
    image.mOwner = std::shared_ptr<uint32_t>(pixels, release);
    return image;
}

void tImageData::RotateCounterClockwise() { TurnQuarter(width, height, pixels, mOwner, false); }

void tImageData::RotateClockwise() { TurnQuarter(width, height, pixels, mOwner, true); }
