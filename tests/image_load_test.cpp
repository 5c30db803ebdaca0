#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ImageFixtures.h"
#include "TestUtil.h"
#include "host/ImageData.h"
#include "host/ImageLoad.h"
#include "host/ImageProbe.h"

namespace {

using namespace nImageFixtures;
using tBytes = std::vector<unsigned char>;

template <size_t N>
tBytes Bytes(const unsigned char (&data)[N]) {
    return tBytes(data, data + N);
}

tImageData LoadBytes(const tBytes& bytes) { return tImageData::Load(bytes.data(), int(bytes.size())); }

uint32_t PixelAt(const tImageData& image, int x, int y) {
    return image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
}

bool IsEmpty(const tImageData& image) { return image.width == 0 && image.height == 0 && image.pixels == nullptr; }

// Each of A, R, G, B within tolerance of the expected value.
::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int(actual >> shift & 0xFF), e = int(expected >> shift & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel %08X, expected %08X (tolerance %d)", unsigned(actual),
                          unsigned(expected), tolerance);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The offset of the first frame header (FF C0 or FF C2) of a fixture JPEG;
// none of their tables holds those byte pairs.
size_t FrameHeaderOffset(const tBytes& jpeg) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i;
    return 0;
}

tBytes WithJpegSize(tBytes jpeg, unsigned width, unsigned height) {
    const size_t sof = FrameHeaderOffset(jpeg);
    EXPECT_NE(sof, 0u);
    jpeg[sof + 5] = uint8_t(height >> 8);
    jpeg[sof + 6] = uint8_t(height);
    jpeg[sof + 7] = uint8_t(width >> 8);
    jpeg[sof + 8] = uint8_t(width);
    return jpeg;
}

// The entropy-coded data of a one-scan fixture JPEG starts here: after the
// scan header (FF DA and its segment).
size_t ScanDataOffset(const tBytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    return 0;
}

// Recomputes the checksum of the PNG chunk that starts at offset.
void SetPngChunkCrc(tBytes& png, size_t offset) {
    const size_t length = size_t(png[offset]) << 24 | size_t(png[offset + 1]) << 16 | size_t(png[offset + 2]) << 8 |
                          size_t(png[offset + 3]);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = offset + 4; i < offset + 8 + length; ++i) {
        crc ^= png[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) png[offset + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

// A fixture PNG whose header claims another size (with a valid checksum).
tBytes WithPngSize(tBytes png, uint32_t width, uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + size_t(i)] = uint8_t(width >> (24 - 8 * i));
        png[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    }
    SetPngChunkCrc(png, 8);
    return png;
}

tBytes RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);  // the same sequence on every platform
    tBytes bytes(count);
    for (auto& b : bytes) b = uint8_t(generator());
    return bytes;
}

struct tSample {
    int x;
    int y;
    uint32_t argb;
    uint32_t mask;  // the bits that are compared
};

struct tPictureCase {
    const char* name;
    tBytes bytes;
    int width;
    int height;
    std::vector<tSample> samples;
};

// ---- Lossless pictures: every pixel as written ----

