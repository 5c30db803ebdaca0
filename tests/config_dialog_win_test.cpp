// The configuration dialog as real windows in this process: where it and its
// pages go, what SaveConfig takes from it while it is open and after, and the
// output plug-in's settings through the stand-in output plug-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>

#include "SettingsFixture.h"
#include "TestUtil.h"
#include "config/ConfigDialog.h"
#include "config/ConfigDialogLogic.h"
#include "config/Profile.h"

namespace {

// Answers the dialog's host questions: resources from the test program, the player and skin
// windows made in SetUp, and the folder and plug-in name each test sets.
class cFakeHost : public iConfigDialogHost {
public:
    HINSTANCE GetResourceInstance() override { return GetModuleHandleW(nullptr); }
    const char* GetPluginName() override { return "Tapehound"; }
    HWND GetPlayerWindow() override { return mPlayer; }
    HWND GetBaseWindow() override { return mBase; }
    std::string GetPluginFolder() override { return mFolder; }
    std::string GetOutputPluginName() override { return mOutputPlugin; }
    int GetSkinCharset() override { return DEFAULT_CHARSET; }

    HWND mPlayer = nullptr;
    HWND mBase = nullptr;
    std::string mFolder;
    std::string mOutputPlugin;
};

// The stand-in output plug-in reports its configuration call with a
// copy-data message to the parent it was given.
int sConfigCalls = 0;
// Keeps the window handle passed as wParam with the copy-data message, which the test compares
// with the player window.
HWND sConfigParent = nullptr;
// Window procedure of the player window; it counts copy-data messages and returns 1 for them, and
// hands every other message to the default procedure.
LRESULT CALLBACK PlayerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        ++sConfigCalls;
        sConfigParent = reinterpret_cast<HWND>(wParam);
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Drains this thread's message queue, so queued messages are handled before the test checks any
// window state.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The window's rectangle in screen coordinates, or all zeros if GetWindowRect fails.
RECT WindowRect(HWND hwnd) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(hwnd, &rect);
    return rect;
}

class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW playerClass = {};
        playerClass.lpfnWndProc = PlayerProc;
        playerClass.hInstance = GetModuleHandleW(nullptr);
        playerClass.lpszClassName = L"ConfigDialogTestPlayer";
        // In later tests this registration fails because the class already exists, but the class
        // from the first call stays usable, so window creation still succeeds.
        RegisterClassW(&playerClass);
        mHost.mPlayer = CreateWindowExW(0, L"ConfigDialogTestPlayer", L"player", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // The skin window is a visible 900 by 700 popup at 100, 50; the dialog is centred on it.
        mHost.mBase = CreateWindowExW(0, L"STATIC", L"skin", WS_POPUP | WS_VISIBLE, 100, 50, 900, 700, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(mHost.mPlayer, nullptr);
        // The host must be set before OpenConfigDialog. The counters are cleared so each test sees
        // only its own calls.
        nConfig::SetDialogHost(&mHost);
        sConfigCalls = 0;
        sConfigParent = nullptr;
    }
    void TearDown() override {
        // Closes any dialog still open before the host is cleared and its windows are destroyed.
        // The pump at the end handles the messages the destruction leaves queued.
        nConfig::CloseConfigDialog();
        nConfig::SetDialogHost(nullptr);
        DestroyWindow(mHost.mBase);
        DestroyWindow(mHost.mPlayer);
        Pump();
    }
    cFakeHost mHost;
};

