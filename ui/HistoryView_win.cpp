#include "ui/HistoryView.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/PlayerAbi.h"
#include "ui/HistoryViewLogic.h"
#include "xml/Log.h"

using namespace nHistoryViewLogic;

// The Media Library's skinning and resizing functions, fetched once and kept
// for the run; null where the host gives none.
namespace nAppMain {
namespace nMediaLibSkinning {
tWadlgHandleDialogMsgsFunc HookDlgMsg = nullptr;
tWadlgDrawChildWindowBordersFunc Draw = nullptr;
tChildResizeInitFunc ChildResizeInit = nullptr;
tChildResizeResizeFunc ChildResize = nullptr;
bool sFetched = false;
}  // namespace nMediaLibSkinning
}  // namespace nAppMain

namespace nHistoryView {
namespace {

namespace skin = nAppMain::nMediaLibSkinning;

iHistoryViewHost* sHost = nullptr;

// The list follows the dialog's right and bottom edges; left and top stay.
ChildWndResizeItem mHistoryChildResizeItemList[] = {{kListId, 0x0011, {0, 0, 0, 0}}};

// What one row shows: the rose column's image and the other six texts.
struct tRowCells {
    int mImage = 0;
    std::wstring mTexts[kColumnCount];
};

// The one view's state; a new view starts afresh.
struct tViewState {
    HWND mDialog = nullptr;
    HIMAGELIST mImages = nullptr;
    // The order the rows are in; a refill keeps it. The headers' arrows
    // only show it.
    tSortOrder mOrder;
    // The list colours itself from the skin when the host does not skin it.
    bool mSelfColoured = false;
    // Without the host's resizing: the list's distance from the dialog's
    // right and bottom edges, kept on every resize.
    RECT mListPlace = {0, 0, 0, 0};
    int mRightGap = 0;
    int mBottomGap = 0;
    // The identifier of each history index at the last refill: a double
    // click streams the show its row was made from, even if the history's
    // list changed in between (a save merges what other players saved).
    std::vector<std::wstring> mIdentifiers;
    // The list holds no items of its own (an owner-data list): row r shows
    // the history item at index mRows[r]. Filling a control item by item
    // held the player for a fifth of a second with 10,000 shows.
    std::vector<int> mRows;
    // The cells of the rows shown so far (by history index), made when the
    // list first asks for them and kept until the next refill: a row keeps
    // showing what it showed until then, as a list filled whole did.
    std::unordered_map<int, tRowCells> mCells;
};
tViewState sView;

LRESULT SendLibrary(WPARAM data, int code) {
    HWND library = sHost ? sHost->GetLibraryHwnd() : nullptr;
    return library ? SendMessageW(library, WM_ML_IPC, data, code) : 0;
}

// An unknown request may be answered with 1 rather than 0: no function.
template <typename tFunc>
tFunc FetchFunction(int selector) {
    const LRESULT answer = SendLibrary(static_cast<WPARAM>(selector), ML_IPC_SKIN_WADLG_GETFUNC);
    return answer == 0 || answer == 1 ? nullptr : reinterpret_cast<tFunc>(answer);
}

void FetchSkinningFunctions() {
    if (skin::sFetched) return;
    skin::HookDlgMsg = FetchFunction<tWadlgHandleDialogMsgsFunc>(ML_WADLG_HANDLEDIALOGMSGS);
    skin::Draw = FetchFunction<tWadlgDrawChildWindowBordersFunc>(ML_WADLG_DRAWCHILDWINDOWBORDERS);
    skin::ChildResizeInit = FetchFunction<tChildResizeInitFunc>(ML_WADLG_CHILDRESIZE_INIT);
    skin::ChildResize = FetchFunction<tChildResizeResizeFunc>(ML_WADLG_CHILDRESIZE_RESIZE);
    // A host without them is asked again by the next view.
    skin::sFetched = skin::ChildResizeInit != nullptr;
}

bool HostResizes() { return skin::ChildResizeInit && skin::ChildResize; }

HWND ListOf(HWND dlg) { return dlg ? GetDlgItem(dlg, kListId) : nullptr; }

cShowHistory* History() { return sHost ? sHost->GetShowHistory() : nullptr; }

bool SkinWindow(HWND window, UINT type, UINT style) {
    MLSKINWINDOW request = {window, type, style};
    return SendLibrary(reinterpret_cast<WPARAM>(&request), ML_IPC_SKINWINDOW) != 0;
}

void ColourListFromSkin(HWND list) {
    if (!sHost || !list) return;
    const COLORREF background = sHost->GetItemBgColor(), text = sHost->GetItemFgColor();
    SendMessageW(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(background));
    SendMessageW(list, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
    InvalidateRect(list, nullptr, TRUE);
}

void InsertColumns(HWND list) {
    for (int column = 0; column < kColumnCount; ++column) {
        LVCOLUMNW info = {};
        info.mask = LVCF_WIDTH;
        info.cx = kColumns[column].mWidth;
        std::wstring header;
        if (kColumns[column].mHeader) {
            header = kColumns[column].mHeader;
            info.mask |= LVCF_TEXT;
            info.pszText = &header[0];
        }
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
    }
}

HICON LoadSmallIcon(int id) {
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(sView.mDialog, GWLP_HINSTANCE));
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

// Image 0 is the clear icon, image 1 the rose.
void MakeImageList(HWND list) {
    sView.mImages =
        ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), ILC_COLOR32 | ILC_MASK, 2, 1);
    if (!sView.mImages) {
        Log::DebugPrint("*** history view: no image list, error %lu", GetLastError());
        return;
    }
    for (int id : {IDI_HISTORY_NEUTRAL, IDI_HISTORY_LIKED}) {
        HICON icon = LoadSmallIcon(id);
        if (!icon) Log::DebugPrint("*** history view: icon %d not loaded, error %lu", id, GetLastError());
        ImageList_AddIcon(sView.mImages, icon);
        if (icon) DestroyIcon(icon);
    }
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(sView.mImages));
}

