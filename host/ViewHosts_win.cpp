// The main view's, the show panel's and the configuration dialog's questions
// answered by the rest of the plug-in.
#include <cstring>

#include "config/ConfigDialog.h"
#include "core/Show.h"
#include "host/PlayerAbi.h"
#include "host/PluginContext.h"
#include "host/PluginLifecycle.h"
#include "host/ShowDisplayDialog.h"
#include "host/ShowStreamer.h"
#include "ui/ShowPanel.h"
#include "ui/ShowPanelHost.h"

namespace nAppMain {
namespace {

// Asks the player for the skin font's character set and narrows the LRESULT reply to int; the main
// view, the show panel and the configuration dialog all get theirs from here.
int SkinFontCharset() { return static_cast<int>(SendIpc(IPC_GENSKIN_FONTCHARSET, IPC_GET_GENSKINBITMAP)); }

// Implements the main view's host by forwarding each call to the nAppMain or nConfig function of
// the same name, so the view itself never talks to the player.
class cPluginMainViewHost : public iMainViewHost {
public:
    void StreamNewShow() override { nAppMain::StreamNewShow(); }
    void StopStreamingShows() override { nAppMain::StopStreamingShows(); }
    bool IsStreamingShow() override { return nAppMain::IsStreamingShow(); }
    bool WarnUserAboutTapehoundsEffectOnPlaylist() override {
        return nAppMain::WarnUserAboutTapehoundsEffectOnPlaylist();
    }
    void OpenConfigDialog() override { nConfig::OpenConfigDialog(GetWinampHwnd()); }
    void UpdateWinampColors() override { nAppMain::UpdateWinampColors(); }
    COLORREF GetItemBgColor() override { return GetWinampColor(eSkinColorItemBg); }
    COLORREF GetItemFgColor() override { return GetWinampColor(eSkinColorItemFg); }
    int GetSkinCharset() override { return SkinFontCharset(); }
    cPanelableItem* GetCurrentItem() override { return nAppMain::GetCurrentItem(); }
    cPanelableItem* GetNextItem() override { return nAppMain::GetNextItem(); }
    void UpdateCurrentItem() override { nAppMain::UpdateCurrentItem(); }
    HINSTANCE GetResourceInstance() override { return GetDllInstance(); }
};

class cPluginShowPanelHost : public iShowPanelHost {
public:
    int32_t GetCurrentTrackNum() override { return nAppMain::GetCurrentTrackNum(); }
    bool GetShowPaused() override { return nAppMain::GetShowPaused(); }
    // The panel's colour enum becomes the skin colour enum by its number; a value outside the
    // table reads as CLR_INVALID through GetWinampColor's range check.
    COLORREF GetSkinColor(eSkinColor color) override { return GetWinampColor(static_cast<eWinampSkinColor>(color)); }
    int GetSkinFontCharset() override { return SkinFontCharset(); }
    // A show missing from the history reads as not liked.
    bool IsShowLiked(const cShow& show) override {
        const cShowHistory::cShowHistoryItem* item = mShowHistory.FindShow(show);
        return item && item->GetPreference() == cShowHistory::cShowHistoryItem::ePreferenceLiked;
    }
    // Does nothing for a show that is not in the history; otherwise the new preference goes
    // through SaveHistory before the history window, when open, is told.
    void SetShowLiked(const cShow& show, bool liked) override {
        cShowHistory::cShowHistoryItem* item = mShowHistory.FindShow(show);
        if (!item) return;
        item->SetPreference(liked ? cShowHistory::cShowHistoryItem::ePreferenceLiked
                                  : cShowHistory::cShowHistoryItem::ePreferenceNeutral);
        mShowHistory.SaveHistory();
        // The history view shows the like after its refill.
        if (mHistoryWnd) PostMessageW(mHistoryWnd, WM_USER + 13, 0, 0);
    }
    // The player gets a pointer into url's own buffer, which is valid only while url lives.
    void OpenUrl(const std::wstring& url) override { SendIpc(reinterpret_cast<WPARAM>(url.c_str()), IPC_OPEN_URL); }
    HINSTANCE GetDllInstance() override { return nAppMain::GetDllInstance(); }
};

class cPluginConfigDialogHost : public iConfigDialogHost {
public:
    HINSTANCE GetResourceInstance() override { return GetDllInstance(); }
    const char* GetPluginName() override { return nAppMain::GetPluginName(); }
    HWND GetPlayerWindow() override { return GetWinampHwnd(); }
    HWND GetBaseWindow() override { return GetWinampBaseWindow(); }
    std::string GetPluginFolder() override { return GetPluginDirectory(); }
    // Reads the output plug-in name the player points to. An answer below 0x10000 gives an empty
    // string, and so does text with no terminator in the first 128 bytes, since strnlen then
    // returns 128; otherwise the text is converted to UTF-8.
    std::string GetOutputPluginName() override {
        const LRESULT answer = SendIpc(0, IPC_GETOUTPUTPLUGIN);
        // Not a usable pointer, or no name within the player's 128-character buffer.
        if (static_cast<ULONG_PTR>(answer) < 0x10000) return std::string();
        const char* name = reinterpret_cast<const char*>(answer);
        const size_t length = strnlen(name, kOutputPluginNameBuffer);
        return length < kOutputPluginNameBuffer ? PlayerTextToUtf8(name, length) : std::string();
    }
    int GetSkinCharset() override { return SkinFontCharset(); }

private:
    static constexpr size_t kOutputPluginNameBuffer = 128;
};

// A free function, handed to SetConfigDialogOpener, that opens the configuration dialog under the
// given parent rather than the player window.
void OpenConfigDialogFromLibrary(HWND parent) { nConfig::OpenConfigDialog(parent); }

// File-scope host objects whose addresses are handed out by InstallViewHosts, so they outlive
// every view that holds one.
cPluginMainViewHost sMainViewHost;
cPluginShowPanelHost sShowPanelHost;
cPluginConfigDialogHost sConfigDialogHost;

}  // namespace

// Registers each host with the main view, the show panel and the configuration dialog, and sets
// the opener the library uses for the dialog.
void InstallViewHosts() {
    nShowDisplayDialog::SetHost(&sMainViewHost);
    cShow::cShowPanel::SetHost(&sShowPanelHost);
    nConfig::SetDialogHost(&sConfigDialogHost);
    SetConfigDialogOpener(OpenConfigDialogFromLibrary);
}

}  // namespace nAppMain
