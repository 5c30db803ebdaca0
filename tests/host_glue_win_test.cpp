// The host glue against a stand-in player made of real windows: a main
// window that answers the player's messages from a small state, a playlist
// editor inside it and a Media Library window, plus the player's service
// manager and memory manager as dispatch objects.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/Config.h"
#include "core/ArchiveSearch.h"
#include "core/Show.h"
#include "host/ImageData.h"
#include "host/PlayerAbi.h"
#include "host/PlayerHooks.h"
#include "host/PluginContext.h"
#include "host/PluginLifecycle.h"
#include "host/ShowStreamer.h"
#include "ui/MainView.h"
#include "ui/PanelFramework.h"
#include "ui/ShowPanel.h"
#include "ImageFixtures.h"
#include "LoopbackServer.h"
#include "TestUtil.h"

// The record the exported entry point returns in the plug-in; the tests have
// their own.
winampMediaLibraryPlugin nAppMain::mWinampPlugin = {
    MLHDR_VER_OLD, "Tapehound", nAppMain::OnInit, nAppMain::OnQuit, nAppMain::TapehoundMediaLibMsgProc,
    nullptr,       nullptr,     nullptr};

namespace {

using namespace nAppMain;

// ---------------------------------------------------------------------------
// The player's services.
// ---------------------------------------------------------------------------

class cFakeMemoryManager : public cDispatchable {
public:
    // Each pointer handed to the free message is recorded in call order, so a test can check
    // exactly which buffer the plug-in gave back and how many times.
    std::vector<void*> mFreed;  // nothing here is really on a heap
    // Only the free message with exactly one parameter is handled; any other message, or the free
    // message with another count, returns kDispatchUnknown.
    int TH_DISPATCH_CONV _dispatch(int msg, void*, void** params, int nparam) override {
        if (msg != api_memmgr::kMsgSysFree || nparam != 1) return kDispatchUnknown;
        mFreed.push_back(nDispatch::Arg<void*>(params, 0));
        return kDispatchHandled;
    }
};

// One image loader that takes any picture and gives a 1 x 1 one.
class cFakeImageLoader : public cDispatchable {
public:
    // Every load returns the address of this one member rather than a new buffer, so a test can
    // compare the pixels it gets with &mPixel and later expect that same address to reach the
    // memory manager's free.
    uint32_t mPixel = 0xFF445566;
    // The test-data question always answers 1, so any picture is taken. A load writes width and
    // height 1 through parameters 2 and 3 and returns mPixel's address. Any other message is
    // unknown.
    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int) override {
        if (msg == svc_imageLoader::kMsgTestData) {
            nDispatch::Return<int>(retval, 1);
            return kDispatchHandled;
        }
        if (msg != svc_imageLoader::kMsgLoadImage) return kDispatchUnknown;
        *nDispatch::Arg<int*>(params, 2) = 1;
        *nDispatch::Arg<int*>(params, 3) = 1;
        nDispatch::Return<uint32_t*>(retval, &mPixel);
        return kDispatchHandled;
    }
};

// Gives out its one embedded loader and counts how often it was taken and handed back, so a test
// can check that each interface the plug-in took was also released.
class cFakeImageLoaderFactory : public cDispatchable {
public:
    cFakeImageLoader mLoader;
    int mMade = 0;
    int mReleased = 0;
    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int) override {
        if (msg == waServiceFactory::kMsgGetInterface) {
            ++mMade;
            nDispatch::Return<void*>(retval, &mLoader);
            return kDispatchHandled;
        }
        if (msg != waServiceFactory::kMsgReleaseInterface) return kDispatchUnknown;
        // Adds one only when the released pointer is the embedded loader; releasing any other
        // pointer still answers 1 but leaves the count as it was.
        mReleased += nDispatch::Arg<void*>(params, 0) == &mLoader;
        nDispatch::Return<int>(retval, 1);
        return kDispatchHandled;
    }
};

// A factory whose get-interface returns mInterface, which a test may leave null to model a service
// that has no interface. Every other message, release included, is unknown.
class cFakeFactory : public cDispatchable {
public:
    void* mInterface = nullptr;
    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void**, int) override {
        if (msg != waServiceFactory::kMsgGetInterface) return kDispatchUnknown;
        nDispatch::Return<void*>(retval, mInterface);
        return kDispatchHandled;
    }
};

// Answers three questions: the count of services of a type, the service at an index, and the
// service for a GUID. Leaving mImageLoaders or mMemoryFactory null makes the matching question
// come back empty.
class cFakeServiceManager : public cDispatchable {
public:
    cFakeFactory* mMemoryFactory = nullptr;
    cFakeImageLoaderFactory* mImageLoaders = nullptr;  // the one image loader, if any
    int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params, int) override {
        // Count and enumeration share one check: only the image-loader type, and only when a
        // loader factory is set, has any service.
        if (msg == api_service::kMsgGetNumServices || msg == api_service::kMsgEnumService) {
            const bool loaders =
                mImageLoaders != nullptr && nDispatch::Arg<tServiceType>(params, 0) == svc_imageLoader::kServiceType;
            if (msg == api_service::kMsgGetNumServices) {
                nDispatch::Return<size_t>(retval, loaders ? 1 : 0);
            } else {
                // Only index 0 yields the factory, so enumerating index 1 or any other type gives
                // null, which ends the caller's enumeration after one loader.
                const bool first = loaders && nDispatch::Arg<size_t>(params, 1) == 0;
                nDispatch::Return<void*>(retval, first ? static_cast<void*>(mImageLoaders) : nullptr);
            }
            return kDispatchHandled;
        }
        if (msg != api_service::kMsgGetServiceByGuid) return kDispatchUnknown;
        const GUID& guid = nDispatch::Arg<GUID>(params, 0);
        // Only the memory manager's GUID is known. Any other GUID gets null, and so does the
        // memory GUID when mMemoryFactory was left null.
        const bool memory = IsEqualGUID(guid, memMgrApiServiceGuid) != FALSE;
        nDispatch::Return<void*>(retval, memory ? static_cast<void*>(mMemoryFactory) : nullptr);
        return kDispatchHandled;
    }
};

// ---------------------------------------------------------------------------
// The player.
// ---------------------------------------------------------------------------

struct tIpcSeen {
    // For WM_WA_IPC this is the lParam code. For WM_COPYDATA it is the negated dwData, so a
    // copy-data request is not counted as an IPC message that carries the same number.
    int code;
    WPARAM wParam;
    int32_t refCount;  // the plug-in's own-change counter at that moment
    // The thread the window procedure ran on. A SendMessage from another thread is run on the
    // window's own thread, so this is that thread and not the sender's.
    DWORD thread;
};

// The state the three window procedures read and change, reached through sPlayer. Tests set the
// answer fields before they send a message and read the record fields afterwards.
struct tFakePlayer {
    HWND mMain = nullptr;
    HWND mEditor = nullptr;
    HWND mLibrary = nullptr;
    // The class procedures, read right after the windows were made and before Init, so tests can
    // check that Init replaced them and that OnQuit put them back.
    WNDPROC mMainProc = nullptr;
    WNDPROC mEditorProc = nullptr;

    std::vector<std::wstring> mPlaylist;
    int mPosition = 0;     // 0-based
    LRESULT mPlaying = 0;  // IPC_ISPLAYING: 1, 3 or 0
    // What IPC_ISFULLSTOP answers. A test sets it to 1 to make the end of the last entry count as
    // a full stop.
    LRESULT mFullStop = 0;
    // Returned for an enqueue request. A test sets it to 0 to make the show's load fail, and
    // EnqueueShow must then report false.
    LRESULT mCopyDataReply = 1;
    LRESULT mInternet = 0;  // searches end at once: internet use not allowed
    std::wstring mPlayingFile;
    std::vector<std::wstring> mM3uEntries;  // what an enqueued playlist holds
    // Each enqueued path, built from the copy-data bytes without their terminator, in arrival
    // order.
    std::vector<std::string> mEnqueued;
    bool mSkinBitmap = true;
    // What IPC_GET_API_SERVICE answers: the address of mServices, or 0 or kIpcUnhandledReply to
    // model a player that has no service manager.
    LRESULT mService = 0;
    std::string mPluginDirectory;
    std::string mIniFile;
    // Asked of the plug-in while the player loads a playlist: the title it
    // gives for the first new entry.
    bool mAskTitleOnEnqueue = false;
    // Set only when the title question sent during an enqueue got a nonzero answer; otherwise it
    // keeps its old value.
    std::wstring mTitleOnEnqueue;

    std::vector<tIpcSeen> mIpc;  // what reached the player's own procedure
    // The low word of each WM_COMMAND the main window received, in order.
    std::vector<WORD> mButtons;
    std::vector<UINT> mMainOther;       // other messages that reached it
    std::vector<UINT> mEditorMessages;  // messages that reached the editor's own procedure

    // Tree items and requests of the Media Library.
    struct tTreeItem {
        std::wstring title;
        UINT_PTR id;
        UINT_PTR parent;
        BOOL hasChildren;
        int image;
    };
    std::vector<int> mTreeImages;  // resource ids
    std::vector<tTreeItem> mTreeItems;
    // Each expand request as the nav item and the command it carried.
    std::vector<std::pair<HNAVITEM, UINT>> mExpands;
    // Counts every WM_ML_IPC, whatever its code. Zero proves that a refused start-up never touched
    // the Media Library.
    int mLibraryRequests = 0;

    // Counts the records with this code. For a copy-data request, pass the negated dwData, as the
    // procedure stores it.
    int CountIpc(int code) const {
        return static_cast<int>(
            std::count_if(mIpc.begin(), mIpc.end(), [&](const tIpcSeen& s) { return s.code == code; }));
    }
    bool EditorSaw(UINT msg) const {
        return std::find(mEditorMessages.begin(), mEditorMessages.end(), msg) != mEditorMessages.end();
    }
    // Clears only the message records. Playlist, position, play state and the Media Library's
    // records stay, so a case's setup survives a reset between steps.
    void ClearRecords() {
        mIpc.clear();
        mButtons.clear();
        mMainOther.clear();
        mEditorMessages.clear();
    }
};

// Set in SetUp and cleared last in TearDown. Every fake window procedure dereferences it without a
// check, so it must be set whenever those windows can receive messages.
tFakePlayer* sPlayer = nullptr;
// The nav handle the library returns for tree item 100 only. A test can then check that the one
// expand request named the root item.
const HNAVITEM kRootNavItem = reinterpret_cast<HNAVITEM>(0x5150);

// Builds a 32-bit DIB of one top-down row, 128 pixels wide, fills every pixel with one value, then
// writes colour i at GenexColorX(i). For i = 18 that gives red 18, green 36, blue 55, which the
// start-up test expects for the selection bar's foreground. The handle goes to the caller, and
// nothing here keeps it.
HBITMAP MakeSkinBitmap() {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 128;
    info.bmiHeader.biHeight = -1;  // one row, top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    // The fill gives every pixel outside the colour positions a known value, so a read at a wrong
    // x shows up as a wrong colour.
    for (int x = 0; x < 128; ++x) pixels[x] = 0x00FF00FF;
    for (int i = 0; i < kWinampColorCount; ++i) {
        // 0x00RRGGBB in memory: red i, green 2i, blue 3i + 1.
        pixels[GenexColorX(i)] = (uint32_t(i) << 16) | (uint32_t(2 * i) << 8) | uint32_t(3 * i + 1);
    }
    return bitmap;
}

// Sent to the main window, not straight to FakeMainWndProc, so once Init has run the notice passes
// through the plug-in's hook, as a real player's notice would.
void NotifyPlaylistModified() { SendMessageW(sPlayer->mMain, WM_WA_IPC, 0, IPC_PLAYLIST_MODIFIED); }