// The selected and the focused row, and their shows, before the rows are
// reordered or rebuilt: an owner-data list keeps them by position, so they
// are moved to where their shows went.
struct tSelection {
    std::vector<int> mRows;
    std::vector<int> mShows;
    int mFocusedRow = -1;
    int mFocusedShow = -1;
    // A great many rows selected (select all): they are let go rather than
    // moved one by one.
    bool mMany = false;
};

int ShowOfRowIndex(int row) {
    return row >= 0 && static_cast<size_t>(row) < sView.mRows.size() ? sView.mRows[static_cast<size_t>(row)] : -1;
}

tSelection TakeSelection(HWND list) {
    tSelection selection;
    const LRESULT selected = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0);
    selection.mMany = selected > 256;
    if (selected > 0 && !selection.mMany) {
        for (int row = -1;;) {
            row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
            if (ShowOfRowIndex(row) < 0) break;
            selection.mRows.push_back(row);
            selection.mShows.push_back(ShowOfRowIndex(row));
        }
    }
    selection.mFocusedRow =
        static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    selection.mFocusedShow = ShowOfRowIndex(selection.mFocusedRow);
    return selection;
}

void SetRowState(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item = {};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void MoveSelection(HWND list, const tSelection& selection) {
    // Only the rows that had a state are cleared: clearing every row is a
    // walk through all of them in some list controls.
    if (selection.mMany) SetRowState(list, -1, 0, LVIS_SELECTED);
    for (int row : selection.mRows) SetRowState(list, row, 0, LVIS_SELECTED);
    if (selection.mFocusedRow >= 0) SetRowState(list, selection.mFocusedRow, 0, LVIS_FOCUSED);
    if (selection.mShows.empty() && selection.mFocusedShow < 0) return;
    std::unordered_map<int, int> rowOfShow;
    for (size_t row = 0; row < sView.mRows.size(); ++row) rowOfShow.emplace(sView.mRows[row], static_cast<int>(row));
    for (int show : selection.mShows) {
        const auto found = rowOfShow.find(show);
        if (found != rowOfShow.end()) SetRowState(list, found->second, LVIS_SELECTED, LVIS_SELECTED);
    }
    const auto focused = rowOfShow.find(selection.mFocusedShow);
    if (focused != rowOfShow.end()) SetRowState(list, focused->second, LVIS_FOCUSED, LVIS_FOCUSED);
}

// Shows the order's arrow on its column and none on the others.
void ShowArrows(HWND list, tSortOrder order) {
    HWND header = list ? reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)) : nullptr;
    if (!header) return;
    for (int column = 0; column < kColumnCount; ++column) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item))) continue;
        const int before = item.fmt;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        const eArrow arrow = ArrowFor(column, order);
        if (arrow == eArrowUp) item.fmt |= HDF_SORTUP;
        else if (arrow == eArrowDown) item.fmt |= HDF_SORTDOWN;
        if (item.fmt != before)
            SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    }
}

// Sorts the rows by the order, with its arrow.
void ApplyOrder(HWND dlg, tSortOrder order) {
    HWND list = ListOf(dlg);
    const cShowHistory* history = History();
    if (!list || !history) return;
    ShowArrows(list, order);
    sView.mOrder = order;
    const tSelection selection = TakeSelection(list);
    SortRows(*history, sView.mRows, order);
    MoveSelection(list, selection);
    InvalidateRect(list, nullptr, TRUE);
}

