#pragma once
#include <cstddef>
#include <cstdint>

// Follows the Huffman codes of a JPEG's scans without decoding the picture,
// to tell whether each scan holds data for every block of the picture:
// sequential scans, and the progressive scans but those that refine AC
// coefficients. A download cut short and closed with an end marker, or a scan
// that breaks off, passes a walk over the segments, and decoders then fill
// the missing blocks with grey and report success (the Windows Imaging
// Component under Wine does, and libjpeg only warns): half a ticket.
namespace nJpegScanWalk {

enum eScanVerdict {
    eScanWhole,     // every block of the scan is there
    eScanCutShort,  // the scan's data ends before its last block
    eScanDamaged,   // a code that no table holds, a restart marker missing, or too many scans
    eScanUnknown,   // not a scan this walk can judge (arithmetic coding, AC refinement, missing tables)
};

// Real progressive files have about ten scans.
constexpr unsigned kMaxScans = 256;

class cWalker {
public:
    // Segments as met in the file, each given by its body (after the length).
    void OnFrame(unsigned char marker, const unsigned char* body, size_t length);
    void OnHuffmanTables(const unsigned char* body, size_t length);
    void OnRestartInterval(const unsigned char* body, size_t length);
    // The scan header, then its entropy-coded data from 'pos': on return pos
    // is at the marker that ends the data (or at the end).
    eScanVerdict OnScan(const unsigned char* body, size_t length, const unsigned char* data, size_t size, size_t& pos);

private:
    struct tTable {
        bool mDefined = false;
        int32_t mMaxCode[17] = {};  // -1: no code of that length
        int32_t mOffset[17] = {};   // index into mValues of the first code of that length, minus that code
        unsigned char mValues[256] = {};
    };
    struct tComponent {
        unsigned mId = 0, mH = 1, mV = 1;
    };

    bool mBaseline = false;     // a Huffman-coded sequential frame (SOF0 or SOF1)
    bool mProgressive = false;  // a Huffman-coded progressive frame (SOF2)
    bool mFrameSeen = false;
    unsigned mWidth = 0, mHeight = 0, mHMax = 1, mVMax = 1, mComponentCount = 0;
    tComponent mComponents[4];
    tTable mDc[4], mAc[4];
    unsigned mRestartInterval = 0;
    unsigned mScans = 0;
};

}  // namespace nJpegScanWalk
