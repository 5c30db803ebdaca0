#include "host/JpegScanWalk.h"

#include <algorithm>

namespace nJpegScanWalk {

namespace {

// Reads the entropy-coded bits: 0xFF 0x00 is a data byte 0xFF; any other
// marker ends the data. After a restart marker the reader starts afresh on
// a byte boundary.
class cBitReader {
public:
    cBitReader(const unsigned char* data, size_t size, size_t pos) : mData(data), mSize(size), mPos(pos) {}

    // false when the data has ended (at a marker or the end of the bytes).
    bool Bit(unsigned& bit) {
        if (mBitsLeft == 0 && !Fill()) return false;
        --mBitsLeft;
        bit = (mByte >> mBitsLeft) & 1u;
        return true;
    }
    bool Bits(unsigned count, unsigned& value) {
        value = 0;
        for (unsigned i = 0; i < count; ++i) {
            unsigned bit;
            if (!Bit(bit)) return false;
            value = value << 1 | bit;
        }
        return true;
    }
    // Expects the restart marker that must come next; false when another
    // marker or more data comes instead.
    bool Restart() {
        mBitsLeft = 0;
        if (mPos + 1 < mSize && mData[mPos] == 0xFF && mData[mPos + 1] >= 0xD0 && mData[mPos + 1] <= 0xD7) {
            mPos += 2;
            return true;
        }
        return false;
    }
    // The position of the marker that ends the data.
    size_t End() {
        mBitsLeft = 0;
        while (mPos < mSize) {
            if (mData[mPos] == 0xFF && mPos + 1 < mSize && mData[mPos + 1] != 0x00) {
                if (mData[mPos + 1] >= 0xD0 && mData[mPos + 1] <= 0xD7) {  // stray restarts: data goes on
                    mPos += 2;
                    continue;
                }
                if (mData[mPos + 1] == 0xFF) {  // fill byte
                    ++mPos;
                    continue;
                }
                return mPos;
            }
            mPos += mData[mPos] == 0xFF ? 2 : 1;
        }
        return mSize;
    }

private:
    bool Fill() {
        if (mPos >= mSize) return false;
        if (mData[mPos] != 0xFF) {
            mByte = mData[mPos++];
        } else if (mPos + 1 < mSize && mData[mPos + 1] == 0x00) {
            mByte = 0xFF;
            mPos += 2;
        } else {
            return false;  // a marker
        }
        mBitsLeft = 8;
        return true;
    }

    const unsigned char* mData;
    size_t mSize;
    size_t mPos;
    unsigned mByte = 0;
    unsigned mBitsLeft = 0;
};

enum eStep { kStepOk, kStepEnded, kStepBadCode };

template <class tTable>
eStep Decode(cBitReader& reader, const tTable& table, unsigned& symbol) {
    int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        unsigned bit;
        if (!reader.Bit(bit)) return kStepEnded;
        code = code << 1 | int32_t(bit);
        if (code <= table.mMaxCode[length]) {
            symbol = table.mValues[(table.mOffset[length] + code) & 0xFF];
            return kStepOk;
        }
    }
    return kStepBadCode;
}

// A block's DC difference: its size, then that many bits.
template <class tTable>
eStep SkipDcDifference(cBitReader& reader, const tTable& dc) {
    unsigned symbol, extra;
    const eStep step = Decode(reader, dc, symbol);
    if (step != kStepOk) return step;
    if (symbol > 16) return kStepBadCode;
    return reader.Bits(symbol, extra) ? kStepOk : kStepEnded;
}

// A first pass over the AC coefficients first..last of one block of a
// progressive scan; a run of blocks with nothing more in this band is
// counted in endOfBands.
template <class tTable>
eStep SkipAcBand(cBitReader& reader, const tTable& ac, unsigned first, unsigned last, uint32_t& endOfBands) {
    unsigned symbol, extra;
    for (unsigned k = first; k <= last;) {
        const eStep step = Decode(reader, ac, symbol);
        if (step != kStepOk) return step;
        const unsigned run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run < 15) {  // this block and 2^run + extra - 1 more end here
                if (!reader.Bits(run, extra)) return kStepEnded;
                endOfBands = (uint32_t(1) << run) + extra - 1;
                break;
            }
            k += 16;
            continue;
        }
        k += run;
        if (!reader.Bits(size, extra)) return kStepEnded;
        ++k;
    }
    return kStepOk;
}

