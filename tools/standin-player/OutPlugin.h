#pragma once
// The player's side of its stand-in output plug-in (outplugin/): the file
// IPC_GETOUTPUTPLUGIN names, whose configuration function tells the player
// that it was called with a copy-data message to the parent it was given.
#include <windows.h>

namespace nOutPlugin {

// dwData of the output plug-in's message; its data is the module's full
// path (UTF-16) and its wParam the parent window the function was given.
constexpr ULONG_PTR kConfigCalledCopyData = 0x4F555443;  // "OUTC"

// Writes the "outplugin_config" event; answers 1.
LRESULT ConfigCalled(HWND parent, const COPYDATASTRUCT* data);

}  // namespace nOutPlugin
