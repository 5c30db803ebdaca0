#pragma once
// The stand-in player: its main window (the one the plug-in hooks and sends
// WM_WA_IPC to), the playlist, the simulated playback clock, the playlist
// editor and the Media Library window. Everything here runs on the user
// interface thread unless a function says otherwise.
#include "host/PlayerAbi.h"

#include <functional>
#include <string>
#include <vector>

#include "Options.h"

struct tEntry {
    std::wstring mFile;
    std::string mFileNarrow;  // what IPC_GETPLAYLISTFILE and IPC_PLAYING_FILE hand out
    std::wstring mTitle;
    int mLengthSeconds = -1;  // -1: unknown
    unsigned mSerial = 0;     // tells two entries of the same file apart
};

enum ePlayState { eStateStopped, eStatePlaying, eStatePaused };

struct tAnswer {
    bool mHandled = false;
    std::wstring mValue;
    int mLength = -1;
};

namespace nPlayer {

// Creates the windows. False when a window cannot be made.
bool Create(const tOptions& options);
// Stops the playback clock, at exit.
void StopClock();

HWND MainWindow();
HWND PlaylistEditor();
HWND Library();
HWND Control();  // the player's private message window (clock, script requests)

// Runs work on the user-interface thread and waits for it; callable from
// any thread.
void RunOnUiThread(const std::function<void()>& work);

// From another thread: waits until the user-interface thread has taken
// every message posted to it before this call (posted input, commands).
void FlushPosted();

// The message loop; returns when the player quits.
int MessageLoop();

// ---- Playback and playlist ---------------------------------------------------
const std::vector<tEntry>& Entries();
ePlayState State();
int Position();

void Play();         // the play button
void TogglePause();  // the pause button
void Stop();         // the stop button (a user stop)
void FinishTrack();  // the playing entry ends by itself, now
void FinishShow();   // every remaining entry ends
// Every remaining entry but the last ends: the last one plays on.
void FinishShowButLast();
void SetInternet(bool on);
void SetSkin(int index);

// Appends a file, a URL or an m3u playlist (fetched when it is an address)
// as the player's enqueue does; sends IPC_PLAYLIST_MODIFIED from inside.
// False when nothing could be added.
bool Enqueue(const std::wstring& fileOrUrl);
// A press of a transport button (WINAMP_BUTTON1 to 5) of the main window.
LRESULT UserCommand(WORD id);

// What the shell's "Enqueue" does: a copy-data message to the main window,
// sent from outside the plug-in. Returns the player's answer.
LRESULT UserEnqueue(const std::wstring& fileOrUrl);
void AppendEntries(const std::vector<std::wstring>& files);
void DeleteEntry(int index);
void PlayEntry(int index);

// The player's own questions about an entry, through its main window.
tAnswer AskTitle(int index);
tAnswer AskInfo(int index, const std::wstring& name);

// Asks IPC_HOOK_OKTOQUIT; when allowed, ends the message loop. Returns
// whether quitting goes ahead. force: quit even when a hook refuses.
bool RequestQuit(bool force);

// The window procedure the main window had before any plug-in hooked it.
WNDPROC OwnMainProc();
WNDPROC OwnEditorProc();

}  // namespace nPlayer

// The playlist editor (PlaylistEditor.cpp).
namespace nPlaylistEditor {
constexpr int kRowHeight = 16;
bool Register(HINSTANCE instance);
HWND Create(HINSTANCE instance);
LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts what the user's mouse and keys would to the editor.
void UserClick(int index, bool doubleClick);
void UserRightClick(int index);
void UserDelete(int index);
void UserDrop(const std::wstring& file);
// Translates the editor's accelerator keys; true when it did.
bool TranslateKeys(MSG& msg);
void Refresh();
}  // namespace nPlaylistEditor
