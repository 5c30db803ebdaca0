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

namespace {

std::string sDllPath;  // given on the command line, as a Unix or Windows path

std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // Wine maps / to Z:
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

class cLoadedPlugin {
public:
    cLoadedPlugin() : mModule(LoadLibraryA(WindowsPath(sDllPath).c_str())) {}
    ~cLoadedPlugin() {
        if (mModule) FreeLibrary(mModule);
    }
    HMODULE Module() const { return mModule; }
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
    void* self;
    int msg;
    int nparam;
    bool hadRetval;
};

struct tFakePlayer {
    LRESULT serviceAnswer = 0;    // what IPC_GET_API_SERVICE returns
    bool hasMemoryFactory = true;  // GetServiceByGuid finds the memory manager
    bool memoryInterface = true;   // its GetInterface gives an object
    GUID askedGuid{};
    int askedLock = -1;
    std::vector<tCall> calls;
};

tFakePlayer* sPlayer = nullptr;

// Spelled out here rather than taken from the header, so that a wrong
// convention there makes the plug-in's calls into these objects fail.
#if defined(__i386__)
#define PLAYER_DISPATCH __attribute__((thiscall))
#else
#define PLAYER_DISPATCH
#endif
struct tPlayerVtable {
    int(PLAYER_DISPATCH* dispatch)(void* self, int msg, void* retval, void** params, int nparam);
};
struct tPlayerObject {
    const tPlayerVtable* vtable;
};

int PLAYER_DISPATCH MemoryDispatch(void* self, int msg, void* retval, void** params, int nparam) {
    sPlayer->calls.push_back({self, msg, nparam, retval != nullptr});
    return 0;
}
const tPlayerVtable kMemoryVtable = {MemoryDispatch};
tPlayerObject sMemoryObject = {&kMemoryVtable};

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

LRESULT CALLBACK FakePlayerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_WA_IPC) {
        if (lParam == IPC_GET_API_SERVICE && sPlayer) return sPlayer->serviceAnswer;
        return kIpcUnhandledReply;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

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
    ASSERT_NE(plugin.Module(), nullptr) << "LoadLibrary(" << WindowsPath(sDllPath) << ") failed, error "
                                        << GetLastError();
    EXPECT_NE(plugin.Entry(), nullptr);
    for (const char* decorated : {"_winampGetMediaLibraryPlugin", "winampGetMediaLibraryPlugin@0"}) {
        EXPECT_EQ(GetProcAddress(plugin.Module(), decorated), nullptr) << decorated;
    }
}

TEST(PluginDll, RecordHoldsVersionNameAndFunctions) {
    cLoadedPlugin plugin;
    ASSERT_NE(plugin.Entry(), nullptr);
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
        int expected;
    };
    const tCase cases[] = {
        {"no service manager (0)", false, 0, true, true, ML_INIT_FAILURE},
        {"an old player (unhandled reply 1)", false, kIpcUnhandledReply, true, true, ML_INIT_FAILURE},
        {"no memory manager service", true, 0, false, true, ML_INIT_FAILURE},
        {"memory manager without an interface", true, 0, true, false, ML_INIT_FAILURE},
        {"everything there", true, 0, true, true, ML_INIT_SUCCESS},
    };
    HWND window = CreateFakePlayerWindow();
    ASSERT_NE(window, nullptr);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        cLoadedPlugin plugin;
        ASSERT_NE(plugin.Entry(), nullptr);
        winampMediaLibraryPlugin* record = plugin.Entry()();
        tFakePlayer player;
        player.serviceAnswer = c.serviceManager ? reinterpret_cast<LRESULT>(&sServiceObject) : c.serviceAnswer;
        player.hasMemoryFactory = c.hasMemoryFactory;
        player.memoryInterface = c.memoryInterface;
        sPlayer = &player;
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
                ASSERT_GE(player.calls.size(), 2u);
                EXPECT_EQ(player.calls[1].self, &sFactoryObject);
                EXPECT_EQ(player.calls[1].msg, waServiceFactory::kMsgGetInterface);
                EXPECT_EQ(player.askedLock, 1);
            }
        } else {
            EXPECT_TRUE(player.calls.empty());
        }
        // Nothing a message asks for exists yet, and quit is always safe.
        EXPECT_EQ(record->MessageProc(ML_MSG_TREE_ONCREATEVIEW, 12345, reinterpret_cast<INT_PTR>(window), 0), 0);
        EXPECT_EQ(record->MessageProc(0x7777, 0, 0, 0), 0);
        record->quit();
        sPlayer = nullptr;
    }
    DestroyWindow(window);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: plugin_dll_test PATH-OF-ml_tapehound.dll\n");
        return 2;
    }
    sDllPath = argv[1];
    return RUN_ALL_TESTS();
}
