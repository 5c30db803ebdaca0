// The playlist editor: the entries drawn as rows, so that a point names an
// entry (IPC_PE_GETIDXFROMPOINT) and clicks, keys and drops act on them.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "EventLog.h"
#include "Player.h"
#include "Skin.h"
#include "Text.h"
#include "WindowClass.h"

namespace nPlaylistEditor {
namespace {

constexpr wchar_t kClass[] = L"StandinPlaylistEditor";
// The editor's accelerator command that removes the selected entries; it is
// one of those a plug-in refuses while it owns the playlist.
constexpr WORD kCmdRemoveSelected = 40222;
// Ids returned by TrackPopupMenu with TPM_RETURNCMD; they are nonzero because 0 means the menu was
// dismissed.
constexpr WORD kMenuPlay = 1;
constexpr WORD kMenuRemove = 2;
constexpr int kTextLeft = 4;

HWND sWindow = nullptr;
HACCEL sKeys = nullptr;
// -1 when nothing is selected; it is cleared before a removal.
int sSelected = -1;
// Registered in Register. WndProc also requires it to be nonzero, so a zero id never matches.
UINT sDragDropMessage = 0;

// Negative y gives count, meaning no entry. Otherwise it gives the row index, which can be count
// or more; callers compare it with count. For example, y = 40 gives row 2.
int RowAt(int y) {
    if (y < 0) return static_cast<int>(nPlayer::Entries().size());
    return y / kRowHeight;
}

// A point inside row index: x = 20, and y at the row's middle, so index 3 gives y = 56.
LPARAM RowPoint(int index) { return MAKELPARAM(kTextLeft + 16, index * kRowHeight + kRowHeight / 2); }

void Select(int index) {
    sSelected = index;
    InvalidateRect(sWindow, nullptr, TRUE);
}

// -1 (unknown) gives an empty string; 125 gives "2:05".
std::wstring Duration(int seconds) {
    if (seconds < 0) return L"";
    wchar_t text[32];
    swprintf(text, 32, L"%d:%02d", seconds / 60, seconds % 60);
    return text;
}

// Rows are drawn from the top until one starts below the client area. The current entry uses the
// window text colour, and 48 pixels are kept at the right for the length.
void Paint(HWND hwnd) {
    PAINTSTRUCT paint;
    RECT client;
    HDC dc = nSkin::StartPaint(hwnd, paint, client, WADLG_ITEMBG);
    const auto& entries = nPlayer::Entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        RECT row = {client.left, i * kRowHeight, client.right, (i + 1) * kRowHeight};
        if (row.top > client.bottom) break;
        if (i == sSelected) nSkin::Fill(dc, row, WADLG_SELBAR_BGCOLOR);
        bool current = i == nPlayer::Position();
        SetTextColor(dc, current ? nSkin::Color(WADLG_WNDFG) : nSkin::Color(WADLG_ITEMFG));
        std::wstring text = std::to_wstring(i + 1) + L". " + entries[i].mTitle;
        RECT left = row, right = row;
        left.left += kTextLeft;
        left.right -= 48;
        right.right -= kTextLeft;
        DrawTextW(dc, text.c_str(), -1, &left, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        std::wstring length = Duration(entries[i].mLengthSeconds);
        DrawTextW(dc, length.c_str(), -1, &right, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    }
    EndPaint(hwnd, &paint);
}

// The editor's code arrives in wParam and the payload in lParam.
void EmitIpc(long long code, LPARAM lParam) {
    Events().Emit("ipc",
                  nText::cJsonObject()
                      .Add("window", "playlist")
                      .Add("message", "WM_WA_IPC")
                      .Add("code", code)
                      .Add("wparam", static_cast<long long>(lParam)),
                  std::to_string(code));
}

// The event is emitted before the menu. When the window has the automation property, no modal menu
// opens, because TrackPopupMenu would block the UI thread. With TPM_RETURNCMD the choice is acted
// on here, not posted as WM_COMMAND.
void ContextMenu(HWND hwnd, int index, POINT point) {
    Events().Emit("context_menu", nText::cJsonObject().Add("index", index), std::to_string(index));
    // A script cannot dismiss a menu; the event is what it sees.
    if (GetPropW(hwnd, L"standin.automated")) return;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kMenuPlay, L"Play");
    AppendMenuW(menu, MF_STRING, kMenuRemove, L"Remove");
    ClientToScreen(hwnd, &point);
    int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, hwnd, nullptr);
    DestroyMenu(menu);
    if (chosen == kMenuPlay) nPlayer::PlayEntry(index);
    if (chosen == kMenuRemove) nPlayer::DeleteEntry(index);
}

}  // namespace

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    int count = static_cast<int>(nPlayer::Entries().size());
    // A registered message id is not a constant, so it is checked before the switch. It is logged
    // and answered with 0.
    if (msg == sDragDropMessage && sDragDropMessage != 0) {
        Events().Emit("ipc", nText::cJsonObject()
                                 .Add("window", "playlist")
                                 .Add("message", "WaMediaLibraryDragDrop")
                                 .Add("code", 0)
                                 .Add("wparam", static_cast<long long>(wParam)));
        return 0;
    }
    switch (msg) {
        case WM_WA_IPC:
            // The editor's messages carry the code in wParam.
            EmitIpc(static_cast<long long>(wParam), lParam);
            switch (wParam) {
                case IPC_PE_GETINDEXTOTAL:
                    return count;
                case IPC_PE_DELETEINDEX:
                    nPlayer::DeleteEntry(static_cast<int>(lParam));
                    return 0;
                case IPC_PE_GETIDXFROMPOINT: {
                    const POINT* point = reinterpret_cast<const POINT*>(lParam);
                    // A null point gives count, meaning no entry.
                    return point ? RowAt(point->y) : count;
                }
            }
            return 0;
        case WM_LBUTTONDOWN: {
            // The short cast keeps y above the window negative, so RowAt reports no entry.
            int row = RowAt(static_cast<short>(HIWORD(lParam)));
            // A click below the last row clears the selection.
            Select(row < count ? row : -1);
            SetFocus(hwnd);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            int row = RowAt(static_cast<short>(HIWORD(lParam)));
            if (row < count) nPlayer::PlayEntry(row);
            return 0;
        }
        case WM_RBUTTONUP: {
            POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            int row = RowAt(point.y);
            if (row < count) {
                Select(row);
                ContextMenu(hwnd, row, point);
            }
            return 0;
        }
        case WM_COMMAND:
            // The selection is cleared before the delete so the removed index is not reused.
            if (LOWORD(wParam) == kCmdRemoveSelected && sSelected >= 0 && sSelected < count) {
                int index = sSelected;
                sSelected = -1;
                nPlayer::DeleteEntry(index);
            }
            return 0;
        case WM_DROPFILES: {
            HDROP drop = reinterpret_cast<HDROP>(wParam);
            std::vector<std::wstring> files;
            // 0xFFFFFFFF asks for the file count. Each name length excludes its NUL, so the buffer
            // is one larger and is trimmed after.
            UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                UINT length = DragQueryFileW(drop, i, nullptr, 0);
                std::wstring name(length + 1, L'\0');
                DragQueryFileW(drop, i, &name[0], length + 1);
                name.resize(length);
                files.push_back(name);
            }
            // Frees the drop handle, including the block UserDrop allocates.
            DragFinish(drop);
            if (!files.empty()) nPlayer::AppendEntries(files);
            return 0;
        }
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_CLOSE:
            // Closing only hides the editor, so its handle stays valid for IPC_GETWND.
            ShowWindow(hwnd, SW_HIDE);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool Register(HINSTANCE instance) {
    sDragDropMessage = RegisterWindowMessageW(kMediaLibraryDragDropMessageName);
    // Binds the Delete key to the remove command that WM_COMMAND handles.
    ACCEL keys[] = {{FVIRTKEY, VK_DELETE, kCmdRemoveSelected}};
    sKeys = CreateAcceleratorTableW(keys, 1);
    // CS_DBLCLKS is what makes Windows deliver WM_LBUTTONDBLCLK.
    return nWindowClass::Register(instance, kClass, WndProc, CS_DBLCLKS);
}

