// Loads ml_tapehound.dll the way the Media Library does: LoadLibrary, the
// entry point by its plain name through a __cdecl pointer, the record's
// fields, then init against a small stand-in for the player's main window and
// service manager. Built for i686 as well, where the service objects are
// called with __thiscall across the DLL boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/PlayerAbi.h"
#include "resources/resource.h"

namespace {

// Set once in main before any test runs; every cLoadedPlugin loads from it, so all tests load the
// same DLL file.
std::string sDllPath;  // given on the command line, as a Unix or Windows path

// Turns a Unix path into one Windows can load under Wine, e.g. "/tmp/b/ml_tapehound.dll" becomes
// "Z:\tmp\b\ml_tapehound.dll"; a path that already starts with a drive letter only has its slashes
// flipped, and an empty path stays empty.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // Wine maps / to Z:
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

class cLoadedPlugin {
public:
    // Loads in the constructor and keeps a null handle when LoadLibraryA fails, so tests check
    // Module() or Entry() before using either.
    cLoadedPlugin() : mModule(LoadLibraryA(WindowsPath(sDllPath).c_str())) {}
    // Frees only a module that actually loaded, balancing each test's load with one FreeLibrary;
    // records and function pointers taken through Entry() must not be used after this object is
    // gone.
    ~cLoadedPlugin() {
        if (mModule) FreeLibrary(mModule);
    }
    HMODULE Module() const { return mModule; }
    // Looks the entry point up by its exact undecorated name; the cast through void* turns
    // GetProcAddress's generic function pointer into the __cdecl entry type, and a missing export
    // gives null.
    tGetMediaLibraryPluginFunc Entry() const {
        return reinterpret_cast<tGetMediaLibraryPluginFunc>(
            reinterpret_cast<void*>(GetProcAddress(mModule, kMediaLibraryPluginEntryName)));
    }

private:
    HMODULE mModule;
};

// ---------------------------------------------------------------------------
// A stand-in player: a window that answers IPC_GET_API_SERVICE and a service
// manager built by hand, as a plain C object whose first vtable entry is a
// __thiscall function, the way the player's own objects are laid out.
// ---------------------------------------------------------------------------

struct tCall {
    // One call the plug-in made into a fake service object: the object it went through, the
    // message, the parameter count and whether a result slot was passed.
    void* self;
    int msg;
    int nparam;
    bool hadRetval;
};

struct tFakePlayer {
    LRESULT serviceAnswer = 0;     // what IPC_GET_API_SERVICE returns
    bool hasMemoryFactory = true;  // GetServiceByGuid finds the memory manager
    bool memoryInterface = true;   // its GetInterface gives an object
    // Written by ServiceDispatch with the GUID the plug-in asked for; all zero until such a call
    // arrives.
    GUID askedGuid{};
    // Stays -1 until FactoryDispatch records the lock argument of a GetInterface call, so a call
    // that never happened differs from one passing 0.
    int askedLock = -1;
    // Appended to by every dispatch function in call order; the init test expects the service
    // manager at index 0 and the factory at index 1.
    std::vector<tCall> calls;
};

// Points at the current case's tFakePlayer only while init, MessageProc and quit run; the dispatch
// functions dereference it unchecked, while FakePlayerWndProc gives the unhandled reply when it is
// null.
tFakePlayer* sPlayer = nullptr;

// Spelled out here rather than taken from the header, so that a wrong
// convention there makes the plug-in's calls into these objects fail.
#if defined(__i386__)
#define PLAYER_DISPATCH __attribute__((thiscall))
#else
#define PLAYER_DISPATCH
#endif
// An object is a pointer to a table whose single entry takes self explicitly; with PLAYER_DISPATCH
// on i686 that self arrives the way __thiscall passes it, so a plug-in calling with another
// convention reads the wrong arguments.
struct tPlayerVtable {
    int(PLAYER_DISPATCH* dispatch)(void* self, int msg, void* retval, void** params, int nparam);
};
// The plug-in receives the address of one of these and calls through vtable->dispatch; the object
// holds nothing else.
struct tPlayerObject {
    const tPlayerVtable* vtable;
};

// Records the call and answers nothing with 0, so no request to the memory manager gets a result
// in these tests.
int PLAYER_DISPATCH MemoryDispatch(void* self, int msg, void* retval, void** params, int nparam) {
    sPlayer->calls.push_back({self, msg, nparam, retval != nullptr});
    return 0;
}
const tPlayerVtable kMemoryVtable = {MemoryDispatch};
// Its address is what FactoryDispatch hands back as the interface.
tPlayerObject sMemoryObject = {&kMemoryVtable};

// Answers only GetInterface with exactly one parameter: that parameter is the lock flag, kept in
// askedLock, and the result slot gets sMemoryObject, or null when memoryInterface is false; 1
// means answered, 0 means not.
int PLAYER_DISPATCH FactoryDispatch(void* self, int msg, void* retval, void** params, int nparam) {
    sPlayer->calls.push_back({self, msg, nparam, retval != nullptr});
    if (msg == waServiceFactory::kMsgGetInterface && nparam == 1) {
        sPlayer->askedLock = nDispatch::Arg<int>(params, 0);
        nDispatch::Return<void*>(retval, sPlayer->memoryInterface ? &sMemoryObject : nullptr);
        return 1;
    }
    return 0;
}
const tPlayerVtable kFactoryVtable = {FactoryDispatch};
tPlayerObject sFactoryObject = {&kFactoryVtable};

// Answers only GetServiceByGuid with one parameter; the GUID is compared bytewise with
// memMgrApiServiceGuid and only a match with hasMemoryFactory set gives sFactoryObject, so asking
// for any other GUID makes init fail.
int PLAYER_DISPATCH ServiceDispatch(void* self, int msg, void* retval, void** params, int nparam) {
    sPlayer->calls.push_back({self, msg, nparam, retval != nullptr});
    if (msg == api_service::kMsgGetServiceByGuid && nparam == 1) {
        sPlayer->askedGuid = nDispatch::Arg<GUID>(params, 0);
        const bool match = std::memcmp(&sPlayer->askedGuid, &memMgrApiServiceGuid, sizeof(GUID)) == 0;
        nDispatch::Return<void*>(retval, match && sPlayer->hasMemoryFactory ? &sFactoryObject : nullptr);
        return 1;
    }
    return 0;
}
const tPlayerVtable kServiceVtable = {ServiceDispatch};
tPlayerObject sServiceObject = {&kServiceVtable};

// IPC_GET_API_SERVICE gets the case's serviceAnswer (an object's address, 0 or the unhandled
// reply); any other IPC request gets kIpcUnhandledReply, and ordinary window messages go to the
// default procedure.
LRESULT CALLBACK FakePlayerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_WA_IPC) {
        if (lParam == IPC_GET_API_SERVICE && sPlayer) return sPlayer->serviceAnswer;
        return kIpcUnhandledReply;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A message-only window under HWND_MESSAGE: nothing is shown, and messages sent to it are handled
// by FakePlayerWndProc.
HWND CreateFakePlayerWindow() {
    static const wchar_t kClass[] = L"TapehoundTestPlayer";
    WNDCLASSW wc{};
    wc.lpfnWndProc = FakePlayerWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);  // a second registration fails harmlessly
    return CreateWindowW(kClass, L"player", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// ---------------------------------------------------------------------------

TEST(PluginDll, LoadsAndExportsItsEntryPointUndecorated) {
    cLoadedPlugin plugin;
    // Reports the Windows path actually passed to LoadLibrary and its error code, so a bad path
    // can be told from a DLL that fails to load.
    ASSERT_NE(plugin.Module(), nullptr) << "LoadLibrary(" << WindowsPath(sDllPath) << ") failed, error "
                                        << GetLastError();
    EXPECT_NE(plugin.Entry(), nullptr);
    // Neither the underscore-prefixed nor the @0-suffixed spelling may be exported; only the plain
    // name that Entry() looks up.
    for (const char* decorated : {"_winampGetMediaLibraryPlugin", "winampGetMediaLibraryPlugin@0"}) {
        EXPECT_EQ(GetProcAddress(plugin.Module(), decorated), nullptr) << decorated;
    }
}

TEST(PluginDll, RecordHoldsVersionNameAndFunctions) {
    cLoadedPlugin plugin;
    ASSERT_NE(plugin.Entry(), nullptr);
    // The entry takes no arguments and returns a pointer to the plug-in's record.
    winampMediaLibraryPlugin* record = plugin.Entry()();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(plugin.Entry()(), record) << "the same record on every call";
    EXPECT_EQ(record->version, 0x15);
    ASSERT_NE(record->description, nullptr);
    EXPECT_STREQ(record->description, "Tapehound");
    EXPECT_NE(record->init, nullptr);
    EXPECT_NE(record->quit, nullptr);
    EXPECT_NE(record->MessageProc, nullptr);
    // The host fields stay empty until the Media Library fills them.
    EXPECT_EQ(record->hwndWinampParent, nullptr);
    EXPECT_EQ(record->hwndLibraryParent, nullptr);
    EXPECT_EQ(record->hDllInstance, nullptr);
    // The record lies inside the module's image, not on some heap.
    MEMORY_BASIC_INFORMATION info{};
    // VirtualQuery gives the allocation holding the record; a base equal to the module handle
    // places the record in the DLL's loaded image.
    ASSERT_NE(VirtualQuery(record, &info, sizeof info), 0u);
    EXPECT_EQ(info.AllocationBase, reinterpret_cast<void*>(plugin.Module()));
}

TEST(PluginDll, InitNeedsServiceManagerAndMemoryManager) {
    struct tCase {
        const char* what;
        bool serviceManager;  // false: the player answers serviceAnswer
        LRESULT serviceAnswer;
        bool hasMemoryFactory;
        bool memoryInterface;
        // What init must return for this case.
        int expected;
    };
    // Each failing case takes away one thing init needs; only the last has all of them.
    const tCase cases[] = {
        {"no service manager (0)", false, 0, true, true, ML_INIT_FAILURE},
        {"an old player (unhandled reply 1)", false, kIpcUnhandledReply, true, true, ML_INIT_FAILURE},
        {"no memory manager service", true, 0, false, true, ML_INIT_FAILURE},
        {"memory manager without an interface", true, 0, true, false, ML_INIT_FAILURE},
        {"everything there", true, 0, true, true, ML_INIT_SUCCESS},
    };
    // One window serves every case, since its procedure reads the current answer through sPlayer.
    HWND window = CreateFakePlayerWindow();
    ASSERT_NE(window, nullptr);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The DLL is loaded again for each case and freed at the end of the iteration.
        cLoadedPlugin plugin;
        ASSERT_NE(plugin.Entry(), nullptr);
        winampMediaLibraryPlugin* record = plugin.Entry()();
        tFakePlayer player;
        // In the first two cases the window answers a plain number, 0 or the unhandled reply,
        // instead of an object's address.
        player.serviceAnswer = c.serviceManager ? reinterpret_cast<LRESULT>(&sServiceObject) : c.serviceAnswer;
        player.hasMemoryFactory = c.hasMemoryFactory;
        player.memoryInterface = c.memoryInterface;
        // Set before the plug-in is called and cleared after quit, so the dispatch functions
        // always see this case's player.
        sPlayer = &player;
        // The host fields are filled before init, the way the test expects the Media Library to;
        // both parents are the same window here.
        record->hwndWinampParent = window;
        record->hwndLibraryParent = window;
        record->hDllInstance = plugin.Module();

        EXPECT_EQ(record->init(), c.expected);
        if (c.serviceManager) {
            // The memory manager was asked for by its GUID, through the
            // service manager object itself, with one argument and a result.
            ASSERT_FALSE(player.calls.empty());
            EXPECT_EQ(player.calls[0].self, &sServiceObject);
            EXPECT_EQ(player.calls[0].msg, api_service::kMsgGetServiceByGuid);
            EXPECT_EQ(player.calls[0].nparam, 1);
            EXPECT_TRUE(player.calls[0].hadRetval);
            EXPECT_EQ(std::memcmp(&player.askedGuid, &memMgrApiServiceGuid, sizeof(GUID)), 0);
            if (c.hasMemoryFactory) {
                // The factory can only be reached through the object GetServiceByGuid returned, so
                // its call must come second.
                ASSERT_GE(player.calls.size(), 2u);
                EXPECT_EQ(player.calls[1].self, &sFactoryObject);
                EXPECT_EQ(player.calls[1].msg, waServiceFactory::kMsgGetInterface);
                // GetInterface must be asked with a lock argument of 1.
                EXPECT_EQ(player.askedLock, 1);
            }
        } else {
            // With no object to call, any recorded call would mean the reply was used as an
            // object.
            EXPECT_TRUE(player.calls.empty());
        }
        // Nothing a message asks for exists yet, and quit is always safe.
        EXPECT_EQ(record->MessageProc(ML_MSG_TREE_ONCREATEVIEW, 12345, reinterpret_cast<INT_PTR>(window), 0), 0);
        // An unknown message number also gets 0.
        EXPECT_EQ(record->MessageProc(0x7777, 0, 0, 0), 0);
        // quit runs after every init, failed or not.
        record->quit();
        // Cleared before player goes out of scope, so no later call can reach a destroyed player.
        sPlayer = nullptr;
    }
    DestroyWindow(window);
}

// ---------------------------------------------------------------------------
// Resources, read from the DLL as built.
// ---------------------------------------------------------------------------

TEST(PluginDll, BitmapsHaveTheirSizesAndFormats) {
    struct tBitmap {
        int id;
        int width;
        int height;
        int bits;
    };
    // Only the 32-bit entries go through the alpha checks below.
    const tBitmap bitmaps[] = {
        {IDB_START, 100, 125, 32},
        {IDB_START_HIGHLIGHT, 100, 125, 32},
        {IDB_NEXT, 100, 125, 32},
        {IDB_NEXT_HIGHLIGHT, 100, 125, 32},
        {IDB_QUIT, 100, 125, 32},
        {IDB_QUIT_HIGHLIGHT, 100, 125, 32},
        {IDB_CONFIG, 100, 125, 32},
        {IDB_CONFIG_HIGHLIGHT, 100, 125, 32},
        {IDB_PANEL_BACKGROUND, 600, 384, 32},
        {IDB_LIKE_HIGHLIGHT, 32, 32, 32},
        {IDB_LIKE_OFF, 32, 32, 32},
        {IDB_LIKE_ON, 32, 32, 32},
        {IDB_TREE_HISTORY, 16, 16, 16},
        {IDB_TREE_TAPEHOUND, 16, 16, 16},
    };
    cLoadedPlugin plugin;
    ASSERT_NE(plugin.Module(), nullptr);
    for (const tBitmap& b : bitmaps) {
        SCOPED_TRACE("bitmap " + std::to_string(b.id));
        HRSRC found = FindResourceW(plugin.Module(), MAKEINTRESOURCEW(b.id), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
        ASSERT_NE(found, nullptr);
        // The resource begins directly with a BITMAPINFOHEADER, with no file header; the size
        // check on the next lines comes before any field is read.
        const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(plugin.Module(), found)));
        ASSERT_NE(header, nullptr);
        ASSERT_GE(SizeofResource(plugin.Module(), found), sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(header->biWidth, b.width);
        EXPECT_EQ(header->biHeight, b.height) << "bottom-up, as LoadImage expects";
        EXPECT_EQ(header->biBitCount, b.bits);
        EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));
        // Each row is padded to whole DWORDs: 100 pixels at 32 bits gives (3200 + 31) / 32 * 4 =
        // 400 bytes, and 16 pixels at 16 bits gives (256 + 31) / 32 * 4 = 32.
        const size_t stride = ((static_cast<size_t>(b.width) * b.bits + 31) / 32) * 4;
        // The resource must hold the header plus every row, e.g. biSize + 2400 * 384 bytes for the
        // 600 by 384 panel background.
        ASSERT_GE(SizeofResource(plugin.Module(), found), header->biSize + stride * b.height);
        if (b.bits == 32) {
            // Real transparency: some pixels fully clear, some fully opaque
            // or nearly, and a clear pixel carries no colour (it must stay
            // invisible once premultiplied).
            const auto* pixels = reinterpret_cast<const uint8_t*>(header) + header->biSize;
            int clear = 0, solid = 0, colouredClear = 0;
            for (int i = 0; i < b.width * b.height; ++i) {
                // A 32-bit BI_RGB pixel is stored blue, green, red, alpha, so p[3] is its alpha.
                const uint8_t* p = pixels + 4 * i;
                if (p[3] == 0) {
                    ++clear;
                    if (p[0] || p[1] || p[2]) ++colouredClear;
                }
                if (p[3] >= 200) ++solid;
            }
            EXPECT_GT(clear, 0);
            EXPECT_GT(solid, 0);
            EXPECT_EQ(colouredClear, 0);
        }
        // The way the views load them.
        HANDLE loaded = LoadImageW(plugin.Module(), MAKEINTRESOURCEW(b.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        // GetObjectW must report the same width, height and depth as the raw header, so the loaded
        // image matches the resource.
        ASSERT_NE(loaded, nullptr);
        BITMAP info{};
        ASSERT_NE(GetObjectW(loaded, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, b.width);
        EXPECT_EQ(info.bmHeight, b.height);
        EXPECT_EQ(info.bmBitsPixel, b.bits);
        // Each loaded bitmap is deleted before the next is loaded.
        DeleteObject(loaded);
    }
}

// A dialog template as the resource compiler wrote it (DLGTEMPLATEEX).
struct tDialogItem {
    int id;
    WORD classAtom;  // 0x80 button, 0x82 static; 0 when named
    DWORD style;
    short x, y, cx, cy;
    std::wstring text;
    std::wstring className;  // when the class is given by name
};
// The values of a dialog's header and the items that follow it.
struct tDialog {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring title, font;
    // Stays 0, and font stays empty, when the style lacks DS_SETFONT.
    WORD pointSize = 0;
    std::vector<tDialogItem> items;
};

// Reads a template forward from its first byte with no bounds check; every read advances mP, and
// AlignDword measures alignment from mStart.
class cTemplateReader {
public:
    explicit cTemplateReader(const uint8_t* p) : mStart(p), mP(p) {}
    WORD Word() {
        WORD v;
        // memcpy is used because after strings mP need not be aligned for a WORD or DWORD.
        std::memcpy(&v, mP, 2);
        mP += 2;
        return v;
    }
    DWORD Dword() {
        DWORD v;
        std::memcpy(&v, mP, 4);
        mP += 4;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    uint8_t Byte() { return *mP++; }
    std::wstring String() {
        std::wstring s;
        // Reads UTF-16 units up to the terminating zero, which is consumed but not kept.
        for (WORD c = Word(); c != 0; c = Word()) s += static_cast<wchar_t>(c);
        return s;
    }
    // A name or an ordinal: 0 none, 0xFFFF then an ordinal, else a string.
    std::wstring NameOrOrdinal(WORD* ordinal) {
        // Peeks at the first WORD without advancing, so that String() reads a name from its first
        // character.
        WORD first;
        std::memcpy(&first, mP, 2);
        *ordinal = 0;
        if (first == 0) {
            mP += 2;
            return L"";
        }
        // After 0xFFFF the next WORD is the ordinal, e.g. the bytes FF FF 80 00 give atom 0x80 and
        // an empty name.
        if (first == 0xFFFF) {
            mP += 2;
            *ordinal = Word();
            return L"";
        }
        return String();
    }
    // Each item starts on a DWORD boundary counted from the template's start: an offset of 42
    // moves to 44, while 44 stays.
    void AlignDword() {
        while ((mP - mStart) % 4) ++mP;
    }

private:
    const uint8_t* mStart;
    const uint8_t* mP;
};

// Parses an extended dialog template: the header, the menu and class fields, the title, the font
// block when present, then count items; false for a missing resource or one not in the extended
// form, in which case d is left as it was.
bool ReadDialog(HMODULE module, int id, tDialog& d) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!found) return false;
    cTemplateReader r(static_cast<const uint8_t*>(LockResource(LoadResource(module, found))));
    // An extended template starts with version 1 followed by 0xFFFF.
    if (r.Word() != 1 || r.Word() != 0xFFFF) return false;  // DLGTEMPLATEEX
    r.Dword();                                              // help id
    d.exStyle = r.Dword();
    d.style = r.Dword();
    // Read here but used only after the title and font block, which come between the header and
    // the first item.
    const WORD count = r.Word();
    d.x = r.Short();
    d.y = r.Short();
    d.cx = r.Short();
    d.cy = r.Short();
    WORD ordinal;
    // Menu and class are read only to get past them; the ordinal is discarded.
    r.NameOrOrdinal(&ordinal);  // menu
    r.NameOrOrdinal(&ordinal);  // class
    d.title = r.String();
    // The font block is present only with DS_SETFONT; reading it otherwise would shift every item.
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Word();
        r.Word();  // weight
        r.Byte();  // italic
        r.Byte();  // charset
        d.font = r.String();
    }
    for (WORD i = 0; i < count; ++i) {
        r.AlignDword();
        tDialogItem item;
        r.Dword();  // help id
        r.Dword();  // extended style
        item.style = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = static_cast<int>(r.Dword());
        // classAtom stays 0 when the class is written as a name, which then lands in className.
        item.className = r.NameOrOrdinal(&item.classAtom);
        WORD textOrdinal;
        item.text = r.NameOrOrdinal(&textOrdinal);
        // The item's creation data is a byte count followed by that many bytes, skipped here.
        const WORD extra = r.Word();
        for (WORD k = 0; k < extra; ++k) r.Byte();
        d.items.push_back(item);
    }
    return true;
}

