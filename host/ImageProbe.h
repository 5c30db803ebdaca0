#pragma once
#include <cstddef>
#include <cstdint>

// A structural look at encoded picture data before any decoder sees it: the
// format by its signature, the size its header claims, and whether the file
// is complete. Walking the segments (JPEG) or chunks (PNG) by their stated
// lengths finds a file cut short by a broken download, which decoders tend to
// accept as a picture with a grey or empty bottom; following a JPEG scan's
// codes (host/JpegScanWalk.h) finds one whose scan lacks blocks even when an
// end marker follows. Refusing it lets the caller fall back to the alternate
// picture. Only the given bytes are read.
namespace nImageProbe {

enum eFormat {
    eFormatOther,  // not JPEG or PNG: left to the decoders to recognise
    eFormatJpeg,
    eFormatPng,
};

enum eVerdict {
    eVerdictUnchecked,  // eFormatOther
    eVerdictComplete,   // every segment present, up to the end marker
    eVerdictTruncated,  // the data ends before the end marker
    eVerdictMalformed,  // a segment is inconsistent, or there is no picture
};

struct tProbe {
    eFormat mFormat = eFormatOther;
    eVerdict mVerdict = eVerdictUnchecked;
    int64_t mWidth = 0;  // as the header claims; 0 when unknown
    int64_t mHeight = 0;
};

tProbe Probe(const unsigned char* data, size_t length);

const char* VerdictName(eVerdict verdict);

}  // namespace nImageProbe
