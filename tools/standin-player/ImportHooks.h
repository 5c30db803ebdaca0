#pragma once
// Points a loaded module's imported functions at the player's own, so that
// the player sees what a plug-in asks of the system (the shell's open
// action, its GDI objects) without the plug-in knowing.
#include <windows.h>

#include <cstddef>

namespace nImportHooks {

struct tHook {
    const wchar_t* mLibrary;  // where the real function lives
    const char* mName;
    ULONG_PTR mReplacement;  // the player's function, of the same type
};

// Rewrites the module's import slots that hold one of the hooks' real
// functions to that hook's replacement. Returns how many slots it rewrote.
int Redirect(HMODULE module, const tHook* hooks, size_t count);

}  // namespace nImportHooks
