/*
 * Replacement window procedures for the player's main window and playlist editor. While a show
 * streams, they answer or refuse the player's messages using the decisions in nPlayerAnswers, and
 * pass everything else to the procedures they replaced. The main window's IPC questions about next
 * and previous entry, menus and notices go through AnswerIpcWhileStreaming. Title and metadata
 * questions are answered from the displayed item when it is a show. The editor's procedure refuses
 * playlist changes and drags. It shares sIgnoreDrag between left presses and mouse moves, and
 * other code can read and reset it through the two exported functions.
 */
#include "host/PlayerHooks.h"

#include <shellapi.h>

#include "core/Show.h"
#include "host/PlayerAnswers.h"
#include "host/PluginContext.h"
#include "host/ShowStreamer.h"
#include "xml/Log.h"

namespace nAppMain {

namespace {

// Set on each single left press over an entry and read on every mouse move. It stays as it is
// until the next such press or a call to ResetPlaylistEditorIgnoresDrag.
bool sIgnoreDrag = false;

LRESULT PassOnMain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallPreviousWindowProc(mWinampMainWndProc, hwnd, msg, wParam, lParam);
}

LRESULT PassOnEditor(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallPreviousWindowProc(mPlaylistEditorWndProc, hwnd, msg, wParam, lParam);
}

// Asks the player with IPC_ISPLAYING, and repaints without erasing only when the paused flag
// actually changed.
void FollowPlayState() {
    const bool before = mPaused;
    const bool after = nPlayerAnswers::PausedAfterPlayingAnswer(SendIpc(0, IPC_ISPLAYING), before);
    mPaused = after;
    if (after != before) RepaintDisplayedPanel(false);
}

// Answers the player's question while streaming, or returns false to let it
// go on to the player's own procedure.
bool AnswerIpcWhileStreaming(LPARAM code, WPARAM wParam, LRESULT& answer) {
    // True means answer is final and the player's procedure never sees the message. False lets it
    // go on, even after acting on it, so the player still handles its own notices.
    switch (code) {
        case IPC_GET_NEXT_PLITEM: {
            const int32_t current = GetCurrentTrackNum();
            const int32_t total = GetNumTracks();
            bool fullStop = false;
            if (nPlayerAnswers::IsLastEntry(current, total)) {
                // IPC_ISFULLSTOP is asked only at the last entry.
                fullStop = SendIpc(0, IPC_ISFULLSTOP) != 0;
                // The show's last track ended by itself: on to the next show.
                if (fullStop) StreamNextShowAtEnd();
            }
            // With 12 entries and entry 12 current, the answer is 12 (past the end) after a full
            // stop, or -1 otherwise.
            answer = nPlayerAnswers::NextEntry(current, total, fullStop);
            return true;
        }
        case IPC_GET_PREVIOUS_PLITEM:
            answer = nPlayerAnswers::PreviousEntry(GetCurrentTrackNum());
            return true;
        case IPC_SPAWNPEFILEMENU:
        case IPC_SPAWNPEPLAYLISTMENU:
        case IPC_SPAWNPESORTMENU:
        case IPC_SPAWNPELISTOFPLAYLISTS:
            DisplayPlaylistEditorMessage();
            answer = 0;  // the menu does not open
            return true;
        case IPC_PLCMD:
            // Shows the same refusal message as the menus above.
            DisplayPlaylistEditorMessage();
            answer = 1;
            return true;
        case IPC_CB_MISC:
            if (nPlayerAnswers::MiscNoticeChangesPlayState(wParam)) FollowPlayState();
            // The player still gets this notice.
            return false;
        case IPC_PLAYLIST_MODIFIED:
            // A change the plug-in did not make ends streaming.
            if (mAllowPlaylistModificationRefCount == 0) StopStreamingShows();
            return false;
        case IPC_PLAYING_FILE:
            // The setlist marks the new track.
            RepaintDisplayedPanel(true);
            PrefetchNextShowIfLastTrack();
            return false;
        case IPC_HOOK_OKTOQUIT:
            // The show's entries leave the playlist before the player quits.
            StopStreamingShows();
            return false;
        default:
            return false;
    }
}

// Null when nothing is displayed or when the displayed item is not a show.
const cShow* ShowToAnswerFrom() { return dynamic_cast<const cShow*>(GetDisplayedItem()); }

}  // namespace

LRESULT CALLBACK MainWinampWindowSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_WA_IPC) {
        // These two codes are checked even when no show streams, because
        // HandleHookableWinampMessages checks streaming itself. A return of 1 marks the question
        // as answered.
        if (lParam == IPC_HOOK_TITLESW || lParam == IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE) {
            if (HandleHookableWinampMessages(wParam, lParam)) return 1;
        } else if (mStreamingShow) {
            LRESULT answer = 0;
            if (AnswerIpcWhileStreaming(lParam, wParam, answer)) return answer;
        }
    }
    return PassOnMain(hwnd, msg, wParam, lParam);
}

