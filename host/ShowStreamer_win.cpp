#include "host/ShowStreamer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/Show.h"
#include "host/PluginContext.h"
#include "host/ShowDisplayDialog.h"
#include "host/ShowPrefetch.h"
#include "xml/Log.h"

namespace nAppMain {

namespace {

// Raises the counter for one playlist change of the plug-in's own and lowers
// it again however the change ends.
class cOwnPlaylistChange {
public:
    cOwnPlaylistChange() { RequestPlaylistModification(); }
    ~cOwnPlaylistChange() { EndRequestPlaylistModification(); }
    cOwnPlaylistChange(const cOwnPlaylistChange&) = delete;
    cOwnPlaylistChange& operator=(const cOwnPlaylistChange&) = delete;
};

// ---- Work handed from the finder's worker to the user-interface thread.

constexpr wchar_t kHandoffClassName[] = L"TapehoundHandoff";
constexpr UINT kMsgAdoptNextItem = WM_APP + 1;  // sent, lParam = cShow* to own
constexpr UINT kMsgAddToHistory = WM_APP + 2;   // posted, lParam = cShow* to own
constexpr UINT kMsgStopStreaming = WM_APP + 3;  // sent
constexpr UINT kMsgShowEnded = WM_APP + 4;      // posted: the show's last track ended by itself

// Read by the finder's worker, set by start-up and shut-down.
std::atomic<HWND> sHandoffWnd{nullptr};
std::atomic<DWORD> sUiThreadId{0};

// The next show looked for while the last track plays. Its reports arrive on
// the worker, everything else happens on the user-interface thread. Held
// while its search starts, so that the search's first report waits until it
// is known as the prefetch's; recursive, as a cancellation reports its 0 on
// the cancelling thread. Nothing is sent to another thread while it is held.
std::recursive_mutex sPrefetchMutex;
cShowPrefetch sPrefetch;

void AdoptNextItem(cShow* show) {
    // A show still waiting was never displayed (no view, or a slide under
    // way): it becomes the current one rather than being lost.
    PromoteWaitingNextItem();
    mNextItem = show;
}

void AddToHistory(cShow* show) {
    mShowHistory.AddShow(*show);
    delete show;
    if (mHistoryWnd != nullptr) PostMessageW(mHistoryWnd, kHistoryViewRefillMessage, 0, 0);
}

void TakeShowEnd();

LRESULT CALLBACK HandoffWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kMsgAdoptNextItem:
            AdoptNextItem(reinterpret_cast<cShow*>(lParam));
            return 1;
        case kMsgAddToHistory:
            AddToHistory(reinterpret_cast<cShow*>(lParam));
            return 1;
        case kMsgStopStreaming:
            StopStreamingShows();
            return 1;
        case kMsgShowEnded:
            TakeShowEnd();
            return 1;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Carries out msg on the user-interface thread: at once when already there,
// else sent there while this thread waits. False when there is no
// user-interface thread to go to (not started, or quitting).
bool RunOnUiThread(UINT msg, LPARAM lParam) {
    if (IsUiThread()) {
        HandoffWndProc(sHandoffWnd, msg, 0, lParam);
        return true;
    }
    const HWND target = sHandoffWnd;
    return target != nullptr && SendMessageW(target, msg, 0, lParam) == 1;
}

// ---- Dialogs.

INT_PTR SystemModalDialog(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc) {
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, proc, 0);
}

int SystemMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    return MessageBoxW(owner, text, caption, type);
}

tModalDialogRunner sDialogRunner = SystemModalDialog;
tMessageBoxRunner sMessageBoxRunner = SystemMessageBox;

}  // namespace

// Before start-up and after shut-down no thread is: a late report of an
// abandoned search then changes nothing.
bool IsUiThread() { return sUiThreadId != 0 && GetCurrentThreadId() == sUiThreadId; }

bool StartUiThreadHandoff() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HandoffWndProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kHandoffClassName;
    RegisterClassExW(&windowClass);  // already registered after an earlier start: fine
    const HWND window = CreateWindowExW(0, kHandoffClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        windowClass.hInstance, nullptr);
    sHandoffWnd = window;
    if (window == nullptr) {
        Log::DebugPrint("Could not create the hand-off window, error is %08.8lx",
                        static_cast<unsigned long>(GetLastError()));
        return false;
    }
    sUiThreadId = GetCurrentThreadId();
    return true;
}

