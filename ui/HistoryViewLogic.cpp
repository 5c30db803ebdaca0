#include "ui/HistoryViewLogic.h"

#include <algorithm>

using tItem = cShowHistory::cShowHistoryItem;
using namespace nAppMain;

namespace nHistoryViewLogic {

const tColumn kColumns[kColumnCount] = {
    {nullptr, 20},
    {L"Last Played", 140},
    {L"Play Count", 75},
    {L"Show Date", 75},
    {L"Artist", 150},
    {L"Show Venue", 250},
    {L"Recorded/Transferred By", 400},
};

int PreferenceImage(const tItem& item) { return item.GetPreference() == tItem::ePreferenceLiked ? 1 : 0; }

std::wstring CellText(const tItem& item, int column) {
    switch (column) {
        case eHistoryColumnLastPlayed:
            return item.GetDisplayLastPlayed();
        case eHistoryColumnPlayCount:
            return item.GetDisplayPlayCount();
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
            return cShowHistory::CompareItems_PlayCount(a, b);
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
    return static_cast<intptr_t>((order.mAscending ? 1 : 0) << 16 | (order.mColumn & 0xFFFF));
}

tSortOrder SortOrderOfParam(intptr_t param) {
    tSortOrder order;
    order.mColumn = static_cast<int>(param & 0xFFFF);
    order.mAscending = ((param >> 16) & 0xFFFF) == 1;
    return order;
}

int CompareRows(const cShowHistory& history, intptr_t a, intptr_t b, tSortOrder order) {
    const intptr_t count = history.GetNumItems();
    const bool aKnown = a >= 0 && a < count, bKnown = b >= 0 && b < count;
    if (!aKnown || !bKnown) {
        if (aKnown != bKnown) return aKnown ? -1 : 1;
        return a < b ? -1 : a > b ? 1 : 0;
    }
    const tItem& first = history.GetShowHistoryItem(static_cast<int>(a));
    const tItem& second = history.GetShowHistoryItem(static_cast<int>(b));
    const int result = order.mAscending ? CompareByColumn(first, second, order.mColumn)
                                        : CompareByColumn(second, first, order.mColumn);
    if (result != 0) return result < 0 ? -1 : 1;
    return a > b ? -1 : a < b ? 1 : 0;
}

tSortOrder OrderAfterClick(int column, eArrow arrowShown) {
    tSortOrder order;
    order.mColumn = column;
    order.mAscending = arrowShown == eArrowDown;
    return order;
}

eArrow ArrowFor(int column, tSortOrder order) {
    if (column != order.mColumn) return eArrowNone;
    return order.mAscending ? eArrowUp : eArrowDown;
}

std::vector<int> RowOrder(const cShowHistory& history, tSortOrder order) {
    std::vector<int> rows;
    for (int index = history.GetNumItems() - 1; index >= 0; --index) rows.push_back(index);
    std::sort(rows.begin(), rows.end(), [&](int a, int b) { return CompareRows(history, a, b, order) < 0; });
    return rows;
}

int FindShowIndex(const cShowHistory& history, int index, const std::wstring& identifier) {
    const int count = history.GetNumItems();
    if (index >= 0 && index < count && history.GetShowHistoryItem(index).GetIdentifier() == identifier) return index;
    for (int other = 0; other < count; ++other)
        if (history.GetShowHistoryItem(other).GetIdentifier() == identifier) return other;
    return -1;
}

}  // namespace nHistoryViewLogic
