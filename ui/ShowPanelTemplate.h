#pragma once
#ifdef _WIN32
#include <windows.h>

namespace nShowPanelTemplate {

// Creates the show panel's dialog from template 102 of the module, or, while
// the module carries no such template, from an identical one built in memory.
HWND CreatePanelDialog(HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param);

}  // namespace nShowPanelTemplate
#endif
