// The main view's questions answered by the rest of the plug-in.
#include "host/PlayerAbi.h"
#include "host/PluginContext.h"
#include "host/ShowStreamer.h"
#include "ui/MainView.h"

namespace {

// Forwards each of the main view's questions to a function of nAppMain, so it holds no state of
// its own and every answer reflects the plug-in's state at the moment of the call.
class cPluginMainViewHost : public iMainViewHost {
public:
    void StreamNewShow() override { nAppMain::StreamNewShow(); }
    void StopStreamingShows() override { nAppMain::StopStreamingShows(); }
    bool IsStreamingShow() override { return nAppMain::IsStreamingShow(); }
    bool WarnUserAboutTapehoundsEffectOnPlaylist() override {
        return nAppMain::WarnUserAboutTapehoundsEffectOnPlaylist();
    }
    // The configuration dialog is not part of the plug-in yet.
    void OpenConfigDialog() override {}
    void UpdateWinampColors() override { nAppMain::UpdateWinampColors(); }
    COLORREF GetItemBgColor() override { return nAppMain::GetWinampColor(nAppMain::eSkinColorItemBg); }
    COLORREF GetItemFgColor() override { return nAppMain::GetWinampColor(nAppMain::eSkinColorItemFg); }
    // The selector goes in wParam and the code in lParam, as the main window expects. The reply,
    // which is an LRESULT, is narrowed to int.
    int GetSkinCharset() override {
        return static_cast<int>(nAppMain::SendIpc(IPC_GENSKIN_FONTCHARSET, IPC_GET_GENSKINBITMAP));
    }
    cPanelableItem* GetCurrentItem() override { return nAppMain::GetCurrentItem(); }
    cPanelableItem* GetNextItem() override { return nAppMain::GetNextItem(); }
    void UpdateCurrentItem() override { nAppMain::UpdateCurrentItem(); }
    HINSTANCE GetResourceInstance() override { return nAppMain::GetDllInstance(); }
};

// One static instance, so the reference handed out below stays valid for the program's whole life
// and no caller owns it.
cPluginMainViewHost sPluginMainViewHost;

}  // namespace

namespace nAppMain {
// Every caller gets this same object.
iMainViewHost& PluginMainViewHost() { return sPluginMainViewHost; }
}  // namespace nAppMain
