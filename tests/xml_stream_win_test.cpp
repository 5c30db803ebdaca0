// The streams the XML reader hands XmlLite, read directly with the request
// sizes a parser might use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "xml/BufferedFileStream_win.h"

namespace {

struct tPieces {
    std::string bytes;                // all pieces together
    std::vector<std::string> pieces;  // each answer with bytes in it
    bool endedCleanly = false;        // S_FALSE, then nothing more
    HRESULT failure = S_OK;
};

// Calls Read with the same request size until S_FALSE, a failed HRESULT or a million calls. A
// count larger than the request, or S_OK with zero bytes, is recorded as E_UNEXPECTED, and
// whatever was gathered up to that point is returned.
tPieces ReadAll(ISequentialStream* stream, ULONG request) {
    tPieces out;
    std::vector<char> buffer(request);
    for (int reads = 0; reads < 1000000; ++reads) {
        // The non-zero sentinel means a Read that never sets the count cannot pass as an empty
        // answer.
        ULONG got = 12345;
        const HRESULT hr = stream->Read(buffer.data(), request, &got);
        if (FAILED(hr)) {
            out.failure = hr;
            return out;
        }
        if (got > request) {
            out.failure = E_UNEXPECTED;
            return out;
        }
        // Only non-empty answers become pieces, so a final S_FALSE carrying zero bytes adds
        // nothing to pieces.
        if (got > 0) out.pieces.emplace_back(buffer.data(), got);
        out.bytes.append(buffer.data(), got);
        if (hr == S_FALSE) {
            ULONG after = 12345;
            // A clean end also needs the next Read to answer S_FALSE with a count of exactly zero.
            out.endedCleanly = stream->Read(buffer.data(), request, &after) == S_FALSE && after == 0;
            return out;
        }
        // S_OK with nothing in it would look like the end to a parser.
        if (got == 0) {
            out.failure = E_UNEXPECTED;
            return out;
        }
    }
    // Reached only after a million reads without an end; failure stays S_OK and endedCleanly stays
    // false, so the caller's endedCleanly check reports a stream that never ends.
    return out;
}

// Accented text with a two-byte character across the file stream's first
// block boundary and three- and four-byte characters all around.
std::string Utf8Document() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><showHistory>";
    // Each record carries 0 to 4 extra 'x' bytes, so multi-byte characters land at shifting
    // offsets until the document is at least three blocks long.
    for (int i = 0; xml.size() < 3 * nBufferedFileStream::kBufferedFileBlock; ++i) {
        xml += "<show><venue>Th\xC3\xA9\xC3\xA2tre " + std::string(static_cast<size_t>(i % 5), 'x') +
               "\xE2\x82\xAC\xF0\x9F\x8E\xB8</venue></show>";
        // With the size S within 200 bytes below block B, B-1-S spaces bring the size to B-1, and
        // the two-byte character then straddles the boundary. Afterwards the size exceeds B, so
        // this branch runs once.
        if (xml.size() < nBufferedFileStream::kBufferedFileBlock &&
            xml.size() + 200 > nBufferedFileStream::kBufferedFileBlock) {
            xml.append(nBufferedFileStream::kBufferedFileBlock - 1 - xml.size(), ' ');
            xml += "\xC3\xA9";  // bytes 65535 and 65536
        }
    }
    return xml + "</showHistory>";
}

// UTF-16LE with the FF FE byte-order mark, written low byte first for each code unit. The guitar
// is a surrogate pair, so it takes four bytes; records repeat until the document reaches two
// blocks.
std::string Utf16Document() {
    std::string bytes = "\xFF\xFE";
    for (int i = 0; bytes.size() < 2 * nBufferedFileStream::kBufferedFileBlock; ++i) {
        for (char16_t unit : std::u16string(u"<v>Th\u00e9\u00e2tre \U0001F3B8</v>")) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
    }
    return bytes;
}

struct tStreamCase {
    const char* name;
    bool utf16;
    bool fromFile;
    // Byte count passed to every Read; fromFile selects Open on a temporary file instead of
    // OpenCopy of the bytes in memory.
    ULONG request;
};