// Records every WM_WA_IPC and answers it from the player state. A copy-data enqueue appends the
// playlist's entries, and a WM_COMMAND records the button and models its effect. Codes it does not
// know get kIpcUnhandledReply.
LRESULT CALLBACK FakeMainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    tFakePlayer& p = *sPlayer;
    if (msg == WM_WA_IPC) {
        // The plug-in's own-change counter is read at the moment the player sees the message. That
        // lets a test tell which steps happened inside a request for modification.
        p.mIpc.push_back(
            {static_cast<int>(lParam), wParam, mAllowPlaylistModificationRefCount.load(), GetCurrentThreadId()});
        switch (lParam) {
            case IPC_GETWND:
                // Only the playlist editor's window is given. Any other window kind, or a null
                // mEditor, answers 0, which models a player without an editor.
                return wParam == IPC_GETWND_PE ? reinterpret_cast<LRESULT>(p.mEditor) : 0;
            case IPC_GETLISTPOS:
                return p.mPosition;
            case IPC_SETPLAYLISTPOS:
                p.mPosition = static_cast<int>(wParam);
                return 0;
            case IPC_ISPLAYING:
                return p.mPlaying;
            case IPC_ISFULLSTOP:
                return p.mFullStop;
            case IPC_INETAVAILABLE:
                return p.mInternet;
            case IPC_DELETE:
                p.mPlaylist.clear();
                NotifyPlaylistModified();
                return 0;
            case IPC_GETPLAYLISTFILEW:
                // An index past the end answers 0, a null path. The returned pointer stays valid
                // only while that vector entry is left alone.
                return wParam < p.mPlaylist.size() ? reinterpret_cast<LRESULT>(p.mPlaylist[wParam].c_str()) : 0;
            case IPC_GET_PLAYING_FILENAME:
                return reinterpret_cast<LRESULT>(p.mPlayingFile.c_str());
            case IPC_GET_API_SERVICE:
                return p.mService;
            case IPC_GETPLUGINDIRECTORY:
                return reinterpret_cast<LRESULT>(p.mPluginDirectory.c_str());
            case IPC_GETINIFILE:
                return reinterpret_cast<LRESULT>(p.mIniFile.c_str());
            case IPC_GET_GENSKINBITMAP:
                // Each request builds a new bitmap. With mSkinBitmap false it answers 0, and the
                // start-up test then expects every colour to be CLR_INVALID.
                return p.mSkinBitmap ? reinterpret_cast<LRESULT>(MakeSkinBitmap()) : 0;
            case IPC_GET_NEXT_PLITEM:
            case IPC_GET_PREVIOUS_PLITEM:
                // Answering -1 means the player itself has no next or previous entry to suggest.
                // Tests expect -1 whenever the question passed through the hook unanswered.
                return -1;
            case IPC_HOOK_TITLESW:
            case IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE:
                return 0;  // nobody answered: the player reads the tags itself
            default:
                // A distinct reply lets tests tell a question that reached the player from one the
                // plug-in's hook answered itself.
                return kIpcUnhandledReply;
        }
    }
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        p.mIpc.push_back(
            {-static_cast<int>(data->dwData), 0, mAllowPlaylistModificationRefCount.load(), GetCurrentThreadId()});
        if (data->dwData == IPC_ENQUEUEFILE) {
            // cbData counts the terminating null, so the string takes cbData - 1 bytes.
            p.mEnqueued.emplace_back(static_cast<const char*>(data->lpData), data->cbData - 1);
            // The playlist file is not read. The entries set in mM3uEntries are appended, as if
            // the enqueued file held them.
            p.mPlaylist.insert(p.mPlaylist.end(), p.mM3uEntries.begin(), p.mM3uEntries.end());
            // Models the player asking for the title of the first new entry while it loads. The
            // question goes back to this same window, so after Init it passes through the
            // plug-in's hook, and the test sees which show the hook consulted at that moment.
            if (p.mAskTitleOnEnqueue && !p.mM3uEntries.empty()) {
                std::vector<wchar_t> title(kHookTitleBufferChars, L'\0');
                waHookTitleStructW question = {p.mM3uEntries.front().c_str(), title.data(), -1, 0};
                if (SendMessageW(hwnd, WM_WA_IPC, reinterpret_cast<WPARAM>(&question), IPC_HOOK_TITLESW)) {
                    p.mTitleOnEnqueue = title.data();
                }
            }
            // The playlist notice comes after the entries are added, as it does for a change by
            // the user.
            NotifyPlaylistModified();
            return p.mCopyDataReply;
        }
        return 0;
    }
    if (msg == WM_COMMAND) {
        const WORD id = LOWORD(wParam);
        p.mButtons.push_back(id);
        // The effects modelled: WINAMP_BUTTON4 sets play state 0, WINAMP_BUTTON2 sets it to 1, and
        // WINAMP_BUTTON5 moves the position one entry on. That way a sequence of presses leaves a
        // state a test can check.
        if (id == WINAMP_BUTTON4) p.mPlaying = 0;
        if (id == WINAMP_BUTTON2) p.mPlaying = 1;
        if (id == WINAMP_BUTTON5) ++p.mPosition;
        return 0;
    }
    // Only WM_UNINITMENUPOPUP is recorded, so mMainOther shows whether the closing of the editor's
    // menu reached its parent.
    if (msg == WM_UNINITMENUPOPUP) p.mMainOther.push_back(msg);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// IPC_PE_GETIDXFROMPOINT divides y by the row height, so y 35 is entry 3 and y 150 is entry 15,
// past a playlist of ten.
constexpr int kEditorRowHeight = 10;
// The editor's client width. The scroll-bar test presses half a scroll-bar width in from this
// right edge.
constexpr int kEditorWidth = 200;

// For WM_WA_IPC the editor's code travels in wParam, unlike the main window's lParam. These
// messages are answered here and not recorded. Every other message is recorded in mEditorMessages
// and then handled by default.
LRESULT CALLBACK FakeEditorWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    tFakePlayer& p = *sPlayer;
    if (msg == WM_WA_IPC) {
        switch (wParam) {
            case IPC_PE_GETINDEXTOTAL:
                return static_cast<LRESULT>(p.mPlaylist.size());
            case IPC_PE_DELETEINDEX:
                // An index past the end deletes nothing, but the playlist notice is still sent.
                if (static_cast<size_t>(lParam) < p.mPlaylist.size()) p.mPlaylist.erase(p.mPlaylist.begin() + lParam);
                NotifyPlaylistModified();
                return 0;
            case IPC_PE_GETIDXFROMPOINT:
                return reinterpret_cast<const POINT*>(lParam)->y / kEditorRowHeight;
            default:
                return 0;
        }
    }
    p.mEditorMessages.push_back(msg);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Every WM_ML_IPC is counted first, whatever its code. Unknown codes answer 0.
LRESULT CALLBACK FakeLibraryWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    tFakePlayer& p = *sPlayer;
    if (msg != WM_ML_IPC) return DefWindowProcW(hwnd, msg, wParam, lParam);
    ++p.mLibraryRequests;
    switch (lParam) {
        case ML_IPC_TREEIMAGE_ADD: {
            const auto* image = reinterpret_cast<const MLTREEIMAGE*>(wParam);
            p.mTreeImages.push_back(image->resourceId);
            // The image index is 8000 plus the image's position, so the first added image is 8000
            // and the second 8001, as the start-up test expects of the two tree items.
            return 8000 + static_cast<LRESULT>(p.mTreeImages.size()) - 1;
        }
        case ML_IPC_TREEITEM_ADDW: {
            auto* item = reinterpret_cast<MLTREEITEMW*>(wParam);
            // Ids are written back into the caller's structure from 100 upward. The first item,
            // the root, gets 100 and the second gets 101.
            item->id = 100 + p.mTreeItems.size();
            p.mTreeItems.push_back({item->title, item->id, item->parentId, item->hasChildren, item->imageIndex});
            // A return value unlike the id, so a test can tell that the plug-in took the id from
            // the structure and not from the reply.
            return 0x7000 + static_cast<LRESULT>(p.mTreeItems.size());
        }
        case ML_IPC_NAVCTRL_FINDITEMBYID:
            // Only id 100 resolves to a nav item, so only the first added item can be found and
            // expanded.
            return wParam == 100 ? reinterpret_cast<LRESULT>(kRootNavItem) : 0;
        case ML_IPC_NAVITEM_EXPAND: {
            const auto* expand = reinterpret_cast<const NAVITEMEXPAND*>(wParam);
            p.mExpands.emplace_back(expand->hItem, expand->fCmdExpand);
            return TRUE;
        }
        default:
            return 0;
    }
}

// The result of RegisterClassExW is ignored. Registering the same name in a later test fails and
// leaves the first registration, with the same procedure, in place.
void RegisterClassOnce(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
}

// Handles what other threads send and what was posted, until done() or the
// time runs out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    // The deadline is fixed once, so the time done() takes counts against the timeout too.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG msg;
        // Messages that other threads send to this thread's windows are delivered inside
        // PeekMessageW, so draining here is what lets a worker's SendMessage finish.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // done() is checked only after the queue is drained, so work the last messages did is seen
        // before the loop gives up.
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        // Waits at most 10 ms for new input before the next round, so the time limit is checked at
        // least that often.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpPosted() {
    // done() is never true, so this always runs the full 50 ms and handles whatever was posted or
    // sent meanwhile.
    PumpUntil([] { return false; }, 50);
}

int sMessageBoxes = 0;
// Replaces the plug-in's message box. It checks the caption, counts the call and answers IDOK
// without showing anything.
int CountingMessageBox(HWND, const wchar_t*, const wchar_t* caption, UINT) {
    EXPECT_STREQ(caption, L"Tapehound");
    ++sMessageBoxes;
    return IDOK;
}

// Each track is in set 1, numbered from 1, titled "Song " plus its file, and 7:05 long. That is
// 425 seconds, which the metadata test expects as 425000 ms and as a title length of 425.
cShow MakeShow(const std::wstring& identifier, const std::vector<std::wstring>& files) {
    cShow show;
    show.mIdentifier = identifier;
    show.mVenue = L"Venue of " + identifier;
    show.mArtist = L"Band";
    show.mDate = tDate(5, 8, 1977);
    int number = 1;
    for (const std::wstring& file : files) {
        cShow::tTrack track;
        track.mSet = cShow::kSet1;
        track.mTrackNum = number++;
        track.mTitle = L"Song " + file;
        track.mMinutes = 7;
        track.mSeconds = 5;
        track.mFilename = file;
        show.mTracks.push_back(track);
    }
    return show;
}

// A show that notes the thread it was deleted on.
std::atomic<DWORD> sProbeDeletedOn{0};
class cProbeShow : public cShow {
public:
    explicit cProbeShow(const cShow& show) : cShow(show) {}
    // Records the id of the thread that ran the delete, so a test can check which thread freed the
    // displayed show.
    ~cProbeShow() override { sProbeDeletedOn = GetCurrentThreadId(); }
};