TEST_F(ConfigDialog, OneDialogCentredOnTheSkinWithItsPagesInTheTabs) {
    // The settings hold bitrate=1, eVelvetOrchard off and eDrumfireBand on, which the checks of
    // the options page below expect.
    cSettingsFixture settings("bitrate=1\nvelvet_orchard=0\ndrumfire_band=1\n");
    HWND dialog = nConfig::OpenConfigDialog(mHost.mPlayer);
    ASSERT_NE(dialog, nullptr);
    Pump();
    // A second open returns the same handle instead of creating another dialog.
    EXPECT_EQ(nConfig::OpenConfigDialog(mHost.mPlayer), dialog) << "one dialog at a time";
    // Asked for again while the user works in another window: it comes forward.
    ShowWindow(mHost.mPlayer, SW_SHOW);
    SetActiveWindow(mHost.mPlayer);
    ASSERT_EQ(GetActiveWindow(), mHost.mPlayer);
    EXPECT_EQ(nConfig::OpenConfigDialog(mHost.mPlayer), dialog);
    EXPECT_EQ(GetActiveWindow(), dialog);
    // The dialog's owner is the player window passed to OpenConfigDialog.
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), mHost.mPlayer);
    wchar_t title[64] = L"";
    GetWindowTextW(dialog, title, 64);
    EXPECT_STREQ(title, L"Tapehound v1.20 (build 34)");

    // Centred on the skin window: its client size from its corner, wherever
    // on the screen it is.
    const RECT base = WindowRect(mHost.mBase);
    const RECT placed = WindowRect(dialog);
    // The skin is 900 by 700, so its centre is its corner plus 450 and 350; integer halving may
    // shift the dialog's centre by one pixel.
    EXPECT_NEAR((placed.left + placed.right) / 2, (base.left + base.left + 900) / 2, 1);
    EXPECT_NEAR((placed.top + placed.bottom) / 2, (base.top + base.top + 700) / 2, 1);

    HWND tabs = GetDlgItem(dialog, IDC_CONFIG_TABS);
    ASSERT_NE(tabs, nullptr);
    // Two tabs, one for each page.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_NE(GetWindowLongW(tabs, GWL_STYLE) & TCS_OWNERDRAWFIXED, 0) << "the labels are drawn by the dialog";
    HWND options = nConfig::GetOptionsPage();
    HWND about = nConfig::GetAboutPage();
    ASSERT_NE(options, nullptr);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(GetParent(options), tabs);
    EXPECT_TRUE(IsWindowVisible(options));
    EXPECT_FALSE(IsWindowVisible(about));

    // Each page sits on the top of the tab control's display area, centred across it.
    RECT display = {0, 0, 0, 0};
    GetClientRect(tabs, &display);
    // TCM_ADJUSTRECT with FALSE turns the tab control's client rectangle into its display area
    // below the tab row.
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    for (HWND page : {options, about}) {
        RECT rect = WindowRect(page);
        // Maps the page's screen rectangle into tab-control coordinates, so it can be compared
        // with the display area.
        MapWindowPoints(nullptr, tabs, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.top, display.top);
        // The left and right gaps may differ by one, since the odd pixel goes to the right.
        EXPECT_NEAR(rect.left - display.left, display.right - rect.right, 1);
    }

    // The page shows the settings as read.
    EXPECT_EQ(IsDlgButtonChecked(options, IDC_BITRATE_64KBPS), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(options, IDC_BITRATE_VBR), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(options, IDC_BAND_VELVET_ORCHARD), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(options, IDC_BAND_DRUMFIRE_BAND), BST_CHECKED);

    // Closing clears the dialog and both page handles, and destroys the window.
    nConfig::CloseConfigDialog();
    EXPECT_EQ(nConfig::GetConfigDialog(), nullptr);
    EXPECT_EQ(nConfig::GetOptionsPage(), nullptr);
    EXPECT_EQ(nConfig::GetAboutPage(), nullptr);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(ConfigDialog, StoredBitrateChoosesTheRadioButton) {
    struct tCase {
        const char* mStored;
        int mChecked;
    };
    // Only bitrate=1 selects 64 kbps. Any other number, text that is not a number or a missing key
    // selects VBR.
    const tCase cases[] = {
        {"bitrate=1", IDC_BITRATE_64KBPS}, {"bitrate=0", IDC_BITRATE_VBR}, {"bitrate=2", IDC_BITRATE_VBR},
        {"bitrate=-1", IDC_BITRATE_VBR},   {"bitrate=x", IDC_BITRATE_VBR}, {"", IDC_BITRATE_VBR},
    };
    for (const tCase& c : cases) {
        // Each case reads its own settings and opens a new dialog, and closes it at the end of the
        // loop so the next open reads the settings again.
        cSettingsFixture settings(c.mStored);
        ASSERT_NE(nConfig::OpenConfigDialog(mHost.mPlayer), nullptr);
        HWND options = nConfig::GetOptionsPage();
        const int other = c.mChecked == IDC_BITRATE_VBR ? IDC_BITRATE_64KBPS : IDC_BITRATE_VBR;
        EXPECT_EQ(IsDlgButtonChecked(options, c.mChecked), BST_CHECKED) << c.mStored;
        EXPECT_EQ(IsDlgButtonChecked(options, other), BST_UNCHECKED) << c.mStored;
        nConfig::CloseConfigDialog();
    }
}