void StopUiThreadHandoff() {
    if (sHandoffWnd == nullptr) return;
    const HWND window = sHandoffWnd;
    sHandoffWnd = nullptr;
    // Shows still on their way to the history own their copies.
    MSG pending;
    while (PeekMessageW(&pending, window, kMsgAddToHistory, kMsgAddToHistory, PM_REMOVE)) {
        delete reinterpret_cast<cShow*>(pending.lParam);
    }
    DestroyWindow(window);
    sUiThreadId = 0;
}

// ---- Streaming.

void StreamNewShow() {
    DropPrefetchedShow();
    mShowFinder.StartSearch();
    if (mStreamingShow) {
        StopCurrentTrack();
    } else {
        mStreamingShow = true;
    }
}

void StreamShowFromHistory(const cShowHistory::cShowHistoryItem& item) {
    DropPrefetchedShow();
    mShowFinder.StartSearch(item.GetIdentifier());
    mStreamingShow = true;
}

void StopStreamingShows() {
    if (!mStreamingShow) return;
    if (!IsUiThread()) {
        // The items and the display belong to the user-interface thread.
        if (!RunOnUiThread(kMsgStopStreaming, 0)) Log::DebugPrint("Streaming not stopped: no user-interface thread");
        return;
    }
    // First, so that the playlist changes below do not count as the user's.
    if (!mStreamingShow.exchange(false)) return;
    DropPrefetchedShow();
    const bool wasPlaying = SendIpc(0, IPC_ISPLAYING) == 1;
    ClearShowTracksFromPlaylist();
    StopCurrentTrack();
    if (GetNumTracks() > 0) {
        if (GetIsPlayingShowTrack()) MoveToNextTrack();
        if (wasPlaying) PlayCurrentTrack();
    }
    nShowDisplayDialog::ClearShowDisplay();
    mShowFinder.CancelSearch();
}

namespace {

// The finder keeps its show under its lock; the copy it gives is made
// straight into the holder that passes it on (a show has no move, so
// make_unique would copy it once more).
std::unique_ptr<cShow> CopyFoundShow() { return std::unique_ptr<cShow>(new cShow(mShowFinder.GetShow())); }

}  // namespace

void HandOverFoundShow(std::unique_ptr<cShow> found) {
    if (found == nullptr) return;
    cShow* next = new cShow(*found);
    if (!RunOnUiThread(kMsgAdoptNextItem, reinterpret_cast<LPARAM>(next))) {
        delete next;
        Log::DebugPrint("A found show was dropped: no user-interface thread");
        return;
    }
    // The worker's own copy: the next item belongs to the other thread now.
    if (mShowStreamer != nullptr) mShowStreamer->EnqueueShow(*found);
    cShow* forHistory = found.release();
    if (IsUiThread()) {
        AddToHistory(forHistory);
    } else if (const HWND target = sHandoffWnd;
               target == nullptr || !PostMessageW(target, kMsgAddToHistory, 0, reinterpret_cast<LPARAM>(forHistory))) {
        delete forHistory;
    }
}

void OnShowFinderStatusUpdate(cShowFinder::eStatus status) {
    // The prefetch's search touches neither the playlist nor the view.
    if (TakePrefetchReport(status)) return;
    if (status == cShowFinder::kStatusSearching) {
        if (mShowStreamer != nullptr) mShowStreamer->ClearPlaylist();
    } else if (status == cShowFinder::kStatusShowFound) {
        HandOverFoundShow(CopyFoundShow());
    }
    nShowDisplayDialog::OnShowFinderStatusUpdate(status);
}

// ---- The next show, looked for while the last track plays.

bool TakePrefetchReport(cShowFinder::eStatus status) {
    std::lock_guard<std::recursive_mutex> lock(sPrefetchMutex);
    if (!sPrefetch.OwnsReport(mShowFinder.GetSearchId())) return false;
    if (status == cShowFinder::kStatusShowFound) {
        sPrefetch.Report(status, CopyFoundShow());
    } else {
        sPrefetch.Report(status, nullptr);
    }
    return true;
}

