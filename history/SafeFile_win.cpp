#include <windows.h>

#include "core/StringHelpers.h"
#include "history/SafeFile.h"
#include "xml/Log.h"

namespace nSafeFile {

namespace {

std::wstring Wide(const std::string& path) { return StringHelpers::Utf8ToWide(path); }

// Pushes the file's data to disk so that it survives a crash right after it
// takes the place of another file.
bool FlushToDisk(const std::string& path) {
    HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Log::DebugPrint("Could not open %s to flush it, error is %08.8lx", path.c_str(),
                        (unsigned long)::GetLastError());
        return false;
    }
    bool ok = ::FlushFileBuffers(file) != FALSE;
    DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!ok) Log::DebugPrint("Could not flush %s, error is %08.8lx", path.c_str(), (unsigned long)error);
    return ok;
}

}  // namespace

bool FileExists(const std::string& path) {
    DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool RemoveFile(const std::string& path) {
    if (::DeleteFileW(Wide(path).c_str())) return true;
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    Log::DebugPrint("Could not remove %s, error is %08.8lx", path.c_str(), (unsigned long)error);
    return false;
}

bool ReplaceFile(const std::string& completeTempPath, const std::string& targetPath) {
    if (!FlushToDisk(completeTempPath)) return false;
    // Within one volume this is a rename: the target is either the old file
    // or the new one, and WRITE_THROUGH returns only once that is on disk.
    if (!::MoveFileExW(Wide(completeTempPath).c_str(), Wide(targetPath).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Log::DebugPrint("Could not replace %s by %s, error is %08.8lx", targetPath.c_str(), completeTempPath.c_str(),
                        (unsigned long)::GetLastError());
        return false;
    }
    return true;
}

eCopyResult CopyToNewFile(const std::string& source, const std::string& target) {
    // bFailIfExists: an existing file is never overwritten, decided in the
    // same step as the copy.
    if (!::CopyFileW(Wide(source).c_str(), Wide(target).c_str(), TRUE)) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return eCopyTargetExists;
        Log::DebugPrint("Could not copy %s to %s, error is %08.8lx", source.c_str(), target.c_str(),
                        (unsigned long)error);
        return eCopyFailed;
    }
    if (!FlushToDisk(target)) {
        ::DeleteFileW(Wide(target).c_str());
        return eCopyFailed;
    }
    return eCopyDone;
}

}  // namespace nSafeFile
