#pragma once
#include <string>

#include "TestUtil.h"
#include "config/Config.h"

// Puts the settings store in a known state by reading a settings file made
// for the test, the way the plug-in reads the player's file; puts everything
// back when it goes.
class cSettingsFixture {
public:
    // keys: the lines of the [Tapehound] section, e.g. "bitrate=1\nmudcat=1".
    explicit cSettingsFixture(const std::string& keys = "") {
        nConfig::ResetConfig();
        const std::string path = mDir.File("player.ini");
        nTestUtil::WriteFile(path, "[Tapehound]\n" + keys + "\n");
        nConfig::SetConfigFilename(path);
        nConfig::ReadConfig();
    }
    ~cSettingsFixture() { nConfig::ResetConfig(); }

private:
    nTestUtil::cTempDir mDir;
};
