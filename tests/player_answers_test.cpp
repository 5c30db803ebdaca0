/*
 * Checks the pure helpers in nPlayerAnswers that turn show and playlist state into the values
 * handed back to the player. They cover next and previous entries, which notices and answers
 * change the paused state, which editor commands are refused, where a press meets the scroll bar,
 * which track fields are answered, and a bounded string copy. Each test runs a table of inputs
 * against expected outputs, so a changed rule shows up as the failing row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/Show.h"
#include "host/PlayerAnswers.h"

namespace {

using namespace nPlayerAnswers;

// Current is 1-based and the answer is a 0-based index, so entry n answers n. At exactly the last
// entry the answer is the total with a full stop and -1 without one. A position past the end
// answers the total.
TEST(NextEntry, FollowsThePlaylistInOrder) {
    const struct {
        int32_t current;  // 1-based
        int32_t total;
        bool fullStop;
        intptr_t answer;
    } cases[] = {
        {4, 10, false, 4},                      // position 3 (0-based): the entry at 4 plays next
        {1, 10, false, 1},   {9, 10, true, 9},  // full stop matters only at the last entry
        {10, 10, true, 10},                     // the show ended by itself: past the end
        {10, 10, false, -1},                    // the user stopped at the last entry: the player decides
        {1, 1, true, 1},     {1, 1, false, -1}, {12, 10, false, 10},  // a position past the end never answers beyond it
        {0, 0, true, 0},                                              // an empty playlist with nothing current
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextEntry(c.current, c.total, c.fullStop), c.answer)
            << c.current << " of " << c.total << (c.fullStop ? " full stop" : "");
    }
    EXPECT_TRUE(IsLastEntry(10, 10));
    EXPECT_FALSE(IsLastEntry(9, 10));
}

// The answer is current minus 2, floored at 0 for zero and negative positions; only the first
// entry answers -1.
TEST(PreviousEntry, StepsBackButLetsThePlayerDecideAtTheFirst) {
    const struct {
        int32_t current;
        intptr_t answer;
    } cases[] = {{1, -1}, {2, 0}, {4, 2}, {10, 8}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) EXPECT_EQ(PreviousEntry(c.current), c.answer) << c.current;
}

TEST(PlayState, NoticesThatChangeIt) {
    for (uintptr_t notice = 0; notice < 12; ++notice) {
        const bool expected = notice == 0 || notice == 2 || notice == 7 || notice == 8;
        EXPECT_EQ(MiscNoticeChangesPlayState(notice), expected) << notice;
    }
}

// Answer 1 always clears the paused state, 0 and 3 set it, and 2 and -1 leave it as it was.
TEST(PlayState, PausedFollowsThePlayersAnswer) {
    const struct {
        intptr_t answer;
        bool before;
        bool after;
    } cases[] = {
        {1, true, false}, {1, false, false}, {0, false, true}, {3, false, true},
        {3, true, true},  {2, false, false}, {2, true, true},  {-1, true, true},
    };
    for (const auto& c : cases) EXPECT_EQ(PausedAfterPlayingAnswer(c.answer, c.before), c.after) << c.answer;
}

// The high word of the command value is the notification code. Only code 1, the one Windows uses
// for accelerators, makes the listed ids refused; the same ids from a menu or another code pass.
TEST(EditorCommands, OnlyPlaylistChangingAcceleratorsAreRefused) {
    const unsigned refused[] = {1032, 1034, 1035, 1036, 1039, 40029, 40185, 40213, 40214, 40222, 40255};
    for (unsigned id : refused) {
        EXPECT_TRUE(IsRefusedEditorCommand((1u << 16) | id)) << id;
        EXPECT_FALSE(IsRefusedEditorCommand(id)) << id << " from a menu";
        EXPECT_FALSE(IsRefusedEditorCommand((2u << 16) | id)) << id << " from another notification";
    }
    for (unsigned id : {1031u, 1033u, 1037u, 40028u, 40045u, 0u})
        EXPECT_FALSE(IsRefusedEditorCommand((1u << 16) | id)) << id;
}

// A press counts as left of the bar up to and including the width minus the bar's width, 183 here;
// the 16-bit maximum lies past it.
TEST(EditorPress, ScrollBarEdge) {
    // A window 200 wide with a 17 wide scroll bar: 183 is the last entry pixel.
    EXPECT_TRUE(PressIsLeftOfScrollBar(0, 200, 17));
    EXPECT_TRUE(PressIsLeftOfScrollBar(183, 200, 17));
    EXPECT_FALSE(PressIsLeftOfScrollBar(184, 200, 17));
    EXPECT_FALSE(PressIsLeftOfScrollBar(65535, 200, 17));
}

class TrackFields : public ::testing::Test {
protected:
    // Venue, artist and title carry printf-style sequences so the tests can see they are copied
    // literally, never used as format strings.
    TrackFields() {
        mShow.mDate = tDate(5, 8, 1977);
        mShow.mVenue = L"Barton Hall %s";
        mShow.mArtist = L"The %d Band";
        mTrack.mTitle = L"Scarlet %n Begonias";
        mTrack.mMinutes = 7;
        mTrack.mSeconds = 5;
    }
    cShow mShow;
    cShow::tTrack mTrack;
};

TEST_F(TrackFields, AnswersByExactName) {
    const struct {
        const wchar_t* field;
        eFieldAnswer answer;
        const wchar_t* value;
    } cases[] = {
        {L"title", eFieldAnswered, L"Scarlet %n Begonias"},
        {L"album", eFieldAnswered, L"5/8/1977 - Barton Hall %s"},
        {L"artist", eFieldAnswered, L"The %d Band"},
        {L"year", eFieldAnswered, L"1977"},
        {L"length", eFieldAnswered, L"425000"},
        {L"streamname", eFieldAnswered, L"stream name"},
        {L"streamtype", eFieldAnswered, L"stream type"},
        {L"albumartist", eFieldAnswered, L""},
        {L"track", eFieldAnswered, L""},
        {L"ispodcast", eFieldDeclined, L""},
        {L"genre", eFieldDeclined, L""},
        {L"disc", eFieldDeclined, L""},
        {L"composer", eFieldDeclined, L""},
        {L"publisher", eFieldDeclined, L""},
        {L"comment", eFieldUnknown, L""},
        {L"Title", eFieldUnknown, L""},  // names are compared exactly
        {L"", eFieldUnknown, L""},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty value shows that declined and unknown fields, and the two
        // fields answered as empty, leave the output empty.
        std::wstring value = L"stale";
        EXPECT_EQ(AnswerTrackField(mShow, mTrack, c.field, value), c.answer)
            << testing::PrintToString(std::wstring(c.field));
        EXPECT_EQ(value, c.value) << testing::PrintToString(std::wstring(c.field));
    }
}

// 7 minutes 5 seconds is 425 seconds, which the length field reports in milliseconds as 425000; an
// empty length reports 0. Minutes at INT32_MAX saturate instead of overflowing, and negative
// minutes give 0.
TEST_F(TrackFields, LengthsInSecondsAndMilliseconds) {
    EXPECT_EQ(TrackSeconds(mTrack), 425);
    mTrack.mMinutes = 0;
    mTrack.mSeconds = 0;
    std::wstring value;
    AnswerTrackField(mShow, mTrack, L"length", value);
    EXPECT_EQ(value, L"0");
    // A damaged record's huge length neither overflows nor goes negative.
    mTrack.mMinutes = INT32_MAX;
    EXPECT_EQ(TrackSeconds(mTrack), INT32_MAX);
    mTrack.mMinutes = -3;
    EXPECT_EQ(TrackSeconds(mTrack), 0);
}

// At most capacity minus 1 characters are copied and a terminator is always written, so capacity 4
// keeps three and capacity 1 only ends the string. With capacity 0 or no buffer nothing is
// written.
TEST(CopyCut, CutsToTheBufferAndAlwaysEnds) {
    const struct {
        const wchar_t* value;
        size_t capacity;
        const wchar_t* written;
    } cases[] = {
        {L"abcdef", 4, L"abc"}, {L"abc", 4, L"abc"}, {L"abcd", 4, L"abc"},
        {L"", 4, L""},          {L"abc", 1, L""},    {L"a%sb", 10, L"a%sb"},
    };
    for (const auto& c : cases) {
        wchar_t buffer[16];
        // The filler lets the check below see that the cell just past the given capacity is
        // untouched.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        CopyCut(c.value, buffer, c.capacity);
        EXPECT_EQ(std::wstring(buffer), c.written);
        EXPECT_EQ(buffer[c.capacity], L'#') << "nothing written past the buffer";
    }
    wchar_t untouched = L'#';
    CopyCut(L"abc", &untouched, 0);
    EXPECT_EQ(untouched, L'#');
    CopyCut(L"abc", nullptr, 10);  // no buffer: nothing happens
}

}  // namespace
