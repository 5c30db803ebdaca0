// A Media Library plug-in of our own for testing the stand-in player. It does
// what a plug-in does to the player: tree items, a view with buttons, hooks
// on the main window and the playlist editor, the player's services, and
// the IPC requests of streaming (empty the playlist, enqueue an m3u, play).
// It reports what it observes through IPC_OPEN_URL with addresses of the
// form "http://standintest/WHAT?DETAILS", which the player records, so that
// a test reads the plug-in's view of the player in the player's own events.
#include "host/PlayerAbi.h"

#include <cstdio>
#include <string>

#include "ControlIds.h"

namespace {

// Id of the view's status line: Status writes into it, WM_SIZE measures its gap to the right edge,
// and sResize lists the same id.
constexpr int kStatusText = 1100;
// An editor command that EditorHook swallows while streaming, but only when it arrives with high
// word 1.
constexpr WORD kEditorRemoveCommand = 40222;

int __cdecl Init();
void __cdecl Quit();
INT_PTR __cdecl MessageProc(int msg, INT_PTR param1, INT_PTR param2, INT_PTR param3);

// The code never sets the window handles or the instance in this record, so the loader must fill
// them before Init: Ipc, Ml and both dialogs depend on them.
winampMediaLibraryPlugin sPlugin = {MLHDR_VER_OLD, "Stand-in test plug-in", Init, Quit, MessageProc, nullptr, nullptr,
                                    nullptr};

// Window procedures that Init replaced. Each hook forwards every message it does not answer to
// these, and Quit puts them back.
WNDPROC sMainProc = nullptr;
WNDPROC sEditorProc = nullptr;
HWND sEditor = nullptr;
HWND sView = nullptr;
UINT_PTR sRootItem = 0;
UINT_PTR sHistoryItem = 0;
// Set by Start after Continue. Cleared by a playlist change that Enqueue did not make, or by the
// view's Quit button. The hooks change their behaviour only while this is set.
bool sStreaming = false;
// Nonzero while Enqueue rewrites the playlist, so the modification notices this causes are
// reported with arg=1 and do not end streaming.
int sModifying = 0;
// The ini's m3u value in ANSI, sent as WM_COPYDATA. It stays empty when there is no usable ini
// path.
char sM3u[1024] = "";
// Offset added to the current position to answer IPC_GET_NEXT_PLITEM; the default of 1 plays in
// order.
int sNextStep = 1;
int sTrackSeconds = 600;
bool sLeakThread = false;
bool sRefuseQuit = false;
// Created by the first Start that is answered with Continue. Quit waits for it and closes it
// unless leak_thread is set.
HANDLE sWorker = nullptr;
// Objects of each GDI type made at init and deleted at quit ("gdi_objects"),
// for the player's census to find by what they are.
HGDIOBJ sGdiObjects[5] = {};
HDC sGdiDc = nullptr;
bool sGdiObjectsKept = false;  // left behind at quit (2)
// The memory context's original bitmap. It must be selected back before the bitmap made for the
// context can be deleted.
HGDIOBJ sGdiDcOld = nullptr;
// When leak_thread is set, the worker waits on this event after reporting, and Quit neither waits
// for the worker nor closes it.
HANDLE sLeakStop = nullptr;
api_service* sServices = nullptr;
api_memmgr* sMemory = nullptr;
// One entry for the status line. WM_INITDIALOG reports whether the library's init function set all
// of the 0xF0000 bits in its type.
ChildWndResizeItem sResize[] = {{1100, 0x0010, {}}};

// Replies that equal kIpcUnhandledReply mean the player did not handle the code; Init and
// WorkerMain check for this.
LRESULT Ipc(WPARAM wParam, int code) { return SendMessageW(sPlugin.hwndWinampParent, WM_WA_IPC, wParam, code); }
LRESULT Ml(WPARAM wParam, int code) { return SendMessageW(sPlugin.hwndLibraryParent, WM_ML_IPC, wParam, code); }

// Reports through the player's IPC_OPEN_URL, in the wide form.
void Report(const std::wstring& what) {
    std::wstring url = L"http://standintest/" + what;
    Ipc(reinterpret_cast<WPARAM>(url.c_str()), IPC_OPEN_URL);
}

std::wstring Wide(const char* text) {
    std::wstring out;
    // Widens one byte at a time, so byte values 0 to 255 become the same code units without any
    // code page conversion. A null pointer gives an empty string.
    for (; text && *text; ++text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return out;
}

std::wstring LastComponent(const wchar_t* file) {
    std::wstring name = file ? file : L"";
    size_t slash = name.find_last_of(L"/\\");
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// Only files whose path contains /download/, and only while streaming, get the hooked title,
// length and artist.
bool IsOurs(const wchar_t* file) { return sStreaming && file && wcsstr(file, L"/download/") != nullptr; }

// Returns 0 when the player gave no editor window.
int TrackCount() { return sEditor ? static_cast<int>(SendMessageW(sEditor, WM_WA_IPC, IPC_PE_GETINDEXTOTAL, 0)) : 0; }

void Status(const wchar_t* text) {
    if (sView) SetDlgItemTextW(sView, kStatusText, text);
}

// ---- Streaming ---------------------------------------------------------------

void Enqueue() {
    // The counter is raised before the delete so that the notices sent by both the delete and the
    // enqueue reach MainHook while it is nonzero.
    ++sModifying;
    Ipc(0, IPC_DELETE);
    // The size includes the terminating zero, and the path is sent as ANSI bytes.
    COPYDATASTRUCT data = {IPC_ENQUEUEFILE, static_cast<DWORD>(strlen(sM3u) + 1), sM3u};
    LRESULT accepted = SendMessageW(sPlugin.hwndWinampParent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    --sModifying;
    Report(L"enqueued?result=" + std::to_wstring(accepted) + L"&count=" + std::to_wstring(TrackCount()));
    // After the report, playback restarts at position 0 through the play button's command.
    Ipc(0, IPC_SETPLAYLISTPOS);
    SendMessageW(sPlugin.hwndWinampParent, WM_COMMAND, WINAMP_BUTTON2, 0);
}

// A worker as the show finder has: it asks the player from its own thread.
DWORD WINAPI WorkerMain(void*) {
    // These calls run on the worker thread, so each send waits until the player's thread handles
    // it. This is why Quit keeps taking sent messages while it waits.
    LRESULT internet = Ipc(0, IPC_INETAVAILABLE);
    LRESULT rand = Ipc(IPC_RANDFUNC_INT, IPC_GET_RANDFUNC);
    int value = -1;
    // The reply is called as a function only if it is neither 0 nor the unhandled reply. Otherwise
    // the report shows random=-1.
    if (rand != 0 && rand != kIpcUnhandledReply) value = reinterpret_cast<tPlayerRandFunc>(rand)();
    Report(L"worker?internet=" + std::to_wstring(internet) + L"&random=" + std::to_wstring(value));
    if (sLeakThread) WaitForSingleObject(sLeakStop, INFINITE);
    return 0;
}

// 1 Continue, 3 Continue with "don't ask" ticked, 0 Cancel.
INT_PTR CALLBACK WarningProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        bool dontAsk = IsDlgButtonChecked(dialog, nControlIds::kWarningDontAsk) == BST_CHECKED;
        // For example, Continue with the box ticked ends the dialog with 3, and Cancel ends it
        // with 0 whatever the box shows.
        EndDialog(dialog, LOWORD(wParam) == IDOK ? (dontAsk ? 3 : 1) : 0);
        return TRUE;
    }
    return FALSE;
}

void Start() {
    Report(L"start");
    // The modal dialog keeps messages flowing, so the hooks and the player's dialog watcher stay
    // active while it is open.
    INT_PTR answer = DialogBoxParamW(sPlugin.hDllInstance, MAKEINTRESOURCEW(nControlIds::kWarningDialog),
                                     sPlugin.hwndWinampParent, WarningProc, 0);
    Report(L"warning?answer=" + std::to_wstring(answer));
    if (answer == 0) return;
    // Only one worker is ever created; later Starts do not create another.
    if (!sWorker) sWorker = CreateThread(nullptr, 0, WorkerMain, nullptr, 0, nullptr);
    // Set before Enqueue, so titles and artist requests for the enqueued files are already hooked
    // while the playlist fills.
    sStreaming = true;
    Status(L"streaming");
    Enqueue();
}

void Editing() {
    // A modal box is shown in place of the editing action the hook blocked.
    MessageBoxW(sPlugin.hwndWinampParent, L"The test plug-in controls the playlist.", L"Standin Test", MB_OK);
}

// ---- Hooks ----------------------------------------------------------------------

LRESULT CALLBACK MainHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_WA_IPC) {
        switch (lParam) {
            case IPC_PLAYING_FILE:
                Report(L"seen?code=3003&arg=" + Wide(reinterpret_cast<const char*>(wParam)));
                break;
            case IPC_PLAYING_FILEW:
                Report(L"seen?code=13003&arg=" + std::wstring(reinterpret_cast<const wchar_t*>(wParam)));
                break;
            case IPC_CB_MISC:
                // Reports the notice's argument together with the playing state read back from the
                // player at that moment.
                Report(L"seen?code=603&arg=" + std::to_wstring(wParam) + L"&playing=" +
                       std::to_wstring(Ipc(0, IPC_ISPLAYING)));
                break;
            case IPC_PLAYLIST_MODIFIED:
                Report(L"seen?code=3002&arg=" + std::to_wstring(sModifying));
                // A change made outside Enqueue ends streaming once; later changes are only
                // reported.
                if (sStreaming && sModifying == 0) {
                    sStreaming = false;
                    Status(L"stopped by a playlist change");
                    Report(L"streaming?value=0");
                }
                break;
            case IPC_HOOK_OKTOQUIT:
                Report(L"seen?code=3010");
                if (sRefuseQuit) {
                    // Returning 0 without forwarding refuses the quit. Because the flag is cleared
                    // first, only the first request is refused.
                    sRefuseQuit = false;  // once
                    return 0;
                }
                break;
            case IPC_GET_NEXT_PLITEM:
                if (sStreaming) {
                    int current = static_cast<int>(Ipc(0, IPC_GETLISTPOS));
                    int count = TrackCount();
                    int next = current + sNextStep;
                    // For example, with current 3, step 1 and count 5 the answer is 4. From
                    // current 4, next is 5, which is not below the count, so the answer is the
                    // count on a full stop and -1 otherwise.
                    if (next < count) return next;
                    LRESULT fullStop = Ipc(0, IPC_ISFULLSTOP);
                    Report(L"showend?fullstop=" + std::to_wstring(fullStop));
                    return fullStop ? count : -1;
                }
                break;
            case IPC_HOOK_TITLESW: {
                auto* question = reinterpret_cast<waHookTitleStructW*>(wParam);
                if (question && IsOurs(question->filename)) {
                    std::wstring title = L"Hooked " + LastComponent(question->filename);
                    // wcsncpy leaves the result unterminated when it truncates, so the last
                    // character is always set to zero.
                    wcsncpy(question->title, title.c_str(), kHookTitleBufferChars - 1);
                    question->title[kHookTitleBufferChars - 1] = L'\0';
                    // The length is in seconds, taken from track_seconds (600 by default).
                    question->length = sTrackSeconds;
                    return 1;
                }
                break;
            }
            case IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE: {
                auto* question = reinterpret_cast<extendedFileInfoStructW*>(wParam);
                // Only the artist field is answered. retlen must be positive because ret[retlen-1]
                // is written.
                if (question && IsOurs(question->filename) && question->metadata && question->retlen > 0 &&
                    wcscmp(question->metadata, L"artist") == 0) {
                    wcsncpy(question->ret, L"Standin Band", question->retlen - 1);
                    question->ret[question->retlen - 1] = L'\0';
                    return 1;
                }
                break;
            }
            case IPC_SPAWNPEFILEMENU:
            case IPC_SPAWNPEPLAYLISTMENU:
            case IPC_SPAWNPESORTMENU:
            case IPC_SPAWNPELISTOFPLAYLISTS:
                // While streaming, these editor menus are refused with the explanation box instead
                // of opening.
                if (sStreaming) {
                    Editing();
                    return 0;
                }
                break;
        }
    }
    return CallWindowProcW(sMainProc, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK EditorHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (sStreaming) {
        switch (msg) {
            // Right clicks are swallowed without reaching the editor.
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
                return 0;
            case WM_DROPFILES:
                Editing();
                return 0;
            case WM_COMMAND:
                if (HIWORD(wParam) == 1 && LOWORD(wParam) == kEditorRemoveCommand) {
                    Editing();
                    return 0;
                }
                break;
            case WM_LBUTTONDBLCLK: {
                // Double clicks on an index at or beyond the track count, such as below the last
                // row, are swallowed. Double clicks on a track are passed on.
                POINT point = {LOWORD(lParam), HIWORD(lParam)};
                int index = static_cast<int>(
                    SendMessageW(hwnd, WM_WA_IPC, IPC_PE_GETIDXFROMPOINT, reinterpret_cast<LPARAM>(&point)));
                if (index >= TrackCount()) return 0;
                break;
            }
        }
    }
    return CallWindowProcW(sEditorProc, hwnd, msg, wParam, lParam);
}

// ---- The view -------------------------------------------------------------------

INT_PTR CALLBACK ViewProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: {
            MLSKINWINDOW skin = {dialog, SKINNEDWND_TYPE_DIALOG, SWS_USESKINFONT | SWS_USESKINCOLORS};
            Ml(reinterpret_cast<WPARAM>(&skin), ML_IPC_SKINWINDOW);
            auto init =
                reinterpret_cast<tChildResizeInitFunc>(Ml(ML_WADLG_CHILDRESIZE_INIT, ML_IPC_SKIN_WADLG_GETFUNC));
            if (init) init(dialog, sResize, 1);
            Report(L"resize?marked=" + std::to_wstring((sResize[0].type & 0xF0000) == 0xF0000 ? 1 : 0));
            Status(sStreaming ? L"streaming" : L"idle");
            return TRUE;
        }
        case WM_SIZE: {
            auto resize =
                reinterpret_cast<tChildResizeResizeFunc>(Ml(ML_WADLG_CHILDRESIZE_RESIZE, ML_IPC_SKIN_WADLG_GETFUNC));
            if (resize) resize(dialog, sResize, 1);
            // The status line keeps its distance from the right edge.
            RECT client, status;
            GetClientRect(dialog, &client);
            GetWindowRect(GetDlgItem(dialog, kStatusText), &status);
            // Treats the RECT as two POINTs, converting the status line's screen rectangle into
            // the dialog's client coordinates. For example, a client width of 400 with a status
            // right edge of 390 reports gap=10.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&status), 2);
            Report(L"resized?width=" + std::to_wstring(client.right) + L"&gap=" +
                   std::to_wstring(client.right - status.right));
            return FALSE;
        }
        case WM_DISPLAYCHANGE: {
            // The bitmap is read through a temporary memory context and then deleted by this code.
            HBITMAP genex = reinterpret_cast<HBITMAP>(Ipc(IPC_GENSKIN_BITMAP, IPC_GET_GENSKINBITMAP));
            COLORREF background = CLR_INVALID;
            if (genex) {
                HDC dc = CreateCompatibleDC(nullptr);
                HGDIOBJ old = SelectObject(dc, genex);
                // The colour is read from row 0 at the column GenexColorX gives for the window
                // background. It stays CLR_INVALID when there is no bitmap.
                background = GetPixel(dc, GenexColorX(WADLG_WNDBG), 0);
                SelectObject(dc, old);
                DeleteDC(dc);
                DeleteObject(genex);
            }
            wchar_t text[16];
            // Prints at least six hex digits; CLR_INVALID prints as ffffffff.
            swprintf(text, 16, L"%06lx", static_cast<unsigned long>(background));
            Report(std::wstring(L"skin?wndbg=") + text);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case nControlIds::kStart:
                    Start();
                    return TRUE;
                case nControlIds::kNext:
                    SendMessageW(sPlugin.hwndWinampParent, WM_COMMAND, WINAMP_BUTTON5, 0);
                    return TRUE;
                case nControlIds::kQuit:
                    // Ends streaming without changing the playlist or playback.
                    sStreaming = false;
                    Status(L"idle");
                    Report(L"streaming?value=0");
                    return TRUE;
                case nControlIds::kConfig:
                    MessageBoxW(dialog, L"Nothing to configure.", L"Standin Test", MB_OK | MB_ICONINFORMATION);
                    return TRUE;
                case nControlIds::kLink:
                    Report(L"link");
                    return TRUE;
                case nControlIds::kLike:
                    Report(L"like?internet=" + std::to_wstring(Ipc(0, IPC_INETAVAILABLE)));
                    return TRUE;
            }
            break;
        case WM_DESTROY:
            // Cleared only when this dialog is the current view, so Status stops writing to a
            // window that is gone.
            if (sView == dialog) sView = nullptr;
            return FALSE;
    }
    return FALSE;
}

