#include "Watch.h"

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "ControlIds.h"
#include "EventLog.h"
#include "Text.h"

namespace nWatch {
namespace {

constexpr DWORD kWatchdogPeriodMs = 10;
constexpr DWORD kWatcherPeriodMs = 15;
// Message boxes put their text in a static of this id (Windows), or of 100 (Wine).
constexpr int kMessageBoxTextIds[] = {0xFFFF, 100};

HWND sUiWindow = nullptr;
long long sStallMs = 100;
HANDLE sStop = nullptr;
HANDLE sWatchdog = nullptr;
HANDLE sFirstLook = nullptr;
HANDLE sWatcher = nullptr;
HANDLE sLookNow = nullptr;  // wakes the watcher before its time
std::atomic<long long> sLongest{0};
std::atomic<int> sStalls{0};
// The watcher's looks at the dialogs, begun and ended.
std::atomic<unsigned> sLooksBegun{0};
std::atomic<unsigned> sLooksEnded{0};

std::mutex sMutex;
int sWarningButton = 0;  // 0: no answer given yet
bool sWarningDontAsk = false;
std::set<HWND> sSeen;  // dialogs already reported

DWORD WINAPI WatchdogMain(void*) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (DWORD wait = 0; WaitForSingleObject(sStop, wait) == WAIT_TIMEOUT; wait = kWatchdogPeriodMs) {
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        if (sFirstLook) SetEvent(sFirstLook);
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(sUiWindow, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result)) continue;
        QueryPerformanceCounter(&after);
        long long ms = (after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart;
        if (ms > sLongest) sLongest = ms;
        if (ms > sStallMs) {
            ++sStalls;
            Events().Emit("stall", nText::cJsonObject().Add("ms", ms));
        }
    }
    return 0;
}

std::wstring TextOf(HWND window) {
    wchar_t text[2048] = L"";
    GetWindowTextW(window, text, 2048);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// A message box has only buttons of the standard ids and statics.
bool LooksLikeMessageBox(HWND dialog, std::wstring& text) {
    bool onlyStandard = true;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring kind = ClassOf(child);
        int id = GetDlgCtrlID(child);
        if (!_wcsicmp(kind.c_str(), L"Button")) {
            onlyStandard &= id >= IDOK && id <= IDCONTINUE;
        } else if (!_wcsicmp(kind.c_str(), L"Static")) {
            for (int textId : kMessageBoxTextIds) {
                if (id == textId) text = TextOf(child);
            }
        } else {
            onlyStandard = false;
        }
    }
    return onlyStandard && !text.empty();
}

void Click(HWND control) {
    if (control) PostMessageW(control, BM_CLICK, 0, 0);
}

void Examine(HWND dialog) {
    bool seen = sSeen.count(dialog) != 0;
    HWND dontAsk = GetDlgItem(dialog, nControlIds::kWarningDontAsk);
    if (dontAsk && GetDlgItem(dialog, IDOK) && GetDlgItem(dialog, IDCANCEL)) {
        if (!seen) {
            sSeen.insert(dialog);
            Events().Emit("dialog",
                          nText::cJsonObject().Add("id", nControlIds::kWarningDialog).Add("caption", TextOf(dialog)),
                          std::to_string(nControlIds::kWarningDialog));
        }
        std::lock_guard<std::mutex> lock(sMutex);
        if (sWarningButton == 0) return;
        if (sWarningDontAsk && SendMessageW(dontAsk, BM_GETCHECK, 0, 0) != BST_CHECKED) Click(dontAsk);
        Click(GetDlgItem(dialog, sWarningButton));
        Events().Emit("warning_answered", nText::cJsonObject()
                                              .Add("button", sWarningButton == IDOK ? "continue" : "cancel")
                                              .Add("dont_ask", sWarningDontAsk));
        sWarningButton = 0;
        sWarningDontAsk = false;
        return;
    }
    if (seen) return;
    // A dialog destroyed since the enumeration would be reported as an
    // empty one: its caption counts only if the window outlived reading it.
    const std::wstring caption = TextOf(dialog);
    std::wstring text;
    const bool messageBox = LooksLikeMessageBox(dialog, text);
    if (!IsWindow(dialog)) return;
    sSeen.insert(dialog);
    if (messageBox) {
        Events().Emit("message_box", nText::cJsonObject().Add("caption", caption).Add("text", text),
                      nText::ToUtf8(caption));
        LRESULT defaultId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
        int id = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : IDOK;
        HWND button = GetDlgItem(dialog, id);
        if (!button) button = GetDlgItem(dialog, IDOK);
        if (!button) button = GetDlgItem(dialog, IDCANCEL);
        Click(button);
    } else {
        Events().Emit("dialog", nText::cJsonObject().Add("id", -1).Add("caption", caption), "-1");
    }
}

BOOL CALLBACK FindDialogs(HWND window, LPARAM context) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && ClassOf(window) == L"#32770") {
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    }
    return TRUE;
}

