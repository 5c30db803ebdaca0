#pragma once
// Loading, running and unloading Media Library plug-ins as the player does.
#include "host/PlayerAbi.h"

#include <string>

#include "Options.h"

namespace nPluginHost {

// Loads every plug-in the options name (--plugin files, then ml_*.dll of
// --plugins-dir), after the player's windows exist. Writes a "loaded" or
// "load_failed" event for each.
void LoadAll(const tOptions& options);

int Count();

// The plug-in whose init is running, or -1: tree items added then are its.
int Initialising();

// The plug-in's message procedure; 0 when there is no such plug-in.
INT_PTR Message(int plugin, int msg, INT_PTR param1, INT_PTR param2, INT_PTR param3);

// The plug-in folder the player reports (IPC_GETPLUGINDIRECTORY).
const std::wstring& PluginDirectory();

// Calls every plug-in's quit, frees it and writes its "unloaded" event.
// The Media Library's view must be gone already.
void UnloadAll(long long longestBlockMs);

}  // namespace nPluginHost