// The stand-in player with the plug-in loaded into it.
class HostGlue : public ::testing::Test {
protected:
    // Order matters. The classes are registered before the windows are made, the editor is a child
    // of the main window, and the Media Library is a message-only window. The service chain is
    // wired as main window, then mServices, mMemoryFactory and mMemoryManager. The plug-in record
    // gets the windows before any test calls OnInit.
    void SetUp() override {
        sPlayer = &mPlayer;
        sMessageBoxes = 0;
        // Every message box the plug-in shows in a test goes to CountingMessageBox, so none blocks
        // the run.
        SetMessageBoxRunner(CountingMessageBox);
        RegisterClassOnce(L"FakePlayerMain", FakeMainWndProc);
        RegisterClassOnce(L"FakePlayerEditor", FakeEditorWndProc);
        RegisterClassOnce(L"FakeMediaLibrary", FakeLibraryWndProc);
        mPlayer.mMain = CreateWindowExW(0, L"FakePlayerMain", L"Player", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
        mPlayer.mEditor =
            CreateWindowExW(0, L"FakePlayerEditor", L"Playlist", WS_CHILD | WS_VISIBLE, 0, 0, kEditorWidth, 200,
                            mPlayer.mMain, nullptr, GetModuleHandleW(nullptr), nullptr);
        mPlayer.mLibrary = CreateWindowExW(0, L"FakeMediaLibrary", L"Library", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                           GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(mPlayer.mMain, nullptr);
        ASSERT_NE(mPlayer.mEditor, nullptr);
        ASSERT_NE(mPlayer.mLibrary, nullptr);
        mPlayer.mMainProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mMain, GWLP_WNDPROC));
        mPlayer.mEditorProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mEditor, GWLP_WNDPROC));
        mMemoryFactory.mInterface = &mMemoryManager;
        mServices.mMemoryFactory = &mMemoryFactory;
        mPlayer.mService = reinterpret_cast<LRESULT>(&mServices);
        mPlayer.mPluginDirectory = mTemp.Path();
        mPlayer.mIniFile = mTemp.File("winamp.ini");
        mWinampPlugin.hwndWinampParent = mPlayer.mMain;
        mWinampPlugin.hwndLibraryParent = mPlayer.mLibrary;
        mWinampPlugin.hDllInstance = GetModuleHandleW(nullptr);
    }

    // OnQuit runs only if Init succeeded, so a test that quit by itself must clear mInitialised.
    // Destroying the windows sends them messages whose procedures read sPlayer, so sPlayer is
    // cleared last, after the posted messages are pumped.
    void TearDown() override {
        if (mInitialised) OnQuit();
        DestroyWindow(mPlayer.mEditor);
        DestroyWindow(mPlayer.mMain);
        DestroyWindow(mPlayer.mLibrary);
        PumpPosted();
        SetMessageBoxRunner(nullptr);
        SetModalDialogRunner(nullptr);
        nConfig::ResetConfig();
        sPlayer = nullptr;
    }

    // ASSERT_EQ inside a helper returns only from the helper, so mInitialised is set only when
    // start-up succeeded, and TearDown never quits a plug-in that never started.
    void Init() {
        ASSERT_EQ(OnInit(), ML_INIT_SUCCESS);
        mInitialised = true;
    }

    // Streaming a show of ten tracks that fill the playlist, without a search.
    void StreamShowOfTen() {
        std::vector<std::wstring> files;
        // Names t00.mp3 to t09.mp3, so the last entry, index 9, is t09.mp3.
        for (int i = 0; i < 10; ++i) files.push_back(L"t0" + std::to_wstring(i) + L".mp3");
        sProbeDeletedOn = 0;
        // The probe records the thread that deletes it, which the tests compare with the test
        // thread.
        mCurrentItem = new cProbeShow(MakeShow(L"ten", files));
        for (const auto& file : files) mPlayer.mPlaylist.push_back(L"http://archive.test/download/ten/" + file);
        // Streaming is switched on directly, with no search, and play state 1 models a show that
        // is already playing.
        mStreamingShow = true;
        mPlayer.mPlaying = 1;
    }

    // Sent to the main window, so after Init the message passes through the plug-in's hook first.
    LRESULT Ipc(WPARAM wParam, int code) { return SendMessageW(mPlayer.mMain, WM_WA_IPC, wParam, code); }
    LRESULT Editor(UINT msg, WPARAM wParam, LPARAM lParam) {
        return SendMessageW(mPlayer.mEditor, msg, wParam, lParam);
    }

    tFakePlayer mPlayer;
    cFakeMemoryManager mMemoryManager;
    cFakeFactory mMemoryFactory;
    cFakeServiceManager mServices;
    nTestUtil::cTempDir mTemp;
    bool mInitialised = false;
};

// ---------------------------------------------------------------------------
// Start-up and shut-down.
// ---------------------------------------------------------------------------

TEST_F(HostGlue, InitRefusesWithoutServicesAndTouchesNothing) {
    const struct {
        const char* name;
        bool service;          // the player gives a service manager
        LRESULT serviceReply;  // when it does not: what it answers
        bool factory;
        bool memoryManager;
    } cases[] = {
        {"no service manager", false, 0, true, true},
        {"an older player", false, kIpcUnhandledReply, true, true},
        {"no memory manager service", true, 0, false, true},
        {"a memory manager service without interface", true, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a service manager, the player answers 0, or kIpcUnhandledReply as an older
        // player does.
        mPlayer.mService = c.service ? reinterpret_cast<LRESULT>(&mServices) : c.serviceReply;
        mServices.mMemoryFactory = c.factory ? &mMemoryFactory : nullptr;
        mMemoryFactory.mInterface = c.memoryManager ? &mMemoryManager : nullptr;
        EXPECT_EQ(OnInit(), ML_INIT_FAILURE);
        EXPECT_EQ(mPlayer.mLibraryRequests, 0);
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mMain, GWLP_WNDPROC)), mPlayer.mMainProc);
        EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mEditor, GWLP_WNDPROC)), mPlayer.mEditorProc);
        EXPECT_EQ(mShowStreamer, nullptr);
        EXPECT_EQ(mWasabiApiServiceManager, nullptr);
        EXPECT_FALSE(nTestUtil::FileExists(mTemp.File("Tapehound")));
    }
}

// A successful start-up keeps both service pointers, makes the data folder under the plug-in
// directory, uses the player's ini file, adds the root and history items, collapses the root,
// hooks both windows and reads the skin's colours.
TEST_F(HostGlue, InitAddsTreeItemsHooksBothWindowsAndReadsTheSkin) {
    Init();
    EXPECT_EQ(mWasabiApiServiceManager, reinterpret_cast<api_service*>(&mServices));
    EXPECT_EQ(mWasabiApiMemoryManager, reinterpret_cast<api_memmgr*>(&mMemoryManager));
    EXPECT_EQ(GetDataFolder(), mTemp.File("Tapehound"));
    EXPECT_TRUE(nTestUtil::FileExists(mTemp.File("Tapehound")));
    EXPECT_EQ(nConfig::GetConfigFilename(), mPlayer.mIniFile);

    ASSERT_EQ(mPlayer.mTreeImages, (std::vector<int>{165, 164}));
    ASSERT_EQ(mPlayer.mTreeItems.size(), 2u);
    EXPECT_EQ(mPlayer.mTreeItems[0].title, L"Tapehound");
    EXPECT_EQ(mPlayer.mTreeItems[0].parent, 0u);
    EXPECT_TRUE(mPlayer.mTreeItems[0].hasChildren);
    // Each item's image is the index the library gave back: 8000 for the first image added and
    // 8001 for the second.
    EXPECT_EQ(mPlayer.mTreeItems[0].image, 8000);
    EXPECT_EQ(mPlayer.mTreeItems[1].title, L"Show History");
    EXPECT_EQ(mPlayer.mTreeItems[1].parent, 100u);
    EXPECT_FALSE(mPlayer.mTreeItems[1].hasChildren);
    EXPECT_EQ(mPlayer.mTreeItems[1].image, 8001);
    // The plug-in keeps the ids the library wrote back: 100 for the root and 101 for the history
    // item.
    EXPECT_EQ(mTapehoundTreeItem, 100u);
    EXPECT_EQ(mHistoryTreeItem, 101u);
    ASSERT_EQ(mPlayer.mExpands.size(), 1u);
    EXPECT_EQ(mPlayer.mExpands[0].first, kRootNavItem);
    EXPECT_EQ(mPlayer.mExpands[0].second, NAVITEM_COLLAPSE);

    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mMain, GWLP_WNDPROC)), MainWinampWindowSubclassProc);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mEditor, GWLP_WNDPROC)),
              PlaylistEditorWindowSubclassProc);
    EXPECT_EQ(mWinampMainWndProc, mPlayer.mMainProc);
    EXPECT_EQ(mPlaylistEditorWndProc, mPlayer.mEditorProc);
    EXPECT_NE(mShowStreamer, nullptr);

    // Entry i must equal RGB(i, 2i, 3i + 1), the value MakeSkinBitmap wrote at that colour's
    // position.
    for (int i = 0; i < kWinampColorCount; ++i) EXPECT_EQ(mWinampColorTable[i], RGB(i, 2 * i, 3 * i + 1)) << i;
    EXPECT_EQ(GetWinampColor(eSkinColorSelBarFg), RGB(18, 36, 55));
}

TEST_F(HostGlue, WithoutSkinBitmapEveryColourIsInvalid) {
    mPlayer.mSkinBitmap = false;
    Init();
    for (int i = 0; i < kWinampColorCount; ++i) EXPECT_EQ(mWinampColorTable[i], CLR_INVALID) << i;
}

// With mEditor null, the player names no editor. The real editor must keep its own procedure, and
// the track count falls to 0.
TEST_F(HostGlue, WithoutPlaylistEditorOnlyTheMainWindowIsHooked) {
    const HWND editor = mPlayer.mEditor;
    mPlayer.mEditor = nullptr;
    Init();
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(editor, GWLP_WNDPROC)), mPlayer.mEditorProc);
    EXPECT_EQ(mPlaylistEditorWndProc, nullptr);
    EXPECT_EQ(GetNumTracks(), 0);
    OnQuit();
    mInitialised = false;
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mMain, GWLP_WNDPROC)), mPlayer.mMainProc);
    // The handle is put back so that TearDown destroys the editor window.
    mPlayer.mEditor = editor;
}

HWND sHistoryParent = nullptr;
HWND sConfigParent = nullptr;
// Records the parent it was given and returns a fixed handle, which the test expects the plug-in
// to return and keep as mHistoryWnd.
HWND FakeHistoryView(HINSTANCE, HWND parent) {
    sHistoryParent = parent;
    return reinterpret_cast<HWND>(0x4242);
}
void FakeConfigDialog(HWND parent) { sConfigParent = parent; }

