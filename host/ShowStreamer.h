#pragma once
// Streaming shows through the player's playlist: the requests to start and
// stop, the finder's status callback, the playlist warning and the guard
// message, and the streamer that sends the player its playlist.
#include <memory>

#include "core/ShowFinder.h"
#include "history/ShowHistory.h"
#include "host/PlayerAbi.h"
#include "resources/resource.h"

class cShow;

class cShowStreamer {
public:
    explicit cShowStreamer(const winampMediaLibraryPlugin& plugin);
    cShowStreamer(const cShowStreamer&) = delete;
    cShowStreamer& operator=(const cShowStreamer&) = delete;

    // Empties the player's playlist.
    void ClearPlaylist();
    // Replaces the playlist with the show's (the m3u of the chosen bitrate)
    // and starts playing; true when the player took the playlist.
    bool EnqueueShow(const cShow& show);

private:
    HWND Player() const { return mPlugin.hwndWinampParent; }
    const winampMediaLibraryPlugin& mPlugin;
};

namespace nAppMain {

void StreamNewShow();
void StreamShowFromHistory(const cShowHistory::cShowHistoryItem& item);
// Gives the playlist back. From another thread (the finder's worker after a
// failure) the work is carried out on the user-interface thread while the
// caller waits.
void StopStreamingShows();
void OnShowFinderStatusUpdate(cShowFinder::eStatus status);
// Status 2 with the show found: the show becomes the next item on the
// user-interface thread (a waiting next item is promoted first, so none is
// lost), then the player gets its playlist, then the history gets the show.
// The caller's show is the history's in the end; only the next item is a copy.
void HandOverFoundShow(std::unique_ptr<cShow> found);

// The next show, found in the background while the last track of the
// playing one plays ("prefetch_next_show"). User-interface thread.
// Called when an entry starts playing: on the show's last one, starts the
// search for the next show, whose reports go no further than the prefetch.
void PrefetchNextShowIfLastTrack();
// The show's last track ended by itself (the player's question for its next
// entry): the prefetched show is played, or its search still running becomes
// this end's search, once the player has finished its question; with nothing
// prefetched (or for other band or bitrate choices), StreamNewShow.
void StreamNextShowAtEnd();
// The prefetched show goes unseen (Next, Quit, the user's edit, the quit).
void DropPrefetchedShow();
// For the finder's status callback: true when the report is the prefetch's
// own and goes no further.
bool TakePrefetchReport(cShowFinder::eStatus status);

void RequestPlaylistModification();
void EndRequestPlaylistModification();

bool WarnUserAboutTapehoundsEffectOnPlaylist();
void DisplayPlaylistEditorMessage();
INT_PTR CALLBACK PlaylistWarningDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

bool IsFilenameOfShowTrack(const wchar_t* filename);
bool GetIsPlayingShowTrack();
void ClearShowTracksFromPlaylist();
bool IsStreamingShow();
bool GetShowPaused();

// The playlist warning dialog's template and its check box.
constexpr int kPlaylistWarningDialogId = IDD_PLAYLIST_WARNING;
constexpr int kPlaylistWarningDontShowAgainId = IDC_DONT_SHOW_AGAIN;

// How modal dialogs and message boxes are shown; tests put their own in place
// (null restores the system's).
using tModalDialogRunner = INT_PTR (*)(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc);
void SetModalDialogRunner(tModalDialogRunner runner);
using tMessageBoxRunner = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
void SetMessageBoxRunner(tMessageBoxRunner runner);

// The hidden window through which the finder's worker hands work to the
// user-interface thread. Started by OnInit on that thread, stopped by OnQuit;
// outside that time the work is not done.
bool StartUiThreadHandoff();
void StopUiThreadHandoff();
bool IsUiThread();

// The history view's refill message.
constexpr UINT kHistoryViewRefillMessage = WM_USER + 13;

}  // namespace nAppMain
