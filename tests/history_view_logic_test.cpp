// The history view's columns: cell texts, each column's order in both
// directions with ties, missing values and likes, and the header clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Show.h"
#include "history/ShowHistory.h"
#include "ui/HistoryViewLogic.h"

using namespace nHistoryViewLogic;
using namespace nAppMain;
using tItem = cShowHistory::cShowHistoryItem;

namespace {

struct tFixtureShow {
    const wchar_t* id;
    bool liked;
    int64_t lastPlayed;
    int32_t playCount;
    const wchar_t* date;
    const wchar_t* artist;
    const wchar_t* venue;
    const wchar_t* recordedBy;
    const wchar_t* transferredBy;
};

// Added in this order (index 0 first); every column has a tie between two
// shows and something missing or unusual.
const tFixtureShow kShows[] = {
    {L"a", false, 1000, 3, L"6/15/1990", L"Velvet Orchard", L"Zebra Hall", L"Ann", L"Bob"},
    {L"b", true, 3000, 1, L"", L"aardvark", L"Arena", L"Ann", L"Al"},
    {L"c", false, 2000, 3, L"1/2/85", L"Zed", L"arena", L"", L""},
    {L"d", true, 2000, 10, L"6/15/90", L"Velvet Orchard", L"Arena", L"Ann", L"Bob"},
};

// A history without a data folder: its saves fail, its list is what was added.
void Fill(cShowHistory& history, const tFixtureShow* shows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        cShow show;
        show.mIdentifier = shows[i].id;
        history.AddShow(show);
        tItem& item = history.GetShowHistoryItem(history.GetNumItems() - 1);
        item.SetPreference(shows[i].liked ? tItem::ePreferenceLiked : tItem::ePreferenceNeutral);
        item.mLastPlayed = shows[i].lastPlayed;
        item.mPlayCount = shows[i].playCount;
        item.mDate = shows[i].date;
        item.mArtist = shows[i].artist;
        item.mVenue = shows[i].venue;
        item.mRecordedBy = shows[i].recordedBy;
        item.mTransferredBy = shows[i].transferredBy;
    }
}

std::wstring Identifiers(const cShowHistory& history, const std::vector<int>& rows) {
    std::wstring text;
    for (int row : rows) text += history.GetShowHistoryItem(row).GetIdentifier();
    return text;
}

}  // namespace

