// The stand-in player: a Win32 program that hosts Media Library plug-ins as
// the real player does, simulates playback and is driven by a script.
#include <windows.h>
#include <objbase.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "EventLog.h"
#include "Library.h"
#include "Options.h"
#include "Player.h"
#include "PluginHost.h"
#include "Script.h"
#include "Text.h"
#include "Watch.h"

namespace {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : folder.substr(0, slash);
}

std::wstring FullPath(const std::wstring& path) {
    if (path.empty()) return path;
    wchar_t full[MAX_PATH * 4] = L"";
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    return length > 0 && length < MAX_PATH * 4 ? std::wstring(full) : path;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> arguments(argv + 1, argv + argc);
    tOptions options;
    std::wstring error;
    if (!ParseOptions(arguments, options, error)) {
        fwprintf(stderr, L"standin-player: %ls\n%ls", error.c_str(), kUsage);
        return 2;
    }
    if (options.mHelp) {
        fwprintf(stdout, L"%ls", kUsage);
        return 0;
    }
    for (std::wstring& plugin : options.mPlugins) plugin = FullPath(plugin);
    options.mPluginsDir = FullPath(options.mPluginsDir);
    options.mPluginDirectory = FullPath(options.mPluginDirectory);
    options.mIni = options.mIni.empty() ? ProgramFolder() + L"\\standin-player.ini" : FullPath(options.mIni);
    if (!Events().Open(options.mEvents)) {
        fwprintf(stderr, L"standin-player: cannot write %ls\n", options.mEvents.c_str());
        return 2;
    }
    OleInitialize(nullptr);
    nLibrary::SetSkinning(options.mSkinning);
    if (!nPlayer::Create(options)) {
        fwprintf(stderr, L"standin-player: cannot create the player's windows\n");
        return 1;
    }
    bool scripted = !options.mCommands.empty();
    if (scripted) SetPropW(nPlayer::PlaylistEditor(), L"standin.automated", reinterpret_cast<HANDLE>(1));
    if (scripted && !nScript::Start(options.mCommands)) {
        fwprintf(stderr, L"standin-player: cannot read %ls\n", options.mCommands.c_str());
        return 2;
    }
    nWatch::Start(nPlayer::Control(), options.mStallMs);
    char speed[32];
    snprintf(speed, sizeof speed, "%g", options.mSpeed);
    Events().Emit("started", nText::cJsonObject()
                                 .Add("ini", options.mIni)
                                 .Raw("speed", speed)
                                 .Add("seed", static_cast<long long>(options.mSeed)));
    nPluginHost::LoadAll(options);
    nScript::Begin();
    nPlayer::MessageLoop();
    nScript::Join();
    // The Media Library's view goes first, then the plug-ins are told to quit
    // and unloaded, then the player's windows close.
    nLibrary::DestroyView();
    nPluginHost::UnloadAll(nWatch::LongestBlockMs());
    nWatch::Stop();
    Events().Emit(
        "watchdog",
        nText::cJsonObject().Add("longest_block_ms", nWatch::LongestBlockMs()).Add("stalls", nWatch::Stalls()));
    // The player's own windows go with the process: under Wine each
    // top-level DestroyWindow here waits two seconds for nothing.
    nPlayer::StopClock();
    Events().Emit("exit", nText::cJsonObject());
    OleUninitialize();
    return 0;
}
