/*
 * Loads Media Library plug-in DLLs into this process, gives each plug-in record the player's
 * window handles, runs its init and later its quit, and reports each step as an event. Load and
 * UnloadAll share the sPlugins list. Load adds a plug-in to it only while running init, and keeps
 * it only if init succeeds; UnloadAll walks the list in load order and then clears it. LoadAll
 * must run first, because the thread snapshot it takes is what later separates threads that
 * appeared since loading from threads already running. At unload, leftover window-procedure hooks,
 * windows whose procedure lies in the plug-in's image, surviving threads and outstanding GDI
 * objects are counted into the "unloaded" event.
 */
#include "PluginHost.h"

#include <windows.h>
#include <tlhelp32.h>

#include <set>
#include <vector>

#include "EventLog.h"
#include "Library.h"
#include "Player.h"
#include "Services.h"
#include "GdiOwn.h"
#include "ShellOpen.h"
#include "Text.h"

namespace nPluginHost {
namespace {

// One loaded plug-in: its path, module handle, the record its entry function returned, and the
// address range [mBase, mEnd) its image occupies. The range decides whether a window procedure or
// a thread start belongs to the plug-in.
struct tPlugin {
    std::wstring mFile;
    HMODULE mModule = nullptr;
    winampMediaLibraryPlugin* mRecord = nullptr;
    uintptr_t mBase = 0;
    uintptr_t mEnd = 0;
};

// Plug-ins whose init succeeded, in load order; the index into this vector is the plug-in number
// used by Message and Initialising.
std::vector<tPlugin> sPlugins;
// Index of the plug-in whose init is running, -1 otherwise; only Load sets it, around the init
// call.
int sInitialising = -1;
std::wstring sDirectory;
// Threads of this process before any plug-in was loaded, taken by LoadAll; at unload every thread
// not in this set counts as having appeared since.
std::set<DWORD> sThreadsBefore;

// Takes a toolhelp snapshot of all threads in the system and keeps the ids this process owns; the
// set is empty when the snapshot fails.
std::set<DWORD> ProcessThreads() {
    std::set<DWORD> threads;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) threads.insert(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return threads;
}

// Where a thread began, or 0 when that cannot be told.
uintptr_t ThreadStart(DWORD thread) {
    using tQuery = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    // Looked up once, on the first call. Without this export every call returns 0, and UnloadAll
    // then classes each new thread as the plug-in's.
    static const tQuery sQuery =
        reinterpret_cast<tQuery>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread"));
    if (sQuery == nullptr) return 0;
    HANDLE handle = OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread);
    if (handle == nullptr) return 0;
    void* start = nullptr;
    const int kThreadQuerySetWin32StartAddress = 9;
    const LONG status = sQuery(handle, kThreadQuerySetWin32StartAddress, &start, sizeof(start), nullptr);
    CloseHandle(handle);
    return status == 0 ? reinterpret_cast<uintptr_t>(start) : 0;
}

// Directory part of a path without the trailing separator, or "." when there is none:
// "a\\b\\ml_x.dll" gives "a\\b", "ml_x.dll" gives ".".
std::wstring FolderOf(const std::wstring& file) {
    size_t slash = file.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : file.substr(0, slash);
}

// Half-open check: mEnd is the first byte past the image, so an address equal to it is outside.
bool InModule(const tPlugin& plugin, const void* address) {
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    return at >= plugin.mBase && at < plugin.mEnd;
}

// On every failure path the module is freed and nothing stays in sPlugins, so the indices of
// plug-ins loaded earlier do not change.
void Load(const std::wstring& file) {
    tPlugin plugin;
    plugin.mFile = file;
    auto failed = [&](const char* reason) {
        Events().Emit("load_failed", nText::cJsonObject().Add("file", file).Add("reason", reason));
    };
    plugin.mModule = LoadLibraryW(file.c_str());
    if (!plugin.mModule) return failed("LoadLibrary failed");
    // The shell's open action writes an event instead of starting programs;
    // the GDI objects the plug-in makes are kept for the census.
    nShellOpen::Intercept(plugin.mModule);
    nGdiOwn::Intercept(plugin.mModule);
    auto entry = reinterpret_cast<tGetMediaLibraryPluginFunc>(
        reinterpret_cast<void*>(GetProcAddress(plugin.mModule, kMediaLibraryPluginEntryName)));
    // A module without the export, or whose entry function returns null, is freed; the reason text
    // tells the two cases apart.
    plugin.mRecord = entry ? entry() : nullptr;
    if (!plugin.mRecord) {
        FreeLibrary(plugin.mModule);
        return failed(entry ? "no plug-in record" : "no winampGetMediaLibraryPlugin");
    }
    // The module handle is the image base, so the PE headers are read in place. For example, a
    // base of 0x10000000 with a SizeOfImage of 0x50000 gives mEnd 0x10050000.
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(plugin.mModule);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(reinterpret_cast<char*>(plugin.mModule) + dos->e_lfanew);
    plugin.mBase = reinterpret_cast<uintptr_t>(plugin.mModule);
    plugin.mEnd = plugin.mBase + nt->OptionalHeader.SizeOfImage;
    // The player fills these before init; a 0x15 record is never written past them.
    plugin.mRecord->hwndWinampParent = nPlayer::MainWindow();
    plugin.mRecord->hwndLibraryParent = nPlayer::Library();
    plugin.mRecord->hDllInstance = plugin.mModule;
    // From version MLHDR_VER_U on, description is read as a wide string and converted to UTF-8; an
    // older record's narrow string is taken as is, and a null one becomes empty.
    std::string description = plugin.mRecord->version >= MLHDR_VER_U
                                  ? nText::ToUtf8(reinterpret_cast<const wchar_t*>(plugin.mRecord->description))
                                  : std::string(plugin.mRecord->description ? plugin.mRecord->description : "");
    // The plug-in is pushed before init and sInitialising is set to its index, so calls made
    // during init (tree items it adds) can be attributed to it; on refusal it is popped again.
    sPlugins.push_back(plugin);
    sInitialising = static_cast<int>(sPlugins.size()) - 1;
    // A record without init counts as refused, with ML_INIT_FAILURE.
    int refused = plugin.mRecord->init ? plugin.mRecord->init() : ML_INIT_FAILURE;
    sInitialising = -1;
    if (refused != ML_INIT_SUCCESS) {
        sPlugins.pop_back();
        FreeLibrary(plugin.mModule);
        Events().Emit("load_refused", nText::cJsonObject().Add("file", file).Add("init", refused));
        return;
    }
    Events().Emit(
        "loaded",
        nText::cJsonObject().Add("file", file).Add("version", plugin.mRecord->version).Add("description", description));
}

// Windows of the user-interface thread whose procedure is in the plug-in:
// left after quit, they would crash the player after the unload.
void CollectWindows(HWND parent, const tPlugin& plugin, std::vector<HWND>& found) {
    // Depth-first walk over every descendant of parent; a null parent yields nothing.
    for (HWND child = parent ? GetWindow(parent, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (InModule(plugin, reinterpret_cast<void*>(GetWindowLongPtrW(child, GWLP_WNDPROC)))) found.push_back(child);
        CollectWindows(child, plugin, found);
    }
}

// EnumThreadWindows callback. Context is the (plug-in, result list) pair built by UnloadAll; it
// checks the top-level window, then all its descendants, and always continues the enumeration.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM context) {
    auto* pair = reinterpret_cast<std::pair<const tPlugin*, std::vector<HWND>*>*>(context);
    if (InModule(*pair->first, reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_WNDPROC))))
        pair->second->push_back(window);
    CollectWindows(window, *pair->first, *pair->second);
    return TRUE;
}

}  // namespace