TEST_F(ConfigDialog, SaveConfigTakesThePageOnlyWhileItIsOpen) {
    cSettingsFixture settings("mudcat=1\n");
    HWND dialog = nConfig::OpenConfigDialog(mHost.mPlayer);
    ASSERT_NE(dialog, nullptr);
    HWND options = nConfig::GetOptionsPage();
    // Changes the page's controls directly, without pressing OK.
    CheckRadioButton(options, IDC_BITRATE_VBR, IDC_BITRATE_64KBPS, IDC_BITRATE_64KBPS);
    CheckDlgButton(options, IDC_BAND_ONWARDE, BST_CHECKED);
    // The variables change only when the page is saved.
    EXPECT_EQ(nConfig::GetBitrate(), nConfig::eBitrateVbr);
    EXPECT_FALSE(nConfig::GetPlayOnwarde());

    // A change of the playlist warning while the dialog is open saves the page too.
    nConfig::SetPlaylistWarning(false);
    EXPECT_EQ(nConfig::GetBitrate(), nConfig::eBitrate64Kbps);
    EXPECT_TRUE(nConfig::GetPlayOnwarde());
    EXPECT_TRUE(nConfig::GetPlayMudcat());
    std::string value;
    // The saved page also reached the file, not only the variables in memory.
    ASSERT_TRUE(nConfig::ReadProfileValue("Tapehound", "onwarde", value, nConfig::GetConfigFilename()));
    EXPECT_EQ(value, "1");

    // Closed by Cancel: the page's later state is dropped.
    CheckDlgButton(options, IDC_BAND_MUDCAT, BST_UNCHECKED);
    // Sends Cancel as if its button had been clicked.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(dialog));
    // This change would save the page if the dialog were open; with the dialog gone, eMudcat keeps
    // its last saved value.
    nConfig::SetPlaylistWarning(true);
    EXPECT_TRUE(nConfig::GetPlayMudcat());
    ASSERT_TRUE(nConfig::ReadProfileValue("Tapehound", "mudcat", value, nConfig::GetConfigFilename()));
    EXPECT_EQ(value, "1");
}

TEST_F(ConfigDialog, TheLastBandBoxStaysChecked) {
    cSettingsFixture settings("velvet_orchard=0\nbassline_caravan=1\n");
    HWND dialog = nConfig::OpenConfigDialog(mHost.mPlayer);
    ASSERT_NE(dialog, nullptr);
    HWND options = nConfig::GetOptionsPage();
    HWND bassline = GetDlgItem(options, IDC_BAND_BASSLINE_CARAVAN);
    // Clicks the last checked band box. The dialog unchecks it and then checks eVelvetOrchard
    // again, so one band stays chosen.
    SendMessageW(bassline, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(options, IDC_BAND_BASSLINE_CARAVAN), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(options, IDC_BAND_VELVET_ORCHARD), BST_CHECKED);
    // OK saves it and closes the dialog.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(nConfig::GetPlayVelvetOrchard());
    EXPECT_FALSE(nConfig::GetPlayBasslineCaravan());
}

TEST_F(ConfigDialog, OutputPluginSettingsFromThePluginFolder) {
    nTestUtil::cTempDir folder;
    std::string library;
    // TAPEHOUND_OUT_PLUGIN and TAPEHOUND_NOT_OUT_PLUGIN name library files that are copied into
    // the temporary folder under the names the cases use.
    ASSERT_TRUE(nTestUtil::ReadFile(TAPEHOUND_OUT_PLUGIN, library));
    ASSERT_TRUE(nTestUtil::WriteFile(folder.File("out_standin.dll"), library));
    // A DLL that is no output plug-in: this test program's own kind of file
    // has no "winampGetOutModule".
    std::string other;
    ASSERT_TRUE(nTestUtil::ReadFile(TAPEHOUND_NOT_OUT_PLUGIN, other));
    ASSERT_TRUE(nTestUtil::WriteFile(folder.File("out_other.dll"), other));
    mHost.mFolder = folder.Path();

    struct tCase {
        const char* mAnswer;
        bool mCalled;
    };
    // Only a name that passes OutputPluginPath and loads a library with the output plug-in's entry
    // point reaches its configuration call. The upper-case name still finds the file, because
    // Windows file names ignore case.
    const tCase cases[] = {
        {"out_standin.dll", true},
        {"OUT_STANDIN.DLL", true},
        {"out_other.dll", false},
        {"out_missing.dll", false},
        {"", false},
        {"..\\out_standin.dll", false},
    };
    for (const tCase& c : cases) {
        mHost.mOutputPlugin = c.mAnswer;
        sConfigCalls = 0;
        EXPECT_EQ(nConfig::ShowOutputPluginConfigDialog(), c.mCalled) << c.mAnswer;
        // The copy-data message marks the configuration call: exactly one for an accepted name and
        // none otherwise.
        EXPECT_EQ(sConfigCalls, c.mCalled ? 1 : 0) << c.mAnswer;
        if (c.mCalled) {
            EXPECT_EQ(sConfigParent, mHost.mPlayer) << "the player's main window is the parent";
        }
    }
    // The module is released again: the file can go.
    EXPECT_NE(DeleteFileA(folder.File("out_standin.dll").c_str()), 0);

    mHost.mOutputPlugin = "out_standin.dll";
    mHost.mFolder.clear();
    // With an empty folder OutputPluginPath gives "", and nothing is loaded even though the name
    // alone is valid.
    EXPECT_FALSE(nConfig::ShowOutputPluginConfigDialog()) << "no folder, no bare name";
}

}  // namespace