// ---- Services -----------------------------------------------------------------

// A 2 by 1 PNG: one red pixel, one half-transparent blue one.
const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                              0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF4,
                              0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00, 0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
                              0xCF, 0xC0, 0x00, 0x42, 0x0D, 0x00, 0x0F, 0x7A, 0x03, 0x7E, 0x77, 0xE9, 0x7F, 0x97, 0x00,
                              0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

void TryImageLoader() {
    int loaders = sServices->GetNumServices(svc_imageLoader::kServiceType);
    std::wstring report = L"images?loaders=" + std::to_wstring(loaders);
    // The first factory found for the type is used.
    waServiceFactory* factory = loaders > 0 ? sServices->EnumService(svc_imageLoader::kServiceType, 0) : nullptr;
    auto* loader = factory ? static_cast<svc_imageLoader*>(factory->GetInterface(1)) : nullptr;
    if (loader) {
        int width = 0, height = 0;
        // Decodes the embedded PNG and reports whether the loader accepts it, the decoded size,
        // and the first two pixels in hex (0 if no pixels were returned).
        int accepts = loader->TestData(kPng, sizeof kPng);
        uint32_t* pixels = loader->DecodeStraight(kPng, sizeof kPng, &width, &height);
        wchar_t text[96];
        swprintf(text, 96, L"&accepts=%d&w=%d&h=%d&p0=%08lx&p1=%08lx", accepts, width, height,
                 pixels ? static_cast<unsigned long>(pixels[0]) : 0ul,
                 pixels ? static_cast<unsigned long>(pixels[1]) : 0ul);
        report += text;
        // The pixel buffer is given back through the memory manager obtained in Init. The
        // factory's reply to the release is reported.
        if (pixels) sMemory->SysFree(pixels);
        report += L"&released=" + std::to_wstring(factory->ReleaseInterface(loader));
    }
    Report(report);
}

