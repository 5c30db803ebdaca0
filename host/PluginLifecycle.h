#pragma once
// Start-up, shut-down and the Media Library's messages: the functions of the
// plug-in record.
#include "host/PlayerAbi.h"
#include "resources/resource.h"

namespace nAppMain {

// ML_INIT_SUCCESS when the plug-in is ready, ML_INIT_FAILURE when it refuses
// to load (the player offers no service manager or memory manager); nothing
// is hooked or added then.
int __cdecl OnInit();
void __cdecl OnQuit();
INT_PTR __cdecl TapehoundMediaLibMsgProc(int messageType, INT_PTR param1, INT_PTR param2, INT_PTR param3);

// The views that come with other parts of the plug-in: the history view (a
// dialog whose window the Media Library keeps) and the configuration dialog.
// Each part installs its own at load time; without one the history view is
// not offered and the configuration request does nothing.
using tHistoryViewFactory = HWND (*)(HINSTANCE instance, HWND parent);
void SetHistoryViewFactory(tHistoryViewFactory factory);
using tConfigDialogOpener = void (*)(HWND parent);
void SetConfigDialogOpener(tConfigDialogOpener opener);

// Tree images of the root and history items (bitmap resources).
constexpr int kRootTreeImageId = IDB_TREE_TAPEHOUND;
constexpr int kHistoryTreeImageId = IDB_TREE_HISTORY;

}  // namespace nAppMain
