#pragma once
// The replacement window procedures of the player's main window and playlist
// editor, and the answers to the player's metadata questions.
#include "host/PlayerAbi.h"

namespace nAppMain {

LRESULT CALLBACK MainWinampWindowSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PlaylistEditorWindowSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// lParam is the IPC code (IPC_HOOK_TITLESW or
// IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE), wParam the question's structure.
// True when answered from the streaming show.
bool HandleHookableWinampMessages(WPARAM wParam, LPARAM lParam);

// Whether the last left press in the playlist editor was over an entry, so
// that mouse moves are swallowed until the next press (no drag starts).
bool GetPlaylistEditorIgnoresDrag();
void ResetPlaylistEditorIgnoresDrag();

}  // namespace nAppMain
