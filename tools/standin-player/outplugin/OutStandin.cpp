// The stand-in player's output plug-in: an output module record whose
// configuration function tells the player that it was called, so that a
// plug-in's "open the output plug-in's settings" can be tested for real. It
// plays nothing.
#include <windows.h>

#include "OutPlugin.h"
#include "host/PlayerAbi.h"

namespace {

HINSTANCE sInstance = nullptr;

void __cdecl Config(HWND parent) {
    wchar_t module[MAX_PATH] = L"";
    const DWORD length = GetModuleFileNameW(sInstance, module, MAX_PATH);
    COPYDATASTRUCT data = {};
    data.dwData = nOutPlugin::kConfigCalledCopyData;
    data.cbData = (length + 1) * sizeof(wchar_t);
    data.lpData = module;
    // The parent is the player's main window; whoever else it is gets a
    // message it does not know.
    SendMessageW(parent, WM_COPYDATA, reinterpret_cast<WPARAM>(parent), reinterpret_cast<LPARAM>(&data));
}
void __cdecl About(HWND) {}
void __cdecl Init() {}
void __cdecl Quit() {}
int __cdecl Open(int, int, int, int, int) { return -1; }
void __cdecl Close() {}
int __cdecl Write(char*, int) { return 1; }
int __cdecl CanWrite() { return 0; }
int __cdecl IsPlaying() { return 0; }
int __cdecl Pause(int) { return 0; }
void __cdecl SetVolume(int) {}
void __cdecl SetPan(int) {}
void __cdecl Flush(int) {}
int __cdecl GetOutputTime() { return 0; }
int __cdecl GetWrittenTime() { return 0; }

Out_Module sModule = {
    OUT_VER, "Stand-in output", 0,         nullptr, nullptr,   Config, About, Init,          Quit,          Open, Close,
    Write,   CanWrite,          IsPlaying, Pause,   SetVolume, SetPan, Flush, GetOutputTime, GetWrittenTime};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) sInstance = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) Out_Module* __cdecl winampGetOutModule() { return &sModule; }
