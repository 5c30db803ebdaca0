#pragma once
// The plug-in record that the Media Library asks for, and the three
// functions it calls through it.
#include "host/PlayerAbi.h"

namespace nAppMain {

constexpr char kPluginName[] = "Tapehound";
constexpr wchar_t kPluginNameUnicode[] = L"Tapehound";

// The one record; its host fields are filled in by the Media Library before
// it calls init.
extern winampMediaLibraryPlugin mWinampPlugin;

int __cdecl OnInit();
void __cdecl OnQuit();
INT_PTR __cdecl TapehoundMediaLibMsgProc(int messageType, INT_PTR param1, INT_PTR param2, INT_PTR param3);

}  // namespace nAppMain

extern "C" winampMediaLibraryPlugin* __cdecl winampGetMediaLibraryPlugin();
