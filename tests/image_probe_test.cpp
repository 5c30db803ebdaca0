/*
 * Tests nImageProbe::Probe, which reads a byte buffer and reports its format (JPEG, PNG or other),
 * a verdict on its structure, and the width and height its header claims. Most cases are built by
 * joining small JPEG segments or PNG chunks that carry just enough structure for the probe's walk;
 * they are not decodable pictures. Each structure test runs a table of cases through Probe and
 * checks all four results. The last test checks that each fixture file is complete when whole and
 * truncated when cut at any length past its signature.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "host/ImageProbe.h"

namespace {

using namespace nImageProbe;
using tBytes = std::vector<unsigned char>;

// Concatenates the pieces in list order, so each case reads as the sequence of segments or chunks
// in its file.
tBytes Join(std::initializer_list<tBytes> parts) {
    tBytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Pieces of a JPEG stream: enough structure for the walk, not a picture.
const tBytes kSoi = {0xFF, 0xD8};
const tBytes kEoi = {0xFF, 0xD9};
// A baseline frame header with segment length 11: precision 8, then height 0x0010 = 16 at bytes 5
// and 6 and width 0x0020 = 32 at bytes 7 and 8, then one component.
const tBytes kSof32x16 = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x11, 0x00};
// Scan header with segment length 8 and one component; the scan data follows its ten bytes
// directly.
const tBytes kSos = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
// Entropy-coded data with a stuffed 0xFF and a restart marker.
const tBytes kScanData = {0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD0, 0x78};
// An APP1 segment whose body holds an end marker, as an embedded thumbnail does.
const tBytes kApp1WithEoi = {0xFF, 0xE1, 0x00, 0x08, 0xFF, 0xD8, 0x00, 0x00, 0xFF, 0xD9};

// Copies kSof32x16 and writes height, then width, big-endian over bytes 5 to 8; SofOf(65535,
// 65535) puts FF FF in both fields.
tBytes SofOf(unsigned width, unsigned height) {
    tBytes sof = kSof32x16;
    sof[5] = uint8_t(height >> 8);
    sof[6] = uint8_t(height);
    sof[7] = uint8_t(width >> 8);
    sof[8] = uint8_t(width);
    return sof;
}

// PNG chunks; the walk does not look at checksums, so they are zero.
tBytes Chunk(const char* type, const tBytes& body, uint32_t length) {
    // Four-byte big-endian length, type, body, then four zero checksum bytes. The length need not
    // match the body: Chunk("IDAT", {1, 2}, 1000) claims 1000 bytes but carries only 2, which is
    // how the "chunk longer than the data" case is made.
    tBytes chunk = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                    uint8_t(type[0]),       uint8_t(type[1]),       uint8_t(type[2]),      uint8_t(type[3])};
    chunk.insert(chunk.end(), body.begin(), body.end());
    chunk.insert(chunk.end(), 4, 0);
    return chunk;
}
tBytes Chunk(const char* type, const tBytes& body) {
    return Chunk(type, body, uint32_t(body.size()));
}
// A 13-byte header body: width, height, bit depth 8, colour type 2, then zero compression, filter
// and interlace bytes.
tBytes Ihdr(uint32_t width, uint32_t height) {
    return Chunk("IHDR", {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                          uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), 8, 2,
                          0, 0, 0});
}
const tBytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The walk needs at least one IDAT chunk: without it a file is malformed ("no image data").
const tBytes kIdat = Chunk("IDAT", {0x78, 0x9C, 0x03, 0x00});
const tBytes kIend = Chunk("IEND", {});

// width and height are what Probe reports even when the verdict is not complete. "frame without
// scan" still reports 32 x 16 because the frame was read before the walk failed, while an invalid
// frame reports 0 x 0.
struct tCase {
    const char* name;
    tBytes bytes;
    eFormat format;
    eVerdict verdict;
    int64_t width;
    int64_t height;
};

// The walk skips each segment by its length, so the FF D9 inside kApp1WithEoi does not end the
// file. Within scan data, FF 00 and FF D0 to FF D7 are passed over, and a D9 that follows a
// stuffed FF 00 is not an end marker either.
TEST(ImageProbe, JpegStructure) {
    const std::vector<tCase> cases = {
        {"complete", Join({kSoi, kSof32x16, kSos, kScanData, kEoi}), eFormatJpeg, eVerdictComplete, 32, 16},
        {"data after the end", Join({kSoi, kSof32x16, kSos, kScanData, kEoi, {1, 2, 3}}), eFormatJpeg,
         eVerdictComplete, 32, 16},
        {"end marker inside a segment, file cut after it", Join({kSoi, kApp1WithEoi, kSof32x16}), eFormatJpeg,
         eVerdictTruncated, 32, 16},
        {"end marker inside a segment, file whole", Join({kSoi, kApp1WithEoi, kSof32x16, kSos, kScanData, kEoi}),
         eFormatJpeg, eVerdictComplete, 32, 16},
        {"stuffed FF D9 in scan data is no end", Join({kSoi, kSof32x16, kSos, {0xFF, 0x00, 0xD9}}), eFormatJpeg,
         eVerdictTruncated, 32, 16},
        {"fill bytes and stray bytes between segments", Join({kSoi, {0x00, 0xFF, 0xFF}, kSof32x16, kSos, kEoi}),
         eFormatJpeg, eVerdictComplete, 32, 16},
        {"largest frame", Join({kSoi, SofOf(65535, 65535), kSos, kEoi}), eFormatJpeg, eVerdictComplete, 65535,
         65535},
        {"only the start marker", kSoi, eFormatJpeg, eVerdictTruncated, 0, 0},
        {"cut inside a segment length", Join({kSoi, {0xFF, 0xE0, 0x00}}), eFormatJpeg, eVerdictTruncated, 0, 0},
        {"segment longer than the data", Join({kSoi, {0xFF, 0xE0, 0x10, 0x00, 0x01}}), eFormatJpeg,
         eVerdictTruncated, 0, 0},
        {"end before any frame", Join({kSoi, kEoi}), eFormatJpeg, eVerdictMalformed, 0, 0},
        {"scan before the frame", Join({kSoi, kSos, kSof32x16, kEoi}), eFormatJpeg, eVerdictMalformed, 0, 0},
        {"frame without scan", Join({kSoi, kSof32x16, kEoi}), eFormatJpeg, eVerdictMalformed, 32, 16},
        {"segment length below 2", Join({kSoi, {0xFF, 0xE0, 0x00, 0x01}, kEoi}), eFormatJpeg, eVerdictMalformed,
         0, 0},
        {"height 0 (left to a DNL segment)", Join({kSoi, SofOf(32, 0), kSos, kEoi}), eFormatJpeg,
         eVerdictMalformed, 0, 0},
        {"width 0", Join({kSoi, SofOf(0, 16), kSos, kEoi}), eFormatJpeg, eVerdictMalformed, 0, 0},
        {"frame segment too short", Join({kSoi, {0xFF, 0xC0, 0x00, 0x05, 0x08, 0x00, 0x10}, kSos, kEoi}),
         eFormatJpeg, eVerdictMalformed, 0, 0},
        {"two frames", Join({kSoi, kSof32x16, kSof32x16, kSos, kEoi}), eFormatJpeg, eVerdictMalformed, 32, 16},
        {"second start marker", Join({kSoi, kSof32x16, kSoi, kSos, kEoi}), eFormatJpeg, eVerdictMalformed, 32, 16},
    };
    // Verdicts are compared through VerdictName so that a failure prints readable names instead of
    // numbers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tProbe probe = Probe(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(probe.mFormat, c.format);
        EXPECT_STREQ(VerdictName(probe.mVerdict), VerdictName(c.verdict));
        EXPECT_EQ(probe.mWidth, c.width);
        EXPECT_EQ(probe.mHeight, c.height);
    }
}

// Lengths and sizes above 2^31 - 1 are invalid in PNG, so they give malformed rather than
// truncated. An IEND without its four checksum bytes is still truncated.
TEST(ImageProbe, PngStructure) {
    const std::vector<tCase> cases = {
        {"complete", Join({kPngSignature, Ihdr(3, 2), kIdat, kIend}), eFormatPng, eVerdictComplete, 3, 2},
        {"data after the end", Join({kPngSignature, Ihdr(3, 2), kIdat, kIend, {9, 9}}), eFormatPng,
         eVerdictComplete, 3, 2},
        {"largest size", Join({kPngSignature, Ihdr(0x7FFFFFFF, 0x7FFFFFFF), kIdat, kIend}), eFormatPng,
         eVerdictComplete, 0x7FFFFFFF, 0x7FFFFFFF},
        {"only the signature", kPngSignature, eFormatPng, eVerdictTruncated, 0, 0},
        {"no end chunk", Join({kPngSignature, Ihdr(3, 2), kIdat}), eFormatPng, eVerdictTruncated, 3, 2},
        {"end chunk without checksum", Join({kPngSignature, Ihdr(3, 2), kIdat, {0, 0, 0, 0, 'I', 'E', 'N', 'D'}}),
         eFormatPng, eVerdictTruncated, 3, 2},
        {"chunk longer than the data", Join({kPngSignature, Ihdr(3, 2), Chunk("IDAT", {1, 2}, 1000), kIend}),
         eFormatPng, eVerdictTruncated, 3, 2},
        {"chunk length beyond 2^31", Join({kPngSignature, Ihdr(3, 2), Chunk("IDAT", {}, 0xFFFFFFF0u), kIend}),
         eFormatPng, eVerdictMalformed, 3, 2},
        {"no image data", Join({kPngSignature, Ihdr(3, 2), kIend}), eFormatPng, eVerdictMalformed, 3, 2},
        {"first chunk not IHDR", Join({kPngSignature, kIdat, Ihdr(3, 2), kIend}), eFormatPng, eVerdictMalformed,
         0, 0},
        {"IHDR of the wrong length", Join({kPngSignature, Chunk("IHDR", tBytes(12, 1)), kIdat, kIend}), eFormatPng,
         eVerdictMalformed, 0, 0},
        {"width 0", Join({kPngSignature, Ihdr(0, 2), kIdat, kIend}), eFormatPng, eVerdictMalformed, 0, 0},
        {"height beyond 2^31 - 1", Join({kPngSignature, Ihdr(3, 0x80000000u), kIdat, kIend}), eFormatPng,
         eVerdictMalformed, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tProbe probe = Probe(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(probe.mFormat, c.format);
        EXPECT_STREQ(VerdictName(probe.mVerdict), VerdictName(c.verdict));
        EXPECT_EQ(probe.mWidth, c.width);
        EXPECT_EQ(probe.mHeight, c.height);
    }
}

// Only a whole signature selects a format. Seven of the eight PNG bytes, a lone FF, or D8 FF in
// the wrong order all give eFormatOther with eVerdictUnchecked. A null pointer with a nonzero size
// gives the same result.
TEST(ImageProbe, OtherDataIsLeftToTheDecoders) {
    const std::string gif = "GIF89a\x01\x00\x01\x00";
    const std::vector<tBytes> cases = {
        tBytes(gif.begin(), gif.end()), tBytes{0xFF}, tBytes{0xD8, 0xFF}, tBytes(kPngSignature.begin(),
                                                                               kPngSignature.end() - 1), tBytes{}};
    for (const auto& bytes : cases) {
        const tProbe probe = Probe(bytes.data(), bytes.size());
        EXPECT_EQ(probe.mFormat, eFormatOther) << bytes.size() << " bytes";
        EXPECT_EQ(probe.mVerdict, eVerdictUnchecked);
    }
    EXPECT_EQ(Probe(nullptr, 100).mFormat, eFormatOther);
}

// Each cut is a separate vector of exactly that length, so a read past the end of the data falls
// outside the allocation.
TEST(ImageProbe, FixturesAreCompleteAndEveryCutIsTruncated) {
    using namespace nImageFixtures;
    struct {
        const char* name;
        tBytes bytes;
        eFormat format;
        int64_t width, height;
    } const fixtures[] = {
        {"png rgb", tBytes(std::begin(kPngRgb), std::end(kPngRgb)), eFormatPng, 3, 2},
        {"png interlaced", tBytes(std::begin(kPngInterlaced), std::end(kPngInterlaced)), eFormatPng, 9, 9},
        {"jpeg", tBytes(std::begin(kJpegColour), std::end(kJpegColour)), eFormatJpeg, 32, 32},
        {"jpeg progressive", tBytes(std::begin(kJpegProgressive), std::end(kJpegProgressive)), eFormatJpeg, 32, 32},
        {"jpeg grey", tBytes(std::begin(kJpegGray), std::end(kJpegGray)), eFormatJpeg, 16, 8},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        const tProbe whole = Probe(f.bytes.data(), f.bytes.size());
        EXPECT_EQ(whole.mFormat, f.format);
        EXPECT_EQ(whole.mVerdict, eVerdictComplete);
        EXPECT_EQ(whole.mWidth, f.width);
        EXPECT_EQ(whole.mHeight, f.height);
        // Cuts start at the signature length because shorter prefixes are not recognised as either
        // format and would give eFormatOther instead of truncated. For a JPEG the signature is the
        // two-byte start marker, so the first cut is 2 bytes.
        const size_t signature = f.format == eFormatPng ? 8 : 2;
        for (size_t length = signature; length < f.bytes.size(); ++length) {
            // Its own allocation of exactly that size, so that reading past it is caught.
            const tBytes cut(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(length));
            ASSERT_EQ(Probe(cut.data(), cut.size()).mVerdict, eVerdictTruncated) << "cut to " << length;
        }
    }
}

}  // namespace
