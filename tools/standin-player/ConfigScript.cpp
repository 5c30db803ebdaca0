/*
 * Drives the player's configuration dialog from script commands: Run takes the verb from the
 * second word, finds the dialog on the user-interface thread, and then acts on it as a user would,
 * with posted clicks on tabs and buttons, or reports its state as a "view" event. Window lookups
 * and reads go through nPlayer::RunOnUiThread, and posted input is followed by
 * nPlayer::FlushPosted so that the next command sees its effect. A failed command emits an "error"
 * event with the command line and a reason, and Run returns false.
 */
#include "ConfigScript.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>

#include "EventLog.h"
#include "Library.h"
#include "Player.h"
#include "Screenshot.h"
#include "Text.h"

namespace nConfigScript {
namespace {

// The dialog is recognised by a child with this id whose class is the tab control; kTabNames names
// tab indexes 0 and 1 for both the "tab" and "look" commands.
constexpr int kTabControlId = 1030;
const char* const kTabNames[] = {"options", "about"};

void Error(const std::string& line, const char* why) {
    Events().Emit("error", nText::cJsonObject().Add("command", line).Add("reason", why));
}

bool IsDialog(HWND window) {
    wchar_t name[16] = L"";
    // "#32770" is the system dialog class; a longer class name is cut to 15 characters and so
    // never matches.
    GetClassNameW(window, name, 16);
    return wcscmp(name, L"#32770") == 0;
}

HWND TabsOf(HWND dialog) {
    HWND tabs = GetDlgItem(dialog, kTabControlId);
    wchar_t name[32] = L"";
    if (tabs) GetClassNameW(tabs, name, 32);
    // Both the id and the class must match, so a dialog that uses id 1030 for some other control
    // is not taken.
    return tabs && _wcsicmp(name, WC_TABCONTROLW) == 0 ? tabs : nullptr;
}

BOOL CALLBACK CollectDialogs(HWND window, LPARAM context) {
    if (IsDialog(window) && TabsOf(window)) reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    // TRUE keeps the enumeration going, so every matching window is collected and Look can report
    // how many there are.
    return TRUE;
}

// The configuration dialogs of the user-interface thread (there should be
// one at most).
std::vector<HWND> ConfigDialogs() {
    std::vector<HWND> dialogs;
    // EnumThreadWindows lists only the top-level windows of the calling thread, so this has to run
    // on the user-interface thread; its callers reach it through RunOnUiThread.
    EnumThreadWindows(GetCurrentThreadId(), CollectDialogs, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

HWND ConfigDialog() {
    std::vector<HWND> dialogs = ConfigDialogs();
    return dialogs.empty() ? nullptr : dialogs.front();
}

// The page shown in the tab control: its visible dialog child.
HWND ShownPage(HWND dialog) {
    HWND tabs = dialog ? TabsOf(dialog) : nullptr;
    // The pages are dialog children of the tab control; the first visible one is taken, which
    // skips the hidden pages of the other tabs.
    for (HWND child = tabs ? GetWindow(tabs, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsDialog(child) && IsWindowVisible(child)) return child;
    return nullptr;
}

// A control of the shown page, else one of the dialog's own (OK, Cancel).
HWND FindControl(HWND dialog, int id) {
    HWND page = ShownPage(dialog);
    HWND control = page ? GetDlgItem(page, id) : nullptr;
    // The page is searched first, so an id present on both the page and the dialog gives the
    // page's control.
    return control ? control : GetDlgItem(dialog, id);
}

bool IsCheckable(HWND control) {
    const LONG style = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON ||
           style == BS_3STATE || style == BS_AUTO3STATE;
}

bool IsRadio(HWND control) {
    const LONG style = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON;
}

std::string ControlJson(HWND control) {
    wchar_t className[64] = L"", text[512] = L"";
    GetClassNameW(control, className, 64);
    GetWindowTextW(control, text, 512);
    const bool button = _wcsicmp(className, L"Button") == 0;
    // Only check boxes and radio buttons are asked; a three-state box that is indeterminate
    // reports false.
    const bool checked = button && IsCheckable(control) && SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    return nText::cJsonObject()
        .Add("id", GetDlgCtrlID(control))
        .Add("class", std::wstring(className))
        .Add("text", std::wstring(text))
        .Add("visible", IsWindowVisible(control) != FALSE)
        .Add("enabled", IsWindowEnabled(control) != FALSE)
        .Add("checked", checked)
        .Text();
}

int PageIndex(HWND dialog) {
    HWND tabs = dialog ? TabsOf(dialog) : nullptr;
    return tabs ? static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0)) : -1;
}

void Look() {
    std::vector<HWND> dialogs = ConfigDialogs();
    HWND dialog = dialogs.empty() ? nullptr : dialogs.front();
    HWND page = ShownPage(dialog);
    std::string controls = "[";
    for (HWND child = page ? GetWindow(page, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
        // A size above 1 means an item already follows "[", so commas go only between items.
        if (controls.size() > 1) controls += ",";
        controls += ControlJson(child);
    }
    controls += "]";
    wchar_t title[256] = L"";
    if (dialog) GetWindowTextW(dialog, title, 256);
    const int index = PageIndex(dialog);
    Events().Emit("view", nText::cJsonObject()
                              .Add("dialog", true)
                              .Add("exists", dialog != nullptr)
                              .Add("dialogs", static_cast<int>(dialogs.size()))
                              .Add("title", std::wstring(title))
                              .Add("page", index == 0 || index == 1 ? kTabNames[index] : "")
                              .Add("active", dialog != nullptr && GetActiveWindow() == dialog)
                              .Raw("controls", controls));
}

bool ToId(const std::string& text, int& id) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    id = static_cast<int>(value);
    // The whole text must be read as a number: "12" gives 12, while "12a" and "" are refused.
    return !text.empty() && end && *end == '\0';
}

// Posts a click, then waits until the player's thread has taken it (a click
// may run a modal loop; the wait ends once that loop runs).
void Click(HWND control) {
    PostMessageW(control, BM_CLICK, 0, 0);
    nPlayer::FlushPosted();
}

}  // namespace

bool Run(const std::vector<std::string>& words, const std::string& line) {
    // Only the second word is examined as the verb; the first is not checked here.
    const std::string verb = words.size() >= 2 ? words[1] : std::string();
    if (verb == "open" && words.size() == 2) {
        // The Media Library's configuration request, as its menu sends it.
        nPlayer::RunOnUiThread([] { nLibrary::Preferences(); });
        return true;
    }
    if (verb == "look" && words.size() == 2) {
        nPlayer::RunOnUiThread(Look);
        return true;
    }
    HWND dialog = nullptr;
    nPlayer::RunOnUiThread([&] { dialog = ConfigDialog(); });
    // The comma operator emits the error and then returns false; every refusal below follows this
    // pattern.
    if (!dialog) return Error(line, "no configuration dialog"), false;

    if (verb == "tab" && words.size() == 3) {
        int index = -1;
        for (int i = 0; i < 2; ++i)
            if (words[2] == kTabNames[i]) index = i;
        if (index < 0) return Error(line, "config tab options|about"), false;
        // A click on the tab's label, as a user's.
        HWND tabs = nullptr;
        // Zeroed so that a missing tab control or failed TCM_GETITEMRECT leaves right <= left and
        // is refused below.
        RECT label = {0, 0, 0, 0};
        nPlayer::RunOnUiThread([&] {
            tabs = TabsOf(dialog);
            if (tabs) SendMessageW(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&label));
        });
        if (!tabs || label.right <= label.left) return Error(line, "no such tab"), false;
        // The centre of the label in the tab control's client coordinates: left 4, right 60, top
        // 2, bottom 22 gives (32, 12).
        const LPARAM at = MAKELPARAM((label.left + label.right) / 2, (label.top + label.bottom) / 2);
        PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(tabs, WM_LBUTTONUP, 0, at);
        // Waits until the button messages are handled, so the page switch is visible to the next
        // command.
        nPlayer::FlushPosted();
        return true;
    }
    if ((verb == "check" && words.size() == 4 && (words[3] == "on" || words[3] == "off")) ||
        (verb == "click" && words.size() == 3)) {
        int id = 0;
        if (!ToId(words[2], id)) return Error(line, "a control id is a number"), false;
        HWND control = nullptr;
        // Stays true for "click"; for "check" it turns false when the state already matches, so
        // "check 1001 on" on a checked box does nothing and succeeds.
        bool clickNeeded = true;
        const char* refusal = nullptr;
        nPlayer::RunOnUiThread([&] {
            control = FindControl(dialog, id);
            if (!control) refusal = "no such control on the shown page";
            if (!control || verb != "check") return;
            if (!IsCheckable(control)) {
                refusal = "not a check box or radio button";
                return;
            }
            const bool checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
            clickNeeded = checked != (words[3] == "on");
            // A click never unchecks a radio button: another one of its group is checked instead.
            if (clickNeeded && checked && IsRadio(control))
                refusal = "a radio button is turned off by checking another";
        });
        if (refusal) return Error(line, refusal), false;
        // The click is posted from this thread, with the handle found on the user-interface
        // thread, rather than inside that call.
        if (clickNeeded) Click(control);
        return true;
    }
    if ((verb == "ok" || verb == "cancel") && words.size() == 2) {
        HWND button = nullptr;
        // OK and Cancel are looked up on the dialog itself, never on the shown page.
        nPlayer::RunOnUiThread([&] { button = GetDlgItem(dialog, verb == "ok" ? IDOK : IDCANCEL); });
        if (!button) return Error(line, "no such button"), false;
        Click(button);
        return true;
    }
    if (verb == "screenshot" && words.size() >= 3) {
        // The dialog's client area, with the shown page.
        const std::string::size_type at = line.find(words[2], line.find("screenshot") + 10);
        const std::wstring file = nText::FromUtf8(line.substr(at));
        nScreenshot::CaptureAndReport(dialog, file);
        return true;
    }
    if (verb == "close" && words.size() == 2) {
        // The close box of the title bar.
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        // Like the clicks, the close is posted and then flushed, so the dialog has handled it
        // before Run returns.
        nPlayer::FlushPosted();
        return true;
    }
    // A known verb with the wrong number of words also ends here.
    Error(line, "unknown config command");
    return false;
}

}  // namespace nConfigScript