// A click on a column's header: descending first, then each click the other way.
void SortHistoryListView(HWND hwndHistoryDlg, int column) {
    if (column < 0 || column >= kColumnCount) return;
    ApplyOrder(hwndHistoryDlg, OrderAfterClick(column, sView.mOrder));
}

void Refill(HWND dlg) {
    HWND list = ListOf(dlg);
    const cShowHistory* history = History();
    if (!list || !history) return;
    const tSelection selection = TakeSelection(list);
    const int count = history->GetNumItems();
    sView.mIdentifiers.resize(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index)
        sView.mIdentifiers[static_cast<size_t>(index)] = history->GetShowHistoryItem(index).GetIdentifier();
    sView.mCells.clear();
    // The order the user chose, or a new view's (toggling here would turn
    // the list around each time a show is added while the view is open).
    const tSortOrder order = sView.mOrder;
    sView.mRows = RowOrder(*history, order);
    ShowArrows(list, order);
    SendMessageW(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL);
    MoveSelection(list, selection);
    InvalidateRect(list, nullptr, TRUE);
}

// What row `row` shows, made from the history when first asked; null when
// the row is not there.
const tRowCells* CellsOfRow(int row) {
    if (row < 0 || static_cast<size_t>(row) >= sView.mRows.size()) return nullptr;
    const int index = sView.mRows[static_cast<size_t>(row)];
    const auto cached = sView.mCells.find(index);
    if (cached != sView.mCells.end()) return &cached->second;
    tRowCells& cells = sView.mCells[index];
    const cShowHistory* history = History();
    if (history && index >= 0 && static_cast<size_t>(index) < sView.mIdentifiers.size()) {
        // The show the row was made from, even if a save moved it since.
        const int found = FindShowIndex(*history, index, sView.mIdentifiers[static_cast<size_t>(index)]);
        if (found >= 0) {
            const cShowHistory::cShowHistoryItem& item = history->GetShowHistoryItem(found);
            cells.mImage = PreferenceImage(item);
            for (int column = 1; column < kColumnCount; ++column) cells.mTexts[column] = CellText(item, column);
        }
    }
    return &cells;
}

// The list asks for what a row shows when it draws it (or is asked for it).
void OnGetDispInfo(NMLVDISPINFOW* info) {
    LVITEMW& item = info->item;
    const tRowCells* cells = CellsOfRow(item.iItem);
    if (!cells) return;
    if (item.mask & LVIF_IMAGE) item.iImage = item.iSubItem == 0 ? cells->mImage : -1;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const std::wstring& text =
            item.iSubItem > 0 && item.iSubItem < kColumnCount ? cells->mTexts[item.iSubItem] : std::wstring();
        const size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
        std::copy_n(text.data(), length, item.pszText);
        item.pszText[length] = L'\0';
    }
    if (item.mask & LVIF_PARAM) item.lParam = sView.mRows[static_cast<size_t>(item.iItem)];
}

// The history index and identifier of the show a row was made from; false
// when the row is not there.
bool ShowOfRow(int row, int& index, std::wstring& identifier) {
    if (row < 0 || static_cast<size_t>(row) >= sView.mRows.size()) return false;
    const int at = sView.mRows[static_cast<size_t>(row)];
    if (at < 0 || static_cast<size_t>(at) >= sView.mIdentifiers.size()) return false;
    index = at;
    identifier = sView.mIdentifiers[static_cast<size_t>(at)];
    return true;
}

void OnDoubleClick(HWND dlg, int row) {
    HWND list = ListOf(dlg);
    if (!sHost || !list || row < 0) return;
    // Which show was clicked is taken before the warning: while it is open
    // a refill may rebuild and reorder the rows, or the view may go.
    int index = -1;
    std::wstring identifier;
    if (!ShowOfRow(row, index, identifier)) return;
    // A row of a damaged history without an identifier names no show the
    // archive could give: the playlist and the playing show stay.
    if (!CanReplay(identifier)) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    if (!sHost->WarnUserAboutTapehoundsEffectOnPlaylist()) return;
    cShowHistory* history = History();
    const int found = history ? FindShowIndex(*history, index, identifier) : -1;
    if (found < 0) {
        Log::DebugPrint("*** history view: the show of row %d is no longer in the history", row);
        return;
    }
    const cShowHistory::cShowHistoryItem chosen = history->GetShowHistoryItem(found);
    sHost->StreamShowFromHistory(chosen);
    sHost->SelectMainView();
}

