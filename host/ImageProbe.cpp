#include "host/ImageProbe.h"

#include <cstring>

#include "host/JpegScanWalk.h"

namespace nImageProbe {

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t ReadBigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

unsigned ReadBigEndian16(const unsigned char* p) { return unsigned(p[0]) << 8 | unsigned(p[1]); }

// Start of frame markers: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Finds the next marker at or after pos: 0xFF followed by a byte other than
// 0x00 (stuffing inside entropy-coded data) and 0xFF (fill). Bytes in
// between are skipped, as decoders skip them. Returns false at the end of the
// data; otherwise pos is just past the marker code.
bool NextMarker(const unsigned char* data, size_t length, size_t& pos, unsigned char& marker) {
    while (pos < length) {
        const void* found = std::memchr(data + pos, 0xFF, length - pos);
        if (!found) return false;
        pos = size_t(static_cast<const unsigned char*>(found) - data) + 1;
        while (pos < length && data[pos] == 0xFF) ++pos;
        if (pos >= length) return false;
        if (data[pos] != 0x00) {
            marker = data[pos++];
            return true;
        }
        ++pos;
    }
    return false;
}

void ProbeJpeg(const unsigned char* data, size_t length, tProbe& probe) {
    size_t pos = 2;  // past SOI
    bool sawFrame = false;
    bool sawScan = false;
    unsigned char marker = 0;
    nJpegScanWalk::cWalker walker;
    for (;;) {
        if (!NextMarker(data, length, pos, marker)) {
            probe.mVerdict = eVerdictTruncated;
            return;
        }
        if (marker == 0xD9) {  // EOI
            probe.mVerdict = sawFrame && sawScan ? eVerdictComplete : eVerdictMalformed;
            return;
        }
        if (marker == 0xD8) {  // a second SOI
            probe.mVerdict = eVerdictMalformed;
            return;
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // RSTn, TEM: no segment
        if (length - pos < 2) {
            probe.mVerdict = eVerdictTruncated;
            return;
        }
        const size_t segmentLength = ReadBigEndian16(data + pos);
        if (segmentLength < 2) {
            probe.mVerdict = eVerdictMalformed;
            return;
        }
        if (segmentLength > length - pos) {
            probe.mVerdict = eVerdictTruncated;
            return;
        }
        const unsigned char* body = data + pos + 2;
        const size_t bodyLength = segmentLength - 2;
        pos += segmentLength;
        if (IsFrameMarker(marker)) {
            // precision, height, width, component count; a height of 0 would
            // come later in a DNL segment, which decoders do not support.
            if (sawFrame || bodyLength < 6 || ReadBigEndian16(body + 1) == 0 || ReadBigEndian16(body + 3) == 0) {
                probe.mVerdict = eVerdictMalformed;
                return;
            }
            probe.mHeight = ReadBigEndian16(body + 1);
            probe.mWidth = ReadBigEndian16(body + 3);
            sawFrame = true;
            walker.OnFrame(marker, body, bodyLength);
        } else if (marker == 0xC4) {  // DHT
            walker.OnHuffmanTables(body, bodyLength);
        } else if (marker == 0xDD) {  // DRI
            walker.OnRestartInterval(body, bodyLength);
        } else if (marker == 0xDA) {  // SOS: entropy-coded data follows, up to the next marker
            if (!sawFrame) {
                probe.mVerdict = eVerdictMalformed;
                return;
            }
            sawScan = true;
            // A scan that lacks blocks is a picture cut short even when an
            // end marker follows it.
            const nJpegScanWalk::eScanVerdict scan = walker.OnScan(body, bodyLength, data, length, pos);
            if (scan == nJpegScanWalk::eScanCutShort || scan == nJpegScanWalk::eScanDamaged) {
                probe.mVerdict = scan == nJpegScanWalk::eScanCutShort ? eVerdictTruncated : eVerdictMalformed;
                return;
            }
        }
    }
}

void ProbePng(const unsigned char* data, size_t length, tProbe& probe) {
    size_t pos = sizeof kPngSignature;
    bool first = true;
    bool sawData = false;
    for (;;) {
        if (length - pos < 8) {
            probe.mVerdict = eVerdictTruncated;
            return;
        }
        const uint32_t chunkLength = ReadBigEndian32(data + pos);
        const unsigned char* type = data + pos + 4;
        if (chunkLength > 0x7FFFFFFFu) {
            probe.mVerdict = eVerdictMalformed;
            return;
        }
        const size_t rest = length - pos - 8;  // after length and type
        if (rest < 4 || rest - 4 < chunkLength) {
            probe.mVerdict = eVerdictTruncated;
            return;
        }
        const unsigned char* body = data + pos + 8;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || chunkLength != 13) {
                probe.mVerdict = eVerdictMalformed;
                return;
            }
            const uint32_t width = ReadBigEndian32(body);
            const uint32_t height = ReadBigEndian32(body + 4);
            if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
                probe.mVerdict = eVerdictMalformed;
                return;
            }
            probe.mWidth = width;
            probe.mHeight = height;
            first = false;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            sawData = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            probe.mVerdict = sawData ? eVerdictComplete : eVerdictMalformed;
            return;
        }
        pos += 12 + size_t(chunkLength);
    }
}

}  // namespace

tProbe Probe(const unsigned char* data, size_t length) {
    tProbe probe;
    if (!data) return probe;
    if (length >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        probe.mFormat = eFormatJpeg;
        ProbeJpeg(data, length, probe);
    } else if (length >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
        probe.mFormat = eFormatPng;
        ProbePng(data, length, probe);
    }
    return probe;
}

const char* VerdictName(eVerdict verdict) {
    switch (verdict) {
        case eVerdictUnchecked:
            return "unchecked";
        case eVerdictComplete:
            return "complete";
        case eVerdictTruncated:
            return "truncated";
        case eVerdictMalformed:
            return "malformed";
    }
    return "unknown";
}

}  // namespace nImageProbe
