/*
 * These tests check the record of one archived show, cShow. They cover which fields make it valid
 * and how it builds its three web addresses from the configured archive base and a percent-encoded
 * identifier. They also cover how track lengths add up and print, how a player's file name is
 * reduced to find a track, how tracks sort by set and number, and who owns the display panel.
 * ShowUrls swaps the global archive base around each address test. ValidShow and Track build the
 * records the tests change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/Show.h"

namespace {

// The base has no trailing slash; the expected addresses show that "/details/" and "/download/"
// are joined on by cShow itself.
const char kBaseUrl[] = "http://archive.test";

// Points the archive base URL at a known host for the test and puts the old
// one back afterwards.
class ShowUrls : public ::testing::Test {
protected:
    // The archive base is global configuration shared with every other test, so it is saved before
    // it is overwritten and restored in TearDown. FollowsTheConfiguredBase changes it again
    // mid-test and still leaves no trace.
    void SetUp() override {
        mSavedUrl = nConfig::GetArchiveUrl();
        nConfig::SetArchiveUrl(kBaseUrl);
    }
    void TearDown() override { nConfig::SetArchiveUrl(mSavedUrl); }

private:
    std::string mSavedUrl;
};

// Builds the smallest record that passes IsValid, with no tracks, description or image. Each of
// the four fields set here is one that EachRequiredFieldIsNeeded removes in turn. The date is
// given as month, day, year: the "month 13" case passes 13 first to make it invalid.
cShow ValidShow() {
    cShow show;
    show.mDate = tDate(3, 14, 1981);
    show.mVenue = L"Some Hall ";
    show.mArtist = L"The Band";
    show.mIdentifier = L"xyz1981-03-14";
    return show;
}

// Length and file name default to zero and empty, so ordering tests need only a set and number.
// Matching tests need only a name.
cShow::tTrack Track(cShow::eSet set, int32_t number, int32_t minutes = 0, int32_t seconds = 0,
                    const wchar_t* filename = L"") {
    cShow::tTrack track;
    track.mSet = set;
    track.mTrackNum = number;
    track.mMinutes = minutes;
    track.mSeconds = seconds;
    track.mFilename = filename;
    return track;
}

// A default-constructed show has no date, no panel, zero reviews and rating, no tracks and a null
// image. It is not valid.
TEST(Show, DefaultRecord) {
    const cShow show;
    EXPECT_FALSE(show.IsValid());
    EXPECT_FALSE(show.HasDisplayPanel());
    EXPECT_FALSE(show.mDate.IsValid());
    EXPECT_EQ(show.mNumReviews, 0);
    EXPECT_EQ(show.mAvgRating, 0.0f);
    EXPECT_TRUE(show.mTracks.empty());
    EXPECT_EQ(show.mImage.pixels, nullptr);
}

TEST(Show, ValidWithDateVenueArtistAndIdentifierOnly) {
    const cShow show = ValidShow();
    EXPECT_TRUE(show.IsValid());  // no tracks, description or image needed
    EXPECT_TRUE(show.mTracks.empty());
    EXPECT_TRUE(show.mDescription.empty());
}

// Each case spoils exactly one field of a fresh valid show, so a passing IsValid would point to
// that one field. The name streamed after the check tells which case failed.
TEST(Show, EachRequiredFieldIsNeeded) {
    const struct {
        const char* name;
        void (*spoil)(cShow&);
    } cases[] = {
        {"date", [](cShow& s) { s.mDate = tDate(); }},
        {"month 13", [](cShow& s) { s.mDate = tDate(13, 1, 1981); }},
        {"venue", [](cShow& s) { s.mVenue.clear(); }},
        {"artist", [](cShow& s) { s.mArtist.clear(); }},
        {"identifier", [](cShow& s) { s.mIdentifier.clear(); }},
    };
    for (const auto& c : cases) {
        cShow show = ValidShow();
        c.spoil(show);
        EXPECT_FALSE(show.IsValid()) << c.name;
    }
}

// Even with a base configured, an empty identifier yields empty strings for all three addresses,
// not a base with an empty path.
TEST_F(ShowUrls, EmptyIdentifierGivesNoAddresses) {
    cShow show = ValidShow();
    show.mIdentifier.clear();
    EXPECT_EQ(show.GetWebpageUrl(), L"");
    EXPECT_EQ(show.GetVbrUrl(), L"");
    EXPECT_EQ(show.Get64KbpsUrl(), L"");
}

// Address shapes: base + "/details/" + id for the page, and base + "/download/" + id + "/" + id
// followed by "_vbr.m3u" or "_64kb.m3u" for the two playlists.
TEST_F(ShowUrls, PlainIdentifier) {
    const cShow show = ValidShow();
    EXPECT_EQ(show.GetWebpageUrl(), L"http://archive.test/details/xyz1981-03-14");
    EXPECT_EQ(show.GetVbrUrl(), L"http://archive.test/download/xyz1981-03-14/xyz1981-03-14_vbr.m3u");
    EXPECT_EQ(show.Get64KbpsUrl(), L"http://archive.test/download/xyz1981-03-14/xyz1981-03-14_64kb.m3u");
}

TEST_F(ShowUrls, FollowsTheConfiguredBase) {
    nConfig::SetArchiveUrl("https://other.test:8080");
    const cShow show = ValidShow();
    EXPECT_EQ(show.GetWebpageUrl(), L"https://other.test:8080/details/xyz1981-03-14");
}

// The identifier is encoded the same way in each of its positions. The space becomes %20, &
// becomes %26, and é becomes its two UTF-8 bytes, %C3%A9.
TEST_F(ShowUrls, IdentifierIsPercentEncodedInEveryAddress) {
    cShow show = ValidShow();
    show.mIdentifier = L"gd 81&x\u00e9";
    const std::wstring encoded = L"gd%2081%26x%C3%A9";
    EXPECT_EQ(show.GetWebpageUrl(), L"http://archive.test/details/" + encoded);
    EXPECT_EQ(show.GetVbrUrl(), L"http://archive.test/download/" + encoded + L"/" + encoded + L"_vbr.m3u");
    EXPECT_EQ(show.Get64KbpsUrl(), L"http://archive.test/download/" + encoded + L"/" + encoded + L"_64kb.m3u");
}

// Only ASCII letters, digits, '.', '-' and '_' pass through; every other character, including '~',
// is turned into UTF-8 and each byte is written as % plus two uppercase hex digits. For example,
// U+20AC becomes the three bytes E2 82 AC, giving "%E2%82%AC". The result is a narrow string.
TEST(EncodeIdentifierForUrl, Cases) {
    const struct {
        const wchar_t* identifier;
        const char* encoded;
    } cases[] = {
        {L"", ""},
        {L"AZaz09.-_", "AZaz09.-_"},
        {L"xyz1981-03-14.sbd.12345", "xyz1981-03-14.sbd.12345"},
        {L"a b", "a%20b"},
        {L"a&b=c", "a%26b%3Dc"},
        {L"a/b?c#d%", "a%2Fb%3Fc%23d%25"},
        {L"~+!", "%7E%2B%21"},
        {L"caf\u00e9", "caf%C3%A9"},          // two UTF-8 bytes
        {L"\u20ac", "%E2%82%AC"},             // three
        {L"\U0001D11E", "%F0%9D%84%9E"},      // a surrogate pair on Windows, four bytes
        {L"\u00c9T\u00c9", "%C3%89T%C3%89"},  // letters outside ASCII are encoded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeIdentifierForUrl(c.identifier), c.encoded) << c.encoded;
    }
}

TEST(EncodeIdentifierForUrl, ControlCharactersAreEncoded) {
    // The explicit length 4 keeps the embedded NUL in the string, so it is encoded as %00 and not
    // taken as the end; the newline becomes %0A.
    EXPECT_EQ(EncodeIdentifierForUrl(std::wstring(L"a\0b\n", 4)), "a%00b%0A");
}

// The show length is the sum of minutes*60 + seconds over all tracks. For example, 5:30 + 10:45 =
// 330 + 645 = 975 seconds, printed "0:16:15". Hours are not padded or capped (43201 gives
// "12:00:01"), while minutes and seconds always take two digits.
TEST(ShowLength, SumsTracks) {
    const struct {
        std::vector<std::pair<int, int>> lengths;  // minutes, seconds
        int32_t seconds;
        const wchar_t* text;
    } cases[] = {
        {{}, 0, L"0:00:00"},
        {{{5, 30}, {10, 45}}, 975, L"0:16:15"},
        {{{125, 7}}, 7507, L"2:05:07"},
        {{{60, 0}, {0, 59}}, 3659, L"1:00:59"},
        {{{59, 59}}, 3599, L"0:59:59"},
        {{{600, 0}, {120, 1}}, 43201, L"12:00:01"},
        {{{0, 61}, {0, 59}}, 120, L"0:02:00"},  // seconds past 59 still add up
    };
    for (const auto& c : cases) {
        cShow show;
        for (const auto& length : c.lengths) {
            show.mTracks.push_back(Track(cShow::kSet1, 1, length.first, length.second));
        }
        EXPECT_EQ(show.GetShowLength(), c.seconds);
        EXPECT_EQ(show.GetShowLengthString(), c.text);
    }
}

// Each track alone overflows 32 bits, so the sum stops at INT32_MAX. 2147483647 seconds =
// 596523*3600 + 14*60 + 7, hence "596523:14:07".
TEST(ShowLength, HugeLengthsSaturate) {
    cShow show;
    show.mTracks.push_back(Track(cShow::kSet1, 1, INT32_MAX, 59));
    show.mTracks.push_back(Track(cShow::kSet1, 2, INT32_MAX, 59));
    EXPECT_EQ(show.GetShowLength(), INT32_MAX);
    EXPECT_EQ(show.GetShowLengthString(), L"596523:14:07");
}

// Four tracks, the last two sharing a name, so lookups can show that the first match in mTracks
// wins.
class TrackMatching : public ::testing::Test {
protected:
    TrackMatching() {
        mShow.mTracks.push_back(Track(cShow::kSet1, 1, 0, 0, L"t01.mp3"));
        mShow.mTracks.push_back(Track(cShow::kSet1, 2, 0, 0, L"gd81-03-14d1t02_vbr.mp3"));
        mShow.mTracks.push_back(Track(cShow::kSet2, 3, 0, 0, L"t03.mp3"));
        mShow.mTracks.push_back(Track(cShow::kSet2, 4, 0, 0, L"t03.mp3"));  // a duplicate name
    }
    cShow mShow;
};

// Both the given name and each stored name are cut to what follows the last '/' or '\\', whichever
// comes later. They are then compared whole, ignoring ASCII case. Prefixes, suffixes, a trailing
// space, or a trailing separator that leaves an empty segment find nothing.
TEST_F(TrackMatching, ReducesPathsAndCase) {
    const struct {
        const wchar_t* filename;
        int track;  // index into mTracks, -1 for none
    } cases[] = {
        {L"t01.mp3", 0},
        {L"T01.MP3", 0},
        {L"C:\\Music\\Shows\\T01.mp3", 0},
        {L"http://archive.test/download/gd81/gd81-03-14d1t02_vbr.mp3", 1},
        {L"HTTP://ARCHIVE.TEST/DOWNLOAD/GD81/GD81-03-14D1T02_VBR.MP3", 1},
        {L"C:\\a/b\\c/t01.mp3", 0},     // both separators, slash last
        {L"http://x/dir\\t01.mp3", 0},  // both separators, backslash last
        {L"\\t01.mp3", 0},
        {L"/t01.mp3", 0},
        {L"t03.mp3", 2},  // the first of two equal names
        {L"t01.mp", -1},  // a prefix of a track's name
        {L"01.mp3", -1},  // a suffix
        {L"xt01.mp3", -1},
        {L"t01.mp3 ", -1},
        {L"t01.mp3\\", -1},
        {L"C:\\Music\\", -1},
        {L"", -1},
        {L"T\u00c901.mp3", -1},
    };
    for (const auto& c : cases) {
        // The result points into mTracks, so comparing addresses checks that the very track was
        // found, not just an equal copy.
        const cShow::tTrack* found = mShow.LookForTrackMatchingFilename(c.filename);
        if (c.track < 0) {
            EXPECT_EQ(found, nullptr) << testing::PrintToString(std::wstring(c.filename));
        } else {
            EXPECT_EQ(found, &mShow.mTracks[c.track]) << testing::PrintToString(std::wstring(c.filename));
        }
    }
}

// The files list names a file inside a folder of the item ("disc1/t01.mp3");
// the player's entry for it is a URL ending in that folder and name. Only the
// last segment counts, on both sides.
TEST(TrackMatchingFolders, StoredNameInAFolderMatchesItsEntry) {
    // Stored names may carry a folder. The third track's last segment is empty, and "…/disc1/"
    // also reduces to an empty segment, yet the two do not match: an empty name matches nothing.
    cShow show;
    show.mTracks.push_back(Track(cShow::kSet1, 1, 0, 0, L"disc1/t01.mp3"));
    show.mTracks.push_back(Track(cShow::kSet1, 2, 0, 0, L"disc2\\t02.mp3"));
    show.mTracks.push_back(Track(cShow::kSet2, 3, 0, 0, L"cd 2/sub/"));  // no file name at all
    const struct {
        const wchar_t* filename;
        int track;
    } cases[] = {
        {L"http://archive.test/download/gd81/disc1/t01.mp3", 0},
        {L"http://archive.test/download/gd81/DISC1/T01.MP3", 0},
        {L"t01.mp3", 0},
        {L"C:\\shows\\disc2\\t02.mp3", 1},
        {L"http://archive.test/download/gd81/disc2/t02.mp3", 1},
        {L"disc1", -1},
        {L"http://archive.test/download/gd81/disc1/", -1},
        {L"", -1},
    };
    for (const auto& c : cases) {
        const cShow::tTrack* found = show.LookForTrackMatchingFilename(c.filename);
        if (c.track < 0) {
            EXPECT_EQ(found, nullptr) << testing::PrintToString(std::wstring(c.filename));
        } else {
            EXPECT_EQ(found, &show.mTracks[c.track]) << testing::PrintToString(std::wstring(c.filename));
        }
    }
}

// A null name is handled and gives no match rather than being read.
TEST_F(TrackMatching, NullNameMatchesNothing) { EXPECT_EQ(mShow.LookForTrackMatchingFilename(nullptr), nullptr); }

TEST(TrackMatchingEmpty, ShowWithoutTracks) {
    const cShow show;
    EXPECT_EQ(show.LookForTrackMatchingFilename(L"t01.mp3"), nullptr);
    EXPECT_EQ(show.LookForTrackMatchingFilename(L""), nullptr);
}

// Order is by mSet first and mTrackNum second. kSetNone sorts before kSet1 and kSetEncore after
// kSet5, whatever the numbers. A negative number sorts below zero, and a track is never less than
// itself, as std::sort requires.
TEST(TrackOrder, BySetThenNumber) {
    const struct {
        cShow::tTrack lower;
        cShow::tTrack higher;
    } cases[] = {
        {Track(cShow::kSet1, 1), Track(cShow::kSet1, 2)},     {Track(cShow::kSet1, 9), Track(cShow::kSet2, 1)},
        {Track(cShow::kSetNone, 99), Track(cShow::kSet1, 1)}, {Track(cShow::kSet5, 50), Track(cShow::kSetEncore, 1)},
        {Track(cShow::kSet2, -1), Track(cShow::kSet2, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.lower < c.higher) << c.lower.mSet << "/" << c.lower.mTrackNum;
        EXPECT_FALSE(c.higher < c.lower) << c.lower.mSet << "/" << c.lower.mTrackNum;
    }
    const cShow::tTrack same = Track(cShow::kSet3, 4);
    EXPECT_FALSE(same < same);
}

// The expected pairs compare mSet with plain integers, showing kSetNone is 0, kSet1 to kSet5 are 1
// to 5, and kSetEncore is 6.
TEST(TrackOrder, SortingPutsEncoreLast) {
    std::vector<cShow::tTrack> tracks = {
        Track(cShow::kSetEncore, 1), Track(cShow::kSet2, 2), Track(cShow::kSetNone, 7),
        Track(cShow::kSet5, 3),      Track(cShow::kSet1, 9), Track(cShow::kSet2, 1),
    };
    std::sort(tracks.begin(), tracks.end());
    const std::vector<std::pair<int, int>> expected = {{0, 7}, {1, 9}, {2, 1}, {2, 2}, {5, 3}, {6, 1}};
    ASSERT_EQ(tracks.size(), expected.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(tracks[i].mSet, expected[i].first) << i;
        EXPECT_EQ(tracks[i].mTrackNum, expected[i].second) << i;
    }
}

// A panel with no window that counts its destruction.
class cCountingPanel : public cDisplayPanel {
public:
    // The panel is built with a null parent, so no window exists. The destructor bumps the
    // caller's counter, which must outlive the panel.
    explicit cCountingPanel(int& destroyed) : cDisplayPanel(sNoParent), mDestroyed(destroyed) {}
    ~cCountingPanel() override { ++mDestroyed; }

private:
    static HWND sNoParent;
    int& mDestroyed;
};
HWND cCountingPanel::sNoParent = nullptr;

// SetDisplayPanel hands the panel to the show. CreateDisplayPanel leaves an existing panel in
// place rather than replacing or deleting it, so the count stays 0 until the show itself is
// destroyed.
TEST(ShowPanel, CreateKeepsAnExistingPanel) {
    int destroyed = 0;
    {
        cShow show = ValidShow();
        cCountingPanel* panel = new cCountingPanel(destroyed);
        show.SetDisplayPanel(panel);
        HWND parent = nullptr;
        show.CreateDisplayPanel(parent);
        EXPECT_EQ(show.GetDisplayPanel(), panel);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);  // the show's destructor took its panel along
}

// Copy construction and assignment copy the data fields but not the panel, so the panel is still
// deleted only once. The count stays 0 after both copies go out of scope. DestroyDisplayPanel then
// deletes it and leaves the show without one.
TEST(ShowPanel, CopiesStartWithoutPanelAndKeepTheFields) {
    int destroyed = 0;
    cShow show = ValidShow();
    show.mTracks.push_back(Track(cShow::kSet1, 1, 3, 4, L"t01.mp3"));
    show.SetDisplayPanel(new cCountingPanel(destroyed));
    {
        const cShow copy(show);
        EXPECT_FALSE(copy.HasDisplayPanel());
        EXPECT_EQ(copy.mIdentifier, show.mIdentifier);
        EXPECT_EQ(copy.mDate, show.mDate);
        ASSERT_EQ(copy.mTracks.size(), 1u);
        EXPECT_EQ(copy.mTracks[0].mFilename, L"t01.mp3");
        cShow assigned;
        assigned = show;
        EXPECT_FALSE(assigned.HasDisplayPanel());
        EXPECT_EQ(assigned.mVenue, show.mVenue);
    }
    EXPECT_EQ(destroyed, 0);
    show.DestroyDisplayPanel();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(show.HasDisplayPanel());
}

}  // namespace
