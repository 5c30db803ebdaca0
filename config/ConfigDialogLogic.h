#pragma once
// The configuration dialog's rules that need no window: its title, where a
// page and the logo go, the band that stays chosen, and which output
// plug-in file may be loaded. Tested natively; ConfigDialog_win.cpp applies
// them.
#include <string>

#include "config/Config.h"
#include "ui/DrawTypes.h"

namespace nConfigDialogLogic {

// "%s v%0.2f (build %d)" with the plug-in's name, 1.2 and 34.
std::wstring DialogTitle(const char* pluginName);

// A page keeps its size; its top is the display area's top and it is
// centred across it (integer halving).
RECT PlacePage(const RECT& displayArea, long pageWidth, long pageHeight);

// The logo centred above the credits text with 32 pixels between them.
POINT LogoPosition(const RECT& credits, long logoWidth, long logoHeight);

// When none of the bands the user can choose is on, turns the default band
// back on and returns it; otherwise returns nBands::kBandCount and changes
// nothing. Only the user-choosable bands count.
nBands::eBand KeepOneBandChosen(nConfig::tOptionsPageChoices& choices);

// The full path of the output plug-in the player names, inside the player's
// plug-in folder; empty when the answer is not a plain DLL file name there:
// no folders (\ or /), no drive or stream (:), no "." or ".." names, no
// characters a file name cannot hold, and ending in ".dll". The module is
// loaded by this path only, never by a bare name that the DLL search order
// could find elsewhere.
std::string OutputPluginPath(const std::string& pluginFolder, const std::string& answer);

}  // namespace nConfigDialogLogic