void MakeGdiObjects() {
    // One object of each type: brush, font, pen, region and bitmap.
    sGdiObjects[0] = CreateSolidBrush(RGB(0x56, 0x34, 0x12));
    sGdiObjects[1] = CreateFontW(-17, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Courier New");
    sGdiObjects[2] = CreatePen(PS_DASH, 1, RGB(0x21, 0x43, 0x65));
    sGdiObjects[3] = CreateRectRgn(1, 2, 3, 4);
    sGdiObjects[4] = CreateBitmap(7, 5, 1, 1, nullptr);
    // A memory context holding a bitmap of its own.
    sGdiDc = CreateCompatibleDC(nullptr);
    sGdiDcOld = SelectObject(sGdiDc, CreateBitmap(9, 3, 1, 1, nullptr));
}

void DeleteGdiObjects() {
    // Selecting the original bitmap back hands out the context's own bitmap, which is then deleted
    // before the context itself. A bitmap still selected into a context would not be deleted.
    if (sGdiDc) DeleteObject(SelectObject(sGdiDc, sGdiDcOld));
    if (sGdiDc) DeleteDC(sGdiDc);
    sGdiDc = nullptr;
    for (HGDIOBJ& object : sGdiObjects) {
        if (object) DeleteObject(object);
        object = nullptr;
    }
}

// ---- The plug-in record's functions ------------------------------------------------

int __cdecl Init() {
    LRESULT services = Ipc(0, IPC_GET_API_SERVICE);
    // Without the service API or the memory manager, Init fails and the plug-in is not loaded.
    if (services == 0 || services == kIpcUnhandledReply) return ML_INIT_FAILURE;
    sServices = reinterpret_cast<api_service*>(services);
    waServiceFactory* memory = sServices->GetServiceByGuid(memMgrApiServiceGuid);
    sMemory = memory ? static_cast<api_memmgr*>(memory->GetInterface(1)) : nullptr;
    if (!sMemory) return ML_INIT_FAILURE;

    const char* ini = reinterpret_cast<const char*>(Ipc(0, IPC_GETINIFILE));
    // Values below 65536 are not treated as a path, so the ini is read only when the reply looks
    // like a pointer.
    if (reinterpret_cast<uintptr_t>(ini) >= 65536) {
        GetPrivateProfileStringA("StandinTest", "m3u", "", sM3u, sizeof sM3u, ini);
        sNextStep = static_cast<int>(GetPrivateProfileIntA("StandinTest", "next_step", 1, ini));
        sTrackSeconds = static_cast<int>(GetPrivateProfileIntA("StandinTest", "track_seconds", 600, ini));
        sLeakThread = GetPrivateProfileIntA("StandinTest", "leak_thread", 0, ini) != 0;
        sRefuseQuit = GetPrivateProfileIntA("StandinTest", "refuse_quit", 0, ini) != 0;
        // refuse_init fails after the other settings are read but before any GDI object, event,
        // tree item or hook is made.
        if (GetPrivateProfileIntA("StandinTest", "refuse_init", 0, ini) != 0) return ML_INIT_FAILURE;
        // gdi_objects=1 makes the objects and deletes them at quit; gdi_objects=2 makes them and
        // leaves them at quit.
        sGdiObjectsKept = GetPrivateProfileIntA("StandinTest", "gdi_objects", 0, ini) == 2;
        if (GetPrivateProfileIntA("StandinTest", "gdi_objects", 0, ini) != 0) MakeGdiObjects();
    }
    sLeakStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TryImageLoader();

    MLTREEIMAGE image = {sPlugin.hDllInstance, 165, -1, TreeImageFilter(FILTER_DEFAULT1), 0, 0};
    int imageIndex = static_cast<int>(Ml(reinterpret_cast<WPARAM>(&image), ML_IPC_TREEIMAGE_ADD));
    std::wstring rootTitle = L"Standin Test", historyTitle = L"Test History";
    // The root is marked as having children. The library fills id during the call, and that id is
    // read back afterwards.
    MLTREEITEMW root = {sizeof(MLTREEITEMW), 0, 0, &rootTitle[0], 0, TRUE, imageIndex};
    Ml(reinterpret_cast<WPARAM>(&root), ML_IPC_TREEITEM_ADDW);
    sRootItem = root.id;
    MLTREEITEMW history = {sizeof(MLTREEITEMW), 0, sRootItem, &historyTitle[0], 0, FALSE, imageIndex};
    Ml(reinterpret_cast<WPARAM>(&history), ML_IPC_TREEITEM_ADDW);
    sHistoryItem = history.id;
    // Looks up the nav item for the root's id and asks to collapse it; the reply is reported as
    // collapsed.
    NAVITEMEXPAND collapse = {reinterpret_cast<HNAVITEM>(Ml(sRootItem, ML_IPC_NAVCTRL_FINDITEMBYID)), NAVITEM_COLLAPSE};
    LRESULT collapsed = Ml(reinterpret_cast<WPARAM>(&collapse), ML_IPC_NAVITEM_EXPAND);
    auto getColor = reinterpret_cast<tWadlgGetColorFunc>(Ml(ML_WADLG_GETCOLOR, ML_IPC_SKIN_WADLG_GETFUNC));
    wchar_t text[160];
    // The report also includes the reply to the unknown code 99999 and whether an m3u path was
    // read.
    swprintf(text, 160, L"init?root=%u&history=%u&image=%d&collapsed=%d&wndbg=%06x&unknown=%d&ini=%d",
             static_cast<unsigned>(sRootItem), static_cast<unsigned>(sHistoryItem), imageIndex,
             static_cast<int>(collapsed), getColor ? getColor(WADLG_WNDBG) : -1, static_cast<int>(Ipc(0, 99999)),
             sM3u[0] != 0);
    const char* folder = reinterpret_cast<const char*>(Ipc(0, IPC_GETPLUGINDIRECTORY));
    const char* output = reinterpret_cast<const char*>(Ipc(0, IPC_GETOUTPUTPLUGIN));
    Report(std::wstring(text) + L"&dir=" + Wide(folder) + L"&output=" + Wide(output));

    // The previous procedure is saved for forwarding and for Quit to restore.
    sMainProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(sPlugin.hwndWinampParent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MainHook)));
    sEditor = reinterpret_cast<HWND>(Ipc(IPC_GETWND_PE, IPC_GETWND));
    if (sEditor) {
        sEditorProc =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(sEditor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditorHook)));
    }
    return ML_INIT_SUCCESS;
}