// One 8 x 8 block of a sequential scan: a DC difference and up to 63 AC
// coefficients.
template <class tTable>
eStep SkipBlock(cBitReader& reader, const tTable& dc, const tTable& ac) {
    unsigned symbol, extra;
    eStep step = SkipDcDifference(reader, dc);
    if (step != kStepOk) return step;
    for (unsigned k = 1; k < 64;) {
        step = Decode(reader, ac, symbol);
        if (step != kStepOk) return step;
        const unsigned run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run != 15) break;  // end of block
            k += 16;
            continue;
        }
        k += run;  // past the last coefficient: decoders let it pass, and so does the walk
        if (!reader.Bits(size, extra)) return kStepEnded;
        ++k;
    }
    return kStepOk;
}

unsigned CeilDiv(unsigned a, unsigned b) { return (a + b - 1) / b; }

}  // namespace

void cWalker::OnFrame(unsigned char marker, const unsigned char* body, size_t length) {
    mFrameSeen = true;
    mBaseline = (marker == 0xC0 || marker == 0xC1) && length >= 6;
    mProgressive = marker == 0xC2 && length >= 6;
    if (!mBaseline && !mProgressive) return;
    mHeight = unsigned(body[1]) << 8 | body[2];
    mWidth = unsigned(body[3]) << 8 | body[4];
    mComponentCount = body[5];
    if (mComponentCount == 0 || mComponentCount > 4 || length < 6 + 3 * size_t(mComponentCount)) {
        mBaseline = mProgressive = false;
        return;
    }
    mHMax = mVMax = 1;
    for (unsigned i = 0; i < mComponentCount; ++i) {
        tComponent& c = mComponents[i];
        c.mId = body[6 + 3 * i];
        c.mH = body[7 + 3 * i] >> 4;
        c.mV = body[7 + 3 * i] & 15;
        if (c.mH < 1 || c.mH > 4 || c.mV < 1 || c.mV > 4) {
            mBaseline = mProgressive = false;  // the decoders refuse it themselves
            return;
        }
        if (c.mH > mHMax) mHMax = c.mH;
        if (c.mV > mVMax) mVMax = c.mV;
    }
}

void cWalker::OnHuffmanTables(const unsigned char* body, size_t length) {
    size_t at = 0;
    while (length - at >= 17) {
        const unsigned kind = body[at] >> 4, index = body[at] & 15;
        const unsigned char* counts = body + at + 1;
        size_t total = 0;
        for (int i = 0; i < 16; ++i) total += counts[i];
        if (kind > 1 || index > 3 || total > 256 || length - at - 17 < total) return;  // the decoders judge it
        tTable& table = kind == 0 ? mDc[index] : mAc[index];
        int32_t code = 0;
        int32_t next = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            const int32_t count = counts[bits - 1];
            table.mOffset[bits] = next - code;
            table.mMaxCode[bits] = count > 0 ? code + count - 1 : -1;
            code = (code + count) << 1;
            next += count;
        }
        for (size_t i = 0; i < total; ++i) table.mValues[i] = body[at + 17 + i];
        table.mDefined = true;
        at += 17 + total;
    }
}

void cWalker::OnRestartInterval(const unsigned char* body, size_t length) {
    if (length >= 2) mRestartInterval = unsigned(body[0]) << 8 | body[1];
}

