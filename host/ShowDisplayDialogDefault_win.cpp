// Stands in for the main view until it exists: no window, only the item
// slot work the view does when it is closed.
#include "host/PluginContext.h"
#include "host/ShowDisplayDialog.h"
#include "host/ShowStreamer.h"

namespace nShowDisplayDialog {

HWND CreateShowDisplayDialog(HWND) {
    // A view created now shows the newest show.
    nAppMain::PromoteWaitingNextItem();
    return nullptr;
}

void OnAppExit() {}

void OnShowFinderStatusUpdate(cShowFinder::eStatus status) {
    if (status >= cShowFinder::kStatusNoInternet && status <= cShowFinder::kStatusError) {
        nAppMain::StopStreamingShows();
    }
}

void ClearShowDisplay() {
    // Nothing slides out: the current show goes at once.
    if (nAppMain::GetCurrentItem() != nullptr) nAppMain::UpdateCurrentItem();
}

}  // namespace nShowDisplayDialog