DWORD WINAPI WatcherMain(void*) {
    const HANDLE wakes[] = {sStop, sLookNow};
    while (WaitForMultipleObjects(2, wakes, FALSE, kWatcherPeriodMs) != WAIT_OBJECT_0) {
        ++sLooksBegun;
        // Forget the dead before looking: a dialog that dies after the
        // enumeration is then still known, not taken for a new one.
        for (auto it = sSeen.begin(); it != sSeen.end();) {
            it = IsWindow(*it) ? std::next(it) : sSeen.erase(it);
        }
        std::vector<HWND> dialogs;
        EnumWindows(FindDialogs, reinterpret_cast<LPARAM>(&dialogs));
        for (HWND dialog : dialogs) Examine(dialog);
        ++sLooksEnded;
    }
    return 0;
}

}  // namespace

void Start(HWND uiWindow, int stallMs) {
    sUiWindow = uiWindow;
    sStallMs = stallMs;
    sStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first look starts before Start returns: what the user-interface
    // thread does next (loading the plug-ins) is measured, however late
    // the watchdog thread gets to run.
    sFirstLook = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sWatchdog = CreateThread(nullptr, 0, WatchdogMain, nullptr, 0, nullptr);
    if (sWatchdog) WaitForSingleObject(sFirstLook, INFINITE);
    sLookNow = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    sWatcher = CreateThread(nullptr, 0, WatcherMain, nullptr, 0, nullptr);
}

void Stop() {
    if (!sStop) return;
    SetEvent(sStop);
    for (HANDLE thread : {sWatchdog, sWatcher}) {
        if (!thread) continue;
        // The threads may be sending to this (the user-interface) thread:
        // take their messages while waiting.
        DWORD deadline = GetTickCount() + 5000;
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_SENDMESSAGE) != WAIT_OBJECT_0 &&
               GetTickCount() < deadline) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(thread);
    }
    CloseHandle(sStop);
    CloseHandle(sFirstLook);
    CloseHandle(sLookNow);
    sStop = sWatchdog = sWatcher = sFirstLook = sLookNow = nullptr;
}

long long LongestBlockMs() { return sLongest; }
int Stalls() { return sStalls; }

void LookAtDialogs(DWORD timeoutMs) {
    if (!sWatcher) return;
    // A look under way may have enumerated the windows before the caller's
    // came: one begun after this is waited for.
    const unsigned wanted = sLooksBegun + 1;
    SetEvent(sLookNow);
    const DWORD began = GetTickCount();
    while (static_cast<int>(sLooksEnded - wanted) < 0 && GetTickCount() - began < timeoutMs) Sleep(1);
}

void AnswerWarning(int button, bool dontAsk) {
    std::lock_guard<std::mutex> lock(sMutex);
    sWarningButton = button;
    sWarningDontAsk = dontAsk;
}

}  // namespace nWatch
