/*
 * Tests cShowFinder::PopulateSetlistFromXML on archive files-list XML built by the File and Files
 * helpers, with the bitrate setting fixed by cSettingsFixture. The cases cover which format is
 * kept for the stored or given bitrate, title and length cleanup, filename case, ordering and
 * renumbering, rejected documents, and truncated documents. They also check that the stored
 * setting, the search URL and the files chosen agree on one quality.
 */
#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "core/ArchiveSearch.h"
#include "core/ShowFinder.h"

namespace {

// Builds one file element with the name attribute, source "derivative", the given children and the
// format element last.
std::string File(const std::string& name, const std::string& format, const std::string& children) {
    return "<file name=\"" + name + "\" source=\"derivative\">" + children + "<format>" + format + "</format></file>";
}

// Wraps file elements in the XML declaration and the files root element.
std::string Files(const std::string& files) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><files>" + files + "</files>";
}

// The same document is read under both settings. Flac and metadata entries are never kept, "River
// Song >" becomes a segue titled "River Song", the underscore in "Lantern_Waltz" becomes a space,
// and "333.22" seconds reads as 5:33 because 333 s is 5 minutes 33 seconds.
TEST(SetlistReader, TakesOnlyTheStreamedQuality) {
    const std::string xml = Files(
        File("vo01.mp3", "VBR MP3", "<title>River Song ></title><track>1</track><length>05:23</length>") +
        File("vo01_64kb.mp3", "64Kbps MP3", "<title>River Song ></title><track>1</track><length>05:23</length>") +
        File("vo02.mp3", "VBR MP3", "<title>Lantern_Waltz</title><track>2</track><length>333.22</length>") +
        File("vo02_64kb.mp3", "64Kbps MP3", "<title>Lantern_Waltz</title><track>2</track><length>5:33</length>") +
        File("vo01.flac", "Flac", "<title>River Song</title><track>1</track>") + File("vo_meta.xml", "Metadata", ""));
    {
        // The settings fixture lives only for this block, so the next block starts with its own
        // stored value.
        cSettingsFixture settings("bitrate=0");
        cShow show;
        ASSERT_TRUE(cShowFinder::PopulateSetlistFromXML(xml, show));
        ASSERT_EQ(show.mTracks.size(), 2u);
        EXPECT_EQ(show.mTracks[0].mFilename, L"vo01.mp3");
        EXPECT_EQ(show.mTracks[0].mTitle, L"River Song");
        EXPECT_TRUE(show.mTracks[0].mSegue);
        EXPECT_EQ(show.mTracks[0].mMinutes, 5);
        EXPECT_EQ(show.mTracks[0].mSeconds, 23);
        EXPECT_EQ(show.mTracks[1].mTitle, L"Lantern Waltz");
        EXPECT_EQ(show.mTracks[1].mMinutes, 5);
        EXPECT_EQ(show.mTracks[1].mSeconds, 33);
    }
    {
        cSettingsFixture settings("bitrate=1");
        cShow show;
        ASSERT_TRUE(cShowFinder::PopulateSetlistFromXML(xml, show));
        ASSERT_EQ(show.mTracks.size(), 2u);
        EXPECT_EQ(show.mTracks[0].mFilename, L"vo01_64kb.mp3");
        EXPECT_EQ(show.mTracks[1].mFilename, L"vo02_64kb.mp3");
        // The 64 kbps copy gives its length as "5:33" rather than in seconds, and it reads to the
        // same time.
        EXPECT_EQ(show.mTracks[1].mMinutes, 5);
        EXPECT_EQ(show.mTracks[1].mSeconds, 33);
    }
}

