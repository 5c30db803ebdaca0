#include "host/PluginEntry.h"

#include "xml/Log.h"

namespace nAppMain {

winampMediaLibraryPlugin mWinampPlugin = {
    MLHDR_VER_OLD,  // 0x15: narrow description, no service field
    kPluginName,
    OnInit,
    OnQuit,
    TapehoundMediaLibMsgProc,
    nullptr,
    nullptr,
    nullptr,
};

namespace {

api_service* sServiceManager = nullptr;
api_memmgr* sMemoryManager = nullptr;

// The player answers 1 to a code it does not know; neither 0 nor 1 is an
// object.
api_service* AskForServiceManager(HWND winamp) {
    const LRESULT answer = SendMessageW(winamp, WM_WA_IPC, 0, IPC_GET_API_SERVICE);
    if (answer == 0 || answer == kIpcUnhandledReply) return nullptr;
    return reinterpret_cast<api_service*>(answer);
}

}  // namespace

// Start-up as far as the plug-in can run without its views: the player must
// offer its service manager and, through it, its memory manager, which frees
// every picture the player decodes for us. Nothing in the player is changed
// before both are there, so a refusal leaves the player as it was.
int __cdecl OnInit() {
    api_service* services = AskForServiceManager(mWinampPlugin.hwndWinampParent);
    if (services == nullptr) {
        Log::DebugPrint("OnInit: the player offers no service manager");
        return ML_INIT_FAILURE;
    }
    waServiceFactory* factory = services->GetServiceByGuid(memMgrApiServiceGuid);
    api_memmgr* memory = factory ? static_cast<api_memmgr*>(factory->GetInterface(1)) : nullptr;
    if (memory == nullptr) {
        Log::DebugPrint("OnInit: the player offers no memory manager");
        return ML_INIT_FAILURE;
    }
    sServiceManager = services;
    sMemoryManager = memory;
    return ML_INIT_SUCCESS;
}

void __cdecl OnQuit() {
    sMemoryManager = nullptr;
    sServiceManager = nullptr;
}

// No views yet: every request is declined.
INT_PTR __cdecl TapehoundMediaLibMsgProc(int messageType, INT_PTR param1, INT_PTR param2, INT_PTR param3) {
    return 0;
}

}  // namespace nAppMain

// The player finds the plug-in by this name alone; it does nothing but hand
// out the record.
extern "C" winampMediaLibraryPlugin* __cdecl winampGetMediaLibraryPlugin() {
    return &nAppMain::mWinampPlugin;
}
