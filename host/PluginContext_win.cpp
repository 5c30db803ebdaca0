/*
 * Holds the plug-in's shared state as namespace globals and the thin wrappers that reach the
 * player through WM_WA_IPC messages to its main window. Path questions try the wide form first,
 * then the narrow one, and return UTF-8. Transport buttons are replayed as WM_COMMAND clicks. The
 * current and next panel items are owned here: promoting the next item deletes the current one.
 * Window subclassing picks the A or W call to match each window.
 */
#include "host/PluginContext.h"

#include <cstring>

#include "core/StringHelpers.h"
#include "ui/PanelFramework.h"
#include "xml/Log.h"

namespace nAppMain {

const UINT WM_MEDIA_LIB_DRAG_DROP = RegisterWindowMessageW(kMediaLibraryDragDropMessageName);
cShowHistory mShowHistory;
cShowFinder mShowFinder;
api_service* mWasabiApiServiceManager = nullptr;
api_memmgr* mWasabiApiMemoryManager = nullptr;
HWND mWinampBaseWindow = nullptr;
UINT mTapehoundTreeItem = 0;
UINT mHistoryTreeItem = 0;
WNDPROC mWinampMainWndProc = nullptr;
WNDPROC mPlaylistEditorWndProc = nullptr;
cShowStreamer* mShowStreamer = nullptr;
HWND mHistoryWnd = nullptr;
cPanelableItem* mCurrentItem = nullptr;
cPanelableItem* mNextItem = nullptr;
std::atomic<bool> mStreamingShow{false};
std::atomic<bool> mPaused{true};
std::atomic<int32_t> mAllowPlaylistModificationRefCount{0};
COLORREF mWinampColorTable[kWinampColorCount] = {};

HWND GetWinampHwnd() { return mWinampPlugin.hwndWinampParent; }
HWND GetLibraryHwnd() { return mWinampPlugin.hwndLibraryParent; }
HINSTANCE GetDllInstance() { return mWinampPlugin.hDllInstance; }
HWND GetWinampBaseWindow() { return mWinampBaseWindow; }
const char* GetPluginName() { return kPluginName; }
cShowHistory* GetShowHistory() { return &mShowHistory; }

LRESULT SendIpc(WPARAM data, int code) { return SendMessageW(GetWinampHwnd(), WM_WA_IPC, data, code); }

namespace {

// An answer below 65536 is no pointer: a player that does not know the question.
bool IsPointerAnswer(LRESULT answer) { return static_cast<ULONG_PTR>(answer) >= 0x10000; }

// Empty when neither the wide nor the narrow question is answered with a pointer.
std::string PlayerPath(int wideCode, int narrowCode) {
    const LRESULT wide = SendIpc(0, wideCode);
    if (IsPointerAnswer(wide)) return StringHelpers::WideToUtf8(reinterpret_cast<const wchar_t*>(wide));
    const LRESULT narrow = SendIpc(0, narrowCode);
    if (!IsPointerAnswer(narrow)) return std::string();
    // The system's code page; UTF-8 bytes read as such would name another file.
    const char* text = reinterpret_cast<const char*>(narrow);
    return PlayerTextToUtf8(text, strlen(text));
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(StringHelpers::Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// The length is passed explicitly, so the text need not end in a terminator; it must fit in the
// int count that MultiByteToWideChar takes. The first call measures and the second fills, e.g. 3
// bytes of "abc" give wideLength 3.
std::string PlayerTextToUtf8(const char* text, size_t length) {
    if (text == nullptr || length == 0 || length > 0x7FFFFFFF) return std::string();
    const int count = static_cast<int>(length);
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0);
    if (wideLength <= 0) return std::string();
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, count, &wide[0], wideLength);
    return StringHelpers::WideToUtf8(wide);
}

std::string GetPluginDirectory() { return PlayerPath(IPC_GETPLUGINDIRECTORYW, IPC_GETPLUGINDIRECTORY); }

std::string GetPlayerIniFile() { return PlayerPath(IPC_GETINIFILEW, IPC_GETINIFILE); }

// The folder is the plug-in directory plus "\\" plus kPluginName. On any failure the data folder
// is set empty, and callers test GetDataFolder().empty() before using it.
bool InitDataFolder() {
    const std::string pluginDirectory = GetPluginDirectory();
    std::string folder = pluginDirectory.empty() ? std::string() : pluginDirectory + "\\" + kPluginName;
    // Something that already has the name counts only when it is a folder.
    if (!folder.empty() && (CreateDirectoryW(StringHelpers::Utf8ToWide(folder).c_str(), nullptr) || IsFolder(folder))) {
        SetDataFolder(folder);
        return true;
    }
    Log::DebugPrint("Could not make the data folder \"%s\", error is %08.8lx", folder.c_str(),
                    static_cast<unsigned long>(GetLastError()));
    SetDataFolder(std::string());
    return false;
}

// Both a zero answer and kIpcUnhandledReply mean there is no editor to return.
HWND GetPlaylistEditorHwnd() {
    const LRESULT answer = SendIpc(IPC_GETWND_PE, IPC_GETWND);
    if (answer == 0 || answer == kIpcUnhandledReply) return nullptr;
    return reinterpret_cast<HWND>(answer);
}

int32_t GetNumTracks() {
    // The editor takes the code in wParam, the reverse of the main window.
    return static_cast<int32_t>(SendMessageW(GetPlaylistEditorHwnd(), WM_WA_IPC, IPC_PE_GETINDEXTOTAL, 0));
}

// IPC_GETLISTPOS counts from 0, so adding 1 makes the result comparable with GetNumTracks:
// position 4 of 5 entries gives 5, the last.
int32_t GetCurrentTrackNum() { return static_cast<int32_t>(SendIpc(0, IPC_GETLISTPOS)) + 1; }

namespace {

// The button id is sent with notification code 0, as a menu or accelerator command would be.
void PressButton(WORD id) { SendMessageW(GetWinampHwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

// Each query passes the player's raw answer through unchanged.
class cPlayerHostQueries : public iHostQueries {
public:
    intptr_t InternetAvailable() override { return SendIpc(0, IPC_INETAVAILABLE); }
    intptr_t GetRandFunc() override { return SendIpc(IPC_RANDFUNC_INT, IPC_GET_RANDFUNC); }
};

}  // namespace

void MoveToPreviousTrack() { PressButton(WINAMP_BUTTON1); }
void PlayCurrentTrack() { PressButton(WINAMP_BUTTON2); }
void PauseCurrentTrack() { PressButton(WINAMP_BUTTON3); }
void StopCurrentTrack() { PressButton(WINAMP_BUTTON4); }
void MoveToNextTrack() { PressButton(WINAMP_BUTTON5); }

// A function-local static, built on the first call and alive for the module's lifetime.
iHostQueries& PlayerHostQueries() {
    static cPlayerHostQueries sQueries;
    return sQueries;
}

cPanelableItem* GetCurrentItem() { return mCurrentItem; }
cPanelableItem* GetNextItem() { return mNextItem; }

// The current item is owned and deleted here. If no next item waits, the current slot becomes null
// as well.
void UpdateCurrentItem() {
    delete mCurrentItem;
    mCurrentItem = mNextItem;
    mNextItem = nullptr;
}

// With nothing waiting, the current item is left as it is.
bool PromoteWaitingNextItem() {
    if (mNextItem == nullptr) return false;
    UpdateCurrentItem();
    return true;
}

// A waiting next item is shown in preference to the current one.
cPanelableItem* GetDisplayedItem() { return mNextItem != nullptr ? mNextItem : mCurrentItem; }

// Does nothing when no item is displayed, when the item has no panel, or when the panel has no
// window yet.
void RepaintDisplayedPanel(bool eraseBackground) {
    cPanelableItem* item = GetDisplayedItem();
    if (item == nullptr || !item->HasDisplayPanel()) return;
    const HWND panel = item->GetDisplayPanel()->GetHwnd();
    if (panel != nullptr) InvalidateRect(panel, nullptr, eraseBackground ? TRUE : FALSE);
}

// Uses the setter that matches the window's character set. The previous procedure is returned so
// it can later be put back through this same function.
WNDPROC ReplaceWindowProc(HWND hwnd, WNDPROC proc) {
    const LONG_PTR value = reinterpret_cast<LONG_PTR>(proc);
    const LONG_PTR previous = IsWindowUnicode(hwnd) ? SetWindowLongPtrW(hwnd, GWLP_WNDPROC, value)
                                                    : SetWindowLongPtrA(hwnd, GWLP_WNDPROC, value);
    return reinterpret_cast<WNDPROC>(previous);
}

// A null previous procedure falls back to the default window procedure of the matching character
// set.
LRESULT CallPreviousWindowProc(WNDPROC previous, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (previous == nullptr) {
        return IsWindowUnicode(hwnd) ? DefWindowProcW(hwnd, msg, wParam, lParam)
                                     : DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return IsWindowUnicode(hwnd) ? CallWindowProcW(previous, hwnd, msg, wParam, lParam)
                                 : CallWindowProcA(previous, hwnd, msg, wParam, lParam);
}

}  // namespace nAppMain