// What a control must be; x < 0: its place does not matter.
struct tWantItem {
    int id;
    WORD classAtom;
    DWORD type;  // the BS_ or SS_ type, the low nibble of the style
    short x, y, cx, cy;
    std::wstring text;
};

TEST(PluginDll, DialogTemplatesHaveTheirIdsSizesAndTexts) {
    constexpr WORD kButton = 0x80, kStatic = 0x82;
    struct tExpected {
        int id;
        short cx, cy;
        DWORD styleBits;  // all of these are set
        DWORD exStyleBits;
        const wchar_t* title;
        std::vector<tWantItem> items;
    };
    // The main view's controls carry -1 positions because they are placed at run time.
    const tExpected dialogs[] = {
        {IDD_MAIN_VIEW,
         403,
         286,
         WS_CHILD,
         0,
         L"",
         {{IDC_NEXT, kButton, BS_OWNERDRAW, -1, -1, -1, -1, L"Next"},
          {IDC_START, kButton, BS_OWNERDRAW, -1, -1, -1, -1, L"Start"},
          {IDC_QUIT, kButton, BS_OWNERDRAW, -1, -1, -1, -1, L"Quit"},
          {IDC_CONFIG, kButton, BS_OWNERDRAW, -1, -1, -1, -1, L"Config"}}},
        {IDD_SHOW_PANEL,
         507,
         293,
         WS_CHILD,
         WS_EX_TRANSPARENT,
         L"",
         {{IDC_ARCHIVE_LINK, kButton, BS_OWNERDRAW, 307, 201, 94, 10, L"go to Tapevault page"},
          {IDC_LIKE, kButton, BS_OWNERDRAW, 20, 197, 17, 17, L"?"}}},
        {IDD_PLAYLIST_WARNING,
         270,
         117,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SYSMODAL,
         0,
         L"Tapehound - Important Note",
         {{IDOK, kButton, BS_DEFPUSHBUTTON, 158, 96, 50, 14, L"Continue"},
          {IDCANCEL, kButton, BS_PUSHBUTTON, 213, 96, 50, 14, L"Cancel"},
          {IDC_DONT_SHOW_AGAIN, kButton, BS_AUTOCHECKBOX, 7, 100, 112, 10, L"Don't show this message again"},
          {IDC_STATIC, kStatic, SS_CENTER, 10, 7, 8, 8, L"-"},
          {IDC_STATIC, kStatic, SS_LEFT, 18, 7, 245, 29,
           L"When Tapehound is streaming shows, it EMPTIES YOUR CURRENT PLAYLIST and adds tracks from a Orchard "
           L"show. So if you want to save your current playlist, hit CANCEL and save it now."},
          {IDC_STATIC, kStatic, SS_CENTER, 10, 42, 8, 8, L"-"},
          {IDC_STATIC, kStatic, SS_LEFT, 18, 42, 245, 29,
           L"Tapehound streams sets as they were performed.  You can skip songs, or jump around in a show, but "
           L"you can't add, re-order, or delete tracks in the playlist editor."}}},
    };
    cLoadedPlugin plugin;
    ASSERT_NE(plugin.Module(), nullptr);
    for (const tExpected& e : dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(e.id));
        tDialog d;
        ASSERT_TRUE(ReadDialog(plugin.Module(), e.id, d));
        EXPECT_EQ(d.cx, e.cx);
        EXPECT_EQ(d.cy, e.cy);
        // Only the listed bits are required; any other style bits may also be set.
        EXPECT_EQ(d.style & e.styleBits, e.styleBits);
        EXPECT_EQ(d.exStyle & e.exStyleBits, e.exStyleBits);
        EXPECT_EQ(d.title, e.title);
        // Every dialog must use this font at 8 points.
        EXPECT_EQ(d.font, L"MS Shell Dlg");
        EXPECT_EQ(d.pointSize, 8);
        // Stops on a count mismatch before items are indexed.
        ASSERT_EQ(d.items.size(), e.items.size());
        for (size_t i = 0; i < e.items.size(); ++i) {
            const tWantItem& want = e.items[i];
            const tDialogItem& got = d.items[i];
            SCOPED_TRACE("item " + std::to_string(i));
            // Compared as 16-bit values, so an id stored as 0xFFFF and one given as -1 match.
            EXPECT_EQ(static_cast<int16_t>(got.id), static_cast<int16_t>(want.id));
            // The predefined classes by atom or, as windres writes a CONTROL
            // statement's class, by name.
            const wchar_t* wantName = want.classAtom == kButton ? L"button" : L"static";
            EXPECT_TRUE(got.classAtom == want.classAtom || _wcsicmp(got.className.c_str(), wantName) == 0)
                << "class atom " << got.classAtom;
            // The whole low nibble is compared, so BS_DEFPUSHBUTTON and BS_PUSHBUTTON are told
            // apart.
            EXPECT_EQ(got.style & 0xF, want.type) << "control type";
            EXPECT_TRUE(got.style & WS_VISIBLE);
            if (want.classAtom == kButton) {
                // Tab stops are required of buttons only; statics are not checked for them.
                EXPECT_TRUE(got.style & WS_TABSTOP);
            }
            if (want.x >= 0) {  // the main view places its buttons itself
                EXPECT_EQ(got.x, want.x);
                EXPECT_EQ(got.y, want.y);
                EXPECT_EQ(got.cx, want.cx);
                EXPECT_EQ(got.cy, want.cy);
            }
            EXPECT_EQ(got.text, want.text);
        }
    }
}

}  // namespace

// InitGoogleTest removes gtest's own flags from argv first, so argv[1] is the DLL path even when
// such flags are given.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: plugin_dll_test PATH-OF-ml_tapehound.dll\n");
        return 2;
    }
    sDllPath = argv[1];
    return RUN_ALL_TESTS();
}