TEST(HistoryViewLogic, EachColumnSortsBothWaysWithTiesNewestFirst) {
    cShowHistory history;
    Fill(history, kShows, std::size(kShows));
    ASSERT_EQ(4, history.GetNumItems());
    const struct {
        int column;
        const wchar_t* ascending;
        const wchar_t* descending;
    } cases[] = {
        // Liked (2) after neutral (1) ascending: the rose column's first
        // click (descending) puts liked shows first.
        {eHistoryColumnPreference, L"cadb", L"dbca"},
        {eHistoryColumnLastPlayed, L"adcb", L"bdca"},
        {eHistoryColumnPlayCount, L"bcad", L"dcab"},
        // A missing date is the oldest; "6/15/90" is the same day as "6/15/1990".
        {eHistoryColumnShowDate, L"bcda", L"dacb"},
        // Code units, case-sensitive: capitals before lower case.
        {eHistoryColumnArtist, L"dacb", L"bcda"},
        {eHistoryColumnVenue, L"dbac", L"cadb"},
        // Recorder first, then transferer; empty names first.
        {eHistoryColumnRecordedAndTransferredBy, L"cbda", L"dabc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ascending, Identifiers(history, RowOrder(history, {c.column, true}))) << c.column;
        EXPECT_EQ(c.descending, Identifiers(history, RowOrder(history, {c.column, false}))) << c.column;
    }
    // A column that does not exist keeps the fill's order: newest first.
    EXPECT_EQ(L"dcba", Identifiers(history, RowOrder(history, {7, true})));
    EXPECT_EQ(L"dcba", Identifiers(history, RowOrder(history, {-1, false})));
}

TEST(HistoryViewLogic, RowsOfShowsNoLongerInTheHistorySortLast) {
    cShowHistory history;
    Fill(history, kShows, 2);
    const tSortOrder byCount{eHistoryColumnPlayCount, false};
    EXPECT_LT(CompareRows(history, 0, 5, byCount), 0);
    EXPECT_GT(CompareRows(history, 5, 1, byCount), 0);
    EXPECT_GT(CompareRows(history, -1, 1, byCount), 0);
    EXPECT_LT(CompareRows(history, 5, 6, byCount), 0);
    EXPECT_EQ(0, CompareRows(history, 5, 5, byCount));
    EXPECT_EQ(0, CompareRows(history, 1, 1, byCount));

    cShowHistory empty;
    EXPECT_TRUE(RowOrder(empty, byCount).empty());
}

TEST(HistoryViewLogic, ARowFindsItsShowWhereverTheHistoryMovedIt) {
    cShowHistory history;
    Fill(history, kShows, std::size(kShows));
    const struct {
        int index;
        const wchar_t* identifier;
        int found;
    } cases[] = {
        {2, L"c", 2},                  // still where the row was made
        {0, L"c", 2},                  // moved
        {9, L"d", 3},                  // the list became shorter than the row's index
        {-1, L"b", 1}, {1, L"x", -1},  // gone
        {1, L"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.found, FindShowIndex(history, c.index, c.identifier)) << c.identifier;
}

TEST(HistoryViewLogic, CellsHoldTheDisplayTextsAndTheRoseOnlyForLikes) {
    cShowHistory history;
    Fill(history, kShows, std::size(kShows));
    const tItem& a = history.GetShowHistoryItem(0);
    const tItem& c = history.GetShowHistoryItem(2);
    const tItem& d = history.GetShowHistoryItem(3);
    EXPECT_EQ(L"", CellText(a, eHistoryColumnPreference));
    EXPECT_EQ(a.GetDisplayLastPlayed(), CellText(a, eHistoryColumnLastPlayed));
    EXPECT_FALSE(CellText(a, eHistoryColumnLastPlayed).empty());
    EXPECT_EQ(L"10", CellText(d, eHistoryColumnPlayCount));
    EXPECT_EQ(L"6/15/90", CellText(d, eHistoryColumnShowDate));
    EXPECT_EQ(L"Velvet Orchard", CellText(d, eHistoryColumnArtist));
    EXPECT_EQ(L"Zebra Hall", CellText(a, eHistoryColumnVenue));
    EXPECT_EQ(L"Ann / Bob", CellText(a, eHistoryColumnRecordedAndTransferredBy));
    EXPECT_EQ(L"(unknown) / (unknown)", CellText(c, eHistoryColumnRecordedAndTransferredBy));
    EXPECT_EQ(L"", CellText(a, 7));
    EXPECT_EQ(0, PreferenceImage(a));
    EXPECT_EQ(1, PreferenceImage(d));

    // The headers and widths of the seven columns.
    const wchar_t* headers[] = {
        nullptr, L"Last Played", L"Play Count", L"Show Date", L"Artist", L"Show Venue", L"Recorded/Transferred By"};
    const int widths[] = {20, 140, 75, 75, 150, 250, 400};
    for (int column = 0; column < kColumnCount; ++column) {
        EXPECT_EQ(widths[column], kColumns[column].mWidth);
        if (!headers[column]) EXPECT_EQ(nullptr, kColumns[column].mHeader);
        else EXPECT_EQ(std::wstring(headers[column]), kColumns[column].mHeader);
    }
}

TEST(HistoryViewLogic, HeaderClicksToggleAndOnlyTheSortedColumnHasAnArrow) {
    // From the order the rows are in: a column sorts descending first, then
    // each click on it the other way; another column's direction does not
    // carry over.
    const struct {
        tSortOrder current;
        bool ascending;
    } clicks[] = {
        {{eHistoryColumnLastPlayed, false}, false}, {{eHistoryColumnLastPlayed, true}, false},
        {{eHistoryColumnPlayCount, false}, true},   {{eHistoryColumnPlayCount, true}, false},
        {{eHistoryColumnPreference, false}, false},
    };
    for (const auto& click : clicks) {
        const tSortOrder order = OrderAfterClick(eHistoryColumnPlayCount, click.current);
        EXPECT_EQ(eHistoryColumnPlayCount, order.mColumn);
        EXPECT_EQ(click.ascending, order.mAscending) << click.current.mColumn << " " << click.current.mAscending;
    }
    const tSortOrder down{eHistoryColumnPlayCount, false}, up{eHistoryColumnArtist, true};
    EXPECT_EQ(eArrowDown, ArrowFor(eHistoryColumnPlayCount, down));
    EXPECT_EQ(eArrowNone, ArrowFor(eHistoryColumnLastPlayed, down));
    EXPECT_EQ(eArrowUp, ArrowFor(eHistoryColumnArtist, up));
    EXPECT_EQ(eArrowNone, ArrowFor(eHistoryColumnPlayCount, up));

    // The list control's parameter: column low, 1 for ascending high.
    EXPECT_EQ(0x10004, SortParam(up));
    EXPECT_EQ(2, SortParam(down));
    for (int column = 0; column < kColumnCount; ++column) {
        for (bool ascending : {false, true}) {
            const tSortOrder back = SortOrderOfParam(SortParam({column, ascending}));
            EXPECT_EQ(column, back.mColumn);
            EXPECT_EQ(ascending, back.mAscending);
        }
    }
    // Only 1 in the high half means ascending.
    EXPECT_FALSE(SortOrderOfParam(0x20001).mAscending);
    // The first fill: most recently played first.
    const tSortOrder first;
    EXPECT_EQ(eHistoryColumnLastPlayed, first.mColumn);
    EXPECT_FALSE(first.mAscending);
}

TEST(HistoryViewLogic, OnlyARowWithAnIdentifierCanBeReplayed) {
    // A damaged or hand-edited history may hold a show without one: a
    // search for it would empty the playlist for nothing.
    const struct {
        const wchar_t* identifier;
        bool replayable;
    } cases[] = {
        {L"vo1981-03-14.sbd.1", true}, {L"x", true}, {L" x ", true}, {L"", false}, {L"   ", false}, {L"\t\r\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.replayable, CanReplay(c.identifier)) << c.identifier;
}

TEST(HistoryViewLogic, SortingRowsAgainGivesTheOrderOfAFreshFill) {
    cShowHistory history;
    Fill(history, kShows, std::size(kShows));
    // The rows of one order sorted into every other: the same as a fill in
    // that order, with rows of shows no longer in the history last.
    for (int from = 0; from < kColumnCount; ++from) {
        for (int to = 0; to < kColumnCount; ++to) {
            for (bool ascending : {false, true}) {
                std::vector<int> rows = RowOrder(history, {from, !ascending});
                rows.insert(rows.begin() + 1, 7);
                SortRows(history, rows, {to, ascending});
                std::vector<int> expected = RowOrder(history, {to, ascending});
                expected.push_back(7);
                EXPECT_EQ(expected, rows) << from << " to " << to << (ascending ? " up" : " down");
            }
        }
    }
}

TEST(HistoryViewLogic, ANegativePlayCountShowsAndSortsAsNone) {
    // A damaged or hand-edited history: -3 reads "0" and sorts with the
    // shows played never, the latest added first among them.
    const tFixtureShow shows[] = {
        {L"a", false, 1000, 0, L"", L"A", L"V", L"", L""},
        {L"b", false, 1000, -3, L"", L"A", L"V", L"", L""},
        {L"c", false, 1000, 2, L"", L"A", L"V", L"", L""},
        {L"d", false, 1000, INT32_MIN, L"", L"A", L"V", L"", L""},
    };
    cShowHistory history;
    Fill(history, shows, std::size(shows));
    EXPECT_EQ(L"0", CellText(history.GetShowHistoryItem(1), eHistoryColumnPlayCount));
    EXPECT_EQ(L"0", CellText(history.GetShowHistoryItem(3), eHistoryColumnPlayCount));
    EXPECT_EQ(L"2", CellText(history.GetShowHistoryItem(2), eHistoryColumnPlayCount));
    EXPECT_EQ(L"cdba", Identifiers(history, RowOrder(history, {eHistoryColumnPlayCount, false})));
    EXPECT_EQ(L"dbac", Identifiers(history, RowOrder(history, {eHistoryColumnPlayCount, true})));
}