class XmlStream : public ::testing::TestWithParam<tStreamCase> {};

TEST_P(XmlStream, GivesEveryByteInPiecesThatEndAfterAnAsciiByte) {
    const tStreamCase& c = GetParam();
    const std::string document = c.utf16 ? Utf16Document() : Utf8Document();
    nTestUtil::cTempDir dir;
    ISequentialStream* stream = nullptr;
    if (c.fromFile) {
        const std::string path = dir.File("document.xml");
        ASSERT_TRUE(nTestUtil::WriteFile(path, document));
        ASSERT_EQ(nBufferedFileStream::Open(std::wstring(path.begin(), path.end()), &stream), S_OK);
    } else {
        ASSERT_EQ(nBufferedFileStream::OpenCopy(document.data(), document.size(), &stream), S_OK);
    }
    const tPieces read = ReadAll(stream, c.request);
    // Released before the assertions, so a failing ASSERT does not leak the stream.
    stream->Release();
    ASSERT_EQ(read.failure, S_OK);
    EXPECT_TRUE(read.endedCleanly);
    EXPECT_TRUE(read.bytes == document) << "read " << read.bytes.size() << " of " << document.size() << " bytes";
    ASSERT_FALSE(read.pieces.empty());
    int cutInsideACharacter = 0;
    int shortened = 0;
    // The last piece is skipped because it is where the document runs out, and it may be short for
    // that reason alone.
    for (size_t i = 0; i + 1 < read.pieces.size(); ++i) {
        // A final byte at or above 0x80 belongs to a multi-byte UTF-8 sequence. It is counted for
        // UTF-16 too, but checked only for UTF-8.
        if (static_cast<unsigned char>(read.pieces[i].back()) >= 0x80) ++cutInsideACharacter;
        if (read.pieces[i].size() < c.request) ++shortened;
    }
    // UTF-16 pieces are given as asked, whole code units; a UTF-8 piece can
    // end after an ASCII byte when it is longer than the document's longest
    // run of other bytes (seven).
    if (c.utf16) {
        EXPECT_EQ(shortened, 0);
    } else if (c.request > 7) {
        EXPECT_EQ(cutInsideACharacter, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    XmlStreams, XmlStream,
    ::testing::Values(tStreamCase{"FileAsWinesXmlliteAsks", false, true, 8188},
                      tStreamCase{"FileInWholeBlocks", false, true, nBufferedFileStream::kBufferedFileBlock},
                      tStreamCase{"FileBeyondABlock", false, true, 100000},
                      tStreamCase{"FileByteByByte", false, true, 1}, tStreamCase{"FileInThrees", false, true, 3},
                      tStreamCase{"CopyAsWinesXmlliteAsks", false, false, 8188},
                      tStreamCase{"CopyInWholeBlocks", false, false, nBufferedFileStream::kBufferedFileBlock},
                      tStreamCase{"CopyInThrees", false, false, 3}, tStreamCase{"Utf16File", true, true, 8188},
                      tStreamCase{"Utf16FileOddRequests", true, true, 4095},
                      tStreamCase{"Utf16Copy", true, false, 8188}),
    [](const ::testing::TestParamInfo<tStreamCase>& info) { return std::string(info.param.name); });

// Both an empty file and OpenCopy of zero bytes from a null pointer must answer the very first
// Read with S_FALSE and a count of zero.
TEST(XmlStreamEmpty, EmptyFileAndEmptyCopyEndAtOnce) {
    nTestUtil::cTempDir dir;
    const std::string path = dir.File("empty.xml");
    ASSERT_TRUE(nTestUtil::WriteFile(path, ""));
    ISequentialStream* streams[2] = {};
    ASSERT_EQ(nBufferedFileStream::Open(std::wstring(path.begin(), path.end()), &streams[0]), S_OK);
    ASSERT_EQ(nBufferedFileStream::OpenCopy(nullptr, 0, &streams[1]), S_OK);
    for (ISequentialStream* stream : streams) {
        char buffer[16];
        ULONG got = 12345;
        EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_FALSE);
        EXPECT_EQ(got, 0u);
        stream->Release();
    }
}

}  // namespace
