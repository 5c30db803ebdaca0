#pragma once
// The plug-in's page in the Media Library: the four image buttons on the left,
// the current show's panel, the slide of a new show, and the searching and
// failure messages. Everything runs on the player's user-interface thread
// except OnShowFinderStatusUpdate and DisplaySearchMessage, which the
// finder's worker calls and which reach the dialog only by posted messages.
#include "core/ShowFinder.h"
#include "host/PlatformTypes.h"
#include "resources/resource.h"

class cPanelableItem;

// What the main view asks of the rest of the plug-in. The plug-in's own
// answers come from the host glue; tests give their own.
class iMainViewHost {
public:
    virtual ~iMainViewHost() = default;
    virtual void StreamNewShow() = 0;
    virtual void StopStreamingShows() = 0;
    virtual bool IsStreamingShow() = 0;
    virtual bool WarnUserAboutTapehoundsEffectOnPlaylist() = 0;
    virtual void OpenConfigDialog() = 0;
    virtual void UpdateWinampColors() = 0;
    virtual COLORREF GetItemBgColor() = 0;
    virtual COLORREF GetItemFgColor() = 0;
    virtual int GetSkinCharset() = 0;
    virtual cPanelableItem* GetCurrentItem() = 0;
    virtual cPanelableItem* GetNextItem() = 0;
    virtual void UpdateCurrentItem() = 0;
    virtual HINSTANCE GetResourceInstance() = 0;
};

namespace nShowDisplayDialog {

// Private messages of the dialog (posted or sent to it).
constexpr UINT WM_MAINVIEW_SEARCH_MESSAGE = 0x40B;  // wParam show (1/0), lParam status
constexpr UINT WM_MAINVIEW_NEXT_ITEM_READY = 0x40C;
constexpr UINT WM_MAINVIEW_STOPPED = 0x40D;
constexpr UINT WM_MAINVIEW_STREAMING = 0x40E;
constexpr UINT WM_MAINVIEW_LAYOUT_BUTTONS = 0x40F;
// A slide-out asked for from another thread is carried out on the dialog's own.
constexpr UINT WM_MAINVIEW_CLEAR_DISPLAY = 0x410;

constexpr UINT_PTR kTimerSlideIn = 1;
constexpr UINT_PTR kTimerSlideOut = 2;
constexpr UINT_PTR kTimerSearchDots = 3;
constexpr UINT_PTR kTimerMessageFade = 4;

// Dialog template and control ids.
constexpr int kDialogId = IDD_MAIN_VIEW;
constexpr int kNextButtonId = IDC_NEXT;
constexpr int kStartButtonId = IDC_START;
constexpr int kQuitButtonId = IDC_QUIT;
constexpr int kConfigButtonId = IDC_CONFIG;

// Installs the answers of the rest of the plug-in; must be set before the
// dialog is created. Null leaves the view without a host (nothing is created).
void SetHost(iMainViewHost* host);

HWND CreateShowDisplayDialog(HWND hwndParent);
HWND GetMainWnd();
void OnAppExit();

void OnShowFinderStatusUpdate(cShowFinder::eStatus status);
void DisplaySearchMessage(bool show, cShowFinder::eStatus msgType);
void ClearShowDisplay();

// For tests: the state that the drawing reads.
struct tMessageState {
    bool display;
    int type;
    float opacity;
    int dots;
};
tMessageState GetMessageState();
// Resets the module state kept between dialogs (tests only).
void ResetForTests();

}  // namespace nShowDisplayDialog