bool HandleHookableWinampMessages(WPARAM wParam, LPARAM lParam) {
    // A wParam of 0 carries no question structure to fill.
    if (!mStreamingShow || wParam == 0) return false;
    const cShow* show = ShowToAnswerFrom();
    if (show == nullptr) return false;
    if (lParam == IPC_HOOK_TITLESW) {
        auto* question = reinterpret_cast<waHookTitleStructW*>(wParam);
        // A filename that belongs to no track of the show is left to the player.
        const cShow::tTrack* track = show->LookForTrackMatchingFilename(question->filename);
        if (track == nullptr) return false;
        nPlayerAnswers::CopyCut(track->mTitle, question->title, kHookTitleBufferChars);
        // Given in whole seconds, clamped by TrackSeconds.
        question->length = nPlayerAnswers::TrackSeconds(*track);
        return true;
    }
    if (lParam == IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE) {
        auto* question = reinterpret_cast<extendedFileInfoStructW*>(wParam);
        const cShow::tTrack* track = show->LookForTrackMatchingFilename(question->filename);
        // metadata must be checked before it is turned into a std::wstring, since that conversion
        // needs a non-null pointer.
        if (track == nullptr || question->metadata == nullptr) return false;
        std::wstring value;
        switch (nPlayerAnswers::AnswerTrackField(*show, *track, question->metadata, value)) {
            case nPlayerAnswers::eFieldAnswered:
                // Cut to the retlen characters of the player's buffer.
                nPlayerAnswers::CopyCut(value, question->ret, question->retlen);
                return true;
            case nPlayerAnswers::eFieldUnknown:
                Log::DebugPrint(L"IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE : filename=%s  metadata=%s", question->filename,
                                question->metadata);
                return false;
            case nPlayerAnswers::eFieldDeclined:
                return false;
        }
    }
    return false;
}

LRESULT CALLBACK PlaylistEditorWindowSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // When no show streams, every message passes through untouched.
    if (!mStreamingShow) return PassOnEditor(hwnd, msg, wParam, lParam);
    if (msg == WM_MEDIA_LIB_DRAG_DROP) {
        // Only a wParam of 0 is refused; any other value goes on to the editor.
        if (wParam == 0) {
            DisplayPlaylistEditorMessage();
            return 1;
        }
        return PassOnEditor(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_COMMAND:
            if (nPlayerAnswers::IsRefusedEditorCommand(wParam)) {
                DisplayPlaylistEditorMessage();
                // The editor never sees the command.
                return 0;
            }
            break;
        case WM_INITMENUPOPUP:
            // Posted rather than sent, so the parent receives it only after the editor has handled
            // this message.
            PostMessageW(GetParent(hwnd), WM_UNINITMENUPOPUP, wParam, lParam);
            break;
        case WM_MOUSEMOVE:
            if (sIgnoreDrag) return 0;
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            POINT point;
            point.x = static_cast<LONG>(static_cast<unsigned>(lParam) & 0xFFFF);
            point.y = static_cast<LONG>((static_cast<unsigned>(lParam) >> 16) & 0xFFFF);
            // This WM_WA_IPC message re-enters this procedure and reaches the default case, so the
            // editor answers it itself.
            const LRESULT total = SendMessageW(hwnd, WM_WA_IPC, IPC_PE_GETINDEXTOTAL, 0);
            const LRESULT index =
                SendMessageW(hwnd, WM_WA_IPC, IPC_PE_GETIDXFROMPOINT, reinterpret_cast<LPARAM>(&point));
            // Empty space neither starts a selection nor opens a file dialog.
            if (index >= total) return 0;
            // Double clicks are only checked for empty space; only a single left press sets the
            // drag flag.
            if (msg == WM_LBUTTONDOWN) {
                RECT window = {0, 0, 0, 0};
                GetWindowRect(hwnd, &window);
                // With a window 300 wide and a scroll bar 17 wide, a press at x = 100 sets the
                // flag. A press at x = 290 clears it, so dragging the scroll bar still works.
                sIgnoreDrag = nPlayerAnswers::PressIsLeftOfScrollBar(point.x, window.right - window.left,
                                                                     GetSystemMetrics(SM_CXVSCROLL));
                // The press ends as a plain click, so no drag starts.
                if (sIgnoreDrag) PostMessageW(hwnd, WM_LBUTTONUP, wParam, lParam);
            }
            break;
        }
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            // Both right-button presses and releases are swallowed.
            return 0;  // no context menu
        case WM_DROPFILES:
            // Refused, but the drop's memory is still the receiver's to free.
            DragFinish(reinterpret_cast<HDROP>(wParam));
            DisplayPlaylistEditorMessage();
            return 0;
        default:
            break;
    }
    // Messages not refused above reach the editor's own procedure.
    return PassOnEditor(hwnd, msg, wParam, lParam);
}

bool GetPlaylistEditorIgnoresDrag() { return sIgnoreDrag; }
void ResetPlaylistEditorIgnoresDrag() { sIgnoreDrag = false; }

}  // namespace nAppMain
