/*
 * Tests cShowFinder's assignment of tracks to sets, its title cleaning, its track length parsing
 * and its reading of credit metadata. ShowWithTracks runs every title through CleanTrackTitle, so
 * titles and encore marks reach SortTracksIntoSets in the form the reader gives them. The sorter
 * is checked in four ways: against fixed cases, against ReferenceSets on random inputs, against a
 * work bound counted by nTextSearch's step counter, and against a length cap on the description
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "core/TextSearch.h"

namespace {

// The track number is set before CleanTrackTitle, which fills the title, segue flag and set.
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

// Track numbers that restart at 1 (1,2,3 | 1,2 | 1,2) start a new set, giving sets 1, 2 and 3, and
// the description's markers play no part. The encore mark from "E: G" is replaced by set 3.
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
         {{1, L"River Song >"},
          {2, L"Lantern Waltz"},
          {3, L"Night Train"},
          {4, L"Quiet Harbor"},
          {5, L"Morning Tide"},
          {6, L"Evening Bell"}},
         L"Set 1: River Song > Lantern Waltz, Night Train Set 2: Quiet Harbor, Morning Tide Encore: Evening Bell",
         true,
         {1, 1, 1, 2, 2, 6}},
        {"words",
         {{1, L"Alpha"}, {2, L"Beta"}, {3, L"Gamma"}},
         L"First set: Alpha, Beta Second set: Gamma",
         true,
         {1, 1, 2}},
        {"roman numerals",
         {{1, L"Alpha"}, {2, L"Beta"}, {3, L"Gamma"}},
         L"Set I: Alpha Set II: Beta, Gamma",
         true,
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
        // Untitled tracks are given the reader's placeholder text first, so the sorter sees them
        // as it would in a real show.
        EXPECT_EQ(cShowFinder::SortTracksIntoSets(show), c.result) << c.name;
        EXPECT_EQ(Sets(show), c.sets) << c.name;
    }
}

// The result is false with no markers, but the tracks are still sorted, with the encore-marked
// title last.
TEST(SetSorter, WithoutMarkersEncoreTitlesSortLast) {
    cShow show = ShowWithTracks({{3, L"E: Gamma"}, {2, L"Beta"}, {1, L"Alpha"}}, L"");
    EXPECT_FALSE(cShowFinder::SortTracksIntoSets(show));
    EXPECT_EQ(Titles(show), (std::vector<std::wstring>{L"Alpha", L"Beta", L" Gamma"}));
    EXPECT_EQ(Sets(show), (std::vector<int>{0, 0, 6}));
}

// The sorting rule written the plain way, with std::wstring searches: what
// the sorter must give on any input short enough for this to be quick.
std::vector<int> ReferenceSets(std::vector<cShow::tTrack> tracks, const std::wstring& rawDescription) {
    // Tracks are ordered with tTrack's own operator< before sets are assigned, the same order the
    // sorter works on.
    std::stable_sort(tracks.begin(), tracks.end());
    // The description is lowercased here and each title at the search below, so markers and titles
    // match regardless of case.
    const std::wstring description = StringHelpers::LowercaseString(rawDescription);
    static const wchar_t* const kTries[5][3] = {{L"set 1", L"first set", L"set i"},
                                                {L"set 2", L"second set", L"set ii"},
                                                {L"set 3", L"third set", L"set iii"},
                                                {L"set 4", L"fourth set", L"set iv"},
                                                {L"set 5", L"fifth set", L"set v"}};
    // Index 1 to 5 holds where each set's marker was found, and -1 means it was not found; index 0
    // is not used.
    long position[6] = {-1, -1, -1, -1, -1, -1};
    size_t start = 0;
    int highest = 0;
    // Each set's markers are searched from where the previous found marker starts, so markers
    // count only in order. The first of the three spellings found wins.
    for (int set = 1; set <= 5; ++set) {
        for (const wchar_t* marker : kTries[set - 1]) {
            const size_t at = description.find(marker, start);
            if (at == std::wstring::npos) continue;
            position[set] = long(at);
            start = at;
            highest = set;
            break;
        }
    }
    // The encore is looked for after the last set marker, and " encore" is tried before " e:".
    size_t encore = description.find(L" encore", start);
    if (encore == std::wstring::npos) encore = description.find(L" e:", start);
    std::vector<int> sets;
    // With no marker at all, tracks keep the sets CleanTrackTitle gave them.
    if (highest == 0 && encore == std::wstring::npos) {
        for (const auto& t : tracks) sets.push_back(t.mSet);
        return sets;
    }
    size_t end = description.size();
    int current = encore != std::wstring::npos ? 6 : highest;
    sets.assign(tracks.size(), 0);
    // Walks from the last track backwards, finding each title at or before where the later one was
    // found. A title not found keeps the set of the track after it. Example: in "set 1: alpha set
    // 2: beta", beta at 20 lies after set 2 at 13 and gets set 2; alpha at 7 lies before 13 but
    // after set 1 at 0, so it gets set 1.
    for (size_t k = tracks.size(); k-- > 0;) {
        const size_t p = description.rfind(StringHelpers::LowercaseString(tracks[k].mTitle), end);
        if (p != std::wstring::npos) {
            end = p;
            // Once a title lies before the encore marker, it leaves the encore for the highest
            // numbered set.
            if (current == 6 && p < encore) current = highest;
            if (current < 6) {
                // Steps down to the highest set whose marker starts before this title.
                for (int set = current; set >= 1; --set) {
                    if (position[set] < long(p)) {
                        current = set;
                        break;
                    }
                }
            }
        }
        sets[k] = current;
    }
    return sets;
}

// Random shows over a small alphabet, so that titles occur many times, in
// parts and overlapping, among the markers: the sorter must agree with the
// plain rule on every one.
TEST(SetSorter, AgreesWithThePlainRule) {
    // A fixed seed makes every round reproducible when an assertion fails.
    std::mt19937 random(20261214);
    const std::vector<std::wstring> pieces = {L"a",     L"b",      L"ab",         L"ba",    L" ",
                                              L"Set 1", L"set ii", L"Second set", L"set 3", L" Encore",
                                              L" e:",   L"set v",  L"A",          L"aab"};
    for (int round = 0; round < 3000; ++round) {
        std::wstring description;
        const int pieceCount = int(random() % 14);
        for (int i = 0; i < pieceCount; ++i) description += pieces[random() % pieces.size()];
        std::vector<std::pair<int, std::wstring>> tracks;
        const int trackCount = int(random() % 6);
        for (int i = 0; i < trackCount; ++i) {
            std::wstring title;
            const int length = int(random() % 4);
            for (int c = 0; c < length; ++c) title += L"abA"[random() % 3];
            // One title in eight gets the encore prefix, so encore marks from titles mix with
            // markers in the description.
            if (random() % 8 == 0) title = L"E: " + title;
            // Numbers 2 to 5 never include 1.
            tracks.emplace_back(int(random() % 4) + 2, title);  // never two tracks numbered 1
        }
        cShow show = ShowWithTracks(tracks, description);
        // The reference gets a copy of the cleaned tracks taken before the sorter reorders and
        // changes the show.
        const std::vector<int> expected = ReferenceSets(show.mTracks, description);
        cShowFinder::SortTracksIntoSets(show);
        ASSERT_EQ(Sets(show), expected) << StringHelpers::WideToUtf8(description);
    }
}

// Thousands of titles that are nowhere in a long description once took
// their number times its length (minutes under the sanitizers). The work is
// counted in steps of the text searches, not timed: it must stay within a
// small multiple of the description's length plus the titles' lengths.
TEST(SetSorter, WorkIsLinearInTitlesAndDescription) {
    struct tCase {
        const char* name;
        size_t tracks;
        size_t fill;     // characters of filler in the description
        bool mentioned;  // whether the description lists the titles
    } cases[] = {
        {"titles nowhere", 400, 40000, false},
        {"titles listed after filler", 400, 40000, true},
        {"few titles, long description", 3, 200000, false},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, std::wstring>> tracks;
        std::wstring listed;
        size_t titleCharacters = 0;
        for (size_t i = 0; i < c.tracks; ++i) {
            // Titles that almost match the filler everywhere.
            const std::wstring title = std::wstring(1 + i % 40, L'a') + L"b" + std::to_wstring(i);
            tracks.emplace_back(int(i) + 2, title);
            titleCharacters += title.size();
            listed += title + L", ";
        }
        // The filler sits between the set 1 and set 2 markers, the titles are listed after "Set 2"
        // when mentioned, and an encore follows at the end.
        const std::wstring description =
            L"Set 1: " + std::wstring(c.fill, L'a') + L" Set 2: " + (c.mentioned ? listed : L"") + L" Encore: x";
        cShow show = ShowWithTracks(tracks, description);
        const uint64_t before = nTextSearch::StepsTaken();
        EXPECT_TRUE(cShowFinder::SortTracksIntoSets(show)) << c.name;
        const uint64_t steps = nTextSearch::StepsTaken() - before;
        // The step count from nTextSearch must stay within 8 times the description length plus all
        // title characters.
        EXPECT_LE(steps, 8 * (description.size() + titleCharacters)) << c.name;
        EXPECT_GT(steps, 0u) << c.name;  // the counter does count this work
        if (c.mentioned) {
            // When the titles are listed after "Set 2:", the first track is found there and gets
            // set 2.
            EXPECT_EQ(show.mTracks.front().mSet, 2) << c.name;
        }
    }
}

// Markers and titles past the first kMaxSortedDescriptionChars characters
// are not read.
TEST(SetSorter, ReadsOnlyTheStartOfALongDescription) {
    const size_t cap = cShowFinder::kMaxSortedDescriptionChars;
    const std::wstring head = L"Set 1: Alpha ";
    struct tCase {
        size_t padding;
        std::vector<int> sets;
    } cases[] = {
        {cap - head.size() - 20, {1, 2}},  // "Set 2: Beta" still inside
        {cap - head.size(), {1, 1}},       // just outside: Beta is unknown and takes set 1
        {4 * cap, {1, 1}},
    };
    for (const auto& c : cases) {
        cShow show =
            ShowWithTracks({{2, L"Alpha"}, {3, L"Beta"}}, head + std::wstring(c.padding, L'.') + L"Set 2: Beta");
        EXPECT_TRUE(cShowFinder::SortTracksIntoSets(show));
        EXPECT_EQ(Sets(show), c.sets) << c.padding;
    }
}

TEST(SetSorter, RomanNumerals) {
    // Sets 1 to 4 give their Roman numerals, while no set and the encore give an empty string.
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

// Covers minutes:seconds, hours:minutes:seconds folded into minutes (1:02:03 is 62 minutes 3
// seconds), bare seconds with any fraction dropped (333.22 is 5:33), and blanks around the text.
// Seconds of 60 or more, four fields, a missing field, a sign and overflowing numbers are all
// rejected.
TEST(TrackLength, ReadsEveryFormTheArchiveUses) {
    struct tCase {
        const wchar_t* text;
        bool ok;
        int minutes;
        int seconds;
    } cases[] = {
        {L"05:23", true, 5, 23},  {L"12:07", true, 12, 7},       {L"5:23", true, 5, 23},    {L"1:02:03", true, 62, 3},
        {L"333.22", true, 5, 33}, {L"59", true, 0, 59},          {L" 4:00 ", true, 4, 0},   {L"", false, 0, 0},
        {L"abc", false, 0, 0},    {L"5:75", false, 0, 0},        {L"1:2:3:4", false, 0, 0}, {L"5:", false, 0, 0},
        {L"-5:00", false, 0, 0},  {L"99999999999", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Outputs start at -1 and are compared only when parsing succeeds.
        int32_t minutes = -1, seconds = -1;
        EXPECT_EQ(cShowFinder::ParseTrackLength(c.text, minutes, seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(minutes, c.minutes) << c.text;
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

// A value of "unknown" in any letter case is skipped, tag names match regardless of case, a later
// tag replaces an earlier one, and only tags inside the metadata element are read. Empty tags and
// text that is not XML leave both credits empty.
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
