#pragma once
// Which GDI objects a plug-in made itself: its imported GDI creators and
// deleters are pointed at the player, which keeps the objects made through
// them and not yet deleted, so that a census tells the plug-in's objects
// from those of the system and the player.
#include <windows.h>

#include <map>
#include <string>

namespace nGdiOwn {

// Rewrites the module's import slots that hold those functions. Returns how
// many slots it rewrote.
int Intercept(HMODULE module);

// The live objects the plug-ins made, each with the function that made it.
std::map<HGDIOBJ, std::string> Live();

// How many of them are still alive.
size_t Outstanding();

}  // namespace nGdiOwn