TEST(ImageLoad, PngPixelsMatchExactly) {
    const uint32_t all = 0xFFFFFFFFu;
    const std::vector<tPictureCase> cases = {
        {"rgb",
         Bytes(kPngRgb),
         3,
         2,
         {{0, 0, 0xFFFF0000, all},
          {1, 0, 0xFF00FF00, all},
          {2, 0, 0xFF0000FF, all},
          {0, 1, 0xFFFFFFFF, all},
          {1, 1, 0xFF000000, all},
          {2, 1, 0xFF123456, all}}},
        // A fully transparent pixel's colour is not defined after conversion: only its alpha counts.
        {"rgba",
         Bytes(kPngRgba),
         2,
         2,
         {{0, 0, 0xFFFF0000, all}, {1, 0, 0x8000FF00, all}, {0, 1, 0x400000FF, all}, {1, 1, 0, 0xFF000000}}},
        {"gray", Bytes(kPngGray), 2, 1, {{0, 0, 0xFF404040, all}, {1, 0, 0xFFC0C0C0, all}}},
        {"palette with transparency",
         Bytes(kPngPalette),
         2,
         2,
         {{0, 0, 0xFFC86432, all}, {1, 0, 0x800A141E, all}, {0, 1, 0x800A141E, all}, {1, 1, 0xFFC86432, all}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tImageData image = LoadBytes(c.bytes);
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        for (const auto& s : c.samples) {
            EXPECT_EQ(PixelAt(image, s.x, s.y) & s.mask, s.argb & s.mask) << "at " << s.x << "," << s.y;
        }
    }
}

TEST(ImageLoad, InterlacedPngHasEveryPassInPlace) {
    const tImageData image = LoadBytes(Bytes(kPngInterlaced));
    ASSERT_NE(image.pixels, nullptr);
    ASSERT_EQ(image.width, 9);
    ASSERT_EQ(image.height, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(PixelAt(image, x, y), 0xFF000080u | uint32_t(x * 28) << 16 | uint32_t(y * 28) << 8)
                << "at " << x << "," << y;
}

// ---- Lossy pictures: solid blocks within a tolerance, always opaque ----

TEST(ImageLoad, JpegBlocksHaveTheirColours) {
    const std::vector<tSample> quadrants = {
        {8, 8, 0xFFFF0000, 0}, {24, 8, 0xFF00FF00, 0}, {8, 24, 0xFF0000FF, 0}, {24, 24, 0xFFFFFFFF, 0}};
    const std::vector<tPictureCase> cases = {
        {"baseline", Bytes(kJpegColour), 32, 32, quadrants},
        {"progressive", Bytes(kJpegProgressive), 32, 32, quadrants},
        {"greyscale", Bytes(kJpegGray), 16, 8, {{4, 4, 0xFF303030, 0}, {12, 4, 0xFFD0D0D0, 0}}},
        {"Adobe CMYK", Bytes(kJpegCmyk), 16, 8, {{4, 4, 0xFFFF0000, 0}, {12, 4, 0xFF808000, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tImageData image = LoadBytes(c.bytes);
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        for (const auto& s : c.samples) EXPECT_TRUE(PixelNear(PixelAt(image, s.x, s.y), s.argb, 8));
        for (int i = 0; i < c.width * c.height; ++i) ASSERT_EQ(image.pixels[i] >> 24, 0xFFu) << "pixel " << i;
    }
}

TEST(ImageLoad, GreyscaleJpegGivesGreyPixels) {
    const tImageData image = LoadBytes(Bytes(kJpegGray));
    ASSERT_NE(image.pixels, nullptr);
    for (int i = 0; i < image.width * image.height; ++i) {
        const uint32_t p = image.pixels[i];
        ASSERT_EQ(p >> 16 & 0xFF, p & 0xFF) << "pixel " << i;
        ASSERT_EQ(p >> 8 & 0xFF, p & 0xFF) << "pixel " << i;
    }
}

TEST(ImageLoad, ConstructorDecodesLikeLoad) {
    const tBytes png = Bytes(kPngRgb);
    const tImageData loaded = LoadBytes(png);
    const tImageData constructed(png.data(), int(png.size()));
    ASSERT_NE(constructed.pixels, nullptr);
    ASSERT_NE(constructed.pixels, loaded.pixels);  // a decoding of its own
    ASSERT_EQ(constructed.width, loaded.width);
    ASSERT_EQ(constructed.height, loaded.height);
    EXPECT_EQ(std::memcmp(constructed.pixels, loaded.pixels, size_t(loaded.width * loaded.height) * 4), 0);

    const tImageData nothing(nullptr, 0);
    EXPECT_TRUE(IsEmpty(nothing));
}

// Pictures are decoded on the show finder's worker, a thread of its own that
// has set nothing up for the platform decoder.
TEST(ImageLoad, DecodesOnWorkerThreads) {
    const tBytes png = Bytes(kPngRgb);
    const tBytes jpeg = Bytes(kJpegColour);
    std::vector<int> decoded(4, 0);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < decoded.size(); ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const tImageData a = LoadBytes(png);
                const tImageData b = LoadBytes(jpeg);
                if (a.width == 3 && a.pixels && PixelAt(a, 2, 1) == 0xFF123456u && b.width == 32 && b.pixels)
                    ++decoded[t];
            }
        });
    }
    for (auto& w : workers) w.join();
    for (size_t t = 0; t < decoded.size(); ++t) EXPECT_EQ(decoded[t], 10) << "thread " << t;
}

// ---- Bad input: always an empty record, never a crash ----

TEST(ImageLoad, EveryCutOfAPictureIsRefused) {
    const std::vector<std::pair<const char*, tBytes>> fixtures = {
        {"png", Bytes(kPngRgb)},         {"png interlaced", Bytes(kPngInterlaced)},
        {"jpeg", Bytes(kJpegColour)},    {"jpeg progressive", Bytes(kJpegProgressive)},
        {"jpeg cmyk", Bytes(kJpegCmyk)},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.first);
        for (size_t length = 1; length < f.second.size(); ++length) {
            // A buffer of exactly that length, so that reading past it is caught.
            const tBytes cut(f.second.begin(), f.second.begin() + std::ptrdiff_t(length));
            const tImageData image = LoadBytes(cut);
            ASSERT_TRUE(IsEmpty(image)) << "cut to " << length << " bytes";
        }
    }
}

TEST(ImageLoad, TruncationIsLoggedAsSuch) {
    const tBytes jpeg = Bytes(kJpegColour);
    nTestUtil::cLogCapture log;
    EXPECT_TRUE(IsEmpty(LoadBytes(tBytes(jpeg.begin(), jpeg.end() - 2))));  // without its end marker
    EXPECT_TRUE(log.Contains("truncated"));
}

// A copy of a one-scan JPEG whose scan data keeps only 'keep' bytes and is
// then closed with an end marker, as a download cut short and mended would
// be.
tBytes WithScanCutTo(const tBytes& jpeg, size_t keep) {
    tBytes cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(ScanDataOffset(jpeg) + keep));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    return cut;
}