TEST_F(HostGlue, MediaLibraryMessages) {
    Init();
    SetHistoryViewFactory(FakeHistoryView);
    SetConfigDialogOpener(FakeConfigDialog);
    const HWND parent = reinterpret_cast<HWND>(0x1234);
    // An unknown tree id and id 0 both create no view and answer 0.
    EXPECT_EQ(TapehoundMediaLibMsgProc(ML_MSG_TREE_ONCREATEVIEW, 999, reinterpret_cast<INT_PTR>(parent), 0), 0);
    EXPECT_EQ(TapehoundMediaLibMsgProc(ML_MSG_TREE_ONCREATEVIEW, 0, reinterpret_cast<INT_PTR>(parent), 0), 0);
    EXPECT_EQ(
        TapehoundMediaLibMsgProc(ML_MSG_TREE_ONCREATEVIEW, mHistoryTreeItem, reinterpret_cast<INT_PTR>(parent), 0),
        0x4242);
    EXPECT_EQ(sHistoryParent, parent);
    EXPECT_EQ(mHistoryWnd, reinterpret_cast<HWND>(0x4242));
    mHistoryWnd = nullptr;  // not a real window
    // For the configuration message, the first parameter is the parent window. The plug-in answers
    // 1 and passes that parent to the opener.
    EXPECT_EQ(TapehoundMediaLibMsgProc(ML_MSG_CONFIG, reinterpret_cast<INT_PTR>(parent), 0, 0), 1);
    EXPECT_EQ(sConfigParent, parent);
    EXPECT_EQ(TapehoundMediaLibMsgProc(0x123, 0, 0, 0), 0);

    // The main view, when it is created, shows the newest show: a show that
    // waited as the next item becomes the current one.
    mCurrentItem = new cShow(MakeShow(L"old", {L"a.mp3"}));
    mNextItem = new cShow(MakeShow(L"new", {L"b.mp3"}));
    // A real view is made inside the library window, so the promotion of the waiting show can be
    // checked on the items afterwards.
    const HWND view = reinterpret_cast<HWND>(TapehoundMediaLibMsgProc(ML_MSG_TREE_ONCREATEVIEW, mTapehoundTreeItem,
                                                                      reinterpret_cast<INT_PTR>(mPlayer.mLibrary), 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(GetParent(view), mPlayer.mLibrary);
    ASSERT_NE(mCurrentItem, nullptr);
    EXPECT_EQ(static_cast<cShow*>(mCurrentItem)->mIdentifier, L"new");
    EXPECT_EQ(mNextItem, nullptr);
    DestroyWindow(view);
    SetHistoryViewFactory(nullptr);
    SetConfigDialogOpener(nullptr);
}

// Quitting must put back both procedures, free the streamer and both shows and forget the history
// window, so the player's questions reach the player again.
TEST_F(HostGlue, QuitRestoresBothWindowsAndDropsEverything) {
    Init();
    StreamShowOfTen();
    mNextItem = new cShow(MakeShow(L"next", {L"n.mp3"}));
    OnQuit();
    mInitialised = false;
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mMain, GWLP_WNDPROC)), mPlayer.mMainProc);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mPlayer.mEditor, GWLP_WNDPROC)), mPlayer.mEditorProc);
    EXPECT_EQ(mShowStreamer, nullptr);
    EXPECT_EQ(mCurrentItem, nullptr);
    EXPECT_EQ(mNextItem, nullptr);
    EXPECT_EQ(mHistoryWnd, nullptr);
    // The player's questions reach the player itself again.
    mPlayer.ClearRecords();
    EXPECT_EQ(Ipc(0, IPC_GET_NEXT_PLITEM), -1);
    EXPECT_EQ(mPlayer.CountIpc(IPC_GET_NEXT_PLITEM), 1);

    // A late report of an abandoned search changes nothing any more.
    mStreamingShow = true;
    std::atomic<bool> done{false};
    // The thread reports a found show and then stops streaming, as a search abandoned after quit
    // would. The pump lets its cross-thread sends reach this thread.
    std::thread late([&] {
        HandOverFoundShow(std::make_unique<cShow>(MakeShow(L"late", {L"l.mp3"})));
        StopStreamingShows();
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    late.join();
    PumpPosted();
    EXPECT_EQ(mNextItem, nullptr);
    EXPECT_EQ(mCurrentItem, nullptr);
    // The one record is the IPC_GET_NEXT_PLITEM sent above, so nothing the late thread did reached
    // the player.
    EXPECT_EQ(mPlayer.mIpc.size(), 1u) << "the player heard nothing more";
    mStreamingShow = false;
}

// The shared bitmaps are made when a show's panel is created and must be gone once OnQuit returns.
TEST_F(HostGlue, QuitFreesThePicturesTheShowPanelsShare) {
    Init();
    // A show displayed: its panel loads the artwork and the like images and
    // makes the background every panel of the skin shares.
    mCurrentItem = new cShow(MakeShow(L"pictured", {L"a.mp3"}));
    mCurrentItem->CreateDisplayPanel(mPlayer.mLibrary);
    ASSERT_TRUE(cShow::cShowPanel::HoldsSharedBitmaps());
    OnQuit();
    mInitialised = false;
    EXPECT_FALSE(cShow::cShowPanel::HoldsSharedBitmaps()) << "the module's bitmaps outlive its unloading";
}

// Pictures pass through the player's loader only between Init and OnQuit. After quit, the
// platform's decoder is used and the memory manager is not called.
TEST_F(HostGlue, PicturesGoToThePlayersImageLoadersWhileThePluginRuns) {
    using nImageFixtures::kPngRgb;
    cFakeImageLoaderFactory loaders;
    // The loaders are set before Init, because the service enumeration happens while the plug-in
    // starts.
    mServices.mImageLoaders = &loaders;
    Init();
    tImageData image = tImageData::Load(kPngRgb, int(sizeof kPngRgb));
    // The pixels are the loader's own buffer, and width 1 is what the loader wrote.
    EXPECT_EQ(image.pixels, &loaders.mLoader.mPixel);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(loaders.mMade, 1);
    // Made once and released once: the loader interface is handed back after each load.
    EXPECT_EQ(loaders.mReleased, 1);
    tImageData::FreeImage(image);
    // Freeing a picture the player decoded goes back through the player's memory manager.
    EXPECT_EQ(mMemoryManager.mFreed, std::vector<void*>{&loaders.mLoader.mPixel});

    // After quit the platform's decoder reads it, and our buffer stays ours.
    OnQuit();
    mInitialised = false;
    tImageData after = tImageData::Load(kPngRgb, int(sizeof kPngRgb));
    // The platform's decoder reads the picture's real width of 3, and the loader is not asked
    // again.
    EXPECT_EQ(after.width, 3);
    EXPECT_EQ(loaders.mMade, 1);
    tImageData::FreeImage(after);
    // Still one free: a buffer the plug-in decoded itself is not handed to the player's memory
    // manager.
    EXPECT_EQ(mMemoryManager.mFreed.size(), 1u);
    mServices.mImageLoaders = nullptr;
}

// ---------------------------------------------------------------------------
// The main window's hook.
// ---------------------------------------------------------------------------

TEST_F(HostGlue, NextAndPreviousEntriesWhileStreaming) {
    Init();
    StreamShowOfTen();
    const struct {
        int position;  // 0-based
        LRESULT fullStop;
        LRESULT next;
        LRESULT previous;
    } cases[] = {
        {3, 0, 4, 2},
        {0, 0, 1, -1},
        {1, 0, 2, 0},
        {9, 0, -1, 8},  // the last entry, stopped by the user: the player decides
    };
    for (const auto& c : cases) {
        mPlayer.mPosition = c.position;
        mPlayer.mFullStop = c.fullStop;
        mPlayer.ClearRecords();
        EXPECT_EQ(Ipc(0, IPC_GET_NEXT_PLITEM), c.next) << c.position;
        EXPECT_EQ(Ipc(0, IPC_GET_PREVIOUS_PLITEM), c.previous) << c.position;
        // The hook answered itself, so the question never reached the player's procedure.
        EXPECT_EQ(mPlayer.CountIpc(IPC_GET_NEXT_PLITEM), 0) << "answered, not passed on";
        EXPECT_EQ(mPlayer.CountIpc(IPC_ISFULLSTOP), c.position == 9 ? 1 : 0);
        EXPECT_TRUE(mPlayer.mButtons.empty());
    }
}

// At the last entry (9) with a full stop, the answer 10 is one past the end. The stop button is
// pressed during the question, and the search that follows fails because internet use is not
// allowed.
TEST_F(HostGlue, FullStopAtTheLastEntryStartsTheNextShow) {
    Init();
    StreamShowOfTen();
    mPlayer.mPosition = 9;
    mPlayer.mFullStop = 1;
    // 10 is one past the last index, 9.
    EXPECT_EQ(Ipc(0, IPC_GET_NEXT_PLITEM), 10);
    // Streaming already: the player is stopped at once, from inside the question.
    EXPECT_EQ(mPlayer.mButtons, (std::vector<WORD>{WINAMP_BUTTON4}));
    EXPECT_TRUE(IsStreamingShow());
    // The search empties the playlist, then ends at once (the player allows
    // no internet use); the failure stops streaming on this thread.
    ASSERT_TRUE(PumpUntil([] { return !IsStreamingShow(); }));
    EXPECT_TRUE(mPlayer.mPlaylist.empty());
    EXPECT_EQ(mPlayer.CountIpc(IPC_DELETE), 1);
    EXPECT_EQ(mCurrentItem, nullptr) << "the show went with the display";
    EXPECT_EQ(sProbeDeletedOn, GetCurrentThreadId()) << "deleted on the worker";
}

// The cases run in order and share state. The prefetch's failure in the third case stays for the
// fourth, which starts no new search, and the closing full stop then runs the search of its own.
TEST_F(HostGlue, TheLastEntryStartingLooksForTheNextShowWithoutTouchingAnything) {
    nShowDisplayDialog::ResetForTests();
    Init();
    StreamShowOfTen();
    cPanelableItem* const shown = mCurrentItem;
    // Each search asks the player about internet use first; here it ends
    // there (not allowed), a failure that only the prefetch keeps.
    const struct {
        const char* name;
        int position;
        bool setting;
        int searches;
    } cases[] = {
        {"an entry before the last", 3, true, 0},
        {"the last entry, prefetching off", 9, false, 0},
        {"the last entry", 9, true, 1},
        {"the last entry again, after the failure", 9, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nConfig::SetPrefetchNextShow(c.setting);
        mPlayer.mPosition = c.position;
        mPlayer.ClearRecords();
        // The notice carries the narrow file name of the last track.
        Ipc(reinterpret_cast<WPARAM>("t09.mp3"), IPC_PLAYING_FILE);
        if (c.searches > 0) {
            // Only a case that starts a search waits for its end, here the status that internet
            // use is off.
            ASSERT_TRUE(
                PumpUntil([] { return mShowFinder.GetSearchStatus() == cShowFinder::kStatusInternetDisabled; }));
        }
        // Its report, which would go on to the playlist and the view, is made by now.
        PumpUntil([] { return false; }, 200);
        EXPECT_EQ(mPlayer.CountIpc(IPC_INETAVAILABLE), c.searches);
        EXPECT_TRUE(IsStreamingShow()) << "the failure stopped nothing";
        EXPECT_EQ(mPlayer.CountIpc(IPC_DELETE), 0) << "the playlist was not touched";
        EXPECT_EQ(mPlayer.mPlaylist.size(), 10u);
        EXPECT_TRUE(mPlayer.mButtons.empty());
        EXPECT_EQ(mCurrentItem, shown);
        EXPECT_EQ(mNextItem, nullptr);
        EXPECT_FALSE(nShowDisplayDialog::GetMessageState().display) << "the view heard nothing";
    }
    // The end: the failed prefetch leaves today's search, which fails the
    // same way and stops streaming.
    mPlayer.ClearRecords();
    mPlayer.mFullStop = 1;
    EXPECT_EQ(Ipc(0, IPC_GET_NEXT_PLITEM), 10);
    EXPECT_EQ(mPlayer.mButtons, (std::vector<WORD>{WINAMP_BUTTON4}));
    ASSERT_TRUE(PumpUntil([] { return !IsStreamingShow(); }));
    EXPECT_EQ(mPlayer.CountIpc(IPC_INETAVAILABLE), 1);
    EXPECT_EQ(mPlayer.CountIpc(IPC_DELETE), 1);
    EXPECT_TRUE(mPlayer.mPlaylist.empty());
}

// An archive of one show, on a loopback server.
const char kPrefetchedId[] = "vo1981-03-14";

// One document, or none with the same count of 1. ServeOneShow gives the form without a document
// at one search URL and the form with the document at the other.
std::string OneShowSearchAnswer(bool withDoc) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><result name=\"response\" numFound=\"1\" "
               "start=\"0\">") +
           (withDoc ? "<doc><date name=\"date\">1981-03-14T00:00:00Z</date><str name=\"identifier\">vo1981-03-14</str>"
                      "<str name=\"title\">Velvet Orchard Live at Harbor Hall on 1981-03-14</str>"
                      "<arr name=\"creator\"><str>Velvet Orchard</str></arr></doc>"
                    : "") +
           "</result></response>";
}

