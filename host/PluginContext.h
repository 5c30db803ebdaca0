#pragma once
// The plug-in's process-wide state inside the player and the small functions
// that reach the player through it. Windows only: it speaks the player's
// binary interface.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/ShowFinder.h"
#include "history/ShowHistory.h"
#include "host/AppMain.h"
#include "host/PlayerAbi.h"

class cPanelableItem;
class cShowStreamer;

namespace nAppMain {

constexpr char kPluginName[] = "Tapehound";
constexpr wchar_t kPluginNameUnicode[] = L"Tapehound";

// The record the Media Library loads; defined with the exported entry point.
extern winampMediaLibraryPlugin mWinampPlugin;

extern const UINT WM_MEDIA_LIB_DRAG_DROP;
extern cShowHistory mShowHistory;
extern cShowFinder mShowFinder;
extern api_service* mWasabiApiServiceManager;
extern api_memmgr* mWasabiApiMemoryManager;
extern HWND mWinampBaseWindow;
extern UINT mTapehoundTreeItem;
extern UINT mHistoryTreeItem;
extern WNDPROC mWinampMainWndProc;
extern WNDPROC mPlaylistEditorWndProc;
extern cShowStreamer* mShowStreamer;
extern HWND mHistoryWnd;
// Changed and deleted on the user-interface thread only.
extern cPanelableItem* mCurrentItem;
extern cPanelableItem* mNextItem;
// Read on both threads: the worker stops streaming and raises the counter
// around its own playlist changes.
extern std::atomic<bool> mStreamingShow;
extern std::atomic<bool> mPaused;
extern std::atomic<int32_t> mAllowPlaylistModificationRefCount;

// The skin's dialog colours, indexed by the WADLG numbers.
enum eWinampSkinColor {
    eSkinColorItemBg = 0,
    eSkinColorItemFg = 1,
    eSkinColorWndBg = 2,
    eSkinColorSelBarFg = 18,
};
constexpr int kWinampColorCount = 24;
extern COLORREF mWinampColorTable[kWinampColorCount];

HWND GetWinampHwnd();
HWND GetLibraryHwnd();
HINSTANCE GetDllInstance();
HWND GetWinampBaseWindow();
const char* GetPluginName();
// The player's plug-in folder and settings file, in UTF-8 like every path
// of the plug-in: the wide answers where the player gives them, else the
// narrow ones, which are in the system's code page. Empty when it gives none.
std::string GetPluginDirectory();
std::string GetPlayerIniFile();
// A narrow text of the player (the system's code page) in UTF-8.
std::string PlayerTextToUtf8(const char* text, size_t length);
// Makes <plug-in directory>\Tapehound; true when it exists afterwards.
bool InitDataFolder();
cShowHistory* GetShowHistory();

// One message each to the player; each returns at once.
HWND GetPlaylistEditorHwnd();
int32_t GetNumTracks();
int32_t GetCurrentTrackNum();  // 1-based
void MoveToPreviousTrack();
void PlayCurrentTrack();
void PauseCurrentTrack();
void StopCurrentTrack();
void MoveToNextTrack();

// Sends WM_WA_IPC to the player's main window.
LRESULT SendIpc(WPARAM data, int code);

// Answers the show finder's questions through the player's messages.
iHostQueries& PlayerHostQueries();

// The item slots.
cPanelableItem* GetCurrentItem();
cPanelableItem* GetNextItem();
// Deletes the current item, moves the next one into its place and empties
// the next slot. User-interface thread only.
void UpdateCurrentItem();
// Makes a waiting next item the current one (the main view calls this when
// it is created, so that it shows the newest show). False when none waited.
bool PromoteWaitingNextItem();
// The item whose panel shows now: the next item if there is one, else the
// current one.
cPanelableItem* GetDisplayedItem();
// Repaints the displayed item's panel, if it has one.
void RepaintDisplayedPanel(bool eraseBackground);

void UpdateWinampColors();
COLORREF GetWinampColor(eWinampSkinColor color);

// Subclassing with the call that matches the window's character width.
WNDPROC ReplaceWindowProc(HWND hwnd, WNDPROC proc);
LRESULT CallPreviousWindowProc(WNDPROC previous, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace nAppMain