// Decoders fill the missing blocks of such a file with grey and libjpeg only
// warns: half a ticket. The probe follows the scan's codes and refuses it on
// every platform; the whole files still pass.
TEST(ImageLoad, JpegWhoseScanBreaksOffIsRefused) {
    const std::vector<std::pair<const char*, tBytes>> fixtures = {{"jpeg", Bytes(kJpegColour)},
                                                                  {"jpeg grey", Bytes(kJpegGray)},
                                                                  {"jpeg cmyk", Bytes(kJpegCmyk)},
                                                                  {"jpeg progressive", Bytes(kJpegProgressive)}};
    for (const auto& f : fixtures) {
        // Cut within the first scan (the only one of a baseline file; the
        // DC scan of a progressive one, whose loss leaves grey blocks).
        const size_t start = ScanDataOffset(f.second);
        size_t end = start;
        while (end + 1 < f.second.size() &&
               !(f.second[end] == 0xFF && f.second[end + 1] != 0x00 && (f.second[end + 1] & 0xF8) != 0xD0))
            ++end;
        ASSERT_GT(start, 0u) << f.first;
        ASSERT_LT(start, end) << f.first;
        for (size_t keep : {size_t(0), (end - start) / 4, (end - start) / 2, (end - start) * 3 / 4}) {
            SCOPED_TRACE(std::string(f.first) + " keeping " + std::to_string(keep) + " of " +
                         std::to_string(end - start) + " bytes of scan data");
            const tBytes cut = WithScanCutTo(f.second, keep);
            EXPECT_EQ(nImageProbe::Probe(cut.data(), cut.size()).mVerdict, nImageProbe::eVerdictTruncated);
            nTestUtil::cLogCapture log;
            EXPECT_TRUE(IsEmpty(LoadBytes(cut)));
            EXPECT_TRUE(log.Contains("truncated"));
        }
        EXPECT_EQ(nImageProbe::Probe(f.second.data(), f.second.size()).mVerdict, nImageProbe::eVerdictComplete);
        EXPECT_FALSE(IsEmpty(LoadBytes(f.second))) << f.first;
    }
}

// Behind the probe, libjpeg itself refuses such a file: the probe does not
// follow the scans that refine a progressive file's AC coefficients, and a
// file may leave out tables that a decoder supplies. The Windows Imaging
// Component cannot be asked: under Wine it reports success with the missing
// blocks grey, so on Windows a file cut within such a scan still shows
// (whole, with some detail missing at the bottom).
#ifndef _WIN32
TEST(ImageLoad, DecoderRefusesAScanThatBreaksOff) {
    size_t count = 0;
    const nImageLoad::tDecoder* decoders = nImageLoad::PlatformDecoders(count);
    const std::vector<std::pair<const char*, tBytes>> fixtures = {{"jpeg", Bytes(kJpegColour)},
                                                                  {"jpeg progressive", Bytes(kJpegProgressive)}};
    for (const auto& f : fixtures) {
        const size_t scanBytes = f.second.size() - 2 - ScanDataOffset(f.second);
        for (size_t keep : {size_t(0), scanBytes / 2}) {
            SCOPED_TRACE(std::string(f.first) + " keeping " + std::to_string(keep) + " bytes of scan data");
            const tBytes cut = WithScanCutTo(f.second, keep);
            for (size_t i = 0; i < count; ++i) {
                tImageData image;
                EXPECT_NE(decoders[i].mDecode(cut.data(), cut.size(), image), nImageLoad::eDecodeDone)
                    << decoders[i].mName;
                EXPECT_TRUE(IsEmpty(image)) << decoders[i].mName;
            }
            EXPECT_TRUE(IsEmpty(LoadBytes(cut)));
        }
    }
}
#endif

