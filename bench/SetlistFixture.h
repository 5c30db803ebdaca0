#pragma once
// The files list that the setlist benchmarks read: 605 entries (150 songs,
// each as FLAC, VBR MP3, 64 kbps MP3 and Ogg, plus text, checksum, playlist
// and metadata files), shaped like the archive's, and a description that
// names the songs set by set.
#include <string>

namespace nSetlistFixture {

constexpr int kSongs = 150;

struct tFixture {
    std::string mXml;
    std::wstring mDescription;
    int mFiles = 0;
};

const tFixture& Fixture();

}  // namespace nSetlistFixture