// A search reads the tracks of the bitrate it started with, whatever the
// setting says by the time its files list arrives.
TEST(SetlistReader, TheGivenBitrateOutweighsTheSetting) {
    // Only track numbers are given, so the chosen file depends on the format alone.
    const std::string xml = Files(File("vo01.mp3", "VBR MP3", "<track>1</track>") +
                                  File("vo01_64kb.mp3", "64Kbps MP3", "<track>1</track>"));
    struct tCase {
        const char* stored;
        nConfig::eBitrate given;
        const wchar_t* file;
        const wchar_t* playlist;
    } cases[] = {
        {"bitrate=0", nConfig::eBitrate64Kbps, L"vo01_64kb.mp3", L"_64kb.m3u"},
        {"bitrate=1", nConfig::eBitrateVbr, L"vo01.mp3", L"_vbr.m3u"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.stored);
        cSettingsFixture settings(c.stored);
        cShow show;
        // An identifier is set so that GetPlaylistUrl has a show to build the URL from.
        show.mIdentifier = L"vo1981";
        ASSERT_TRUE(cShowFinder::PopulateSetlistFromXML(xml, c.given, show));
        ASSERT_EQ(show.mTracks.size(), 1u);
        EXPECT_EQ(show.mTracks[0].mFilename, c.file);
        // The playlist the player is given holds those same files.
        const std::wstring playlist = show.GetPlaylistUrl();
        const std::wstring tail = c.playlist;
        // An ends-with test: the playlist URL must finish with the suffix for the given bitrate,
        // not the stored one.
        EXPECT_TRUE(playlist.size() > tail.size() &&
                    playlist.compare(playlist.size() - tail.size(), tail.size(), tail) == 0)
            << std::string(playlist.begin(), playlist.end());
    }
}

// Format names and tag names match regardless of case, and kept filenames come back lowercased.
// Neither track01.Mp3, which has no track element, nor the nameless file appears in the result. A
// file without a title gets the "[untitled track]" text.
TEST(SetlistReader, FileNamesAndUntitledTracks) {
    cSettingsFixture settings;
    const std::string xml = Files(File("track00.MP3", "VBR MP3", "<track>3</track>") +
                                  File("track01.Mp3", "VBR MP3", "<title>Mixed case</title>") +
                                  "<FILE NAME=\"TRACK02.MP3\"><TITLE>Upper</TITLE><TRACK>4</TRACK>"
                                  "<FORMAT>vbr mp3</FORMAT></FILE>" +
                                  "<file><format>VBR MP3</format></file>");
    cShow show;
    ASSERT_TRUE(cShowFinder::PopulateSetlistFromXML(xml, show));
    ASSERT_EQ(show.mTracks.size(), 2u);
    EXPECT_EQ(show.mTracks[0].mFilename, L"track00.mp3");
    EXPECT_EQ(show.mTracks[0].mTitle, L"[untitled track]");
    EXPECT_EQ(show.mTracks[1].mFilename, L"track02.mp3");
    EXPECT_EQ(show.mTracks[1].mTitle, L"Upper");
    EXPECT_EQ(show.mTracks[0].mTrackNum, 1);  // renumbered in play order
    EXPECT_EQ(show.mTracks[1].mTrackNum, 2);
}

// Encore-marked "E: Gamma" sorts after Alpha (8) and Beta (9) even though its number is 7. The
// "E:" prefix is removed but the blank after it stays.
TEST(SetlistReader, OrdersByTrackNumberAndRenumbers) {
    cSettingsFixture settings;
    const std::string xml = Files(File("c.mp3", "VBR MP3", "<track>7</track><title>E: Gamma</title>") +
                                  File("b.mp3", "VBR MP3", "<track>9</track><title>Beta</title>") +
                                  File("a.mp3", "VBR MP3", "<track>8</track><title>Alpha</title>"));
    cShow show;
    ASSERT_TRUE(cShowFinder::PopulateSetlistFromXML(xml, show));
    ASSERT_EQ(show.mTracks.size(), 3u);
    EXPECT_EQ(show.mTracks[0].mTitle, L"Alpha");
    EXPECT_EQ(show.mTracks[1].mTitle, L"Beta");
    EXPECT_EQ(show.mTracks[2].mTitle, L" Gamma");
    EXPECT_EQ(show.mTracks[2].mSet, cShow::kSetEncore);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(show.mTracks[i].mTrackNum, i + 1);
}

