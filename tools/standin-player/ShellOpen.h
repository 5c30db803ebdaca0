#pragma once
// The shell's open action as a plug-in meets it in the stand-in player: the
// plug-in's imported ShellExecuteW and ShellExecuteA are pointed at the
// player, which writes a "shell_open" event and opens nothing (no browser,
// mail program or document viewer starts during a test).
#include <windows.h>

namespace nShellOpen {

// Rewrites the module's import slots that hold the shell's functions.
// Returns how many slots it rewrote.
int Intercept(HMODULE module);

}  // namespace nShellOpen