// Every path comes from an ArchiveSearch built from the current choices, so a search for other
// choices asks for paths this server does not serve. target() strips the server's base URL,
// leaving only the path.
void ServeOneShow(nTestUtil::cLoopbackServer& server) {
    const ArchiveSearch search;  // the choices as they are now
    const auto target = [&](const std::string& url) { return url.substr(server.Url("").size()); };
    server.Serve("/", 200, "<html>archive</html>");
    server.Serve(target(search.GetSearchURL(0, 1)), 200, OneShowSearchAnswer(false), "text/xml");
    server.Serve(target(search.GetSearchURL(1, 1)), 200, OneShowSearchAnswer(true), "text/xml");
    server.Serve(target(search.GetSetlistURL(kPrefetchedId)), 200,
                 "<files><file name=\"a.mp3\" source=\"derivative\"><format>VBR MP3</format><title>Alpha</title>"
                 "<track>1</track><length>4:10</length></file></files>",
                 "text/xml");
    server.Serve(target(search.GetMetadataURL(kPrefetchedId)), 200, "<metadata><taper>Jo</taper></metadata>",
                 "text/xml");
}

// The show's last entry starts and the next show is found meanwhile; then
// the last entry ends by itself (with the bitrate changed in between, or not).
void PlayToTheEndWithAPrefetchedShow(tFakePlayer& player, bool otherBitrate) {
    nTestUtil::cLoopbackServer server;
    nConfig::SetArchiveUrl(server.Url(""));
    nConfig::SetTicketImageUrl(server.Url("/tickets/"));
    ServeOneShow(server);
    // The history outlives each test: its plays of the show are counted.
    const auto plays = [] {
        cShow probe;
        probe.mIdentifier = L"vo1981-03-14";
        const cShowHistory::cShowHistoryItem* item = mShowHistory.FindShow(probe);
        return item ? item->mPlayCount : 0;
    };
    const int history = plays();
    // Internet use is allowed here, so the prefetch really queries the loopback server.
    player.mInternet = 1;
    const std::string track = server.Url(std::string("/download/") + kPrefetchedId + "/a.mp3");
    // The enqueued playlist holds the served track's URL, converted byte for byte into a wide
    // string.
    player.mM3uEntries = {std::wstring(track.begin(), track.end())};
    player.mPosition = 9;
    SendMessageW(player.mMain, WM_WA_IPC, reinterpret_cast<WPARAM>("t09.mp3"), IPC_PLAYING_FILE);
    ASSERT_TRUE(PumpUntil([] { return mShowFinder.GetSearchStatus() == cShowFinder::kStatusShowFound; }));
    // The extra 200 ms lets any report that follows the find run, so the checks below see its full
    // effect.
    PumpUntil([] { return false; }, 200);
    // The request count after the prefetch, so a later search can be seen as new requests.
    const size_t requests = server.Requests().size();
    EXPECT_TRUE(player.mEnqueued.empty());
    EXPECT_EQ(player.CountIpc(IPC_DELETE), 0);
    EXPECT_EQ(mNextItem, nullptr);
    EXPECT_EQ(plays(), history) << "not in the history before it plays";

    if (otherBitrate) {
        nConfig::tOptionsPageChoices choices = nConfig::GetChoices();
        choices.mBitrate = nConfig::eBitrate64Kbps;
        nConfig::SetChoices(choices);
    }
    player.ClearRecords();
    player.mFullStop = 1;
    // The full stop asks the same question as any end of a show. The answer is 10, and the stop
    // button is pressed within it.
    EXPECT_EQ(SendMessageW(player.mMain, WM_WA_IPC, 0, IPC_GET_NEXT_PLITEM), 10) << "a full stop, as at every end";
    EXPECT_EQ(player.mButtons, (std::vector<WORD>{WINAMP_BUTTON4}));
    EXPECT_TRUE(player.mEnqueued.empty()) << "nothing changes inside the player's question";
    if (!otherBitrate) {
        // The enqueue happens only after the question returned, through work this pump delivers.
        ASSERT_TRUE(PumpUntil([&] { return !player.mEnqueued.empty(); }));
        EXPECT_EQ(player.mEnqueued, (std::vector<std::string>{server.Url("/download/vo1981-03-14/"
                                                                         "vo1981-03-14_vbr.m3u")}));
        ASSERT_NE(mNextItem, nullptr);
        EXPECT_EQ(static_cast<cShow*>(mNextItem)->mIdentifier, L"vo1981-03-14");
        PumpPosted();
        EXPECT_EQ(plays(), history + 1) << "played, so in the history";
        // No new request: the prefetched show was used as it was found.
        EXPECT_EQ(server.Requests().size(), requests) << "no new search";
        EXPECT_EQ(player.CountIpc(IPC_INETAVAILABLE), 0);
        EXPECT_TRUE(IsStreamingShow());
    } else {
        // Dropped: the search at the end asks for 64 Kbps shows, which this
        // archive does not know, and fails as it would have anyway.
        ASSERT_TRUE(PumpUntil([] { return !IsStreamingShow(); }));
        EXPECT_TRUE(player.mEnqueued.empty());
        EXPECT_EQ(plays(), history);
        EXPECT_GT(server.Requests().size(), requests) << "a new search";
        EXPECT_EQ(player.CountIpc(IPC_INETAVAILABLE), 1);
    }
    // Nothing of the finder outlives the server.
    mShowFinder.CancelSearch();
    PumpPosted();
}

TEST_F(HostGlue, APrefetchedShowPlaysOnceThePlayersQuestionIsAnswered) {
    Init();
    StreamShowOfTen();
    PlayToTheEndWithAPrefetchedShow(mPlayer, false);
}

TEST_F(HostGlue, APrefetchedShowForOtherChoicesIsDroppedAtTheEnd) {
    Init();
    StreamShowOfTen();
    PlayToTheEndWithAPrefetchedShow(mPlayer, true);
}

// While no show streams, every question reaches the player exactly once with the player's own
// answer, and the play state is never asked.
TEST_F(HostGlue, NotStreamingEveryQuestionPassesOn) {
    Init();
    const int codes[] = {
        IPC_GET_NEXT_PLITEM, IPC_GET_PREVIOUS_PLITEM,    IPC_CB_MISC, IPC_SPAWNPEFILEMENU,   IPC_SPAWNPEPLAYLISTMENU,
        IPC_SPAWNPESORTMENU, IPC_SPAWNPELISTOFPLAYLISTS, IPC_PLCMD,   IPC_PLAYLIST_MODIFIED, IPC_PLAYING_FILE,
        IPC_HOOK_OKTOQUIT};
    for (int code : codes) {
        mPlayer.ClearRecords();
        const LRESULT expected =
            (code == IPC_GET_NEXT_PLITEM || code == IPC_GET_PREVIOUS_PLITEM) ? -1 : kIpcUnhandledReply;
        EXPECT_EQ(Ipc(0, code), expected) << code;
        EXPECT_EQ(mPlayer.CountIpc(code), 1) << code;
        EXPECT_EQ(mPlayer.CountIpc(IPC_ISPLAYING), 0) << code;
    }
    EXPECT_EQ(sMessageBoxes, 0);
}

// While a show streams, each of these is answered by the hook itself: 0, or 1 for IPC_PLCMD. None
// reaches the player, and each shows one message box. The count is not reset, so it rises by one
// per case.
TEST_F(HostGlue, PlaylistEditorMenusRefusedWhileStreaming) {
    Init();
    StreamShowOfTen();
    const struct {
        int code;
        LRESULT answer;
    } cases[] = {{IPC_SPAWNPEFILEMENU, 0},
                 {IPC_SPAWNPEPLAYLISTMENU, 0},
                 {IPC_SPAWNPESORTMENU, 0},
                 {IPC_SPAWNPELISTOFPLAYLISTS, 0},
                 {IPC_PLCMD, 1}};
    int boxes = 0;
    for (const auto& c : cases) {
        mPlayer.ClearRecords();
        EXPECT_EQ(Ipc(0, c.code), c.answer) << c.code;
        EXPECT_EQ(mPlayer.CountIpc(c.code), 0) << c.code;
        EXPECT_EQ(sMessageBoxes, ++boxes) << c.code;
    }
    EXPECT_TRUE(IsStreamingShow());
}

// Only notices 0, 2, 7 and 8 make the plug-in ask the play state. Any answer but 1 leaves it
// paused: 3 gives paused, 0 also gives paused, 1 gives not paused. Other notices leave the state
// as it was, and every notice is passed on.
TEST_F(HostGlue, PlayStateFollowsTheNoticesThatChangeIt) {
    Init();
    StreamShowOfTen();
    const struct {
        WPARAM notice;
        LRESULT playing;
        bool pausedAfter;
    } cases[] = {
        {2, 1, false},  // play: the status notice
        {7, 3, true},   // pause
        {8, 1, false},  // unpause
        {2, 0, true},   // stop
        {0, 1, false},  // a new title while playing
        {1, 3, false},  // volume: not asked
        {4, 0, false},  // information: not asked
        {6, 0, false},  // rating: not asked
    };
    // Starting paused shows that the first case, playing 1, clears it.
    mPaused = true;
    for (const auto& c : cases) {
        mPlayer.mPlaying = c.playing;
        mPlayer.ClearRecords();
        Ipc(c.notice, IPC_CB_MISC);
        const bool asks = c.notice == 0 || c.notice == 2 || c.notice == 7 || c.notice == 8;
        EXPECT_EQ(mPlayer.CountIpc(IPC_ISPLAYING), asks ? 1 : 0) << c.notice;
        EXPECT_EQ(mPlayer.CountIpc(IPC_CB_MISC), 1) << "passed on: " << c.notice;
        EXPECT_EQ(GetShowPaused(), c.pausedAfter) << c.notice;
    }
}

// A playlist notice inside a request for modification leaves streaming on. The same notice from
// the user afterwards stops it, and the show's ten tracks are removed one by one.
TEST_F(HostGlue, TheUsersPlaylistChangeEndsStreamingButTheOwnDoNot) {
    Init();
    StreamShowOfTen();
    RequestPlaylistModification();
    Ipc(0, IPC_PLAYLIST_MODIFIED);
    EXPECT_TRUE(IsStreamingShow());
    EndRequestPlaylistModification();
    mPlayer.ClearRecords();
    EXPECT_EQ(Ipc(0, IPC_PLAYLIST_MODIFIED), kIpcUnhandledReply);
    EXPECT_FALSE(IsStreamingShow());
    // The user's notice and one for each show track taken out, all passed on.
    EXPECT_EQ(mPlayer.CountIpc(IPC_PLAYLIST_MODIFIED), 11);
    EXPECT_TRUE(mPlayer.mPlaylist.empty());
}

// The player's quit question stops streaming and removes the show's tracks, leaving the user's own
// entry. The question still reaches the player.
TEST_F(HostGlue, QuittingPlayerGetsItsPlaylistBack) {
    Init();
    StreamShowOfTen();
    mPlayer.mPlaylist.insert(mPlayer.mPlaylist.begin(), L"C:\\music\\mine.mp3");
    mPlayer.ClearRecords();
    EXPECT_EQ(Ipc(0, IPC_HOOK_OKTOQUIT), kIpcUnhandledReply);
    EXPECT_EQ(mPlayer.CountIpc(IPC_HOOK_OKTOQUIT), 1);
    EXPECT_FALSE(IsStreamingShow());
    EXPECT_EQ(mPlayer.mPlaylist, (std::vector<std::wstring>{L"C:\\music\\mine.mp3"}));
}

