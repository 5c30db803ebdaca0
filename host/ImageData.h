#pragma once
#include <cstdint>
#include <functional>
#include <memory>

// A decoded picture: width x height pixels of 0xAARRGGBB, rows from the top.
// Copies share one pixel buffer, which is released exactly once, by the
// function that goes with its allocator, when the last copy is gone.
struct tImageData {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;

    tImageData() = default;
    tImageData(const void* filedata, int datalen);

    // Takes ownership of a buffer of width * height pixels; release is called
    // on it once, when the last record sharing it goes.
    using tReleaseFn = void (*)(uint32_t* pixels);
    static tImageData Adopt(int32_t width, int32_t height, uint32_t* pixels, tReleaseFn release);
    // The same for a buffer that must go back to the allocator that made it
    // (the player's memory manager): release(allocator, pixels), once.
    using tReleaseToFn = void (*)(void* allocator, uint32_t* pixels);
    static tImageData Adopt(int32_t width, int32_t height, uint32_t* pixels, tReleaseToFn release, void* allocator);

    // Decoding and freeing come with the image loaders.
    static tImageData Load(const void* data, int datalen);
    static void FreeImage(tImageData& imageData);

    void RotateCounterClockwise();
    void RotateClockwise();

private:
    static tImageData AdoptWith(int32_t width, int32_t height, uint32_t* pixels,
                                const std::function<void(uint32_t*)>& release);

    std::shared_ptr<uint32_t> mOwner;  // keeps the shared buffer alive
};
