/*
 * Tests tImageData, a record of width, height and pixel buffer, through its Adopt factory, quarter
 * turns in both directions, sharing between copies and release of adopted buffers. The global
 * operator new and delete forms are replaced to go through malloc and free. While a
 * cAllocationWatch lives, they record the largest size asked for, so a test can bound the memory a
 * turn needs. The fixture's Make copies values into a new[] buffer adopted with CountingRelease,
 * which counts calls and keeps the last pointer. SetUp zeroes both before each test, and Pixels
 * reads width times height pixels back for comparison.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "host/ImageData.h"

// Every allocation of this program through operator new passes here, so that
// a test can see the largest block that an operation asks for.
namespace {

// Recording is off by default, so allocations by the test framework and by setup outside a watch
// leave the maximum alone.
std::atomic<bool> sWatching{false};
std::atomic<size_t> sLargestBlock{0};

void* Allocate(size_t size) noexcept {
    if (sWatching.load()) {
        size_t seen = sLargestBlock.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once the stored value is
        // at least size and a concurrent smaller request cannot lower it; with 100 stored and size
        // 64 the loop is never entered.
        while (size > seen && !sLargestBlock.compare_exchange_weak(seen, size)) {
        }
    }
    // A zero-size request asks malloc for one byte, so operator new(0) gets a real block and
    // AllocateOrThrow does not throw for it.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Every new form here uses malloc, so every delete form, sized and nothrow included, must use free
// for any pairing the library picks.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// The largest block allocated between its construction and Largest().
class cAllocationWatch {
public:
    // The maximum is cleared before recording starts, so nothing from an earlier watch is counted.
    cAllocationWatch() {
        sLargestBlock.store(0);
        sWatching.store(true);
    }
    // Recording stops here, so Largest must be read while the watch is still in scope, as the turn
    // test does.
    ~cAllocationWatch() { sWatching.store(false); }
    size_t Largest() const { return sLargestBlock.load(); }
};

// Release function handed to Adopt: counts calls and frees the test's buffer.
int sReleaseCount = 0;
const uint32_t* sLastReleased = nullptr;

// It frees with delete[], which matches only buffers from new[], as Make and the Adopt test hand
// it.
void CountingRelease(uint32_t* pixels) {
    ++sReleaseCount;
    sLastReleased = pixels;
    delete[] pixels;
}

class ImageData : public ::testing::Test {
protected:
    // The counters are globals shared by all tests, so each test starts from zero.
    void SetUp() override {
        sReleaseCount = 0;
        sLastReleased = nullptr;
    }

    // A w x h picture whose pixels are the given values, row by row.
    static tImageData Make(int32_t width, int32_t height, const std::vector<uint32_t>& values) {
        // Make takes values.size() as the pixel count without checking it against width times
        // height.
        uint32_t* buffer = new uint32_t[values.size()];
        std::copy(values.begin(), values.end(), buffer);
        return tImageData::Adopt(width, height, buffer, CountingRelease);
    }

    static std::vector<uint32_t> Pixels(const tImageData& image) {
        if (image.pixels == nullptr) {
            return {};
        }
        // A null buffer reads back as an empty vector, so empty records compare against {}.
        return std::vector<uint32_t>(image.pixels, image.pixels + image.width * image.height);
    }
};

// Letters stand for pixels so the expected pictures read like the rows they are.
const uint32_t a = 0xFF0000A1, b = 0xFF0000B2, c = 0xFF0000C3, d = 0xFF0000D4, e = 0xFF0000E5, f = 0xFF0000F6;

TEST_F(ImageData, EmptyRecord) {
    const tImageData image;
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixels, nullptr);
}

// Rows [a b c] over [d e f] turned counter-clockwise become 2 wide: the old last column read
// downward (c f), then b e, then a d.
TEST_F(ImageData, CounterClockwise3x2) {
    tImageData image = Make(3, 2, {a, b, c, d, e, f});
    uint32_t* const buffer = image.pixels;
    image.RotateCounterClockwise();
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{c, f, b, e, a, d}));
    EXPECT_EQ(image.pixels, buffer);  // turned in place
    // An in-place turn keeps the adopted buffer, so nothing is released.
    EXPECT_EQ(sReleaseCount, 0);
}

// Clockwise, each new row is an old column read upward: d a, then e b, then f c.
TEST_F(ImageData, Clockwise3x2) {
    tImageData image = Make(3, 2, {a, b, c, d, e, f});
    uint32_t* const buffer = image.pixels;
    image.RotateClockwise();
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{d, a, e, b, f, c}));
    EXPECT_EQ(image.pixels, buffer);
    EXPECT_EQ(sReleaseCount, 0);
}

// Single rows and columns only reverse or keep their order: 3x1 [a b c] turned counter-clockwise
// stands as the column c, b, a.
TEST_F(ImageData, TurnsOfTallAndSinglePixelRows) {
    const struct {
        int32_t width, height;
        std::vector<uint32_t> before, counterClockwise, clockwise;
    } cases[] = {
        {2, 3, {a, b, c, d, e, f}, {b, d, f, a, c, e}, {e, c, a, f, d, b}},
        {3, 1, {a, b, c}, {c, b, a}, {a, b, c}},
        {1, 3, {a, b, c}, {a, b, c}, {c, b, a}},
        {1, 1, {a}, {a}, {a}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.height));
        tImageData left = Make(t.width, t.height, t.before);
        left.RotateCounterClockwise();
        EXPECT_EQ(left.width, t.height);
        EXPECT_EQ(left.height, t.width);
        EXPECT_EQ(Pixels(left), t.counterClockwise);

        tImageData right = Make(t.width, t.height, t.before);
        right.RotateClockwise();
        EXPECT_EQ(right.width, t.height);
        EXPECT_EQ(right.height, t.width);
        EXPECT_EQ(Pixels(right), t.clockwise);
    }
}

// Unequal sides of 5 and 7 and distinct values make any mixed-up size or misplaced pixel show.
TEST_F(ImageData, ClockwiseIsThreeCounterClockwiseTurns) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 5 * 7; ++i) {
        values.push_back(0xFF000000u | i);
    }
    tImageData once = Make(5, 7, values);
    tImageData thrice = Make(5, 7, values);
    once.RotateClockwise();
    for (int turn = 0; turn < 3; ++turn) {
        thrice.RotateCounterClockwise();
    }
    EXPECT_EQ(once.width, thrice.width);
    EXPECT_EQ(once.height, thrice.height);
    EXPECT_EQ(Pixels(once), Pixels(thrice));
}

TEST_F(ImageData, FourTurnsGiveThePictureBack) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 4 * 3; ++i) {
        values.push_back(0x80000000u + i * 0x01010101u);
    }
    for (bool clockwise : {false, true}) {
        tImageData image = Make(4, 3, values);
        for (int turn = 0; turn < 4; ++turn) {
            clockwise ? image.RotateClockwise() : image.RotateCounterClockwise();
            // After an odd number of turns (turn 0, 2) the width is the old height 3, after an
            // even number it is back to 4.
            EXPECT_EQ(image.width, turn % 2 == 0 ? 3 : 4);
        }
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.height, 3);
        EXPECT_EQ(Pixels(image), values) << (clockwise ? "clockwise" : "counter-clockwise");
    }
}

// A picture of its own is turned within its buffer: the turn asks for no
// second picture (it once copied the whole picture first, doubling the peak
// of a large ticket), and every pixel lands where a quarter turn puts it.
TEST_F(ImageData, TurnInPlaceNeedsNoSecondPicture) {
    // The sizes mix landscape, odd uneven sides, a single column, a single row and a square.
    const struct { int32_t width, height; } sizes[] = {{640, 480}, {97, 61}, {1, 300}, {300, 1}, {64, 64}};
    for (const auto& size : sizes) {
        const size_t count = size_t(size.width) * size_t(size.height);
        std::vector<uint32_t> values(count);
        // The constant is odd, so the product modulo 2^32 differs for every index below 2^32 and
        // each pixel is unique.
        for (size_t i = 0; i < count; ++i) values[i] = uint32_t(i) * 2654435761u;
        for (bool clockwise : {true, false}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                         (clockwise ? " clockwise" : " counter-clockwise"));
            tImageData image = Make(size.width, size.height, values);
            uint32_t* const buffer = image.pixels;
            size_t largest = 0;
            {
                // The watch lives in its own block so recording stops before the checks below
                // allocate for their messages.
                cAllocationWatch watch;
                if (clockwise) image.RotateClockwise();
                else image.RotateCounterClockwise();
                largest = watch.Largest();
            }
            // Requests may reach one sixteenth of the picture plus 64 bytes: for 640x480 that is
            // 1228800 / 16 + 64 = 76864 bytes, far below a full 1228800-byte copy.
            EXPECT_LE(largest, count * sizeof(uint32_t) / 16 + 64);
            EXPECT_EQ(image.pixels, buffer);
            // ASSERT stops the test before the loop indexes a buffer of the wrong shape.
            ASSERT_EQ(image.width, size.height);
            ASSERT_EQ(image.height, size.width);
            const size_t w = size_t(size.width), h = size_t(size.height);
            for (size_t r = 0; r < w; ++r) {
                for (size_t c = 0; c < h; ++c) {
                    // Clockwise new (r, c) is old (h - 1 - c, r); counter-clockwise old (c, w - 1 - r).
                    const size_t old = clockwise ? (h - 1 - c) * w + r : c * w + (w - 1 - r);
                    // The turned picture is h wide, so its row r starts at r * h.
                    ASSERT_EQ(image.pixels[r * h + c], values[old]) << r << ", " << c;
                }
            }
        }
    }
}

TEST_F(ImageData, TurningAnEmptyRecordLeavesItEmpty) {
    tImageData image;
    image.RotateCounterClockwise();
    image.RotateClockwise();
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixels, nullptr);
}

TEST_F(ImageData, SizesWithoutPixelsAreNotTurned) {
    // A record that claims a size but holds no pixels, as a failed load may leave.
    tImageData image;
    image.width = 3;
    image.height = 2;
    // With no pixels, the turn leaves the claimed size unswapped.
    image.RotateClockwise();
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, nullptr);
}

// Copies and assignments share one buffer, and the release function runs only when the last record
// holding it lets go.
TEST_F(ImageData, CopiesShareOneBufferReleasedOnceAfterTheLast) {
    {
        tImageData original = Make(3, 2, {a, b, c, d, e, f});
        uint32_t* const buffer = original.pixels;
        {
            tImageData copy = original;
            tImageData assigned;
            assigned = copy;
            EXPECT_EQ(copy.pixels, buffer);
            EXPECT_EQ(assigned.pixels, buffer);
            EXPECT_EQ(assigned.width, 3);
            EXPECT_EQ(assigned.height, 2);
        }
        EXPECT_EQ(sReleaseCount, 0);  // the original still uses it
        EXPECT_EQ(Pixels(original), (std::vector<uint32_t>{a, b, c, d, e, f}));
        tImageData survivor = original;
        // Assigning an empty record drops the original's share without releasing while survivor
        // still holds it.
        original = tImageData();
        EXPECT_EQ(sReleaseCount, 0);  // a copy outlives the original
        EXPECT_EQ(survivor.pixels, buffer);
        EXPECT_EQ(Pixels(survivor), (std::vector<uint32_t>{a, b, c, d, e, f}));
        // Dropping the last holder releases exactly once, with the adopted pointer.
        survivor = tImageData();
        EXPECT_EQ(sReleaseCount, 1);
        EXPECT_EQ(sLastReleased, buffer);
    }
    // Leaving the scope releases nothing more, since original and survivor are already empty.
    EXPECT_EQ(sReleaseCount, 1);
}

// Turning a record whose buffer is shared gives it a buffer of its own, so the other copy keeps
// its size and pixels.
TEST_F(ImageData, TurningASharedPictureLeavesTheOtherCopiesAlone) {
    tImageData original = Make(3, 2, {a, b, c, d, e, f});
    uint32_t* const buffer = original.pixels;
    tImageData turned = original;
    turned.RotateCounterClockwise();

    EXPECT_EQ(original.width, 3);
    EXPECT_EQ(original.height, 2);
    EXPECT_EQ(original.pixels, buffer);
    EXPECT_EQ(Pixels(original), (std::vector<uint32_t>{a, b, c, d, e, f}));

    EXPECT_EQ(turned.width, 2);
    EXPECT_EQ(turned.height, 3);
    EXPECT_NE(turned.pixels, buffer);
    EXPECT_EQ(Pixels(turned), (std::vector<uint32_t>{c, f, b, e, a, d}));

    // The turned copy's own buffer is not the caller's to release.
    turned = tImageData();
    EXPECT_EQ(sReleaseCount, 0);
    original = tImageData();
    // Only the buffer that came through Adopt goes back through CountingRelease.
    EXPECT_EQ(sReleaseCount, 1);
    EXPECT_EQ(sLastReleased, buffer);
}

// A null buffer yields an empty record whatever size is claimed, and the release function is not
// called.
TEST_F(ImageData, AdoptWithoutPixels) {
    const tImageData image = tImageData::Adopt(4, 4, nullptr, CountingRelease);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(sReleaseCount, 0);
}

TEST_F(ImageData, AdoptOfANonPositiveSizeReleasesAtOnce) {
    // The capture gathers log output for the test, which checks only that a message naming
    // tImageData::Adopt was written.
    nTestUtil::cLogCapture log;
    const struct { int32_t width, height; } sizes[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}};
    int expectedReleases = 0;
    for (const auto& size : sizes) {
        // Adopt releases each one-pixel buffer at once for a width or height of zero or below, so
        // the count rises by one per case and the record is empty.
        const tImageData image = tImageData::Adopt(size.width, size.height, new uint32_t[1], CountingRelease);
        ++expectedReleases;
        EXPECT_EQ(sReleaseCount, expectedReleases) << size.width << "x" << size.height;
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
    }
    EXPECT_TRUE(log.Contains("tImageData::Adopt"));
}

TEST_F(ImageData, AdoptWithoutReleaseFunctionKeepsCallerOwnership) {
    std::vector<uint32_t> storage = {a, b};
    {
        // With no release function the buffer stays the caller's, and storage keeps its values
        // after the copy is turned, so the turn did not write into it.
        tImageData image = tImageData::Adopt(2, 1, storage.data(), nullptr);
        tImageData copy = image;
        copy.RotateClockwise();
        // Turning 2x1 [a b] clockwise gives a 1x2 column of a over b, so the read-back order is
        // unchanged.
        EXPECT_EQ(Pixels(copy), (std::vector<uint32_t>{a, b}));
    }
    EXPECT_EQ(storage, (std::vector<uint32_t>{a, b}));
}

}  // namespace
