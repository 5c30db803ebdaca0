#include <mutex>

#include "config/IniFile.h"
#include "config/Profile.h"
#include "core/SafeFile.h"
#include "xml/Log.h"

namespace {

// Settings files are a few kilobytes; anything far larger is not one, and
// reading it whole would only waste memory.
const size_t kMaxIniBytes = static_cast<size_t>(nConfig::kMaxSettingsFileBytes);

// One read-modify-write at a time, so that two writers in this process never
// lose each other's key.
std::mutex sFileMutex;

enum eLoad { eLoaded, eMissing, eFailed };

eLoad LoadFile(const std::string& path, std::string& bytes) {
    switch (nSafeFile::ReadWholeFile(path, bytes, kMaxIniBytes)) {
        case nSafeFile::eReadDone:
            return eLoaded;
        case nSafeFile::eReadMissing:
            return eMissing;
        case nSafeFile::eReadNotAFile:
            Log::DebugPrint("ini: %s is not a settings file that can be read", path.c_str());
            return eFailed;
        case nSafeFile::eReadFailed:
            break;
    }
    return eFailed;
}

}  // namespace

namespace nConfig {

bool ReadProfileValue(const std::string& section, const std::string& key, std::string& value,
                      const std::string& fileName) {
    if (fileName.empty()) return false;
    std::lock_guard<std::mutex> lock(sFileMutex);
    std::string bytes;
    if (LoadFile(fileName, bytes) != eLoaded) return false;
    cIniFile ini;
    ini.Parse(bytes);
    return ini.GetValue(section, key, value);
}

int WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                      const std::string& fileName) {
    if (fileName.empty() || !cIniFile::CanStore(section, key, value)) {
        Log::DebugPrint("ini: refused to write key \"%s\" of section \"%s\" to \"%s\"", key.c_str(), section.c_str(),
                        fileName.c_str());
        return 0;
    }
    std::lock_guard<std::mutex> lock(sFileMutex);
    std::string bytes;
    eLoad load = LoadFile(fileName, bytes);
    // A file that exists but cannot be read must not be replaced by one that
    // holds only our key.
    if (load == eFailed) return 0;
    cIniFile ini;
    ini.Parse(bytes);
    if (!ini.SetValue(section, key, value)) {
        Log::DebugPrint("ini: %s is not a text file this writer can change", fileName.c_str());
        return 0;
    }
    // A new file beside it replaces it in one rename: a full disk or a crash
    // leaves either the old file or the new one, never a truncated one.
    return nSafeFile::ReplaceFileContents(fileName, ini.Serialize()) ? 1 : 0;
}

}  // namespace nConfig