void __cdecl Quit() {
    // The view goes first, so its WM_DESTROY clears sView while the hooks are still installed.
    if (sView) DestroyWindow(sView);
    if (!sGdiObjectsKept) DeleteGdiObjects();
    SetWindowLongPtrW(sPlugin.hwndWinampParent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sMainProc));
    if (sEditor) SetWindowLongPtrW(sEditor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sEditorProc));
    if (sWorker && !sLeakThread) {
        // The worker may be sending to this thread: take its messages meanwhile.
        while (MsgWaitForMultipleObjects(1, &sWorker, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(sWorker);
        sWorker = nullptr;
    }
}

INT_PTR __cdecl MessageProc(int msg, INT_PTR param1, INT_PTR param2, INT_PTR) {
    // Only the root item gets a view; the history item and every other item get 0.
    if (msg == ML_MSG_TREE_ONCREATEVIEW && static_cast<UINT_PTR>(param1) == sRootItem) {
        sView = CreateDialogParamW(sPlugin.hDllInstance, MAKEINTRESOURCEW(101), reinterpret_cast<HWND>(param2),
                                   ViewProc, 0);
        return reinterpret_cast<INT_PTR>(sView);
    }
    // A settings request is reported and answered with 1.
    if (msg == ML_MSG_CONFIG) {
        Report(L"config");
        return 1;
    }
    return 0;
}

}  // namespace

// The exported entry point that returns the plug-in record for the player to fill and call.
extern "C" __declspec(dllexport) winampMediaLibraryPlugin* __cdecl winampGetMediaLibraryPlugin() { return &sPlugin; }
