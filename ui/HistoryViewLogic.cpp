/*
 * Supplies the history view's column table, its cell texts and its row order, with no window
 * involved. RowOrder lists history indices newest first, then SortRows orders them with
 * CompareRows. CompareRows applies CompareByColumn in the chosen direction and breaks ties by
 * index. SortParam and SortOrderOfParam pack a tSortOrder into one integer and back.
 * OrderAfterClick and ArrowFor turn header clicks into orders and arrows. FindShowIndex finds a
 * show again by its identifier after the history may have moved it.
 */
#include "ui/HistoryViewLogic.h"

#include <algorithm>

using tItem = cShowHistory::cShowHistoryItem;
using namespace nAppMain;

namespace nHistoryViewLogic {

// The entries must stay in eHistoryColumn's order, since the array is indexed by it; only the rose
// column has no header.
const tColumn kColumns[kColumnCount] = {
    {nullptr, 20},
    {L"Last Played", 140},
    {L"Play Count", 75},
    {L"Show Date", 75},
    {L"Artist", 150},
    {L"Show Venue", 250},
    {L"Recorded/Transferred By", 400},
};

namespace {
// A negative count is shown and sorted as 0, so -3 reads "0".
int32_t ShownPlayCount(const tItem& item) { return std::max<int32_t>(0, item.mPlayCount); }
}  // namespace

int PreferenceImage(const tItem& item) { return item.GetPreference() == tItem::ePreferenceLiked ? 1 : 0; }

// The rose column and any unknown column give an empty string.
std::wstring CellText(const tItem& item, int column) {
    switch (column) {
        case eHistoryColumnLastPlayed:
            return item.GetDisplayLastPlayed();
        case eHistoryColumnPlayCount:
            // A count below 0 (a damaged or hand-edited history) means none.
            return std::to_wstring(ShownPlayCount(item));
        case eHistoryColumnShowDate:
            return item.GetDisplayDate();
        case eHistoryColumnArtist:
            return item.GetArtist();
        case eHistoryColumnVenue:
            return item.GetDisplayName();
        case eHistoryColumnRecordedAndTransferredBy:
            return item.GetDisplayRecordedAndTransferredBy();
        default:
            return std::wstring();
    }
}

int CompareByColumn(const tItem& a, const tItem& b, int column) {
    switch (column) {
        case eHistoryColumnPreference:
            return cShowHistory::CompareItems_Preference(a, b);
        case eHistoryColumnLastPlayed:
            return cShowHistory::CompareItems_LastPlayed(a, b);
        case eHistoryColumnPlayCount:
            // As the counts are shown, so that rows reading "0" sort together.
            return ShownPlayCount(a) < ShownPlayCount(b) ? -1 : ShownPlayCount(a) > ShownPlayCount(b) ? 1 : 0;
        case eHistoryColumnShowDate:
            return cShowHistory::CompareItems_ShowDate(a, b);
        case eHistoryColumnArtist:
            return cShowHistory::CompareItems_Artist(a, b);
        case eHistoryColumnVenue:
            return cShowHistory::CompareItems_Venue(a, b);
        case eHistoryColumnRecordedAndTransferredBy:
            return cShowHistory::CompareItems_RecordedAndTransferredBy(a, b);
        default:
            return 0;
    }
}

intptr_t SortParam(tSortOrder order) {
    // Bit 16 holds the direction and the low 16 bits the column. For example, the Venue column (5)
    // ascending gives (1 << 16) | 5 = 65541, and Last Played (1) descending gives 1.
    return static_cast<intptr_t>((order.mAscending ? 1 : 0) << 16 | (order.mColumn & 0xFFFF));
}

tSortOrder SortOrderOfParam(intptr_t param) {
    tSortOrder order;
    order.mColumn = static_cast<int>(param & 0xFFFF);
    // Any high part other than 1 reads as descending.
    order.mAscending = ((param >> 16) & 0xFFFF) == 1;
    return order;
}

int CompareRows(const cShowHistory& history, intptr_t a, intptr_t b, tSortOrder order) {
    const intptr_t count = history.GetNumItems();
    // An index outside 0..count-1 belongs to a row made before the history shrank.
    const bool aKnown = a >= 0 && a < count, bKnown = b >= 0 && b < count;
    if (!aKnown || !bKnown) {
        // A known row sorts before an unknown one, and two unknown rows sort by their index.
        if (aKnown != bKnown) return aKnown ? -1 : 1;
        return a < b ? -1 : a > b ? 1 : 0;
    }
    const tItem& first = history.GetShowHistoryItem(static_cast<int>(a));
    const tItem& second = history.GetShowHistoryItem(static_cast<int>(b));
    // For descending, the operands are swapped rather than the result negated, and any result is
    // reduced to -1 or 1.
    const int result = order.mAscending ? CompareByColumn(first, second, order.mColumn)
                                        : CompareByColumn(second, first, order.mColumn);
    if (result != 0) return result < 0 ? -1 : 1;
    // Equal rows put the higher index, the later added show, first in both directions. For
    // example, rows 2 and 7 that compare equal give 7 first.
    return a > b ? -1 : a < b ? 1 : 0;
}

tSortOrder OrderAfterClick(int column, tSortOrder current) {
    tSortOrder order;
    order.mColumn = column;
    // From Last Played descending, a click on Last Played gives ascending and the next click
    // descending again; a click on Artist gives Artist descending.
    order.mAscending = current.mColumn == column && !current.mAscending;
    return order;
}

eArrow ArrowFor(int column, tSortOrder order) {
    if (column != order.mColumn) return eArrowNone;
    return order.mAscending ? eArrowUp : eArrowDown;
}

void SortRows(const cShowHistory& history, std::vector<int>& rows, tSortOrder order) {
    // Distinct indices never compare equal, so std::sort, which is not stable, still gives one
    // fixed order.
    std::sort(rows.begin(), rows.end(), [&](int a, int b) { return CompareRows(history, a, b, order) < 0; });
}

std::vector<int> RowOrder(const cShowHistory& history, tSortOrder order) {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(history.GetNumItems()));
    // The rows are filled from the last index down, so the newest show leads before sorting.
    for (int index = history.GetNumItems() - 1; index >= 0; --index) rows.push_back(index);
    SortRows(history, rows, order);
    return rows;
}

bool CanReplay(const std::wstring& identifier) {
    // True when at least one character is not a space, tab, CR or LF; an empty or all-blank
    // identifier cannot be replayed.
    return identifier.find_first_not_of(L" \t\r\n") != std::wstring::npos;
}

int FindShowIndex(const cShowHistory& history, int index, const std::wstring& identifier) {
    const int count = history.GetNumItems();
    // The remembered index is checked first. Failing that, the lowest index with the same
    // identifier wins when duplicates exist.
    if (index >= 0 && index < count && history.GetShowHistoryItem(index).GetIdentifier() == identifier) return index;
    for (int other = 0; other < count; ++other)
        if (history.GetShowHistoryItem(other).GetIdentifier() == identifier) return other;
    return -1;
}

}  // namespace nHistoryViewLogic
