#pragma once
// The history view's columns, cell texts and row order, kept apart from its
// window so that every column's sorting is checked on every platform.
#include <cstdint>
#include <string>
#include <vector>

#include "history/ShowHistory.h"

namespace nAppMain {

// The view's columns, left to right.
enum eHistoryColumn {
    eHistoryColumnPreference = 0,
    eHistoryColumnLastPlayed = 1,
    eHistoryColumnPlayCount = 2,
    eHistoryColumnShowDate = 3,
    eHistoryColumnArtist = 4,
    eHistoryColumnVenue = 5,
    eHistoryColumnRecordedAndTransferredBy = 6,
};

}  // namespace nAppMain

namespace nHistoryViewLogic {

constexpr int kColumnCount = 7;

struct tColumn {
    const wchar_t* mHeader;  // null for the rose column, which has no header text
    int mWidth;              // pixels
};
// Indexed by eHistoryColumn.
extern const tColumn kColumns[kColumnCount];

// The image of the rose column: 1 (the rose) for a liked show, 0 (nothing) otherwise.
int PreferenceImage(const cShowHistory::cShowHistoryItem& item);

// The text of a cell: the item's display strings; the rose column has none.
std::wstring CellText(const cShowHistory::cShowHistoryItem& item, int column);

// The column's comparison (negative when a sorts before b ascending); 0 for
// a column that does not exist.
int CompareByColumn(const cShowHistory::cShowHistoryItem& a, const cShowHistory::cShowHistoryItem& b, int column);

// How the rows are sorted: the list control's sort parameter carries the
// column in its low 16 bits and 1 (ascending) or 0 in the high 16 bits. A new
// view lists the most recently played show first.
struct tSortOrder {
    int mColumn = nAppMain::eHistoryColumnLastPlayed;
    bool mAscending = false;
};
intptr_t SortParam(tSortOrder order);
tSortOrder SortOrderOfParam(intptr_t param);

// The order of two rows holding history indices a and b: the column's
// comparison in the chosen direction; rows that compare equal keep the most
// recently added show first, so the order never depends on how the control
// sorts. An index that is no longer in the history sorts last.
int CompareRows(const cShowHistory& history, intptr_t a, intptr_t b, tSortOrder order);

// The arrow a header shows.
enum eArrow { eArrowNone, eArrowUp, eArrowDown };

// A click on a header, from the order the rows are in: the column sorted
// descending turns ascending, any other column (or the same one ascending)
// descending. The headers' arrows only show the order; they are never read
// back, as something else may have changed them.
tSortOrder OrderAfterClick(int column, tSortOrder current);
// The arrow of each header for an order: only the sorted column has one.
eArrow ArrowFor(int column, tSortOrder order);

// The history indices in view order: the fill lists the last added show
// first, then the rows are sorted (the same order CompareRows gives).
std::vector<int> RowOrder(const cShowHistory& history, tSortOrder order);

// Puts rows (history indices) into the order CompareRows gives.
void SortRows(const cShowHistory& history, std::vector<int>& rows, tSortOrder order);

// Whether a row's show can be streamed again: its identifier names an item
// of the archive (a damaged or hand-edited history may hold none).
bool CanReplay(const std::wstring& identifier);

// Where the show with this identifier is in the history now: at index when
// it is still there (the usual case), else wherever it moved (a save merges
// what other players saved); -1 when it is gone.
int FindShowIndex(const cShowHistory& history, int index, const std::wstring& identifier);

}  // namespace nHistoryViewLogic
