#pragma once
// The Media Library window: the tree of the plug-ins' items and the view
// area where the selected item's view lives.
#include "host/PlayerAbi.h"

#include <string>

namespace nLibrary {

bool Register(HINSTANCE instance);
HWND Create(HINSTANCE instance);

// Selects the first top-level plug-in item ("main") or its first child
// ("history"), as a click in the tree does. False when there is none.
bool Open(const std::string& which);

HWND CurrentView();
void DestroyView();

// Tells the view that the skin changed and repaints.
void SkinChanged();

// The Media Library's preferences entry for the plug-in: ML_MSG_CONFIG.
void Preferences();

// Off: ML_IPC_SKIN_WADLG_GETFUNC answers 0 and ML_IPC_SKINWINDOW FALSE, as a
// library without skinning services (--no-skinning).
void SetSkinning(bool on);

}  // namespace nLibrary
