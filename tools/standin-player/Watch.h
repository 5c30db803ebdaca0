#pragma once
// Two helper threads of the player: the message-loop watchdog, which
// measures how long the user-interface thread takes to answer, and the
// dialog watcher, which answers message boxes and the playlist warning.
#include <windows.h>

#include <string>

namespace nWatch {

// Both start before the plug-ins load and stop after they are unloaded. A
// block longer than stallMs is written as a stall.
void Start(HWND uiWindow, int stallMs);
void Stop();

// The longest time the user-interface thread did not take messages, and
// how often it took longer than the stall threshold.
long long LongestBlockMs();
int Stalls();

// Returns once the dialog watcher has looked at every dialog open now (or
// after timeoutMs): the script calls it after each command, so that a
// dialog a command opened is reported however briefly it is open.
void LookAtDialogs(DWORD timeoutMs);

// How to answer the playlist warning the next time it is open: 1 Continue,
// 2 Cancel; dontAsk ticks its check box first.
void AnswerWarning(int button, bool dontAsk);

}  // namespace nWatch
