#include "core/SafeFile.h"

#include <filesystem>
#include <system_error>

#include "xml/Log.h"

namespace nSafeFile {

namespace {
// Far more backups than anyone keeps; the bound only stops a runaway loop
// when every name is taken or the folder misbehaves.
constexpr int kMaxBackupNumber = 9999;
}  // namespace

void RemoveLeftoverTemporaryFiles(const std::string& path) {
    namespace fs = std::filesystem;
    std::string target;
    if (!ResolveLinks(path, target)) return;
    // Path conversions may throw (a name that is not UTF-8); nothing may
    // leave here but a log line.
    try {
        const fs::path file = fs::u8path(target);
        const std::string name = file.filename().u8string();
        // Exactly the names ReplaceFileContents makes: name.tmp-<process>-<n>.
        const std::string ownPrefix = name + ".tmp-";
        const std::string oldName = name + ".tmp";
        const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            const std::string entryName = entry->path().filename().u8string();
            if (entryName != oldName && entryName.compare(0, ownPrefix.size(), ownPrefix) != 0) continue;
            Log::DebugPrint("Removing %s, left by a save that did not finish", entry->path().u8string().c_str());
            RemoveFile(entry->path().u8string());
        }
    } catch (const std::exception& error) {
        Log::DebugPrint("Could not look for leftovers of %s: %s", path.c_str(), error.what());
    }
}

std::string MakeBackupCopy(const std::string& path) {
    for (int number = 0; number <= kMaxBackupNumber; ++number) {
        std::string candidate = path + ".bak";
        if (number > 0) candidate += std::to_string(number);
        switch (CopyToNewFile(path, candidate)) {
            case eCopyDone:
                return candidate;
            case eCopyTargetExists:
                continue;
            case eCopyFailed:
                Log::DebugPrint("Could not keep a backup of %s as %s", path.c_str(), candidate.c_str());
                return std::string();
        }
    }
    Log::DebugPrint("Could not keep a backup of %s: every backup name is taken", path.c_str());
    return std::string();
}

}  // namespace nSafeFile
