/*
 * Plays the part of a media player's main window for plug-ins: it holds the playlist and play
 * state in file-scope statics, runs a simulated clock from a timer on a message-only control
 * window, and answers WM_WA_IPC questions. Notifications and questions the player raises itself go
 * through SendOwn or PostOwn to its own main window, so a plug-in's hooks see them, and ClaimOwn
 * matches each arrival against those records so that only foreign messages are logged as ipc
 * events. Every start, stop and pause moves sGeneration. Code that sends a hookable message saves
 * the generation first and gives up if a hook changed playback during the send. Other threads
 * reach this state only through RunOnUiThread and FlushPosted.
 */
#include "Player.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>

#include "EventLog.h"
#include "Library.h"
#include "M3u.h"
#include "OutPlugin.h"
#include "PluginHost.h"
#include "Services.h"
#include "Skin.h"
#include "Text.h"
#include "WindowClass.h"

namespace nPlayer {
namespace {

constexpr wchar_t kMainClass[] = L"StandinPlayerMain";
constexpr wchar_t kControlClass[] = L"StandinPlayerControl";
// Private messages of the control window: WM_APP_RUN carries a pointer to a std::function in
// lParam, and WM_APP_FLUSH carries an event handle to set.
constexpr UINT WM_APP_RUN = WM_APP + 1;
constexpr UINT WM_APP_FLUSH = WM_APP + 2;
constexpr UINT_PTR kClockTimer = 1;
// Period of the clock timer in milliseconds. Tick measures the real time that passed with the
// performance counter, so late timer ticks lose no simulated time.
constexpr UINT kClockMs = 10;
// Tick uses this for any length of zero or less, so such an entry ends after 300 simulated
// seconds.
constexpr int kUnknownLengthSeconds = 300;  // an entry whose length nobody told us
// Size, in wide characters, of the value buffer AskInfo gives to hooks; its last character is
// forced to NUL afterwards.
constexpr int kDefaultInfoChars = 1024;

HINSTANCE sInstance = nullptr;
HWND sMain = nullptr;
HWND sControl = nullptr;
HWND sEditor = nullptr;
HWND sLibrary = nullptr;
WNDPROC sOwnEditorProc = nullptr;

// The playlist. Pointers handed out by IPC_GETPLAYLISTFILE(W) point into these strings and last
// only while the entry and the vector stay unchanged.
std::vector<tEntry> sEntries;
// Pre-incremented for each appended entry, so appended entries get serials from 1 upward.
unsigned sSerial = 0;
// Index of the current entry. It is clamped to the list, but it stays 0 when the list is empty, so
// readers check it against the size.
int sPosition = 0;
ePlayState sState = eStateStopped;
bool sFullStop = false;         // IPC_ISFULLSTOP: the last entry ended by itself
bool sPlayingDetached = false;  // the playing entry has left the playlist
unsigned sGeneration = 0;       // changes at every start, stop and pause
// Reset to 0 on every start and stop, and advanced only by Tick while playing.
double sElapsedMs = 0;          // simulated time into the playing entry
// Counter reading at the last Tick, start or pause toggle; Tick measures from it.
LARGE_INTEGER sLastTick = {};
// Multiplier on real time: with 2.0, 10 real ms add 20 simulated ms.
double sSpeed = 1.0;
bool sInternet = true;
bool sRandFunc = true;
// Its own copy, so the pointer from IPC_GET_PLAYING_FILENAME stays valid after the entry is
// deleted.
std::wstring sPlayingFile;
// Strings whose c_str() pointers are returned by Answer; they live in statics so the pointers
// outlive the reply. The plug-in directory strings are refilled on each query.
std::string sIniNarrow;
std::wstring sIniWide;
std::string sPluginDirNarrow;
std::wstring sPluginDirWide;
// What IPC_GETOUTPUTPLUGIN answers (--output-plugin).
std::string sOutputPlugin = "out_standin.dll";

// The random function handed out by IPC_GET_RANDFUNC, seeded by --seed.
std::mt19937 sRandom;
// Masks to 31 bits, so the result is never negative.
int __cdecl RandomInt(void) { return static_cast<int>(sRandom() & 0x7FFFFFFF); }
// Takes 24 random bits, which a float holds exactly, and divides by 2^24, giving [0, 1). For
// example, 0xFFFFFF gives 16777215/16777216.
float __cdecl RandomFloat(void) { return static_cast<float>(sRandom() & 0xFFFFFF) / 16777216.0f; }

// ---- Telling the player's own messages from the plug-in's -----------------------
// The player sends its notifications and questions to its own main window,
// so that hooks see them; those must not count as the plug-in's messages.

struct tOwnMessage {
    UINT mMessage;
    WPARAM mWParam;
    LPARAM mLParam;
    // Used only for sent records; a posted record is erased when it is claimed.
    bool mClaimed;
};
// A hook answering one own send can cause another, so records are pushed and popped around each
// SendMessage.
std::vector<tOwnMessage> sOwnSent;   // a stack: sends nest
std::deque<tOwnMessage> sOwnPosted;  // posted, not yet arrived

// Returns true when the message is one the player sent or posted itself. Sent records are searched
// newest first so the innermost send matches. Marking a record claimed means that an identical
// message arriving again during the same send counts as the plug-in's own.
bool ClaimOwn(UINT msg, WPARAM wParam, LPARAM lParam) {
    for (auto it = sOwnSent.rbegin(); it != sOwnSent.rend(); ++it) {
        if (!it->mClaimed && it->mMessage == msg && it->mWParam == wParam && it->mLParam == lParam) {
            it->mClaimed = true;
            return true;
        }
    }
    // Posted messages arrive in the order they were posted, so the first match is the one now
    // arriving; erasing it keeps a later identical post pending.
    for (auto it = sOwnPosted.begin(); it != sOwnPosted.end(); ++it) {
        if (it->mMessage == msg && it->mWParam == wParam && it->mLParam == lParam) {
            sOwnPosted.erase(it);
            return true;
        }
    }
    return false;
}

// Puts the code in lParam and the data in wParam, the layout Answer reads. The record exists only
// for the length of the send.
LRESULT SendOwn(int code, WPARAM wParam) {
    sOwnSent.push_back({WM_WA_IPC, wParam, static_cast<LPARAM>(code), false});
    LRESULT result = SendMessageW(sMain, WM_WA_IPC, wParam, code);
    sOwnSent.pop_back();
    return result;
}

// The record waits in the queue until MainWndProc claims the message.
void PostOwn(int code, WPARAM wParam) {
    sOwnPosted.push_back({WM_WA_IPC, wParam, static_cast<LPARAM>(code), false});
    PostMessageW(sMain, WM_WA_IPC, wParam, code);
}

// ---- Events ---------------------------------------------------------------------

const char* StateName(ePlayState state) {
    return state == eStatePlaying ? "playing" : state == eStatePaused ? "paused" : "stopped";
}

// The state name is both the JSON value and the summary text of the event.
void EmitState() { Events().Emit("state", nText::cJsonObject().Add("value", StateName(sState)), StateName(sState)); }

// Builds the JSON array by hand, with entry objects joined by commas, and inserts it unquoted with
// Raw. The summary is the entry count. Both windows are repainted because both draw the playlist.
void EmitPlaylist() {
    std::string list = "[";
    for (size_t i = 0; i < sEntries.size(); ++i) {
        if (i) list += ",";
        list += nText::cJsonObject()
                    .Add("file", sEntries[i].mFile)
                    .Add("title", sEntries[i].mTitle)
                    .Add("length", sEntries[i].mLengthSeconds)
                    .Text();
    }
    list += "]";
    Events().Emit("playlist", nText::cJsonObject().Raw("entries", list).Add("position", sPosition),
                  std::to_string(sEntries.size()));
    nPlaylistEditor::Refresh();
    if (sMain) InvalidateRect(sMain, nullptr, TRUE);
}

// window tells which of the player's windows got the message; the summary is the code.
void EmitIpc(const char* window, const char* message, long long code, WPARAM wParam) {
    Events().Emit("ipc",
                  nText::cJsonObject()
                      .Add("window", window)
                      .Add("message", message)
                      .Add("code", code)
                      .Add("wparam", static_cast<long long>(wParam)),
                  std::to_string(code));
}

// ---- Playback ---------------------------------------------------------------

void SetState(ePlayState state) {
    // Setting the same state again does nothing, so the generation does not move and no event is
    // emitted.
    if (sState == state) return;
    sState = state;
    ++sGeneration;
    EmitState();
    if (sMain) InvalidateRect(sMain, nullptr, TRUE);
}

// Makes index the playing entry. An index out of range is ignored. It resets the clock, emits
// "playing", enters the playing state, lets hooks see the file through IPC_PLAYING_FILE(W), and
// posts the status and title callbacks unless a hook took over playback meanwhile.
void StartEntry(int index) {
    if (index < 0 || index >= static_cast<int>(sEntries.size())) return;
    sPosition = index;
    sPlayingDetached = false;
    sElapsedMs = 0;
    QueryPerformanceCounter(&sLastTick);
    // Copies: the hooks may change the playlist while they hold the names.
    std::wstring wide = sEntries[index].mFile;
    std::string narrow = sEntries[index].mFileNarrow;
    sPlayingFile = wide;
    // Moved before the sends, so stops or restarts by hooks show up as a different value.
    ++sGeneration;
    Events().Emit("playing", nText::cJsonObject().Add("index", index).Add("file", wide), std::to_string(index));
    // Sets the state directly, not through SetState, so this start moves the generation only once.
    if (sState != eStatePlaying) {
        sState = eStatePlaying;
        EmitState();
    }
    unsigned generation = sGeneration;
    SendOwn(IPC_PLAYING_FILE, reinterpret_cast<WPARAM>(narrow.c_str()));
    SendOwn(IPC_PLAYING_FILEW, reinterpret_cast<WPARAM>(wide.c_str()));
    if (generation != sGeneration) return;  // a hook stopped or restarted playback meanwhile
    // Posted, not sent, so these arrive after the current call chain returns.
    PostOwn(IPC_CB_MISC, IPC_CB_MISC_STATUS);
    PostOwn(IPC_CB_MISC, IPC_CB_MISC_TITLE);
    if (sMain) InvalidateRect(sMain, nullptr, TRUE);
}

// Records byItself even when already stopped, so IPC_ISFULLSTOP reports the last stop request; a
// user Stop while stopped clears an earlier full stop.
void StopPlayback(bool byItself) {
    sFullStop = byItself;
    if (sState == eStateStopped) return;
    sElapsedMs = 0;
    SetState(eStateStopped);
    PostOwn(IPC_CB_MISC, IPC_CB_MISC_STATUS);
}

// The entry after the playing one, as the player picks it when a hook
// leaves the choice to it (-1): in order, no repeat.
int OwnNext() { return sPlayingDetached ? sPosition : sPosition + 1; }

// The playing entry ended by itself.
void EndEntry() {
    // Ends the playing entry and moves to the entry a hook names through IPC_GET_NEXT_PLITEM. On
    // -1 it uses OwnNext. For example, with 3 entries at position 2, the answer -1 gives next 3,
    // which is out of range, so playback stops by itself.
    if (sState == eStateStopped) return;
    int index = sPlayingDetached ? -1 : sPosition;  // -1: the entry has left the playlist
    Events().Emit("entry_end", nText::cJsonObject().Add("index", index), std::to_string(index));
    // Set before asking, so a hook that queries IPC_ISFULLSTOP during the question sees true.
    sFullStop = true;
    unsigned generation = ++sGeneration;
    LRESULT answer = SendOwn(IPC_GET_NEXT_PLITEM, 0);
    if (generation != sGeneration) return;  // a hook stopped or restarted playback itself
    long long next = answer == -1 ? OwnNext() : static_cast<long long>(answer);
    if (next < 0 || next >= static_cast<long long>(sEntries.size())) {
        StopPlayback(true);
        return;
    }
    StartEntry(static_cast<int>(next));
}

// Reads the counter even when not playing, so time spent paused or stopped is dropped. For
// example, a counter delta of 100000 at a frequency of 10,000,000 is 10 ms, and at speed 2 it adds
// 20 ms.
void Tick() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    double realMs =
        static_cast<double>(now.QuadPart - sLastTick.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    sLastTick = now;
    if (sState != eStatePlaying) return;
    sElapsedMs += realMs * sSpeed;
    // A detached or out-of-range position has no length, so it falls back to the default.
    int seconds =
        sPosition < static_cast<int>(sEntries.size()) && !sPlayingDetached ? sEntries[sPosition].mLengthSeconds : -1;
    if (seconds <= 0) seconds = kUnknownLengthSeconds;
    // At most one entry ends per tick; StartEntry resets the elapsed time for the next one.
    if (sElapsedMs >= seconds * 1000.0) EndEntry();
}

// ---- Playlist --------------------------------------------------------------------

std::wstring LastComponent(const std::wstring& file) {
    std::wstring name = file.substr(0, file.find_first_of(L"?#"));
    size_t slash = name.find_last_of(L"/\\");
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// Emits first, so the log shows the new list before hooks get IPC_PLAYLIST_MODIFIED.
void Modified() {
    EmitPlaylist();
    SendOwn(IPC_PLAYLIST_MODIFIED, 0);
}

void ClearPlaylist() {
    sEntries.clear();
    sPosition = 0;
    // Playback goes on with no entry behind it; OwnNext and Tick read this flag.
    if (sState != eStateStopped) sPlayingDetached = true;
    Modified();
}

// ---- Answers to WM_WA_IPC ------------------------------------------------------------

LRESULT Answer(WPARAM wParam, LPARAM code) {
    int count = static_cast<int>(sEntries.size());
    switch (code) {
        case IPC_DELETE:
            ClearPlaylist();
            return 0;
        case IPC_ISPLAYING:
            // 1 playing, 3 paused, 0 stopped.
            return sState == eStatePlaying ? 1 : sState == eStatePaused ? 3 : 0;
        case IPC_SETPLAYLISTPOS:
            // Clamps into the list: with 5 entries, 9 becomes 4 and a negative value becomes 0. An
            // empty list keeps the position.
            if (count > 0) sPosition = std::min(std::max(static_cast<int>(wParam), 0), count - 1);
            // A chosen position re-attaches, so the next entry is counted from it again.
            sPlayingDetached = false;
            nPlaylistEditor::Refresh();
            return 0;
        case IPC_GETLISTPOS:
            return sPosition;
        case IPC_GETPLAYLISTFILE:
            return static_cast<int>(wParam) >= 0 && static_cast<int>(wParam) < count
                       ? reinterpret_cast<LRESULT>(sEntries[wParam].mFileNarrow.c_str())
                       : 0;
        case IPC_GETPLAYLISTFILEW:
            return static_cast<int>(wParam) >= 0 && static_cast<int>(wParam) < count
                       ? reinterpret_cast<LRESULT>(sEntries[wParam].mFile.c_str())
                       : 0;
        case IPC_INETAVAILABLE:
            return sInternet ? 1 : 0;
        case IPC_GETWND:
            return wParam == IPC_GETWND_PE ? reinterpret_cast<LRESULT>(sEditor) : 0;
        case IPC_GETINIFILE:
            return reinterpret_cast<LRESULT>(sIniNarrow.c_str());
        case IPC_GETINIFILEW:
            return reinterpret_cast<LRESULT>(sIniWide.c_str());
        case IPC_GETPLUGINDIRECTORY:
            sPluginDirNarrow = nText::ToAnsi(nPluginHost::PluginDirectory());
            return reinterpret_cast<LRESULT>(sPluginDirNarrow.c_str());
        case IPC_GETPLUGINDIRECTORYW:
            sPluginDirWide = nPluginHost::PluginDirectory();
            return reinterpret_cast<LRESULT>(sPluginDirWide.c_str());
        case IPC_ISFULLSTOP:
            return sFullStop ? 1 : 0;
        case IPC_GET_GENSKINBITMAP:
            switch (wParam) {
                case IPC_GENSKIN_BITMAP:
                    return reinterpret_cast<LRESULT>(nSkin::CopyGenex());
                case IPC_GENSKIN_FONTNAME:
                    return reinterpret_cast<LRESULT>(nSkin::FontName());
                case IPC_GENSKIN_FONTCHARSET:
                    return nSkin::FontCharset();
                case IPC_GENSKIN_FONTSIZE:
                    return nSkin::FontSize();
                case 4:
                    return static_cast<LRESULT>(nSkin::Color(WADLG_ITEMFG));
            }
            return 0;
        case IPC_GETOUTPUTPLUGIN:
            return reinterpret_cast<LRESULT>(sOutputPlugin.c_str());
        case IPC_GET_RANDFUNC:
            // With the random functions turned off, the query looks unsupported.
            if (!sRandFunc) return kIpcUnhandledReply;
            if (wParam == IPC_RANDFUNC_INT) return reinterpret_cast<LRESULT>(&RandomInt);
            if (wParam == IPC_RANDFUNC_FLOAT) return reinterpret_cast<LRESULT>(&RandomFloat);
            return kIpcUnhandledReply;
        case IPC_GET_API_SERVICE:
            return reinterpret_cast<LRESULT>(nServices::ServiceManager());
        case IPC_GET_PLAYING_FILENAME:
            return reinterpret_cast<LRESULT>(sPlayingFile.c_str());
        case IPC_OPEN_URL: {
            // Wide or narrow, told apart by the second byte as the player does.
            const char* bytes = reinterpret_cast<const char*>(wParam);
            if (!bytes) return 0;
            // An ASCII first character written as UTF-16 has a zero second byte. A narrow string
            // whose first byte is zero is read as narrow.
            std::wstring url =
                bytes[0] && !bytes[1] ? std::wstring(reinterpret_cast<const wchar_t*>(wParam)) : nText::FromAnsi(bytes);
            Events().Emit("open_url", nText::cJsonObject().Add("url", url), nText::ToUtf8(url));
            // The URL is only logged; the reply is always 1.
            return 1;
        }
        // The hookable notifications and questions: the player's own answers.
        case IPC_CB_MISC:
        case IPC_PLAYLIST_MODIFIED:
        case IPC_PLAYING_FILE:
        case IPC_PLAYING_FILEW:
        case IPC_HOOK_TITLESW:
        case IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE:
        case IPC_PLCMD:
            // The player's own answer is 0, so a nonzero reply seen by a caller such as AskTitle
            // comes from a hook.
            return 0;
        case IPC_SPAWNPEFILEMENU:
        case IPC_SPAWNPEPLAYLISTMENU:
        case IPC_SPAWNPESORTMENU:
        case IPC_SPAWNPELISTOFPLAYLISTS:
            return 0;
        case IPC_GET_NEXT_PLITEM:
        case IPC_GET_PREVIOUS_PLITEM:
            // -1 leaves the choice to the player: EndEntry and Command then pick the entry
            // themselves.
            return -1;
        case IPC_HOOK_OKTOQUIT:
            // The player itself allows quitting; only a hook's 0 refuses.
            return 1;
    }
    return kIpcUnhandledReply;
}

// The transport buttons.
void Command(WORD id) {
    switch (id) {
        case WINAMP_BUTTON1:
        case WINAMP_BUTTON5: {
            sFullStop = false;
            bool forward = id == WINAMP_BUTTON5;
            unsigned generation = sGeneration;
            LRESULT answer = SendOwn(forward ? IPC_GET_NEXT_PLITEM : IPC_GET_PREVIOUS_PLITEM, 0);
            if (generation != sGeneration) return;
            long long target = answer != -1 ? answer : forward ? OwnNext() : sPosition - 1;
            if (target < 0 || target >= static_cast<long long>(sEntries.size())) return;
            if (sState == eStateStopped) {
                sPosition = static_cast<int>(target);
                nPlaylistEditor::Refresh();
            } else {
                StartEntry(static_cast<int>(target));
            }
            return;
        }
        case WINAMP_BUTTON2:
            Play();
            return;
        case WINAMP_BUTTON3:
            TogglePause();
            return;
        case WINAMP_BUTTON4:
            Stop();
            return;
    }
}

// Empty data is refused. The text is bounded by cbData with strnlen or wcsnlen, so a missing
// terminator is not read past. Other dwData values than the ones shown get 0.
LRESULT CopyData(HWND sender, const COPYDATASTRUCT* data) {
    if (!data || !data->lpData || data->cbData == 0) return 0;
    if (data->dwData == nOutPlugin::kConfigCalledCopyData) return nOutPlugin::ConfigCalled(sender, data);
    std::wstring file;
    if (data->dwData == IPC_ENQUEUEFILE) {
        const char* text = static_cast<const char*>(data->lpData);
        file = nText::FromAnsi(std::string(text, strnlen(text, data->cbData)));
    } else if (data->dwData == IPC_ENQUEUEFILEW) {
        const wchar_t* text = static_cast<const wchar_t*>(data->lpData);
        file.assign(text, wcsnlen(text, data->cbData / sizeof(wchar_t)));
    } else {
        return 0;
    }
    return Enqueue(file) ? 1 : 0;
}

// Draws one line in the top 28 pixels, such as "[playing] 2. b.mp3". An empty list shows only the
// state.
void Paint(HWND hwnd) {
    PAINTSTRUCT paint;
    RECT client;
    HDC dc = nSkin::StartPaint(hwnd, paint, client, WADLG_WNDBG);
    SetTextColor(dc, nSkin::Color(WADLG_WNDFG));
    std::wstring text = std::wstring(L"[") + nText::FromUtf8(StateName(sState)) + L"] ";
    if (sPosition < static_cast<int>(sEntries.size())) {
        text += std::to_wstring(sPosition + 1) + L". " + sEntries[sPosition].mTitle;
    }
    RECT line = client;
    line.left += 8;
    line.bottom = 28;
    DrawTextW(dc, text.c_str(), -1, &line, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    EndPaint(hwnd, &paint);
}

// Every WM_WA_IPC is answered, whether it is the player's own or the plug-in's; only the plug-in's
// are logged.
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_WA_IPC:
            if (!ClaimOwn(msg, wParam, lParam)) EmitIpc("main", "WM_WA_IPC", lParam, wParam);
            return Answer(wParam, lParam);
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (!ClaimOwn(msg, wParam, lParam))
                EmitIpc("main", "WM_COPYDATA", data ? static_cast<long long>(data->dwData) : -1, wParam);
            return CopyData(reinterpret_cast<HWND>(wParam), data);
        }
        case WM_COMMAND:
            if (!ClaimOwn(msg, wParam, lParam)) EmitIpc("main", "WM_COMMAND", LOWORD(wParam), wParam);
            Command(LOWORD(wParam));
            return 0;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            // Returning 1 skips the default erase; Paint covers the client area.
            return 1;
        case WM_CLOSE:
            // Closing asks the hooks first, through IPC_HOOK_OKTOQUIT, instead of destroying the
            // window.
            RequestQuit(false);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_APP_RUN:
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 0;
        case WM_APP_FLUSH:
            // This posted marker is taken only after messages posted to this thread before it,
            // which is what FlushPosted waits for.
            SetEvent(reinterpret_cast<HANDLE>(lParam));
            return 0;
        case WM_TIMER:
            if (wParam == kClockTimer) Tick();
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// ---- Public ---------------------------------------------------------------------

bool Create(const tOptions& options) {
    sInstance = GetModuleHandleW(nullptr);
    sSpeed = options.mSpeed;
    sInternet = options.mInternet;
    sRandFunc = options.mRandFunc;
    sRandom.seed(options.mSeed);
    sIniWide = options.mIni;
    sIniNarrow = nText::ToAnsi(options.mIni);
    if (!options.mOutputPlugin.empty()) sOutputPlugin = nText::ToAnsi(options.mOutputPlugin);
    nSkin::Select(options.mSkin);

    if (!nWindowClass::Register(sInstance, kMainClass, MainWndProc) ||
        !nWindowClass::Register(sInstance, kControlClass, ControlWndProc) || !nPlaylistEditor::Register(sInstance) ||
        !nLibrary::Register(sInstance)) {
        return false;
    }
    sControl = CreateWindowExW(0, kControlClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, sInstance, nullptr);
    sMain = CreateWindowExW(0, kMainClass, L"Stand-in Player", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                            0, 0, 420, 80, nullptr, nullptr, sInstance, nullptr);
    if (!sControl || !sMain) return false;
    sEditor = nPlaylistEditor::Create(sInstance);
    sLibrary = nLibrary::Create(sInstance);
    if (!sEditor || !sLibrary) return false;
    sOwnEditorProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(sEditor, GWLP_WNDPROC));
    ShowWindow(sMain, SW_SHOWNOACTIVATE);
    ShowWindow(sEditor, SW_SHOWNOACTIVATE);
    ShowWindow(sLibrary, SW_SHOWNOACTIVATE);
    UpdateWindow(sMain);
    // Resets the reading so the first tick does not count the time spent creating windows.
    QueryPerformanceCounter(&sLastTick);
    SetTimer(sControl, kClockTimer, kClockMs, nullptr);
    EmitState();
    return true;
}

void StopClock() {
    if (sControl) KillTimer(sControl, kClockTimer);
}

HWND MainWindow() { return sMain; }
HWND PlaylistEditor() { return sEditor; }
HWND Library() { return sLibrary; }
HWND Control() { return sControl; }
WNDPROC OwnMainProc() { return MainWndProc; }
WNDPROC OwnEditorProc() { return sOwnEditorProc; }

// On the UI thread the work runs at once. From elsewhere, SendMessage blocks until ControlWndProc
// has run it, so passing the address of work is enough.
void RunOnUiThread(const std::function<void()>& work) {
    if (GetWindowThreadProcessId(sControl, nullptr) == GetCurrentThreadId()) {
        work();
    } else {
        SendMessageW(sControl, WM_APP_RUN, 0, reinterpret_cast<LPARAM>(&work));
    }
}

// Posts a marker and waits, at most 30 s, for the UI thread to set the event. A failed post
// returns at once. Calling this on the UI thread would wait the full 30 s, because the marker
// cannot be handled.
void FlushPosted() {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) return;
    if (PostMessageW(sControl, WM_APP_FLUSH, 0, reinterpret_cast<LPARAM>(done))) WaitForSingleObject(done, 30000);
    CloseHandle(done);
}

int MessageLoop() {
    MSG msg;
    // Stops on WM_QUIT (0) or an error (-1). Editor accelerators are translated first, so Delete
    // becomes the remove command.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (nPlaylistEditor::TranslateKeys(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

const std::vector<tEntry>& Entries() { return sEntries; }
ePlayState State() { return sState; }
int Position() { return sPosition; }

// From pause it resumes. Otherwise it clamps the position into the list, so position 7 with 3
// entries starts entry 2. An empty list only clears the full stop.
void Play() {
    if (sState == eStatePaused) {
        TogglePause();
        return;
    }
    sFullStop = false;
    if (sEntries.empty()) return;
    StartEntry(std::min(std::max(sPosition, 0), static_cast<int>(sEntries.size()) - 1));
}

void TogglePause() {
    if (sState == eStateStopped) return;
    bool pausing = sState == eStatePlaying;
    // Resets the reading so the toggle starts timing from now.
    QueryPerformanceCounter(&sLastTick);
    SetState(pausing ? eStatePaused : eStatePlaying);
    PostOwn(IPC_CB_MISC, IPC_CB_MISC_STATUS);
    PostOwn(IPC_CB_MISC, pausing ? IPC_CB_MISC_PAUSE : IPC_CB_MISC_UNPAUSE);
}

void Stop() { StopPlayback(false); }

void FinishTrack() { EndEntry(); }

void FinishShow() {
    // Each remaining entry ends in turn; a hook that keeps answering an
    // earlier entry cannot make this endless.
    size_t limit = sEntries.size() + 1;
    int last = -1;
    // Continues only while the position strictly rises, and at most entries+1 times. With 3
    // entries at 0 it ends 0, 1 and 2, then stops. A hook that answers 0 again ends the loop.
    while (sState != eStateStopped && limit-- > 0 && sPosition > last) {
        last = sPosition;
        EndEntry();
    }
}

void FinishShowButLast() {
    size_t limit = sEntries.size() + 1;
    int last = -1;
    // Also stops once the current entry is the last: with 3 entries at 0, entries 0 and 1 end and
    // 2 plays on.
    while (sState != eStateStopped && limit-- > 0 && sPosition > last &&
           sPosition + 1 < static_cast<int>(sEntries.size())) {
        last = sPosition;
        EndEntry();
    }
}

void SetInternet(bool on) { sInternet = on; }

void SetSkin(int index) {
    nSkin::Select(index);
    InvalidateRect(sMain, nullptr, TRUE);
    nPlaylistEditor::Refresh();
    nLibrary::SkinChanged();
}

// Each entry is pushed with its file name as title before hooks are asked, so a hook already sees
// it in the list. Modified runs once after all files, even for an empty list of files.
void AppendEntries(const std::vector<std::wstring>& files) {
    for (const std::wstring& file : files) {
        tEntry entry;
        entry.mFile = file;
        entry.mFileNarrow = nText::ToAnsi(file);
        entry.mTitle = LastComponent(file);
        entry.mSerial = ++sSerial;
        sEntries.push_back(entry);
        // The title as the player gets it: through its main window, so that
        // a plug-in's hook can answer.
        std::vector<wchar_t> title(kHookTitleBufferChars, L'\0');
        waHookTitleStructW question = {};
        // A copy, so filename stays valid whatever hooks do to the playlist.
        std::wstring name = file;
        question.filename = name.c_str();
        question.title = title.data();
        question.length = -1;
        if (SendOwn(IPC_HOOK_TITLESW, reinterpret_cast<WPARAM>(&question)) != 0) {
            // Forces a terminator in case a hook filled the whole buffer.
            title.back() = L'\0';
            // The hooks may have changed the playlist meanwhile; find the entry again.
            for (tEntry& added : sEntries) {
                if (added.mSerial == entry.mSerial) {
                    added.mTitle = title.data();
                    // Takes the hook's length even when the hook left it at -1.
                    added.mLengthSeconds = question.length;
                }
            }
        }
    }
    Modified();
}

// The record makes MainWndProc claim the command, so it is not logged as the plug-in's; hooks
// still see it.
LRESULT UserCommand(WORD id) {
    sOwnSent.push_back({WM_COMMAND, id, 0, false});
    LRESULT result = SendMessageW(sMain, WM_COMMAND, id, 0);
    sOwnSent.pop_back();
    return result;
}

LRESULT UserEnqueue(const std::wstring& fileOrUrl) {
    std::string narrow = nText::ToAnsi(fileOrUrl);
    // cbData counts the terminating NUL, so CopyData's strnlen finds it within the data.
    COPYDATASTRUCT data = {IPC_ENQUEUEFILE, static_cast<DWORD>(narrow.size() + 1), &narrow[0]};
    sOwnSent.push_back({WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), false});
    LRESULT result = SendMessageW(sMain, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    sOwnSent.pop_back();
    return result;
}

// A playlist address containing "://" is fetched; a local one is read in 16 KiB chunks until end
// of file, a read error or 4 MiB. The size is checked after each read, so a chunk read at or past
// 4 MiB is dropped. A playlist with no entries still returns true.
bool Enqueue(const std::wstring& fileOrUrl) {
    if (fileOrUrl.empty()) return false;
    std::vector<std::wstring> files;
    if (nM3u::IsPlaylist(fileOrUrl)) {
        std::string body;
        std::wstring reason;
        bool remote = fileOrUrl.find(L"://") != std::wstring::npos;
        bool ok = false;
        if (remote) {
            ok = nM3u::Fetch(fileOrUrl, body, reason);
        } else {
            HANDLE file =
                CreateFileW(fileOrUrl.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                char buffer[16384];
                DWORD read = 0;
                ok = true;
                while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0 && body.size() < (4u << 20)) {
                    body.append(buffer, read);
                }
                CloseHandle(file);
            } else {
                reason = L"cannot open the file";
            }
        }
        if (!ok) {
            Events().Emit("fetch_failed", nText::cJsonObject().Add("url", fileOrUrl).Add("reason", reason));
            return false;
        }
        files = nM3u::Parse(body, fileOrUrl);
        Events().Emit("fetched",
                      nText::cJsonObject().Add("url", fileOrUrl).Add("entries", static_cast<int>(files.size())));
    } else {
        files.push_back(fileOrUrl);
    }
    AppendEntries(files);
    return true;
}

// Deleting before the position shifts it back: delete 1 at position 3 gives 2. Deleting the
// playing entry detaches it, and the position now names the following entry. Deleting the last
// entry while it is current clamps to the new last index, or 0 when empty.
void DeleteEntry(int index) {
    if (index < 0 || index >= static_cast<int>(sEntries.size())) return;
    sEntries.erase(sEntries.begin() + index);
    if (index < sPosition) {
        --sPosition;
    } else if (index == sPosition && sState != eStateStopped && !sPlayingDetached) {
        sPlayingDetached = true;  // it plays on; the entry after it takes its place
    }
    if (sPosition >= static_cast<int>(sEntries.size())) sPosition = std::max(0, static_cast<int>(sEntries.size()) - 1);
    Modified();
}

// Clears the full stop even for an index StartEntry then ignores.
void PlayEntry(int index) {
    sFullStop = false;
    StartEntry(index);
}

// Asks hooks for an entry's title. An out-of-range index returns the default, unhandled answer.
tAnswer AskTitle(int index) {
    tAnswer answer;
    if (index < 0 || index >= static_cast<int>(sEntries.size())) return answer;
    std::wstring file = sEntries[index].mFile;
    std::vector<wchar_t> title(kHookTitleBufferChars, L'\0');
    waHookTitleStructW question = {file.c_str(), title.data(), -1, 0};
    answer.mHandled = SendOwn(IPC_HOOK_TITLESW, reinterpret_cast<WPARAM>(&question)) != 0;
    title.back() = L'\0';
    if (answer.mHandled) {
        answer.mValue = title.data();
        answer.mLength = question.length;
    }
    return answer;
}

// The buffer's size is passed as its capacity; a nonzero reply counts as handled, as in AskTitle.
tAnswer AskInfo(int index, const std::wstring& name) {
    tAnswer answer;
    if (index < 0 || index >= static_cast<int>(sEntries.size())) return answer;
    std::wstring file = sEntries[index].mFile;
    std::vector<wchar_t> value(kDefaultInfoChars, L'\0');
    extendedFileInfoStructW question = {file.c_str(), name.c_str(), value.data(), value.size()};
    answer.mHandled = SendOwn(IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE, reinterpret_cast<WPARAM>(&question)) != 0;
    value.back() = L'\0';
    if (answer.mHandled) answer.mValue = value.data();
    return answer;
}

bool RequestQuit(bool force) {
    bool allowed = SendOwn(IPC_HOOK_OKTOQUIT, 0) != 0;
    // "forced" is true only when a refusal was overridden.
    Events().Emit("quit", nText::cJsonObject().Add("allowed", allowed).Add("forced", force && !allowed));
    if (!allowed && !force) return false;
    StopPlayback(false);
    // Ends MessageLoop after stopping playback as a user stop.
    PostQuitMessage(0);
    return true;
}

}  // namespace nPlayer
