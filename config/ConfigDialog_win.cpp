/*
 * Runs the modeless configuration dialog: a tab control whose two pages are child dialogs. Its
 * windows, fonts, bitmaps and the logo position live in file-scope variables. OpenConfigDialog
 * installs ReadOptionsPage as SaveConfig's view of the controls, then creates the dialog. Its
 * WM_INITDIALOG adds the tabs and pages, OK saves through SaveConfig before destroying, and
 * WM_DESTROY tears the pages and fonts down. The options page keeps one band checked. The about
 * page opens links with the shell after checking them again. The output plug-in's settings are
 * shown by loading its DLL by a checked full path and freeing it afterwards.
 */
#include "config/ConfigDialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include "config/AboutLinks.h"
#include "config/Config.h"
#include "config/ConfigDialogLogic.h"
#include "core/StringHelpers.h"
#include "host/AppMain.h"
#include "host/PlayerAbi.h"
#include "ui/WindowsHelpers.h"
#include "xml/Log.h"

using namespace nWindowsHelpers;
using namespace nConfigDialogLogic;

namespace nConfig {
namespace {

// Null until SetDialogHost; every use checks it, and OpenConfigDialog makes no dialog without it.
iConfigDialogHost* sHost = nullptr;

// Set both in WM_INITDIALOG and after CreateDialogParamW returns, and cleared in OnMainDestroy. A
// non-null handle that is still a window means a dialog is open.
HWND mMainConfigWnd = nullptr;
HWND mOptionsTabWnd = nullptr;
HWND mAboutTabWnd = nullptr;
// Loaded on the about page's first initialisation and deleted on its WM_DESTROY, so each dialog
// loads them afresh.
HBITMAP mBmpSocialLink = nullptr;
HBITMAP mBmpLogo = nullptr;
// Page coordinates of the logo's top-left corner, computed only when the logo bitmap is loaded.
POINT sLogoPosition = {0, 0};
// The tab labels' fonts, made with the dialog and deleted with it.
HFONT mTabFontSelected = nullptr;
HFONT mTabFontUnselected = nullptr;

// These indices are both the insertion positions in OnMainInit and the values TCM_GETCURSEL
// returns, so they must stay in step.
constexpr int kOptionsTab = 0;
constexpr int kAboutTab = 1;
// Pixels by which a tab's label is drawn below the top of its item rectangle.
constexpr int kTabLabelDrop = 3;
// Passed negated to CreateFontW, which makes it the character height rather than the cell height.
constexpr int kTabFontHeight = 11;

// Declared ahead because OnMainInit and CreateTabWindow refer to the procedures before their
// definitions.
INT_PTR CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK OptionsWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

bool IsChecked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

// SaveConfig's view of the options page while it exists.
bool ReadOptionsPage(tOptionsPageChoices& choices) {
    // After the page is gone this returns false, and SaveConfig then writes the variables
    // unchanged.
    if (!mOptionsTabWnd || !IsWindow(mOptionsTabWnd)) return false;
    choices.mBitrate = IsChecked(mOptionsTabWnd, IDC_BITRATE_VBR) ? eBitrateVbr : eBitrate64Kbps;
    // A band without a control on the page reads as off; SetChoices takes only the user-choosable
    // bands from this anyway.
    for (const nBands::tBand& band : nBands::kBands)
        choices.mPlay[band.mBand] =
            band.mOptionsPageControl != 0 && IsChecked(mOptionsTabWnd, band.mOptionsPageControl);
    return true;
}

// The shell's "open" verb in a normally shown window; its outcome is not
// checked (a missing program or file is the shell's to report).
void ShellOpen(HWND owner, const std::wstring& target) {
    ShellExecuteW(owner, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- The tab labels ------------------------------------------------------------

void InitializeFonts() {
    // The fonts use the skin's character set, or DEFAULT_CHARSET when no host is installed.
    const int charset = sHost ? sHost->GetSkinCharset() : DEFAULT_CHARSET;
    const BYTE fontCharset = static_cast<BYTE>(charset);
    if (!mTabFontSelected)
        mTabFontSelected =
            CreateFontW(-kTabFontHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, fontCharset, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    if (!mTabFontUnselected)
        mTabFontUnselected =
            CreateFontW(-kTabFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, fontCharset, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
}

// Reset to null so that the next dialog's InitializeFonts creates them again.
void DeleteFonts() {
    if (mTabFontSelected) DeleteObject(mTabFontSelected);
    if (mTabFontUnselected) DeleteObject(mTabFontUnselected);
    mTabFontSelected = mTabFontUnselected = nullptr;
}

void DrawTabLabel(const DRAWITEMSTRUCT& dis) {
    // The label is read into a 64-character buffer, so longer labels are cut short.
    wchar_t label[64] = L"";
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = label;
    item.cchTextMax = 64;
    SendMessageW(dis.hwndItem, TCM_GETITEMW, dis.itemID, reinterpret_cast<LPARAM>(&item));
    // The item drawn is the selected tab when its index equals the tab control's current
    // selection, which picks the bold font.
    const bool selected =
        static_cast<int>(dis.itemID) == static_cast<int>(SendMessageW(dis.hwndItem, TCM_GETCURSEL, 0, 0));

    // The brush has the DC's background colour and is deleted right after the fill.
    HBRUSH background = CreateSolidBrush(GetBkColor(dis.hDC));
    FillRect(dis.hDC, &dis.rcItem, background);
    DeleteObject(background);

    RECT text = dis.rcItem;
    OffsetRect(&text, 0, kTabLabelDrop);
    HFONT font = selected ? mTabFontSelected : mTabFontUnselected;
    // If CreateFontW failed the DC's current font is used, and previous stays null so nothing is
    // restored.
    HGDIOBJ previous = font ? SelectObject(dis.hDC, font) : nullptr;
    // Transparent mode stops the text from painting its own background over the fill; the old mode
    // is put back afterwards.
    const int mode = SetBkMode(dis.hDC, TRANSPARENT);
    DrawTextW(dis.hDC, label, -1, &text, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetBkMode(dis.hDC, mode);
    if (previous) SelectObject(dis.hDC, previous);
}

// ---- Pages ---------------------------------------------------------------------

HWND CreateTabWindow(HINSTANCE hInstance, LPCWSTR lpTemplate, HWND hwndTabConrol, DLGPROC lpDialogFunc) {
    // The page is a child of the tab control and is positioned in the control's own client
    // coordinates.
    HWND page = CreateDialogParamW(hInstance, lpTemplate, hwndTabConrol, lpDialogFunc, 0);
    if (!page) {
        Log::DebugPrint("config: could not make a page, error is %08.8lx", static_cast<unsigned long>(GetLastError()));
        return nullptr;
    }
    RECT display = {0, 0, 0, 0};
    GetClientRect(hwndTabConrol, &display);
    ConvertRectToLocalSpace(display);
    // TCM_ADJUSTRECT with FALSE shrinks the rectangle to the display area below the tabs.
    SendMessageW(hwndTabConrol, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    RECT pageRect = {0, 0, 0, 0};
    GetClientRect(page, &pageRect);
    // The page keeps its template size and is centred across the display area at its top.
    const RECT placed = PlacePage(display, pageRect.right - pageRect.left, pageRect.bottom - pageRect.top);
    MoveWindow(page, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top, TRUE);
    return page;
}

// A page that could not be made stays null and is skipped.
void ShowSelectedPage(HWND tabs) {
    const int selected = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
    if (mOptionsTabWnd) ShowWindow(mOptionsTabWnd, selected == kOptionsTab ? SW_SHOW : SW_HIDE);
    if (mAboutTabWnd) ShowWindow(mAboutTabWnd, selected == kAboutTab ? SW_SHOW : SW_HIDE);
}

void AddTab(HWND tabs, int index, const wchar_t* label) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(label);
    SendMessageW(tabs, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
}

// Without a base window that still exists, the dialog stays where the system put it.
void CentreOnBaseWindow(HWND dialog) {
    HWND base = sHost ? sHost->GetBaseWindow() : nullptr;
    if (!base || !IsWindow(base)) return;
    RECT baseRect = {0, 0, 0, 0}, client = {0, 0, 0, 0}, dialogRect = {0, 0, 0, 0};
    GetWindowRect(base, &baseRect);
    GetClientRect(base, &client);
    // The skin's client size from its corner: the frame is left out.
    baseRect.right = baseRect.left + client.right;
    baseRect.bottom = baseRect.top + client.bottom;
    GetWindowRect(dialog, &dialogRect);
    CenterChildRect(baseRect, dialogRect);
    // Only the position changes: size, z-order and activation are kept.
    SetWindowPos(dialog, nullptr, dialogRect.left, dialogRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnMainInit(HWND hwnd) {
    CentreOnBaseWindow(hwnd);
    // A fallback name is used when no host is installed.
    SetWindowTextW(hwnd, DialogTitle(sHost ? sHost->GetPluginName() : "Tapehound").c_str());
    InitializeFonts();
    HWND tabs = GetDlgItem(hwnd, IDC_CONFIG_TABS);
    AddTab(tabs, kOptionsTab, L"options");
    AddTab(tabs, kAboutTab, L"about");
    HINSTANCE instance = sHost ? sHost->GetResourceInstance() : nullptr;
    // Both pages exist before the first selection is set, because ShowSelectedPage shows or hides
    // them by handle.
    mOptionsTabWnd = CreateTabWindow(instance, MAKEINTRESOURCEW(IDD_CONFIG_OPTIONS), tabs, OptionsWndProc);
    mAboutTabWnd = CreateTabWindow(instance, MAKEINTRESOURCEW(IDD_CONFIG_ABOUT), tabs, AboutWndProc);
    SendMessageW(tabs, TCM_SETCURSEL, kOptionsTab, 0);
    ShowSelectedPage(tabs);
}

// Clearing the handles makes GetOptionsPage and GetAboutPage return null, and makes
// ReadOptionsPage report that no page exists.
void OnMainDestroy() {
    if (mOptionsTabWnd) DestroyWindow(mOptionsTabWnd);
    if (mAboutTabWnd) DestroyWindow(mAboutTabWnd);
    mOptionsTabWnd = nullptr;
    mAboutTabWnd = nullptr;
    mMainConfigWnd = nullptr;
    DeleteFonts();
}

INT_PTR CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            // Stored before OnMainInit so that GetConfigDialog already answers while the pages are
            // created.
            mMainConfigWnd = hwnd;
            OnMainInit(hwnd);
            return TRUE;
        case WM_NOTIFY: {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header && header->idFrom == IDC_CONFIG_TABS && header->code == TCN_SELCHANGE)
                ShowSelectedPage(header->hwndFrom);
            return 0;
        }
        case WM_DRAWITEM: {
            DRAWITEMSTRUCT* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            // Only the tab control is owner-drawn here; any other item returns 0, as unhandled.
            if (wParam != IDC_CONFIG_TABS || !dis) return 0;
            DrawTabLabel(*dis);
            return TRUE;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return 0;
            if (LOWORD(wParam) == IDOK) {
                // SaveConfig must run before DestroyWindow: it reads the options page through
                // ReadOptionsPage, which returns false once the page is destroyed, and the choices
                // would be lost.
                SaveConfig();
                DestroyWindow(hwnd);
            } else if (LOWORD(wParam) == IDCANCEL) {
                DestroyWindow(hwnd);
            }
            return 0;
        case WM_CLOSE:
            // The close box drops the changes, as Cancel does.
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            OnMainDestroy();
            return 0;
        default:
            return 0;
    }
}

// ---- The options page ------------------------------------------------------------

void OnOptionsInit(HWND page) {
    // GetChoices gives the bitrate and bands as one consistent copy.
    const tOptionsPageChoices choices = GetChoices();
    // 64 Kbps is checked only for eBitrate64Kbps; any other value checks VBR.
    CheckRadioButton(page, IDC_BITRATE_VBR, IDC_BITRATE_64KBPS,
                     choices.mBitrate == eBitrate64Kbps ? IDC_BITRATE_64KBPS : IDC_BITRATE_VBR);
    for (const nBands::tBand& band : nBands::kBands)
        if (band.mOptionsPageControl != 0)
            CheckDlgButton(page, band.mOptionsPageControl, choices.mPlay[band.mBand] ? BST_CHECKED : BST_UNCHECKED);
}

bool IsBandBox(int id) {
    for (const nBands::tBand& band : nBands::kBands)
        if (band.mOptionsPageControl != 0 && band.mOptionsPageControl == id) return true;
    return false;
}

// After a click on a band box: at least one band stays chosen.
void KeepOneBandBoxChecked(HWND page) {
    // Only the bands are rebuilt from the boxes; the bitrate is not needed for this check.
    tOptionsPageChoices choices;
    for (const nBands::tBand& band : nBands::kBands)
        choices.mPlay[band.mBand] = band.mOptionsPageControl != 0 && IsChecked(page, band.mOptionsPageControl);
    const nBands::eBand restored = KeepOneBandChosen(choices);
    // kBandCount means nothing was changed. Otherwise, for example when the last box was just
    // unchecked, the default band's box is checked again.
    if (restored != nBands::kBandCount) CheckDlgButton(page, nBands::kBands[restored].mOptionsPageControl, BST_CHECKED);
}

void OpenHelpDocument(HWND page) {
    const std::string& folder = nAppMain::GetDataFolder();
    // Without a data folder the path would name the root of the current drive.
    if (folder.empty()) {
        Log::DebugPrint("config: no data folder, no help document");
        return;
    }
    // The help document is opened from the data folder by the shell.
    ShellOpen(page, StringHelpers::Utf8ToWide(folder + "\\" + "tapehound.mht"));
}

INT_PTR CALLBACK OptionsWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            OnOptionsInit(hwnd);
            return 0;
        case WM_COMMAND: {
            if (HIWORD(wParam) != BN_CLICKED) return 0;
            const int id = LOWORD(wParam);
            if (id == IDC_OUTPUT_PLUGIN_CONFIG) ShowOutputPluginConfigDialog();
            else if (id == IDC_HELP_DOCUMENT) OpenHelpDocument(hwnd);
            else if (IsBandBox(id)) KeepOneBandBoxChecked(hwnd);
            return 0;
        }
        default:
            return 0;
    }
}

// ---- The about page --------------------------------------------------------------

SIZE BitmapSize(HBITMAP bmp) {
    BITMAP info = {};
    // Zero size when the bitmap is null or GetObjectW fails; LogoPosition then places a zero-size
    // logo.
    if (!bmp || !GetObjectW(bmp, sizeof info, &info)) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

void OnAboutInit(HWND page) {
    HINSTANCE instance = sHost ? sHost->GetResourceInstance() : nullptr;
    // A screen DC is borrowed only for loading the bitmaps and is released afterwards.
    HDC screen = GetDC(nullptr);
    if (!mBmpSocialLink) mBmpSocialLink = LoadBmpFromResource(instance, screen, IDB_ABOUT_SOCIAL_LINK);
    // The logo position is computed only when the logo is loaded, from the credits control's
    // rectangle converted into page coordinates.
    if (!mBmpLogo) {
        mBmpLogo = LoadBmpFromResource(instance, screen, IDB_ABOUT_LOGO);
        const SIZE logo = BitmapSize(mBmpLogo);
        RECT credits = {0, 0, 0, 0};
        GetWindowRect(GetDlgItem(page, IDC_ABOUT_CREDITS), &credits);
        ConvertRectToParentSpace(page, credits);
        sLogoPosition = LogoPosition(credits, logo.cx, logo.cy);
    }
    ReleaseDC(nullptr, screen);

    // The social link gets no text here; it is drawn with its image.
    const tAboutLinks& links = GetAboutLinks();
    SetDlgItemTextW(page, IDC_ABOUT_CONTACT, StringHelpers::Utf8ToWide(links.mContactAddress).c_str());
    SetDlgItemTextW(page, IDC_ABOUT_DONATE, StringHelpers::Utf8ToWide(links.mDonationUrl).c_str());
    SetDlgItemTextW(page, IDC_ABOUT_IMAGE_SITE, StringHelpers::Utf8ToWide(links.mImageSiteUrl).c_str());
}

void OnAboutDestroy() {
    if (mBmpSocialLink) DeleteObject(mBmpSocialLink);
    if (mBmpLogo) DeleteObject(mBmpLogo);
    mBmpSocialLink = nullptr;
    mBmpLogo = nullptr;
}

// Each link opens its target with the shell; the settings were checked when
// read, and are checked again here so that nothing but a web or mail address
// ever reaches the shell.
void OpenLink(HWND page, int id) {
    const tAboutLinks& links = GetAboutLinks();
    std::string target;
    if (id == IDC_ABOUT_CONTACT) {
        // The "mailto:" prefix is added only after the address passes the mailbox check.
        if (IsUsableContactAddress(links.mContactAddress)) target = "mailto:" + links.mContactAddress;
    } else {
        // Any id other than contact, social or donate is taken as the image site.
        const std::string& url = id == IDC_ABOUT_SOCIAL   ? links.mSocialUrl
                                 : id == IDC_ABOUT_DONATE ? links.mDonationUrl
                                                          : links.mImageSiteUrl;
        if (IsOpenableWebAddress(url)) target = url;
    }
    if (!target.empty()) ShellOpen(page, StringHelpers::Utf8ToWide(target));
}

INT_PTR CALLBACK AboutWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            OnAboutInit(hwnd);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC hdc = BeginPaint(hwnd, &paint);
            // The logo is drawn at the position computed when the page was initialised.
            if (mBmpLogo) DrawBmp(hdc, mBmpLogo, sLogoPosition.x, sLogoPosition.y);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_DRAWITEM: {
            DRAWITEMSTRUCT* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (!dis) return 0;
            if (wParam == IDC_ABOUT_SOCIAL) DrawButtonAsLinkWithImage(*dis, mBmpSocialLink);
            else if (wParam == IDC_ABOUT_CONTACT || wParam == IDC_ABOUT_DONATE || wParam == IDC_ABOUT_IMAGE_SITE)
                DrawButtonAsLink(*dis);
            else return 0;
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // Every id from IDC_ABOUT_CONTACT to IDC_ABOUT_IMAGE_SITE is passed on, and OpenLink
            // maps each to its link.
            if (HIWORD(wParam) == BN_CLICKED && id >= IDC_ABOUT_CONTACT && id <= IDC_ABOUT_IMAGE_SITE)
                OpenLink(hwnd, id);
            return 0;
        }
        case WM_DESTROY:
            OnAboutDestroy();
            return 0;
        default:
            return 0;
    }
}

}  // namespace

void SetDialogHost(iConfigDialogHost* host) { sHost = host; }

HWND OpenConfigDialog(HWND hwndParent) {
    if (mMainConfigWnd && IsWindow(mMainConfigWnd)) {
        // A user who asks again wants to see it: it may be behind the player.
        if (IsIconic(mMainConfigWnd)) ShowWindow(mMainConfigWnd, SW_RESTORE);
        SetForegroundWindow(mMainConfigWnd);
        SetActiveWindow(mMainConfigWnd);
        return mMainConfigWnd;
    }
    // Without a host there is no resource instance, so no dialog is made.
    if (!sHost) return nullptr;
    // The tab control's window class is registered before the template that holds it is created.
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_TAB_CLASSES};
    InitCommonControlsEx(&classes);
    // Installed before creation, so that any SaveConfig while the dialog is open reads the options
    // page.
    SetOptionsPageReader(ReadOptionsPage);
    HWND dialog =
        CreateDialogParamW(sHost->GetResourceInstance(), MAKEINTRESOURCEW(IDD_CONFIG), hwndParent, MainWndProc, 0);
    if (!dialog)
        Log::DebugPrint("config: could not make the dialog, error is %08.8lx",
                        static_cast<unsigned long>(GetLastError()));
    // Null when creation failed, which makes the next OpenConfigDialog try again.
    mMainConfigWnd = dialog;
    return dialog;
}

void CloseConfigDialog() {
    // The dialog is destroyed without SaveConfig, so its unsaved choices are dropped.
    if (mMainConfigWnd && IsWindow(mMainConfigWnd)) DestroyWindow(mMainConfigWnd);
    mMainConfigWnd = nullptr;
}

HWND GetConfigDialog() { return mMainConfigWnd; }
HWND GetOptionsPage() { return mOptionsTabWnd; }
HWND GetAboutPage() { return mAboutTabWnd; }

bool ShowOutputPluginConfigDialog() {
    if (!sHost) return false;
    const std::string answer = sHost->GetOutputPluginName();
    // An empty path means the answer failed OutputPluginPath's checks, and nothing is loaded.
    const std::string path = OutputPluginPath(sHost->GetPluginFolder(), answer);
    if (path.empty()) {
        Log::DebugPrint("config: not loading the output plug-in \"%s\"", answer.c_str());
        return false;
    }
    // By its full path; its own DLLs are searched for beside it.
    HMODULE module = LoadLibraryExW(StringHelpers::Utf8ToWide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        Log::DebugPrint("config: could not load \"%s\", error is %08.8lx", path.c_str(),
                        static_cast<unsigned long>(GetLastError()));
        return false;
    }
    bool called = false;
    auto getOutModule =
        reinterpret_cast<tGetOutModuleFunc>(reinterpret_cast<void*>(GetProcAddress(module, kOutModuleEntryName)));
    if (getOutModule) {
        Out_Module* outModule = getOutModule();
        // Config is called with the player's window as parent, and only when both the module and
        // its Config exist.
        if (outModule && outModule->Config) {
            outModule->Config(sHost->GetPlayerWindow());
            called = true;
        }
    }
    // The library is freed whether or not Config was found or called.
    FreeLibrary(module);
    return called;
}

}  // namespace nConfig
