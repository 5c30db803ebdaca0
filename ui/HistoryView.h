#pragma once
// The plug-in's history page in the Media Library: every show of the history
// in a seven-column list, sorted by the column the user clicks; a double
// click streams the show again and brings up the main view. Everything runs
// on the player's user-interface thread; other threads only post the refill
// message.
#include "history/ShowHistory.h"
#include "host/PlatformTypes.h"
#include "resources/resource.h"

// What the history view asks of the rest of the plug-in. The plug-in's own
// answers come from the host glue; tests give their own.
class iHistoryViewHost {
public:
    virtual ~iHistoryViewHost() = default;
    virtual cShowHistory* GetShowHistory() = 0;
    virtual bool WarnUserAboutTapehoundsEffectOnPlaylist() = 0;
    virtual void StreamShowFromHistory(const cShowHistory::cShowHistoryItem& item) = 0;
    // Selects the plug-in's main page in the Media Library's tree.
    virtual void SelectMainView() = 0;
    virtual void UpdateWinampColors() = 0;
    virtual COLORREF GetItemBgColor() = 0;
    virtual COLORREF GetItemFgColor() = 0;
    // The Media Library window, which hands out its skinning functions.
    virtual HWND GetLibraryHwnd() = 0;
    // The view's window is going: the plug-in forgets it.
    virtual void OnHistoryViewDestroyed(HWND view) = 0;
};

namespace nHistoryView {

// Rebuilds the rows from the history (both parameters 0). Posted by the code
// that adds a show or changes a like.
constexpr UINT WM_HISTORYVIEW_REFILL = WM_USER + 13;

constexpr int kDialogId = IDD_HISTORY_VIEW;
constexpr int kListId = IDC_HISTORY_LIST;

// Installs the answers of the rest of the plug-in; null leaves the view
// without a host (nothing is created).
void SetHost(iHistoryViewHost* host);

// The view as a child of parent, from the module's template; null on failure.
HWND CreateHistoryView(HINSTANCE instance, HWND parent);

}  // namespace nHistoryView
