#pragma once
// The stand-in player's command line.
#include <string>
#include <vector>

struct tOptions {
    std::vector<std::wstring> mPlugins;  // --plugin FILE (repeatable)
    std::wstring mPluginsDir;            // --plugins-dir DIR: every ml_*.dll there
    std::wstring mPluginDirectory;       // --plugin-directory DIR: what IPC_GETPLUGINDIRECTORY reports
    std::wstring mIni;                   // --ini FILE (default: standin-player.ini beside the program)
    double mSpeed = 1.0;                 // --speed N: simulated seconds per real second
    unsigned mSeed = 1;                  // --seed N: the random function's seed
    bool mRandFunc = true;               // --no-randfunc: answer IPC_GET_RANDFUNC as unknown
    std::wstring mCommands;              // --commands FILE or "-"
    std::wstring mEvents;                // --events FILE (default standard output)
    int mSkin = 0;                       // --skin N
    bool mInternet = true;               // --no-internet
    int mStallMs = 100;                  // --stall-ms N: a longer block of the user-interface thread is a stall
    bool mSkinning = true;               // --no-skinning: the Media Library offers no skinning functions
    std::wstring mOutputPlugin;          // --output-plugin NAME: what IPC_GETOUTPUTPLUGIN answers
    bool mHelp = false;
};

// Parses argv (without the program name). False, with a message in error,
// for unknown options or missing values.
bool ParseOptions(const std::vector<std::wstring>& arguments, tOptions& options, std::wstring& error);

extern const wchar_t kUsage[];
