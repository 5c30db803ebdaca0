#pragma once
// The command script that drives the player for tests, the demo and
// screenshots: one command a line, run on a thread of its own.
#include <windows.h>

#include <string>

namespace nScript {

// Starts reading commands from file ("-": standard input). The commands
// wait until Begin is called (after the plug-ins are loaded). At the end
// of the script the player quits.
bool Start(const std::wstring& file);
void Begin();
void Join();

}  // namespace nScript