eScanVerdict cWalker::OnScan(const unsigned char* body, size_t length, const unsigned char* data, size_t size,
                             size_t& pos) {
    cBitReader reader(data, size, pos);
    auto finish = [&](eScanVerdict verdict) {
        pos = reader.End();
        return verdict;
    };
    // Each scan passes over the whole picture: more than real files have
    // is a file built to keep decoders busy (libjpeg is stopped there too).
    if (++mScans > kMaxScans) return finish(eScanDamaged);
    if (!(mBaseline || mProgressive) || length < 1) return finish(eScanUnknown);
    const unsigned count = body[0];
    if (count == 0 || count > mComponentCount || length < 1 + 2 * size_t(count) + 3) return finish(eScanUnknown);
    const unsigned first = body[1 + 2 * count], last = body[2 + 2 * count], refining = body[3 + 2 * count] >> 4;
    // What each block holds in this scan. A progressive scan that refines
    // AC coefficients codes them against the ones already seen, which the
    // walk does not keep: such a scan is left to the decoders.
    enum eKind { kSequential, kDcFirst, kDcRefine, kAcFirst } kind;
    if (mBaseline) {
        kind = kSequential;
    } else if (first == 0) {
        kind = refining == 0 ? kDcFirst : kDcRefine;
    } else {
        if (refining != 0 || count != 1 || last > 63 || first > last) return finish(eScanUnknown);
        kind = kAcFirst;
    }
    const tComponent* members[4];
    const tTable* dc[4];
    const tTable* ac[4];
    for (unsigned i = 0; i < count; ++i) {
        const unsigned id = body[1 + 2 * i], tables = body[2 + 2 * i];
        members[i] = nullptr;
        for (unsigned k = 0; k < mComponentCount; ++k)
            if (mComponents[k].mId == id) members[i] = &mComponents[k];
        if (members[i] == nullptr || (tables >> 4) > 3 || (tables & 15) > 3) return finish(eScanUnknown);
        dc[i] = &mDc[tables >> 4];
        ac[i] = &mAc[tables & 15];
        // Tables left out (Motion JPEG) are supplied by some decoders.
        const bool needDc = kind == kSequential || kind == kDcFirst, needAc = kind == kSequential || kind == kAcFirst;
        if ((needDc && !dc[i]->mDefined) || (needAc && !ac[i]->mDefined)) return finish(eScanUnknown);
    }
    // Blocks per unit and units in the scan: one block at a time for a
    // single component, whole minimum coded units for several.
    uint64_t units;
    if (count == 1) {
        const unsigned w = CeilDiv(mWidth * members[0]->mH, mHMax), h = CeilDiv(mHeight * members[0]->mV, mVMax);
        units = uint64_t(CeilDiv(w, 8)) * CeilDiv(h, 8);
    } else {
        units = uint64_t(CeilDiv(mWidth, 8 * mHMax)) * CeilDiv(mHeight, 8 * mVMax);
    }
    uint32_t endOfBands = 0;  // blocks still to skip after an end-of-band run (AC first scans)
    for (uint64_t unit = 0; unit < units; ++unit) {
        if (mRestartInterval > 0 && unit > 0 && unit % mRestartInterval == 0) {
            if (!reader.Restart()) return finish(eScanDamaged);
            endOfBands = 0;
        }
        if (endOfBands > 0) {
            // The run's blocks (one per unit in such a scan) at once, up to
            // the next restart: a few bits may claim thousands of blocks.
            uint64_t span = std::min<uint64_t>(endOfBands, units - unit);
            if (mRestartInterval > 0) span = std::min<uint64_t>(span, mRestartInterval - unit % mRestartInterval);
            endOfBands -= static_cast<uint32_t>(span);
            unit += span - 1;
            continue;
        }
        for (unsigned i = 0; i < count; ++i) {
            const unsigned blocks = count == 1 ? 1 : members[i]->mH * members[i]->mV;
            for (unsigned b = 0; b < blocks; ++b) {
                eStep step = kStepOk;
                unsigned value;
                if (kind == kSequential) {
                    step = SkipBlock(reader, *dc[i], *ac[i]);
                } else if (kind == kDcFirst) {
                    step = SkipDcDifference(reader, *dc[i]);
                } else if (kind == kDcRefine) {
                    step = reader.Bits(1, value) ? kStepOk : kStepEnded;
                } else {
                    step = SkipAcBand(reader, *ac[i], first, last, endOfBands);
                }
                if (step == kStepEnded) return finish(eScanCutShort);
                if (step == kStepBadCode) return finish(eScanDamaged);
            }
        }
    }
    return finish(eScanWhole);
}

}  // namespace nJpegScanWalk