// EnqueueShow brackets its changes with requests for modification: two while the playlist is
// emptied, one while the show's list is loaded. It then enqueues the show's m3u built from the
// archive URL and the identifier, moves to entry 0 and presses play.
TEST_F(HostGlue, EnqueueShowCountsItsOwnChanges) {
    Init();
    mStreamingShow = true;
    const cShow show = MakeShow(L"gd77", {L"disc1/t01.mp3", L"disc1/t02.mp3"});
    mPlayer.mM3uEntries = {L"http://archive.test/download/gd77/disc1/t01.mp3",
                           L"http://archive.test/download/gd77/disc1/t02.mp3"};
    mPlayer.mPlaylist = {L"C:\\music\\mine.mp3"};
    nConfig::SetArchiveUrl("http://archive.test");
    // The counter starts and ends at 0, so every request the enqueue made was ended.
    EXPECT_EQ(mAllowPlaylistModificationRefCount, 0);
    EXPECT_TRUE(mShowStreamer->EnqueueShow(show));
    EXPECT_EQ(mAllowPlaylistModificationRefCount, 0);
    EXPECT_TRUE(IsStreamingShow()) << "the plug-in's own changes do not end streaming";

    // The counter at each step the player saw: 2 while the playlist was
    // emptied, 1 while the show's was loaded, 0 afterwards.
    std::vector<std::pair<int, int32_t>> seen;
    for (const tIpcSeen& s : mPlayer.mIpc) {
        if (s.code == IPC_DELETE || s.code == -static_cast<int>(IPC_ENQUEUEFILE) || s.code == IPC_SETPLAYLISTPOS ||
            s.code == IPC_PLAYLIST_MODIFIED) {
            seen.emplace_back(s.code, s.refCount);
        }
    }
    const std::vector<std::pair<int, int32_t>> expected = {
        {IPC_DELETE, 2}, {IPC_PLAYLIST_MODIFIED, 2}, {-100, 1}, {IPC_PLAYLIST_MODIFIED, 1}, {IPC_SETPLAYLISTPOS, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(mPlayer.mEnqueued, (std::vector<std::string>{"http://archive.test/download/gd77/gd77_vbr.m3u"}));
    EXPECT_EQ(mPlayer.mPlaylist, mPlayer.mM3uEntries);
    EXPECT_EQ(mPlayer.mPosition, 0);
    EXPECT_EQ(mPlayer.mButtons, (std::vector<WORD>{WINAMP_BUTTON2}));

    // With the load refused, EnqueueShow reports false.
    mPlayer.mCopyDataReply = 0;
    EXPECT_FALSE(mShowStreamer->EnqueueShow(show));
    EXPECT_EQ(mAllowPlaylistModificationRefCount, 0) << "every request ends, also on failure";
}

// Stopping removes the entries of the current and next shows and keeps the user's own, with a name
// match that ignores case ("S2.MP3" matches s2.mp3). The table gives the presses expected: stop
// always, next when a show track was playing and entries remain, and play when it was playing (1)
// rather than paused (3) and anything is left.
TEST_F(HostGlue, StopStreamingGivesTheUsersEntriesBack) {
    Init();
    const struct {
        const char* name;
        std::vector<std::wstring> playlist;
        std::wstring playing;
        LRESULT wasPlaying;
        std::vector<std::wstring> left;
        std::vector<WORD> buttons;
    } cases[] = {
        {"only show tracks",
         {L"http://a/x/s1.mp3", L"http://a/x/s2.mp3"},
         L"http://a/x/s1.mp3",
         1,
         {},
         {WINAMP_BUTTON4}},
        {"user entries, a show track playing",
         {L"C:\\a.mp3", L"http://a/x/s1.mp3", L"C:\\b.mp3", L"http://a/x/s2.mp3"},
         L"http://a/x/s1.mp3",
         1,
         {L"C:\\a.mp3", L"C:\\b.mp3"},
         {WINAMP_BUTTON4, WINAMP_BUTTON5, WINAMP_BUTTON2}},
        {"user entries, paused on a show track",
         {L"C:\\a.mp3", L"http://a/x/s1.mp3"},
         L"http://a/x/s1.mp3",
         3,
         {L"C:\\a.mp3"},
         {WINAMP_BUTTON4, WINAMP_BUTTON5}},
        {"a user entry playing",
         {L"C:\\a.mp3", L"http://a/x/S2.MP3"},
         L"C:\\a.mp3",
         1,
         {L"C:\\a.mp3"},
         {WINAMP_BUTTON4, WINAMP_BUTTON2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mCurrentItem = new cShow(MakeShow(L"x", {L"s1.mp3"}));
        mNextItem = new cShow(MakeShow(L"y", {L"s2.mp3"}));
        mStreamingShow = true;
        mPlayer.mPlaylist = c.playlist;
        mPlayer.mPlayingFile = c.playing;
        mPlayer.mPlaying = c.wasPlaying;
        mPlayer.ClearRecords();
        StopStreamingShows();
        EXPECT_FALSE(IsStreamingShow());
        EXPECT_EQ(mPlayer.mPlaylist, c.left);
        EXPECT_EQ(mPlayer.mButtons, c.buttons);
        // With no view, the display clears at once: the waiting show is current.
        ASSERT_NE(mCurrentItem, nullptr);
        EXPECT_EQ(static_cast<cShow*>(mCurrentItem)->mIdentifier, L"y");
        EXPECT_EQ(mNextItem, nullptr);
        // The test frees the promoted show itself, so each case starts with new items.
        delete mCurrentItem;
        mCurrentItem = nullptr;
        // Not streaming: nothing happens at all.
        mPlayer.ClearRecords();
        // With streaming already off, a second stop sends the player nothing.
        StopStreamingShows();
        EXPECT_TRUE(mPlayer.mIpc.empty());
    }
}

// ---------------------------------------------------------------------------
// Threads: a found show and a failure reported by the finder's worker.
// ---------------------------------------------------------------------------

TEST_F(HostGlue, FoundShowBecomesTheNextItemBeforeThePlayerAsksForTitles) {
    Init();
    mStreamingShow = true;
    nConfig::SetArchiveUrl("http://archive.test");
    cShow* waiting = new cShow(MakeShow(L"waiting", {L"w1.mp3"}));
    sProbeDeletedOn = 0;
    mCurrentItem = new cProbeShow(MakeShow(L"shown", {L"c1.mp3"}));
    mNextItem = waiting;
    const cShow found = MakeShow(L"found", {L"disc1/f01.mp3", L"disc1/f02.mp3"});
    mPlayer.mM3uEntries = {L"http://archive.test/download/found/disc1/f01.mp3"};
    mPlayer.mAskTitleOnEnqueue = true;

    std::atomic<bool> done{false};
    DWORD workerThread = 0;
    // The worker's messages to the player are sent across threads, so they run only while the test
    // thread pumps.
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        HandOverFoundShow(std::make_unique<cShow>(found));
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    PumpPosted();  // the history's copy

    EXPECT_EQ(mPlayer.mTitleOnEnqueue, L"Song disc1/f01.mp3");
    ASSERT_NE(mNextItem, nullptr);
    EXPECT_EQ(static_cast<cShow*>(mNextItem)->mIdentifier, L"found");
    // The show that waited was promoted, not lost; the one shown went.
    EXPECT_EQ(mCurrentItem, waiting);
    cShow probe = found;
    EXPECT_NE(mShowHistory.FindShow(probe), nullptr);
    EXPECT_EQ(sProbeDeletedOn, GetCurrentThreadId()) << "the shown show was deleted on the worker";
}

// A stop called on a worker still removes the show's entries and the displayed show. The pump lets
// the worker's cross-thread work complete on this thread.
TEST_F(HostGlue, StopFromTheWorkerRunsOnTheUserInterfaceThread) {
    Init();
    mStreamingShow = true;
    sProbeDeletedOn = 0;
    mCurrentItem = new cProbeShow(MakeShow(L"x", {L"s1.mp3"}));
    mPlayer.mPlaylist = {L"C:\\a.mp3", L"http://a/x/s1.mp3"};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        StopStreamingShows();
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_FALSE(IsStreamingShow());
    EXPECT_EQ(mPlayer.mPlaylist, (std::vector<std::wstring>{L"C:\\a.mp3"}));
    EXPECT_EQ(mCurrentItem, nullptr);
    EXPECT_EQ(sProbeDeletedOn, GetCurrentThreadId()) << "deleted on the worker";
}

// ---------------------------------------------------------------------------
// The metadata answers.
// ---------------------------------------------------------------------------

TEST_F(HostGlue, MetadataAnswersFromTheDisplayedShow) {
    Init();
    mStreamingShow = true;
    cShow show = MakeShow(L"gd77", {L"gd77d1t01.mp3", L"disc2/gd77d2t01.mp3"});
    // A venue and a title containing % show that the values are copied as text and never used as a
    // format.
    show.mVenue = L"Barton %s Hall";
    show.mTracks[0].mTitle = L"Scarlet %d Begonias";
    mCurrentItem = new cShow(MakeShow(L"older", {L"o.mp3"}));
    mNextItem = new cShow(show);

    const struct {
        const wchar_t* file;
        const wchar_t* field;
        LRESULT answer;
        const wchar_t* value;
    } cases[] = {
        {L"http://archive.test/download/gd77/GD77D1T01.MP3", L"title", 1, L"Scarlet %d Begonias"},
        {L"C:\\elsewhere\\gd77d1t01.mp3", L"title", 1, L"Scarlet %d Begonias"},
        {L"http://archive.test/download/gd77/disc2/gd77d2t01.mp3", L"title", 1, L"Song disc2/gd77d2t01.mp3"},
        {L"gd77d1t01.mp3", L"album", 1, L"5/8/1977 - Barton %s Hall"},
        {L"gd77d1t01.mp3", L"artist", 1, L"Band"},
        {L"gd77d1t01.mp3", L"year", 1, L"1977"},
        {L"gd77d1t01.mp3", L"length", 1, L"425000"},
        {L"gd77d1t01.mp3", L"track", 1, L""},
        {L"gd77d1t01.mp3", L"genre", 0, L"untouched"},
        {L"gd77d1t01.mp3", L"comment", 0, L"untouched"},
        {L"o.mp3", L"title", 0, L"untouched"},  // the older show is not consulted
        {L"nothing.mp3", L"title", 0, L"untouched"},
        {nullptr, L"title", 0, L"untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.file ? c.file : L"(null)")) + " " +
                     testing::PrintToString(std::wstring(c.field)));
        wchar_t buffer[64];
        wcscpy(buffer, L"untouched");
        extendedFileInfoStructW question = {c.file, c.field, buffer, 64};
        mPlayer.ClearRecords();
        nTestUtil::cLogCapture log;
        EXPECT_EQ(Ipc(reinterpret_cast<WPARAM>(&question), IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE), c.answer);
        EXPECT_STREQ(buffer, c.value);
        // An answered question does not reach the player; an unanswered one is passed on once.
        EXPECT_EQ(mPlayer.CountIpc(IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE), c.answer ? 0 : 1);
        const bool logged = log.Contains("IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE");
        // A log line is expected only for the comment field with a file given.
        EXPECT_EQ(logged, std::wstring(c.field) == L"comment" && c.file != nullptr);
    }

    // The title question, with a buffer the player sized.
    std::vector<wchar_t> title(kHookTitleBufferChars, L'#');
    waHookTitleStructW titleQuestion = {L"http://h/gd77d1t01.mp3", title.data(), -1, 0};
    EXPECT_EQ(Ipc(reinterpret_cast<WPARAM>(&titleQuestion), IPC_HOOK_TITLESW), 1);
    EXPECT_STREQ(title.data(), L"Scarlet %d Begonias");
    // The title answer also sets the length in seconds: 7:05 is 425.
    EXPECT_EQ(titleQuestion.length, 425);

    // A long title is cut to the buffer.
    static_cast<cShow*>(mNextItem)->mTracks[0].mTitle = std::wstring(3000, L'x');
    EXPECT_EQ(Ipc(reinterpret_cast<WPARAM>(&titleQuestion), IPC_HOOK_TITLESW), 1);
    // A 3000-character title is cut to the buffer's size minus one, leaving room for the
    // terminator.
    EXPECT_EQ(std::wstring(title.data()), std::wstring(kHookTitleBufferChars - 1, L'x'));
    wchar_t small[4] = {L'#', L'#', L'#', L'#'};
    extendedFileInfoStructW cut = {L"gd77d1t01.mp3", L"artist", small, 3};
    EXPECT_EQ(Ipc(reinterpret_cast<WPARAM>(&cut), IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE), 1);
    // A buffer of 3 takes two characters and the terminator, so the fourth element stays '#'.
    EXPECT_STREQ(small, L"Ba");
    EXPECT_EQ(small[3], L'#');

    // After streaming stops, the same questions go to the player.
    mStreamingShow = false;
    mPlayer.ClearRecords();
    EXPECT_EQ(Ipc(reinterpret_cast<WPARAM>(&titleQuestion), IPC_HOOK_TITLESW), 0);
    EXPECT_EQ(mPlayer.CountIpc(IPC_HOOK_TITLESW), 1);
}

// ---------------------------------------------------------------------------
// The playlist editor's hook.
// ---------------------------------------------------------------------------

HDROP MakeDrop() {
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + 2 * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// While a show streams, the editor refuses presses and clicks that would change the playlist.
// Clicks below the ten rows are refused too, though a double click on an entry still passes.
// Refused accelerators and drops show a message box, while the same command from a menu passes on.
TEST_F(HostGlue, PlaylistEditorRefusesEditsWhileStreaming) {
    Init();
    StreamShowOfTen();  // ten rows of 10 pixels: entries up to y = 99
    // y 35 is row 3, an entry; y 150 is row 15, below the ten entries.
    const LPARAM onEntry = MAKELPARAM(20, 35);
    const LPARAM belowEntries = MAKELPARAM(20, 150);
    const struct {
        const char* name;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
        bool passedOn;
        int boxes;
    } cases[] = {
        {"right press", WM_RBUTTONDOWN, 0, onEntry, 0, false, 0},
        {"right release", WM_RBUTTONUP, 0, onEntry, 0, false, 0},
        {"double click below the entries", WM_LBUTTONDBLCLK, 0, belowEntries, 0, false, 0},
        {"right double click below the entries", WM_RBUTTONDBLCLK, 0, belowEntries, 0, false, 0},
        {"left press below the entries", WM_LBUTTONDOWN, 0, belowEntries, 0, false, 0},
        {"double click on an entry", WM_LBUTTONDBLCLK, 0, onEntry, 0, true, 0},
        {"a refused accelerator", WM_COMMAND, MAKEWPARAM(40029, 1), 0, 0, false, 1},
        {"the same command from a menu", WM_COMMAND, MAKEWPARAM(40029, 0), 0, 0, true, 0},
        {"an accelerator that changes nothing", WM_COMMAND, MAKEWPARAM(40045, 1), 0, 0, true, 0},
        {"a drop from the Media Library", WM_MEDIA_LIB_DRAG_DROP, 0, 0, 1, false, 1},
        {"a drag over the editor", WM_MEDIA_LIB_DRAG_DROP, 1, 0, 0, true, 0},
        {"a key", WM_KEYDOWN, VK_DELETE, 0, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mPlayer.ClearRecords();
        sMessageBoxes = 0;
        EXPECT_EQ(Editor(c.msg, c.wParam, c.lParam), c.answer);
        EXPECT_EQ(mPlayer.EditorSaw(c.msg), c.passedOn);
        EXPECT_EQ(sMessageBoxes, c.boxes);
    }

    mPlayer.ClearRecords();
    sMessageBoxes = 0;
    // A file drop is refused outright, with one message box.
    EXPECT_EQ(Editor(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop()), 0), 0);
    EXPECT_FALSE(mPlayer.EditorSaw(WM_DROPFILES));
    EXPECT_EQ(sMessageBoxes, 1);

    // A menu of the editor: its parent hears that it closed.
    mPlayer.ClearRecords();
    Editor(WM_INITMENUPOPUP, 0, 0);
    EXPECT_TRUE(mPlayer.EditorSaw(WM_INITMENUPOPUP));
    // The closing notice arrives at the main window only after the pump, so it was posted.
    PumpPosted();
    EXPECT_EQ(mPlayer.mMainOther, (std::vector<UINT>{WM_UNINITMENUPOPUP}));
}

// A press on an entry passes on, and a release is posted after it, so the player never starts a
// drag. Moves after it are swallowed. A press on the scroll bar at the same height sets no such
// state, so the thumb can be dragged.
TEST_F(HostGlue, PressOnAnEntryEndsAsAClickButTheScrollBarCanBeDragged) {
    Init();
    StreamShowOfTen();
    ResetPlaylistEditorIgnoresDrag();
    // The press on the bar is half this width in from the editor's right edge.
    const int scrollBar = GetSystemMetrics(SM_CXVSCROLL);

    // On an entry: the press passes on, a release follows, moves are swallowed.
    mPlayer.ClearRecords();
    // The editor sees the press, and the plug-in starts ignoring the drag.
    Editor(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 35));
    EXPECT_TRUE(mPlayer.EditorSaw(WM_LBUTTONDOWN));
    EXPECT_TRUE(GetPlaylistEditorIgnoresDrag());
    PumpPosted();
    // The release the plug-in made up arrives from the posted queue.
    EXPECT_TRUE(mPlayer.EditorSaw(WM_LBUTTONUP));
    mPlayer.ClearRecords();
    EXPECT_EQ(Editor(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 60)), 0);
    EXPECT_FALSE(mPlayer.EditorSaw(WM_MOUSEMOVE));

    // On the scroll bar at the height of an entry: the thumb can be dragged.
    mPlayer.ClearRecords();
    Editor(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kEditorWidth - scrollBar / 2, 35));
    EXPECT_TRUE(mPlayer.EditorSaw(WM_LBUTTONDOWN));
    EXPECT_FALSE(GetPlaylistEditorIgnoresDrag());
    PumpPosted();
    EXPECT_FALSE(mPlayer.EditorSaw(WM_LBUTTONUP));
    Editor(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kEditorWidth - scrollBar / 2, 60));
    EXPECT_TRUE(mPlayer.EditorSaw(WM_MOUSEMOVE));
}

// Without a stream, each of these messages passes on to the editor, no message box appears and no
// menu notice is posted to the main window.
TEST_F(HostGlue, PlaylistEditorBehavesNormallyWhenNotStreaming) {
    Init();
    const UINT messages[] = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEMOVE, WM_INITMENUPOPUP};
    for (UINT msg : messages) {
        mPlayer.ClearRecords();
        Editor(msg, 0, MAKELPARAM(20, 150));
        EXPECT_TRUE(mPlayer.EditorSaw(msg)) << msg;
    }
    mPlayer.ClearRecords();
    Editor(WM_COMMAND, MAKEWPARAM(40029, 1), 0);
    Editor(WM_MEDIA_LIB_DRAG_DROP, 0, 0);
    EXPECT_TRUE(mPlayer.EditorSaw(WM_COMMAND));
    EXPECT_TRUE(mPlayer.EditorSaw(WM_MEDIA_LIB_DRAG_DROP));
    EXPECT_EQ(sMessageBoxes, 0);
    PumpPosted();
    EXPECT_TRUE(mPlayer.mMainOther.empty());
}