TEST(SetlistReader, NothingWantedOrNoAnswer) {
    cSettingsFixture settings;
    cShow show;
    // A document with no file in a wanted format, an empty string and a non-files document all
    // return false and add no tracks.
    EXPECT_FALSE(cShowFinder::PopulateSetlistFromXML(Files(File("a.flac", "Flac", "")), show));
    EXPECT_FALSE(cShowFinder::PopulateSetlistFromXML("", show));
    EXPECT_FALSE(cShowFinder::PopulateSetlistFromXML("<html>404</html>", show));
    EXPECT_TRUE(show.mTracks.empty());
    // A broken document keeps the files completed before the break.
    // (A pull parser may hold back the nodes of the last chunk before the
    // break, so the break comes well after the first files.)
    std::string complete;
    // Sixty complete files come before the break, enough to be read before the truncated element.
    for (int i = 0; i < 60; ++i) complete += File("t" + std::to_string(i) + ".mp3", "VBR MP3", "<title>Song</title>");
    const std::string cut = "<files>" + complete + "<file name=\"c.mp3\"><tit";
    // Reading a cut document still returns true with the files completed before the cut, and never
    // includes the half-written c.mp3.
    EXPECT_TRUE(cShowFinder::PopulateSetlistFromXML(cut, show));
    ASSERT_FALSE(show.mTracks.empty());
    EXPECT_EQ(show.mTracks[0].mFilename, L"t0.mp3");
    for (const auto& track : show.mTracks) EXPECT_NE(track.mFilename, L"c.mp3");
}

// Whatever number the settings file holds, the search and the files list
// agree on one quality: a show found by the search must get its tracks.
TEST(SetlistReader, EveryStoredBitrateReadsAsTheQualityTheSearchAsksFor) {
    // Only stored values that read as 1, here "1" and "1x", select the 64 kbps files. Every other
    // value, including out-of-range, negative, overflowing, non-numeric and empty ones, reads as
    // VBR.
    const std::string xml = Files(File("vo01.mp3", "VBR MP3", "<title>River Song</title><track>1</track>") +
                                  File("vo01_64kb.mp3", "64Kbps MP3", "<title>River Song</title><track>1</track>"));
    const struct {
        const char* stored;
        const wchar_t* file;
    } kCases[] = {
        {"0", L"vo01.mp3"},    {"1", L"vo01_64kb.mp3"},  {"2", L"vo01.mp3"},
        {"7", L"vo01.mp3"},    {"-1", L"vo01.mp3"},      {"99999999999", L"vo01.mp3"},
        {"high", L"vo01.mp3"}, {"1x", L"vo01_64kb.mp3"}, {"", L"vo01.mp3"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("bitrate=") + c.stored);
        cSettingsFixture settings(std::string("bitrate=") + c.stored);
        const bool vbr = std::wstring(c.file) == L"vo01.mp3";
        EXPECT_EQ(nConfig::GetBitrate(), vbr ? nConfig::eBitrateVbr : nConfig::eBitrate64Kbps);
        // The search URL must ask for the same format, URL-encoded, that the files list reading
        // then keeps.
        const std::string url = ArchiveSearch().GetSearchURL(0, 1);
        EXPECT_NE(url.find(vbr ? "format%3A%22vbr+m3u%22" : "format%3A%2264kbps+m3u%22"), std::string::npos) << url;
        cShow show;
        ASSERT_TRUE(cShowFinder::PopulateSetlistFromXML(xml, show));
        ASSERT_EQ(show.mTracks.size(), 1u);
        EXPECT_EQ(show.mTracks[0].mFilename, c.file);
    }
}

}  // namespace