void PrefetchNextShowIfLastTrack() {
    if (!mStreamingShow || !nConfig::GetPrefetchNextShow()) return;
    const int32_t total = GetNumTracks();
    if (total <= 0 || GetCurrentTrackNum() != total) return;
    // The last entry is the show's (not one the user added meanwhile).
    const LRESULT last = SendIpc(static_cast<WPARAM>(total - 1), IPC_GETPLAYLISTFILEW);
    if (last == 0 || last == kIpcUnhandledReply || !IsFilenameOfShowTrack(reinterpret_cast<const wchar_t*>(last)))
        return;
    std::lock_guard<std::recursive_mutex> lock(sPrefetchMutex);
    if (!sPrefetch.CanBegin()) return;
    // A search already running (a show asked for from the history) goes on.
    if (mShowFinder.GetSearchStatus() == cShowFinder::kStatusSearching) return;
    const nConfig::tOptionsPageChoices choices = nConfig::GetChoices();
    mShowFinder.StartSearch();
    const cShowFinder::tSearchId search = mShowFinder.GetSearchId();
    if (search != 0) sPrefetch.Begin(search, choices);
}

void DropPrefetchedShow() {
    std::lock_guard<std::recursive_mutex> lock(sPrefetchMutex);
    sPrefetch.Drop();
}

void StreamNextShowAtEnd() {
    cShowPrefetch::eEndAction action;
    {
        std::lock_guard<std::recursive_mutex> lock(sPrefetchMutex);
        action = sPrefetch.AtShowEnd(nConfig::GetChoices());
    }
    const HWND handoff = sHandoffWnd;
    if (action != cShowPrefetch::kEndHandOver || handoff == nullptr || !PostMessageW(handoff, kMsgShowEnded, 0, 0)) {
        StreamNewShow();
        return;
    }
    // As the search started here would: the player stops at once, the
    // playlist changes once it has finished its question.
    StopCurrentTrack();
}

namespace {

void TakeShowEnd() {
    std::unique_ptr<cShow> show;
    cShowPrefetch::eEndAction action;
    {
        std::lock_guard<std::recursive_mutex> lock(sPrefetchMutex);
        action = sPrefetch.TakeEnd(nConfig::GetChoices(), show);
    }
    switch (action) {
        case cShowPrefetch::kEndPlayPrefetched:
            // What the reports of a search that found this show now would do.
            if (mShowStreamer != nullptr) mShowStreamer->ClearPlaylist();
            nShowDisplayDialog::OnShowFinderStatusUpdate(cShowFinder::kStatusSearching);
            HandOverFoundShow(std::move(show));
            nShowDisplayDialog::OnShowFinderStatusUpdate(cShowFinder::kStatusShowFound);
            break;
        case cShowPrefetch::kEndAdoptSearch:
            // Its searching report was kept back; its later ones go their
            // usual way.
            if (mShowStreamer != nullptr) mShowStreamer->ClearPlaylist();
            nShowDisplayDialog::OnShowFinderStatusUpdate(cShowFinder::kStatusSearching);
            break;
        case cShowPrefetch::kEndSearchNow:
            StreamNewShow();
            break;
        case cShowPrefetch::kEndNothing:
        case cShowPrefetch::kEndHandOver:
            break;
    }
}

}  // namespace

void RequestPlaylistModification() { ++mAllowPlaylistModificationRefCount; }
void EndRequestPlaylistModification() { --mAllowPlaylistModificationRefCount; }

bool IsStreamingShow() { return mStreamingShow; }
bool GetShowPaused() { return mPaused; }

// ---- Which playlist entries are the show's.

namespace {

bool ItemHasTrack(const cPanelableItem* item, const wchar_t* filename) {
    const cShow* show = dynamic_cast<const cShow*>(item);
    return show != nullptr && show->LookForTrackMatchingFilename(filename) != nullptr;
}

}  // namespace

bool IsFilenameOfShowTrack(const wchar_t* filename) {
    if (filename == nullptr) return false;
    return ItemHasTrack(mCurrentItem, filename) || ItemHasTrack(mNextItem, filename);
}