// ---------------------------------------------------------------------------
// The playlist warning.
// ---------------------------------------------------------------------------

int sDialogs = 0;
INT_PTR sDialogAnswer = 0;
// Stands in for the modal dialog. It checks the template, the owner and the procedure, counts the
// call and returns the scripted answer.
INT_PTR AnsweringDialog(HINSTANCE, int templateId, HWND owner, DLGPROC proc) {
    EXPECT_EQ(templateId, kPlaylistWarningDialogId);
    EXPECT_EQ(owner, GetWinampHwnd());
    EXPECT_EQ(proc, PlaylistWarningDlgProc);
    ++sDialogs;
    return sDialogAnswer;
}

// With the warning on, the dialog's answer decides: 0 is false and 1 is true. With it off, no
// dialog is shown and the answer is true.
TEST_F(HostGlue, PlaylistWarningAsksOnlyWhenItIsOn) {
    Init();
    SetModalDialogRunner(AnsweringDialog);
    sDialogs = 0;
    sDialogAnswer = 0;
    nConfig::SetPlaylistWarning(true);
    EXPECT_FALSE(WarnUserAboutTapehoundsEffectOnPlaylist());
    sDialogAnswer = 1;
    EXPECT_TRUE(WarnUserAboutTapehoundsEffectOnPlaylist());
    EXPECT_EQ(sDialogs, 2);
    nConfig::SetPlaylistWarning(false);
    EXPECT_TRUE(WarnUserAboutTapehoundsEffectOnPlaylist());
    EXPECT_EQ(sDialogs, 2);
}

// ---------------------------------------------------------------------------
// Repainting the displayed show's panel.
// ---------------------------------------------------------------------------

struct tPaintCounts {
    int paints = 0;
    int erases = 0;
};
// Counts per panel window, so the repaint test can tell the current panel's paints from the next
// panel's.
std::map<HWND, tPaintCounts> sPaints;

