#include <gtest/gtest.h>

#include <vector>

#include "core/ShowFinder.h"

namespace {

cShow ShowWithTracks(const std::vector<std::pair<int, std::wstring>>& tracks, const std::wstring& description) {
    cShow show;
    show.mDescription = description;
    for (const auto& t : tracks) {
        cShow::tTrack track;
        track.mTrackNum = t.first;
        cShowFinder::CleanTrackTitle(t.second, track);
        show.mTracks.push_back(track);
    }
    return show;
}

std::vector<int> Sets(const cShow& show) {
    std::vector<int> sets;
    for (const auto& t : show.mTracks) sets.push_back(t.mSet);
    return sets;
}

std::vector<std::wstring> Titles(const cShow& show) {
    std::vector<std::wstring> titles;
    for (const auto& t : show.mTracks) titles.push_back(t.mTitle);
    return titles;
}

TEST(SetSorter, DiscNumberingGivesOneSetPerDisc) {
    cShow show = ShowWithTracks({{1, L"A"}, {2, L"B"}, {3, L"C"}, {1, L"D"}, {2, L"E"}, {1, L"F"}, {2, L"E: G"}},
                                L"Set 1: F Set 2: A");
    EXPECT_TRUE(cShowFinder::SortTracksIntoSets(show));
    EXPECT_EQ(Sets(show), (std::vector<int>{1, 1, 1, 2, 2, 3, 3}));  // encore mark overwritten, order kept
    EXPECT_EQ(Titles(show)[3], L"D");
}

TEST(SetSorter, MarkersInTheDescription) {
    struct tCase {
        const char* name;
        std::vector<std::pair<int, std::wstring>> tracks;
        std::wstring description;
        bool result;
        std::vector<int> sets;
    } cases[] = {
        {"numbered sets and encore",
         {{1, L"River Song >"}, {2, L"Lantern Waltz"}, {3, L"Night Train"}, {4, L"Quiet Harbor"}, {5, L"Morning Tide"},
          {6, L"Evening Bell"}},
         L"Set 1: River Song > Lantern Waltz, Night Train Set 2: Quiet Harbor, Morning Tide Encore: Evening Bell",
         true,
         {1, 1, 1, 2, 2, 6}},
        {"words", {{1, L"Alpha"}, {2, L"Beta"}, {3, L"Gamma"}}, L"First set: Alpha, Beta Second set: Gamma", true,
         {1, 1, 2}},
        {"roman numerals", {{1, L"Alpha"}, {2, L"Beta"}, {3, L"Gamma"}}, L"Set I: Alpha Set II: Beta, Gamma", true,
         {1, 2, 2}},
        {"a missing set marker", {{1, L"Alpha"}, {2, L"Gamma"}}, L"Set 1: Alpha Set 3: Gamma", true, {2, 3}},
        {"encore only", {{1, L"Alpha"}, {2, L"Beta"}, {3, L"Gamma"}}, L"Alpha, Beta E: Gamma", true, {0, 0, 6}},
        {"untitled takes the set of the next track",
         {{1, L"Alpha"}, {2, L""}, {3, L"Beta"}},
         L"Set 1: Alpha Set 2: Beta",
         true,
         {1, 2, 2}},
        {"no marker", {{1, L"Alpha"}, {2, L"Beta"}}, L"A fine night.", false, {0, 0}},
    };
    for (auto& c : cases) {
        cShow show = ShowWithTracks(c.tracks, c.description);
        for (auto& t : show.mTracks)
            if (t.mTitle.empty()) t.mTitle = L"[untitled track]";
        EXPECT_EQ(cShowFinder::SortTracksIntoSets(show), c.result) << c.name;
        EXPECT_EQ(Sets(show), c.sets) << c.name;
    }
}

TEST(SetSorter, WithoutMarkersEncoreTitlesSortLast) {
    cShow show = ShowWithTracks({{3, L"E: Gamma"}, {2, L"Beta"}, {1, L"Alpha"}}, L"");
    EXPECT_FALSE(cShowFinder::SortTracksIntoSets(show));
    EXPECT_EQ(Titles(show), (std::vector<std::wstring>{L"Alpha", L"Beta", L" Gamma"}));
    EXPECT_EQ(Sets(show), (std::vector<int>{0, 0, 6}));
}

TEST(SetSorter, RomanNumerals) {
    EXPECT_EQ(cShowFinder::GetSetlistRomanNumeral(cShow::kSet4), L"IV");
    EXPECT_EQ(cShowFinder::GetSetlistRomanNumeral(cShow::kSet1), L"I");
    EXPECT_EQ(cShowFinder::GetSetlistRomanNumeral(cShow::kSetNone), L"");
    EXPECT_EQ(cShowFinder::GetSetlistRomanNumeral(cShow::kSetEncore), L"");
}

TEST(TrackTitle, Cleaning) {
    struct tCase {
        const wchar_t* text;
        const wchar_t* title;
        bool segue;
        int set;
    } cases[] = {
        {L"River Song >", L"River Song", true, 0},
        {L"E: Lantern Waltz", L" Lantern Waltz", false, 6},
        {L"Night_Train", L"Night Train", false, 0},
        {L"Encore: Quiet Harbor", L"Encor Quiet Harbor", false, 6},
        {L"--", L"", false, 0},
        {L">", L"", true, 0},
        {L"Alpha///Beta", L"Alpha/Beta", false, 0},
        {L"Alpha////Beta", L"AlphaBeta", false, 0},
        {L"/A//B///C////D/////", L"/AB/CD", false, 0},
        {L"A/e:/B", L"A//B", false, 6},
        {L"\\Alpha^ <Beta>, ", L"Alpha Beta", true, 0},
    };
    for (const auto& c : cases) {
        cShow::tTrack track;
        cShowFinder::CleanTrackTitle(c.text, track);
        EXPECT_EQ(track.mTitle, c.title) << c.text;
        EXPECT_EQ(track.mSegue, c.segue) << c.text;
        EXPECT_EQ(track.mSet, c.set) << c.text;
    }
}

TEST(TrackLength, ReadsEveryFormTheArchiveUses) {
    struct tCase {
        const wchar_t* text;
        bool ok;
        int minutes;
        int seconds;
    } cases[] = {
        {L"05:23", true, 5, 23},  {L"12:07", true, 12, 7},   {L"5:23", true, 5, 23},
        {L"1:02:03", true, 62, 3}, {L"333.22", true, 5, 33}, {L"59", true, 0, 59},
        {L" 4:00 ", true, 4, 0},  {L"", false, 0, 0},        {L"abc", false, 0, 0},
        {L"5:75", false, 0, 0},   {L"1:2:3:4", false, 0, 0}, {L"5:", false, 0, 0},
        {L"-5:00", false, 0, 0},  {L"99999999999", false, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t minutes = -1, seconds = -1;
        EXPECT_EQ(cShowFinder::ParseTrackLength(c.text, minutes, seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(minutes, c.minutes) << c.text;
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

TEST(Metadata, CreditsSkipUnknown) {
    struct tCase {
        const char* xml;
        const wchar_t* taper;
        const wchar_t* transferer;
    } cases[] = {
        {"<metadata><taper>Unknown</taper><transferer>Radio Archive</transferer></metadata>", L"", L"Radio Archive"},
        {"<metadata><taper>Jo Reel</taper><taper>unknown</taper></metadata>", L"Jo Reel", L""},
        {"<metadata><TAPER>A</TAPER><Taper>B</Taper></metadata>", L"B", L""},
        {"<item><metadata><taper>A</taper></metadata><taper>after the end</taper></item>", L"A", L""},
        {"<metadata><taper/><transferer></transferer></metadata>", L"", L""},
        {"not xml", L"", L""},
    };
    for (const auto& c : cases) {
        cShow show;
        cShowFinder::ReadMetadataFromXML(c.xml, show);
        EXPECT_EQ(show.mTaper, c.taper) << c.xml;
        EXPECT_EQ(show.mTransferer, c.transferer) << c.xml;
    }
}

}  // namespace
