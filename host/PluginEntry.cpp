/*
 * Defines the plug-in record that the exported winampGetMediaLibraryPlugin returns; as a global,
 * its address stays valid for the module's life.
 */
#include "host/PluginEntry.h"

#include "host/PluginContext.h"
#include "host/PluginLifecycle.h"

namespace nAppMain {

winampMediaLibraryPlugin mWinampPlugin = {
    MLHDR_VER_OLD,  // 0x15: narrow description, no service field
    kPluginName,   OnInit, OnQuit, TapehoundMediaLibMsgProc, nullptr, nullptr, nullptr,
};

}  // namespace nAppMain

extern "C" winampMediaLibraryPlugin* __cdecl winampGetMediaLibraryPlugin() { return &nAppMain::mWinampPlugin; }