// The snapshot comes before any LoadLibrary, so threads started while a plug-in loads count as
// new. Explicit files come first, then the directory matches in FindFirstFileW order.
void LoadAll(const tOptions& options) {
    sThreadsBefore = ProcessThreads();
    std::vector<std::wstring> files = options.mPlugins;
    if (!options.mPluginsDir.empty()) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((options.mPluginsDir + L"\\ml_*.dll").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                files.push_back(options.mPluginsDir + L"\\" + found.cFileName);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    // The reported folder is an explicit mPluginDirectory, else the scanned directory, else the
    // first file's folder, else "."; a lone file C:\p\ml_a.dll gives "C:\p".
    sDirectory = !options.mPluginDirectory.empty() ? options.mPluginDirectory
                 : !options.mPluginsDir.empty()    ? options.mPluginsDir
                 : !files.empty()                  ? FolderOf(files[0])
                                                   : L".";
    for (const std::wstring& file : files) Load(file);
}

int Count() { return static_cast<int>(sPlugins.size()); }
int Initialising() { return sInitialising; }
const std::wstring& PluginDirectory() { return sDirectory; }

// Out-of-range indices and records without a message procedure give 0, which callers cannot tell
// from a plug-in answering 0.
INT_PTR Message(int plugin, int msg, INT_PTR param1, INT_PTR param2, INT_PTR param3) {
    if (plugin < 0 || plugin >= Count() || !sPlugins[plugin].mRecord->MessageProc) return 0;
    return sPlugins[plugin].mRecord->MessageProc(msg, param1, param2, param3);
}

// longestBlockMs is only passed through into each "unloaded" event.
void UnloadAll(long long longestBlockMs) {
    for (tPlugin& plugin : sPlugins) {
        if (plugin.mRecord->quit) plugin.mRecord->quit();
        // What the plug-in left behind: hooks on the player's windows, and
        // windows of its own.
        int hooksLeft = 0;
        // After quit, the main window and playlist editor must again have the player's own
        // procedures. Any other procedure is counted as a hook and replaced, so no message is
        // routed into the module after FreeLibrary.
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(nPlayer::MainWindow(), GWLP_WNDPROC)) !=
            nPlayer::OwnMainProc()) {
            ++hooksLeft;
            SetWindowLongPtrW(nPlayer::MainWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(nPlayer::OwnMainProc()));
        }
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(nPlayer::PlaylistEditor(), GWLP_WNDPROC)) !=
            nPlayer::OwnEditorProc()) {
            ++hooksLeft;
            SetWindowLongPtrW(nPlayer::PlaylistEditor(), GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(nPlayer::OwnEditorProc()));
        }
        std::vector<HWND> windows;
        std::pair<const tPlugin*, std::vector<HWND>*> context(&plugin, &windows);
        // Only the current thread's windows are searched.
        EnumThreadWindows(GetCurrentThreadId(), CollectTopLevel, reinterpret_cast<LPARAM>(&context));
        for (HWND window : windows) {
            // The list holds parents and their children, so destroying a parent may already have
            // destroyed later entries; IsWindow skips those.
            if (IsWindow(window)) DestroyWindow(window);
        }
        // Threads that appeared after the load and still run: the plug-in's
        // when they began in its code (or where that cannot be told), else
        // the system's (a library the plug-in used, such as the HTTP
        // client's keep-alive connection pool, which keeps a thread of its
        // own while it holds connections). Told apart while the module's
        // place is still known.
        std::set<DWORD> before = ProcessThreads();
        // A thread new since LoadAll is classed as the plug-in's when its start lies in the image
        // or is unknown. This must happen before FreeLibrary, after which the range may belong to
        // nothing or to another module.
        std::set<DWORD> ofPlugin;
        for (DWORD thread : before) {
            if (sThreadsBefore.count(thread) != 0) continue;
            const uintptr_t start = ThreadStart(thread);
            if (start == 0 || (start >= plugin.mBase && start < plugin.mEnd)) ofPlugin.insert(thread);
        }
        // Freeing runs the module's own detach code, which may end threads or delete objects, so
        // the counts below are taken afterwards.
        FreeLibrary(plugin.mModule);
        // The GDI objects it made itself and never deleted, now that even
        // its module's own clean-up has run.
        const size_t gdiOutstanding = nGdiOwn::Outstanding();
        std::set<DWORD> now = ProcessThreads();
        int threadsLeft = 0;
        int otherThreadsLeft = 0;
        for (DWORD thread : now) {
            if (sThreadsBefore.count(thread) != 0) continue;
            // A new thread still alive is the plug-in's if classified so, or if it appeared only
            // during FreeLibrary (absent from before); otherwise it is another thread. A surviving
            // plug-in worker plus a library pool thread give 1 and 1.
            if (ofPlugin.count(thread) != 0 || before.count(thread) == 0) ++threadsLeft;
            else ++otherThreadsLeft;
        }
        // windows_left is the number collected and destroyed above, not a count of windows still
        // alive.
        Events().Emit("unloaded", nText::cJsonObject()
                                      .Add("file", plugin.mFile)
                                      .Add("threads_left", threadsLeft)
                                      .Add("other_threads_left", otherThreadsLeft)
                                      .Add("hooks_left", hooksLeft)
                                      .Add("windows_left", static_cast<int>(windows.size()))
                                      .Add("loaders_outstanding", static_cast<int>(nServices::LoadersOutstanding()))
                                      .Add("blocks_outstanding", static_cast<int>(nServices::BlocksOutstanding()))
                                      .Add("gdi_outstanding", static_cast<int>(gdiOutstanding))
                                      .Add("longest_block_ms", longestBlockMs));
    }
    // Count becomes 0, so later Message calls return 0.
    sPlugins.clear();
}

}  // namespace nPluginHost
