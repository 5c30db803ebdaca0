// The history view's questions answered by the rest of the plug-in, and its
// place among the Media Library's views.
#include "host/HistoryViewHost.h"

#include "host/PluginContext.h"
#include "host/PluginLifecycle.h"
#include "host/ShowStreamer.h"
#include "ui/HistoryView.h"

namespace nAppMain {
namespace {

class cPluginHistoryViewHost : public iHistoryViewHost {
public:
    cShowHistory* GetShowHistory() override { return nAppMain::GetShowHistory(); }
    bool WarnUserAboutTapehoundsEffectOnPlaylist() override {
        return nAppMain::WarnUserAboutTapehoundsEffectOnPlaylist();
    }
    void StreamShowFromHistory(const cShowHistory::cShowHistoryItem& item) override {
        nAppMain::StreamShowFromHistory(item);
    }
    void SelectMainView() override {
        const HWND library = GetLibraryHwnd();
        if (!library || mTapehoundTreeItem == 0) return;
        const LRESULT item = SendMessageW(library, WM_ML_IPC, mTapehoundTreeItem, ML_IPC_TREEITEM_GETHANDLE);
        // Posted: selecting another item destroys this view, which is still
        // answering the double click.
        if (item != 0) PostMessageW(library, WM_ML_IPC, static_cast<WPARAM>(item), ML_IPC_TREEITEM_SELECT);
    }
    void UpdateWinampColors() override { nAppMain::UpdateWinampColors(); }
    COLORREF GetItemBgColor() override { return GetWinampColor(eSkinColorItemBg); }
    COLORREF GetItemFgColor() override { return GetWinampColor(eSkinColorItemFg); }
    HWND GetLibraryHwnd() override { return nAppMain::GetLibraryHwnd(); }
    void OnHistoryViewDestroyed(HWND view) override {
        if (mHistoryWnd == view) mHistoryWnd = nullptr;
    }
};

cPluginHistoryViewHost sHistoryViewHost;

}  // namespace

void InstallHistoryView() {
    nHistoryView::SetHost(&sHistoryViewHost);
    SetHistoryViewFactory(nHistoryView::CreateHistoryView);
}

}  // namespace nAppMain