void OnInitDialog(HWND dlg) {
    sView = tViewState();
    sView.mDialog = dlg;
    HWND list = ListOf(dlg);
    FetchSkinningFunctions();
    if (list) {
        InsertColumns(list);
        MakeImageList(list);
        // Double clicks anywhere on a row, also where the host does not skin the list.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    }
    SkinWindow(dlg, SKINNEDWND_TYPE_DIALOG, SWS_USESKINFONT | SWS_USESKINCOLORS | SWS_USESKINCURSORS);
    if (list && !SkinWindow(list, SKINNEDWND_TYPE_LISTVIEW,
                            SWS_USESKINFONT | SWS_USESKINCOLORS | SWS_USESKINCURSORS | SWLVS_FULLROWSELECT |
                                SWLVS_DOUBLEBUFFER | SWLVS_ALTERNATEITEMS)) {
        sView.mSelfColoured = true;
        ColourListFromSkin(list);
    }
    SendMessageW(dlg, WM_HISTORYVIEW_REFILL, 0, 0);
    if (list) {
        RECT client;
        GetClientRect(dlg, &client);
        GetWindowRect(list, &sView.mListPlace);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&sView.mListPlace), 2);
        sView.mRightGap = client.right - sView.mListPlace.right;
        sView.mBottomGap = client.bottom - sView.mListPlace.bottom;
    }
    if (skin::ChildResizeInit) {
        // The host marks the entry as initialised and keeps its measures in
        // it: each view starts from the plain description.
        mHistoryChildResizeItemList[0] = ChildWndResizeItem{kListId, 0x0011, {0, 0, 0, 0}};
        skin::ChildResizeInit(dlg, mHistoryChildResizeItemList, 1);
    }
}

void OnSize(HWND dlg, int width, int height) {
    if (HostResizes()) {
        skin::ChildResize(dlg, mHistoryChildResizeItemList, 1);
        return;
    }
    HWND list = ListOf(dlg);
    if (!list) return;
    const RECT& place = sView.mListPlace;
    const int listWidth = std::max(0, width - sView.mRightGap - static_cast<int>(place.left));
    const int listHeight = std::max(0, height - sView.mBottomGap - static_cast<int>(place.top));
    SetWindowPos(list, nullptr, place.left, place.top, listWidth, listHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnDestroy(HWND dlg) {
    HWND list = ListOf(dlg);
    // The list would free an image list it still holds when it goes.
    if (list) SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    if (sView.mDialog == dlg) {
        if (sView.mImages) ImageList_Destroy(sView.mImages);
        sView = tViewState();
    }
    if (sHost) sHost->OnHistoryViewDestroyed(dlg);
}

INT_PTR OnNotify(HWND dlg, const NMHDR* header) {
    if (!header || header->idFrom != static_cast<UINT_PTR>(kListId)) return 0;
    switch (header->code) {
        case LVN_COLUMNCLICK:
            SortHistoryListView(dlg, reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
            break;
        case LVN_GETDISPINFOW:
            OnGetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header)));
            break;
        case NM_DBLCLK:
            OnDoubleClick(dlg, reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem);
            break;
        default:
            break;
    }
    return 0;
}

INT_PTR CALLBACK HistoryWndProc(HWND hwndDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (skin::HookDlgMsg) {
        if (const LRESULT claimed = skin::HookDlgMsg(hwndDlg, msg, wParam, lParam)) return claimed;
    }
    switch (msg) {
        case WM_INITDIALOG:
            OnInitDialog(hwndDlg);
            return 0;
        case WM_HISTORYVIEW_REFILL:
            Refill(hwndDlg);
            return 0;
        case WM_NOTIFY:
            return OnNotify(hwndDlg, reinterpret_cast<const NMHDR*>(lParam));
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) OnSize(hwndDlg, LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_DISPLAYCHANGE:
            if (sHost) sHost->UpdateWinampColors();
            if (sView.mSelfColoured) ColourListFromSkin(ListOf(hwndDlg));
            return 0;
        case WM_DESTROY:
            OnDestroy(hwndDlg);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

void SetHost(iHistoryViewHost* host) { sHost = host; }

HWND CreateHistoryView(HINSTANCE instance, HWND parent) {
    if (!sHost) return nullptr;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    HWND dlg = CreateDialogParamW(instance, MAKEINTRESOURCEW(kDialogId), parent, HistoryWndProc, 0);
    if (!dlg) Log::DebugPrint("*** history view: the dialog could not be created, error %lu", GetLastError());
    return dlg;
}

}  // namespace nHistoryView