HWND Create(HINSTANCE instance) {
    sWindow = CreateWindowExW(WS_EX_ACCEPTFILES, kClass, L"Playlist Editor", WS_OVERLAPPEDWINDOW, 0, 90, 420, 300,
                              nullptr, nullptr, instance, nullptr);
    return sWindow;
}

bool TranslateKeys(MSG& msg) {
    // Only messages for the editor window itself are translated.
    return sWindow && sKeys && msg.hwnd == sWindow && TranslateAcceleratorW(sWindow, sKeys, &msg);
}

void Refresh() {
    if (sWindow) InvalidateRect(sWindow, nullptr, TRUE);
}

// ---- The user's hands, from the script thread ------------------------------------

void UserClick(int index, bool doubleClick) {
    // Posted, so the messages run later in order. A double click is down, up, double-click, up, as
    // a real mouse produces.
    LPARAM point = RowPoint(index);
    PostMessageW(sWindow, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(sWindow, WM_LBUTTONUP, 0, point);
    if (doubleClick) {
        PostMessageW(sWindow, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
        PostMessageW(sWindow, WM_LBUTTONUP, 0, point);
    }
}

void UserRightClick(int index) {
    LPARAM point = RowPoint(index);
    PostMessageW(sWindow, WM_RBUTTONDOWN, MK_RBUTTON, point);
    PostMessageW(sWindow, WM_RBUTTONUP, 0, point);
}

void UserDelete(int index) {
    UserClick(index, false);
    // The Delete key: the message loop turns it into the editor's command.
    PostMessageW(sWindow, WM_KEYDOWN, VK_DELETE, 0x01530001);
    PostMessageW(sWindow, WM_KEYUP, VK_DELETE, static_cast<LPARAM>(0xC1530001u));
}

// For a 5-character name, the block is the header plus 7 wide characters (14 bytes). GHND zeroes
// the memory, so both terminating NULs are already in place and only the characters are copied.
void UserDrop(const std::wstring& file) {
    // A DROPFILES block as the shell makes it: the names follow the header,
    // each NUL-terminated, with one more NUL at the end.
    size_t bytes = sizeof(DROPFILES) + (file.size() + 2) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    if (!memory) return;
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    header->pt.x = kTextLeft;
    header->pt.y = kRowHeight / 2;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), file.c_str(), file.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    PostMessageW(sWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

}  // namespace nPlaylistEditor