bool GetIsPlayingShowTrack() {
    const LRESULT answer = SendIpc(0, IPC_GET_PLAYING_FILENAME);
    if (answer == 0 || answer == kIpcUnhandledReply) return false;
    return IsFilenameOfShowTrack(reinterpret_cast<const wchar_t*>(answer));
}

void ClearShowTracksFromPlaylist() {
    const HWND editor = GetPlaylistEditorHwnd();
    // From the end, so that the indexes still to be examined stay valid.
    for (int32_t i = GetNumTracks() - 1; i >= 0; --i) {
        const LRESULT answer = SendIpc(static_cast<WPARAM>(i), IPC_GETPLAYLISTFILEW);
        if (answer == 0 || answer == kIpcUnhandledReply) continue;
        if (IsFilenameOfShowTrack(reinterpret_cast<const wchar_t*>(answer))) {
            SendMessageW(editor, WM_WA_IPC, IPC_PE_DELETEINDEX, static_cast<LPARAM>(i));
        }
    }
}

// ---- Dialogs.

void SetModalDialogRunner(tModalDialogRunner runner) { sDialogRunner = runner ? runner : SystemModalDialog; }
void SetMessageBoxRunner(tMessageBoxRunner runner) { sMessageBoxRunner = runner ? runner : SystemMessageBox; }

bool WarnUserAboutTapehoundsEffectOnPlaylist() {
    if (!nConfig::GetPlaylistWarning()) return true;
    return sDialogRunner(GetDllInstance(), kPlaylistWarningDialogId, GetWinampHwnd(), PlaylistWarningDlgProc) == 1;
}

INT_PTR CALLBACK PlaylistWarningDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        RECT root;
        RECT dialog;
        const HWND base = GetWinampBaseWindow();
        if (base != nullptr && GetWindowRect(base, &root) && GetWindowRect(hwnd, &dialog)) {
            const LONG width = dialog.right - dialog.left;
            const LONG height = dialog.bottom - dialog.top;
            MoveWindow(hwnd, root.left + ((root.right - root.left) - width) / 2,
                       root.top + ((root.bottom - root.top) - height) / 2, width, height, TRUE);
        }
        return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            if (IsDlgButtonChecked(hwnd, kPlaylistWarningDontShowAgainId) == BST_CHECKED) {
                nConfig::SetPlaylistWarning(false);
            }
            EndDialog(hwnd, 1);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(hwnd, 0);
            return TRUE;
        }
    }
    return FALSE;
}

void DisplayPlaylistEditorMessage() {
    sMessageBoxRunner(GetWinampHwnd(),
                      L"Tapehound is currently controlling your playlist, so you cannot add, delete, or reorder the "
                      L"tracks.",
                      kPluginNameUnicode, MB_OK);
}

}  // namespace nAppMain

// ---- The streamer.

cShowStreamer::cShowStreamer(const winampMediaLibraryPlugin& plugin) : mPlugin(plugin) {}

void cShowStreamer::ClearPlaylist() {
    nAppMain::cOwnPlaylistChange change;
    SendMessageW(Player(), WM_WA_IPC, 0, IPC_DELETE);
}

bool cShowStreamer::EnqueueShow(const cShow& show) {
    // The files the show was found with: the bitrate may have changed since.
    const std::wstring url = show.GetPlaylistUrl();
    // The address is plain ASCII (the identifier is percent-encoded).
    std::vector<char> narrow(url.size() + 1, '\0');
    for (size_t i = 0; i < url.size(); ++i) narrow[i] = url[i] < 0x80 ? static_cast<char>(url[i]) : '?';
    LRESULT result = 0;
    {
        nAppMain::cOwnPlaylistChange change;
        ClearPlaylist();
        COPYDATASTRUCT data = {};
        data.dwData = IPC_ENQUEUEFILE;
        data.cbData = static_cast<DWORD>(narrow.size());
        data.lpData = narrow.data();
        result = SendMessageW(Player(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    SendMessageW(Player(), WM_WA_IPC, 0, IPC_SETPLAYLISTPOS);
    SendMessageW(Player(), WM_COMMAND, MAKEWPARAM(WINAMP_BUTTON2, 0), 0);
    if (result != 1)
        Log::DebugPrint("The player did not take the show's playlist (answer %ld)", static_cast<long>(result));
    return result == 1;
}
