#pragma once
// What the host glue asks of the plug-in's main view. The view itself comes
// later; until then ShowDisplayDialogDefault_win.cpp stands in for it with
// the work on the item slots that the view does when it is not open.
// Replacing it means dropping that one file for the view's own.
#include "core/ShowFinder.h"
#include "host/PlatformTypes.h"

namespace nShowDisplayDialog {

// The view as a child of hwndParent, or null.
HWND CreateShowDisplayDialog(HWND hwndParent);
// Closes the view and frees what it holds; the plug-in is quitting.
void OnAppExit();
// Called after the glue's own handling of a finder status, on whichever
// thread reported it. A failure status ends streaming.
void OnShowFinderStatusUpdate(cShowFinder::eStatus status);
// Streaming stopped: the displayed show goes. User-interface thread.
void ClearShowDisplay();

}  // namespace nShowDisplayDialog