// An erase is counted and answered as done. A paint validates through BeginPaint and EndPaint, so
// one UpdateWindow after one invalidation counts exactly one paint.
LRESULT CALLBACK FakePanelWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) {
        ++sPaints[hwnd].erases;
        return 1;
    }
    if (msg == WM_PAINT) {
        ++sPaints[hwnd].paints;
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// An item whose panel is a plain visible window.
class cPaintedItem : public cPanelableItem {
public:
    // The panel is a visible top-level popup of 40 by 40 with no parent, whatever hwndParent is.
    // Registering the class again on later calls fails harmlessly.
    void CreateDisplayPanel(const HWND& hwndParent) override {
        RegisterClassOnce(L"FakePanel", FakePanelWndProc);
        auto* panel = new cDisplayPanel(hwndParent);
        panel->SetHwnd(CreateWindowExW(0, L"FakePanel", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr));
        SetDisplayPanel(panel);
    }
    HWND Window() const { return GetDisplayPanel()->GetHwnd(); }
};

// The panel of the next item is invalidated for a new track and for changes of play state. Only a
// new track also asks for an erase, and a title or volume notice, or a second "still playing",
// repaints nothing. The current item's panel is not touched while a next item exists.
TEST_F(HostGlue, PanelRepaintsWhenTheTrackOrThePlayStateChanges) {
    Init();
    mStreamingShow = true;
    auto* current = new cPaintedItem;
    auto* next = new cPaintedItem;
    current->CreateDisplayPanel(nullptr);
    next->CreateDisplayPanel(nullptr);
    mCurrentItem = current;
    mNextItem = next;
    mPaused = true;
    const struct {
        const char* name;
        WPARAM wParam;
        int code;
        LRESULT playing;
        bool repainted;
        bool erased;
    } cases[] = {
        {"a new track", 0, IPC_PLAYING_FILE, 1, true, true},
        {"play starts", IPC_CB_MISC_STATUS, IPC_CB_MISC, 1, true, false},
        {"still playing", IPC_CB_MISC_TITLE, IPC_CB_MISC, 1, false, false},
        {"paused", IPC_CB_MISC_PAUSE, IPC_CB_MISC, 3, true, false},
        {"volume", IPC_CB_MISC_VOLUME, IPC_CB_MISC, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pumping, then validating both panels, discards earlier invalidations, so only this
        // case's notice can leave a paint.
        PumpPosted();
        ValidateRect(current->Window(), nullptr);
        ValidateRect(next->Window(), nullptr);
        sPaints.clear();
        mPlayer.mPlaying = c.playing;
        Ipc(c.wParam, c.code);
        // UpdateWindow paints only when something was invalidated, so a nonzero count means the
        // notice invalidated the panel.
        UpdateWindow(next->Window());
        UpdateWindow(current->Window());
        EXPECT_EQ(sPaints[next->Window()].paints, c.repainted ? 1 : 0);
        EXPECT_EQ(sPaints[next->Window()].erases, c.erased ? 1 : 0);
        EXPECT_EQ(sPaints[current->Window()].paints, 0) << "only the show displayed now";
    }

    // Without a next item the current one is displayed; without a panel
    // nothing is repainted.
    mNextItem = nullptr;
    delete next;
    ValidateRect(current->Window(), nullptr);
    sPaints.clear();
    Ipc(0, IPC_PLAYING_FILE);
    UpdateWindow(current->Window());
    EXPECT_EQ(sPaints[current->Window()].paints, 1);
    // After its panel is gone, a new-track notice must find no window to invalidate.
    current->DestroyDisplayPanel();
    Ipc(0, IPC_PLAYING_FILE);  // nothing to repaint, nothing breaks
}

// ---------------------------------------------------------------------------
// The playlist warning dialog's own procedure, on a template of the same
// controls built in memory.
// ---------------------------------------------------------------------------

class cDialogTemplate {
public:
    // Builds a dialog template in memory: the header, three zero words for menu, class and title,
    // then the three controls. cdit must stay equal to the number of AddItem calls.
    cDialogTemplate() {
        DLGTEMPLATE header = {};
        header.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        // Three controls: the two buttons and the tick box added below.
        header.cdit = 3;
        header.cx = 270;
        header.cy = 117;
        Append(&header, sizeof(header));
        AppendWords({0, 0, 0});  // no menu, the standard class, no title
        AddItem(IDOK, BS_DEFPUSHBUTTON, 158, 96, 50, 14, L"Continue");
        AddItem(IDCANCEL, BS_PUSHBUTTON, 213, 96, 50, 14, L"Cancel");
        AddItem(kPlaylistWarningDontShowAgainId, BS_AUTOCHECKBOX, 7, 100, 112, 10, L"Don't show this message again");
    }
    // Points into mBytes, so the template must not change after it is built.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(mBytes.data()); }

private:
    void Append(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        mBytes.insert(mBytes.end(), bytes, bytes + size);
    }
    void AppendWords(std::initializer_list<WORD> words) {
        for (WORD word : words) Append(&word, sizeof(word));
    }
    void AddItem(WORD id, DWORD style, short x, short y, short cx, short cy, const wchar_t* text) {
        while (mBytes.size() % 4 != 0) mBytes.push_back(0);
        DLGITEMTEMPLATE item = {};
        item.style = style | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        item.id = id;
        Append(&item, sizeof(item));
        AppendWords({0xFFFF, 0x0080});  // a button
        Append(text, (wcslen(text) + 1) * sizeof(wchar_t));
        // Zero bytes of creation data end the item.
        AppendWords({0});
    }
    std::vector<unsigned char> mBytes;
};

DLGPROC sWarningProc = nullptr;
bool sTickBox = false;
WORD sButton = IDOK;
RECT sDialogRect = {};

// The plug-in's procedure runs first, so its handling of WM_INITDIALOG, including the placement,
// is done before the position is read and the box ticked. The click is posted, so the modal loop
// delivers it after initialisation and it ends the dialog.
INT_PTR CALLBACK ScriptedWarningProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const INT_PTR result = sWarningProc(hwnd, msg, wParam, lParam);
    if (msg == WM_INITDIALOG) {
        GetWindowRect(hwnd, &sDialogRect);
        if (sTickBox) CheckDlgButton(hwnd, kPlaylistWarningDontShowAgainId, BST_CHECKED);
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(sButton, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, sButton)));
    }
    return result;
}

// The template is built once and reused in each case. The dialog opens with the owner the plug-in
// passed.
INT_PTR TemplateDialog(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc) {
    EXPECT_EQ(templateId, kPlaylistWarningDialogId);
    static const cDialogTemplate sTemplate;
    sWarningProc = proc;
    return DialogBoxIndirectParamW(instance, sTemplate.Get(), owner, ScriptedWarningProc, 0);
}

// Continue answers true and cancel false. The warning is turned off only by continue with the box
// ticked. The dialog must be centred on the root window at 100, 80, sized 700 by 500: a dialog 400
// wide starts at x = 100 + 150 = 250.
TEST_F(HostGlue, PlaylistWarningDialogContinueAndCancel) {
    Init();
    const HWND root = CreateWindowExW(0, L"FakePlayerMain", L"Skin root", WS_POPUP, 100, 80, 700, 500, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    mWinampBaseWindow = root;
    SetModalDialogRunner(TemplateDialog);
    const struct {
        const char* name;
        bool tick;
        WORD button;
        bool answer;
        bool warningAfter;
    } cases[] = {
        {"continue", false, IDOK, true, true},
        {"continue, never again", true, IDOK, true, false},
        {"cancel with the box ticked", true, IDCANCEL, false, true},
        {"cancel", false, IDCANCEL, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nConfig::SetPlaylistWarning(true);
        sTickBox = c.tick;
        sButton = c.button;
        EXPECT_EQ(WarnUserAboutTapehoundsEffectOnPlaylist(), c.answer);
        EXPECT_EQ(nConfig::GetPlaylistWarning(), c.warningAfter);
        // Centred on the skin's root window.
        const LONG width = sDialogRect.right - sDialogRect.left;
        const LONG height = sDialogRect.bottom - sDialogRect.top;
        EXPECT_GT(width, 0);
        EXPECT_EQ(sDialogRect.left, 100 + (700 - width) / 2);
        EXPECT_EQ(sDialogRect.top, 80 + (500 - height) / 2);
    }
    mWinampBaseWindow = nullptr;
    DestroyWindow(root);
}

// ---------------------------------------------------------------------------
// The plug-in context's small functions.
// ---------------------------------------------------------------------------

TEST_F(HostGlue, DataFolderUnderThePluginDirectory) {
    const std::string folder = mTemp.File("Tapehound");
    const struct {
        const char* name;
        std::string directory;
        bool makeFirst;
        bool result;
        std::string path;
    } cases[] = {
        {"a new folder", mTemp.Path(), false, true, folder},
        {"a folder that exists", mTemp.Path(), true, true, folder},
        {"a plug-in directory that does not exist", mTemp.File("missing"), false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveDirectoryA(folder.c_str());
        if (c.makeFirst) {
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        }
        mPlayer.mPluginDirectory = c.directory;
        EXPECT_EQ(InitDataFolder(), c.result);
        EXPECT_EQ(GetDataFolder(), c.path);
        EXPECT_EQ(nTestUtil::FileExists(folder), c.result);
    }
    // A file where the folder should be is no data folder: the history and
    // the help document would be written "into" it.
    RemoveDirectoryA(folder.c_str());
    ASSERT_TRUE(nTestUtil::WriteFile(folder, "not a folder"));
    mPlayer.mPluginDirectory = mTemp.Path();
    EXPECT_FALSE(InitDataFolder());
    EXPECT_EQ(GetDataFolder(), "");
    DeleteFileA(folder.c_str());
}

// The player's narrow answers are in the system's code page; the plug-in's
// paths are UTF-8 (its file functions read them so).
TEST_F(HostGlue, NarrowPathsOfThePlayerAreReadInTheSystemsCodePage) {
    // Runs only where the ANSI code page is 1252, since the narrow name below is written in it.
    if (GetACP() != 1252) GTEST_SKIP() << "the case is written in code page 1252";
    const std::string directory = mTemp.Path() + "\\Pl\xFCgins";  // "Plügins" in code page 1252
    ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
    mPlayer.mPluginDirectory = directory;
    mPlayer.mIniFile = directory + "\\winamp.ini";
    // bitrate=1 is expected to read as eBitrate64Kbps, proving the settings came from this file.
    ASSERT_TRUE(nTestUtil::WriteFile(mPlayer.mIniFile, "[Tapehound]\nbitrate=1\n"));
    // The same name as UTF-8 bytes, which the plug-in's getters must return for the player's
    // narrow path.
    const std::string utf8 = mTemp.Path() + "\\Pl\xC3\xBCgins";
    EXPECT_EQ(GetPluginDirectory(), utf8);
    EXPECT_EQ(GetPlayerIniFile(), utf8 + "\\winamp.ini");
    Init();
    EXPECT_EQ(nConfig::GetBitrate(), nConfig::eBitrate64Kbps) << "the settings were read";
    EXPECT_EQ(GetDataFolder(), utf8 + "\\Tapehound");
    // The folder must exist under the narrow name, so the UTF-8 path reached the file system as
    // the same folder.
    const DWORD made = GetFileAttributesA((directory + "\\Tapehound").c_str());
    EXPECT_TRUE(made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_DIRECTORY))
        << "the data folder where the player is";
}

// These run without Init and reach the player through the record's parent window. The track number
// is the 0-based position plus one, so position 2 is track 3. Each transport call presses one
// button, in call order.
TEST_F(HostGlue, TransportFunctionsPressTheButtonsAndReadThePlaylist) {
    mPlayer.mPlaylist = {L"a", L"b", L"c"};
    mPlayer.mPosition = 0;
    EXPECT_EQ(GetCurrentTrackNum(), 1);
    mPlayer.mPosition = 2;
    EXPECT_EQ(GetCurrentTrackNum(), 3);
    EXPECT_EQ(GetNumTracks(), 3);
    EXPECT_EQ(GetPlaylistEditorHwnd(), mPlayer.mEditor);
    MoveToPreviousTrack();
    PlayCurrentTrack();
    PauseCurrentTrack();
    StopCurrentTrack();
    MoveToNextTrack();
    EXPECT_EQ(mPlayer.mButtons, (std::vector<WORD>{40044, 40045, 40046, 40047, 40048}));
    // No playlist editor: no entries.
    const HWND editor = mPlayer.mEditor;
    mPlayer.mEditor = nullptr;
    EXPECT_EQ(GetNumTracks(), 0);
    mPlayer.mEditor = editor;
}

// An ANSI editor must be hooked with the narrow calls, as the message below says a wide call would
// have made it a wide window. The plug-in's procedure must still pass messages on, and quitting
// must restore the ANSI procedure read before Init.
TEST_F(HostGlue, NarrowWindowsAreHookedWithTheNarrowCalls) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = FakeEditorWndProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = "FakePlayerEditorNarrow";
    RegisterClassExA(&windowClass);
    const HWND wideEditor = mPlayer.mEditor;
    mPlayer.mEditor = CreateWindowExA(0, "FakePlayerEditorNarrow", "Playlist", WS_CHILD, 0, 0, kEditorWidth, 200,
                                      mPlayer.mMain, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(mPlayer.mEditor, nullptr);
    ASSERT_FALSE(IsWindowUnicode(mPlayer.mEditor));
    // The ANSI procedure value, read before Init, that OnQuit must put back.
    const LONG_PTR own = GetWindowLongPtrA(mPlayer.mEditor, GWLP_WNDPROC);
    Init();
    EXPECT_FALSE(IsWindowUnicode(mPlayer.mEditor)) << "a wide call would have made it a wide window";
    EXPECT_EQ(GetWindowLongPtrA(mPlayer.mEditor, GWLP_WNDPROC),
              reinterpret_cast<LONG_PTR>(PlaylistEditorWindowSubclassProc));
    mPlayer.ClearRecords();
    SendMessageA(mPlayer.mEditor, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_TRUE(mPlayer.EditorSaw(WM_KEYDOWN));
    OnQuit();
    mInitialised = false;
    EXPECT_EQ(GetWindowLongPtrA(mPlayer.mEditor, GWLP_WNDPROC), own);
    EXPECT_FALSE(IsWindowUnicode(mPlayer.mEditor));
    DestroyWindow(mPlayer.mEditor);
    // The wide editor is put back for TearDown to destroy.
    mPlayer.mEditor = wideEditor;
}

}  // namespace
