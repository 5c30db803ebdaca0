#include "history/SafeFile.h"

#include "xml/Log.h"

namespace nSafeFile {

namespace {
// Far more backups than anyone keeps; the bound only stops a runaway loop
// when every name is taken or the folder misbehaves.
constexpr int kMaxBackupNumber = 9999;
}  // namespace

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
