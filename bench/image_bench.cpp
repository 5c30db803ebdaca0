// What turning a picture a quarter turn costs: tickets wider than tall are
// turned upright after decoding. The turn follows the permutation's cycles
// within the picture's own buffer (one bit per pixel besides it), which
// reads and writes out of order; this measures that against the pictures
// the decoders accept, up to the largest (8 Mi pixels).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "host/ImageData.h"

namespace {

void ReleaseWithFree(uint32_t* pixels) { std::free(pixels); }

tImageData Picture(int32_t width, int32_t height) {
    const size_t count = size_t(width) * size_t(height);
    uint32_t* pixels = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
    for (size_t i = 0; i < count; ++i) pixels[i] = uint32_t(i);
    return tImageData::Adopt(width, height, pixels, ReleaseWithFree);
}

// Width N, height N / 2: a ticket scan's shape. 4096 is the largest accepted.
void BM_TurnClockwise(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    tImageData image = Picture(width, width / 2);
    for (auto _ : state) {
        image.RotateClockwise();
        benchmark::DoNotOptimize(image.pixels);
    }
    state.SetComplexityN(int64_t(width) * (width / 2));
    state.counters["megapixels"] = double(width) * (width / 2) / (1 << 20);
}

BENCHMARK(BM_TurnClockwise)->RangeMultiplier(2)->Range(512, 4096)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