TEST(ImageLoad, UnrecognisedDataGivesEmptyRecordSilently) {
    const std::string html = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>";
    const std::vector<std::pair<const char*, tBytes>> cases = {
        {"one byte", tBytes{0x42}},
        {"error page", tBytes(html.begin(), html.end())},
        {"random, short", RandomBytes(3, 1)},
        {"random, 100 bytes", RandomBytes(100, 2)},
        {"random, 5000 bytes", RandomBytes(5000, 3)},
        {"zeros", tBytes(4096, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        nTestUtil::cLogCapture log;
        EXPECT_TRUE(IsEmpty(LoadBytes(c.second)));
        EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
    }
}

TEST(ImageLoad, GarbageBehindASignatureGivesEmptyRecord) {
    tBytes jpeg = {0xFF, 0xD8, 0xFF};
    tBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const tBytes noise = RandomBytes(2000, 4);
    jpeg.insert(jpeg.end(), noise.begin(), noise.end());
    png.insert(png.end(), noise.begin(), noise.end());
    EXPECT_TRUE(IsEmpty(LoadBytes(jpeg)));
    EXPECT_TRUE(IsEmpty(LoadBytes(png)));

    // Well-formed chunks with impossible content are the decoder's to refuse.
    tBytes sameCrc = Bytes(kPngRgb);
    SetPngChunkCrc(sameCrc, 8);
    ASSERT_EQ(sameCrc, Bytes(kPngRgb));  // the checksum helper agrees with the file
    tBytes badDepth = Bytes(kPngRgb);
    badDepth[8 + 8 + 8] = 7;  // IHDR bit depth
    SetPngChunkCrc(badDepth, 8);
    EXPECT_TRUE(IsEmpty(LoadBytes(badDepth)));
}

TEST(ImageLoad, CorruptScanDataGivesEmptyOrWholeOpaquePicture) {
    tBytes jpeg = Bytes(kJpegColour);
    // Overwrite the middle of the entropy-coded data, keeping the end marker.
    for (size_t i = jpeg.size() - 200; i < jpeg.size() - 100; ++i) jpeg[i] = uint8_t(i * 37);
    for (size_t i = jpeg.size() - 200; i < jpeg.size() - 100; ++i)
        if (jpeg[i] == 0xFF) jpeg[i] = 0xFE;  // no stray markers
    const tImageData image = LoadBytes(jpeg);
    if (!IsEmpty(image)) {
        ASSERT_EQ(image.width, 32);
        ASSERT_EQ(image.height, 32);
        for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(image.pixels[i] >> 24, 0xFFu);
    }
}

TEST(ImageLoad, NoDataGivesEmptyRecord) {
    const tBytes png = Bytes(kPngRgb);
    EXPECT_TRUE(IsEmpty(tImageData::Load(nullptr, 0)));
    EXPECT_TRUE(IsEmpty(tImageData::Load(nullptr, 100)));
    EXPECT_TRUE(IsEmpty(tImageData::Load(png.data(), 0)));
    EXPECT_TRUE(IsEmpty(tImageData::Load(png.data(), -1)));
    EXPECT_TRUE(IsEmpty(tImageData::Load(png.data(), -2147483647 - 1)));
}

TEST(ImageLoad, HugeClaimedSizeIsRefusedBeforeDecoding) {
    const std::vector<std::pair<const char*, tBytes>> cases = {
        {"png 100000 x 100000", Bytes(kPngHuge)},
        {"jpeg 60000 x 60000", WithJpegSize(Bytes(kJpegColour), 60000, 60000)},
        {"jpeg 65535 x 65535", WithJpegSize(Bytes(kJpegProgressive), 65535, 65535)},
        {"jpeg 8193 x 8193", WithJpegSize(Bytes(kJpegColour), 8193, 8193)},
        // A few hundred bytes that claim more pixels than any ticket scan has.
        {"jpeg 4096 x 16384", WithJpegSize(Bytes(kJpegColour), 4096, 16384)},
        {"jpeg 16384 x 4096, progressive", WithJpegSize(Bytes(kJpegProgressive), 16384, 4096)},
        {"jpeg 4096 x 2049", WithJpegSize(Bytes(kJpegColour), 4096, 2049)},
        {"png 4096 x 16384", WithPngSize(Bytes(kPngRgb), 4096, 16384)},
        {"png 2049 x 4096", WithPngSize(Bytes(kPngRgb), 2049, 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        nTestUtil::cLogCapture log;
        EXPECT_TRUE(IsEmpty(LoadBytes(c.second)));
        EXPECT_TRUE(log.Contains("too large"));
    }
}

TEST(ImageLoad, EncodedSizeLimitIsTheDownloadBuffer) {
    // A picture followed by padding, as a download buffer would hold it.
    tBytes buffer(size_t(nImageLoad::kMaxEncodedBytes) + 1, 0);
    std::memcpy(buffer.data(), kPngRgb, sizeof kPngRgb);
    const tImageData atLimit = tImageData::Load(buffer.data(), nImageLoad::kMaxEncodedBytes);
    EXPECT_EQ(atLimit.width, 3);
    EXPECT_NE(atLimit.pixels, nullptr);

    nTestUtil::cLogCapture log;
    EXPECT_TRUE(IsEmpty(tImageData::Load(buffer.data(), nImageLoad::kMaxEncodedBytes + 1)));
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(ImageLoad, DimensionLimits) {
    using nImageLoad::kMaxPixels;
    struct {
        int64_t width, height;
        bool acceptable;
    } const cases[] = {
        {1, 1, true},          {4096, 2048, true},  // 8 megapixels: more than any ticket scan
        {2048, 4096, true},    {kMaxPixels, 1, true},
        {1, kMaxPixels, true}, {4096, 2049, false},
        {4096, 16384, false},  {8192, 8192, false},
        {8192, 8193, false},   {kMaxPixels + 1, 1, false},
        {0, 10, false},        {10, 0, false},
        {-1, -1, false},       {-4, 4, false},
        {65535, 65535, false}, {INT32_MAX, INT32_MAX, false},
        {INT64_MAX, 2, false}, {int64_t(1) << 32, int64_t(1) << 32, false},  // the product wraps to 0 in 64 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nImageLoad::DimensionsAcceptable(c.width, c.height), c.acceptable) << c.width << " x " << c.height;
    }
    EXPECT_EQ(nImageLoad::AllocatePixels(65535, 65535), nullptr);
    EXPECT_EQ(nImageLoad::AllocatePixels(0, 5), nullptr);
    uint32_t* small = nImageLoad::AllocatePixels(3, 2);
    ASSERT_NE(small, nullptr);
    std::memset(small, 0xAB, 3 * 2 * 4);  // the whole buffer is writable
    nImageLoad::ReleasePixels(small);
}

// ---- Freeing ----

int sReleaseCount = 0;
void CountingRelease(uint32_t* pixels) {
    ++sReleaseCount;
    std::free(pixels);
}

TEST(ImageFree, EmptyRecordOnlyLosesItsSize) {
    tImageData image;
    image.width = 5;
    image.height = 7;
    tImageData::FreeImage(image);
    EXPECT_TRUE(IsEmpty(image));
    tImageData::FreeImage(image);  // again: still nothing to release
    EXPECT_TRUE(IsEmpty(image));
}

TEST(ImageFree, OtherCopiesKeepTheirPixels) {
    tImageData first = LoadBytes(Bytes(kPngRgb));
    ASSERT_NE(first.pixels, nullptr);
    tImageData second = first;
    tImageData::FreeImage(first);
    EXPECT_TRUE(IsEmpty(first));
    ASSERT_EQ(second.width, 3);
    ASSERT_EQ(second.height, 2);
    EXPECT_EQ(PixelAt(second, 2, 1), 0xFF123456u);  // still readable
    tImageData::FreeImage(second);
    EXPECT_TRUE(IsEmpty(second));
}

TEST(ImageFree, BufferIsReleasedOnceWithTheLastCopy) {
    sReleaseCount = 0;
    uint32_t* pixels = static_cast<uint32_t*>(std::malloc(4 * sizeof(uint32_t)));
    ASSERT_NE(pixels, nullptr);
    {
        tImageData first = tImageData::Adopt(2, 2, pixels, CountingRelease);
        tImageData second = first;
        tImageData third = second;
        tImageData::FreeImage(first);
        tImageData::FreeImage(first);
        EXPECT_EQ(sReleaseCount, 0);
        tImageData::FreeImage(second);
        EXPECT_EQ(sReleaseCount, 0);
        EXPECT_EQ(third.pixels, pixels);
        tImageData::FreeImage(third);
        EXPECT_EQ(sReleaseCount, 1);
    }
    EXPECT_EQ(sReleaseCount, 1);  // nothing more when the records go
}

// ---- The order of decoders: the player's loaders first ----

int sHostCalls = 0;
const uint32_t kHostPixel = 0xFF123456;

void ReleaseHostPixel(uint32_t* pixels) { delete pixels; }

nImageLoad::eDecodeResult HostDecodesAnything(const unsigned char*, size_t, tImageData& image) {
    ++sHostCalls;
    image = tImageData::Adopt(1, 1, new uint32_t(kHostPixel), ReleaseHostPixel);
    return nImageLoad::eDecodeDone;
}

nImageLoad::eDecodeResult HostFails(const unsigned char*, size_t, tImageData&) {
    ++sHostCalls;
    return nImageLoad::eDecodeFailed;
}

nImageLoad::eDecodeResult HostDeclines(const unsigned char*, size_t, tImageData&) {
    ++sHostCalls;
    return nImageLoad::eDecodeNotMine;
}

// Claims success but hands back a picture without size.
nImageLoad::eDecodeResult HostLies(const unsigned char*, size_t, tImageData& image) {
    ++sHostCalls;
    image = tImageData::Adopt(0, 0, new uint32_t(kHostPixel), ReleaseHostPixel);
    return nImageLoad::eDecodeDone;
}

class ImageLoadWithHost : public ::testing::Test {
protected:
    void SetUp() override { sHostCalls = 0; }
    void TearDown() override { nImageLoad::SetHostDecoder(nullptr); }
};

TEST_F(ImageLoadWithHost, HostDecoderIsAskedFirst) {
    nImageLoad::SetHostDecoder(HostDecodesAnything);
    const tImageData png = LoadBytes(Bytes(kPngRgb));
    ASSERT_EQ(png.width, 1);
    EXPECT_EQ(png.pixels[0], kHostPixel);
    // Formats the platform does not know reach the host too.
    const tImageData other = LoadBytes(RandomBytes(100, 5));
    ASSERT_EQ(other.width, 1);
    EXPECT_EQ(sHostCalls, 2);
}

TEST_F(ImageLoadWithHost, PlatformDecodesWhatTheHostCannot) {
    const nImageLoad::tDecodeFn hosts[] = {HostFails, HostDeclines, HostLies};
    for (const auto host : hosts) {
        nImageLoad::SetHostDecoder(host);
        const tImageData image = LoadBytes(Bytes(kPngRgb));
        ASSERT_EQ(image.width, 3);
        EXPECT_EQ(PixelAt(image, 2, 1), 0xFF123456u);
    }
    EXPECT_EQ(sHostCalls, 3);
}

TEST_F(ImageLoadWithHost, RefusedDataNeverReachesADecoder) {
    nImageLoad::SetHostDecoder(HostDecodesAnything);
    const tBytes jpeg = Bytes(kJpegColour);
    EXPECT_TRUE(IsEmpty(LoadBytes(tBytes(jpeg.begin(), jpeg.end() - 1))));
    EXPECT_TRUE(IsEmpty(LoadBytes(Bytes(kPngHuge))));
    EXPECT_TRUE(IsEmpty(tImageData::Load(jpeg.data(), 0)));
    EXPECT_EQ(sHostCalls, 0);
}

TEST_F(ImageLoadWithHost, WithoutHostThePlatformDecodes) {
    nImageLoad::SetHostDecoder(HostDecodesAnything);
    nImageLoad::SetHostDecoder(nullptr);
    EXPECT_EQ(LoadBytes(Bytes(kPngRgb)).width, 3);
    EXPECT_EQ(sHostCalls, 0);
}

}  // namespace
