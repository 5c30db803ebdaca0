#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "core/StringHelpers.h"
#include "core/SafeFile.h"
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

// Unique within the process; the process id makes it unique on the machine.
std::atomic<unsigned> sTempCounter{0};

// Another program that has the target open (a reader, even one sharing its
// deletion, a virus scanner, an indexer) makes the replacement fail for as
// long as it holds the file, usually milliseconds.
constexpr int kReplaceWaitMilliseconds = 3000;

// Renames source over target within one volume: the target is either the old
// file or the new one, and WRITE_THROUGH returns only once that is on disk.
// Retries while the target is held open by someone else.
bool MoveIntoPlace(const std::string& source, const std::string& target, DWORD& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplaceWaitMilliseconds);
    for (;;) {
        if (::MoveFileExW(Wide(source).c_str(), Wide(target).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = ::GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        ::Sleep(1);
    }
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t left = bytes.size() - done;
        DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

eReadResult ReadWholeFile(const std::string& path, std::string& bytes, size_t maxBytes) {
    bytes.clear();
    const std::wstring wide = Wide(path);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return eReadMissing;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return eReadNotAFile;
    }
    // Other writers may replace the file meanwhile; they never change it in place.
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return eReadMissing;
        Log::DebugPrint("Could not open %s, error is %08.8lx", path.c_str(), (unsigned long)error);
        return eReadFailed;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return eReadNotAFile;
    }
    // Room for the whole file at once (the size is a hint: the loop reads to
    // the end whatever it is), so that a long file is not copied again and
    // again as the string grows.
    LARGE_INTEGER size = {};
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0)
        bytes.reserve(static_cast<size_t>(
            std::min<unsigned long long>(static_cast<unsigned long long>(size.QuadPart), maxBytes)));
    eReadResult result = eReadDone;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            Log::DebugPrint("Could not read %s, error is %08.8lx", path.c_str(), (unsigned long)::GetLastError());
            result = eReadFailed;
            break;
        }
        if (got == 0) break;
        if (bytes.size() + got > maxBytes) {
            Log::DebugPrint("%s is larger than %lu bytes; not read", path.c_str(), (unsigned long)maxBytes);
            result = eReadFailed;
            break;
        }
        bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    if (result != eReadDone) bytes.clear();
    return result;
}

bool ResolveLinks(const std::string& path, std::string& target) {
    target = path;
    DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    // Opening follows the link; the system then names the file it reached.
    // A link to nothing cannot be followed this way: it is replaced itself.
    HANDLE file = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    wchar_t buffer[32768];
    DWORD length = ::GetFinalPathNameByHandleW(file, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(file);
    if (length == 0 || length >= 32768) return true;
    std::wstring final(buffer, length);
    // "\\?\C:\..." for a drive, "\\?\UNC\server\..." for a share.
    if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) final = L"\\\\" + final.substr(8);
    else if (final.compare(0, 4, L"\\\\?\\") == 0) final = final.substr(4);
    target = StringHelpers::WideToUtf8(final);
    return true;
}

bool ReplaceFileContents(const std::string& path, const std::string& bytes) {
    std::string target;
    if (!ResolveLinks(path, target)) return false;
    DWORD attributes = ::GetFileAttributesW(Wide(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Log::DebugPrint("%s is not a regular file; it is not replaced", target.c_str());
        return false;
    }

    // CREATE_NEW fails for any name that exists, a link included, so a name
    // someone else made is never written through; the next name is tried.
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(sTempCounter++);
        file = ::CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        error = ::GetLastError();
        if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        Log::DebugPrint("Could not create a temporary file for %s, error is %08.8lx", target.c_str(),
                        (unsigned long)error);
        return false;
    }
    bool ok = WriteAll(file, bytes) && ::FlushFileBuffers(file);
    error = ::GetLastError();
    ::CloseHandle(file);
    if (ok && !MoveIntoPlace(temp, target, error)) ok = false;
    if (!ok) {
        Log::DebugPrint("Could not write %s, error is %08.8lx", target.c_str(), (unsigned long)error);
        ::DeleteFileW(Wide(temp).c_str());
        return false;
    }
    return true;
}

cFileLock::cFileLock(const std::string& path) : mLockPath(path + ".lock") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMilliseconds);
    for (;;) {
        // Opened without sharing, the file itself is the lock; the system
        // deletes it when the last handle closes, also when the process dies.
        HANDLE file =
            ::CreateFileW(Wide(mLockPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            mHandle = reinterpret_cast<intptr_t>(file);
            mHeld = true;
            return;
        }
        DWORD error = ::GetLastError();
        // Held by another, or still being deleted after its release; but
        // access denied for a lock file that is not there is a folder we may
        // not write to, which waiting does not change.
        bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (error == ERROR_ACCESS_DENIED)
            busy = ::GetFileAttributesW(Wide(mLockPath).c_str()) != INVALID_FILE_ATTRIBUTES ||
                   ::GetLastError() != ERROR_FILE_NOT_FOUND;
        if (!busy) {
            Log::DebugPrint("Could not open the lock file %s, error is %08.8lx", mLockPath.c_str(),
                            (unsigned long)error);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Log::DebugPrint("Gave up waiting for the lock %s", mLockPath.c_str());
            return;
        }
        ::Sleep(1);
    }
}

cFileLock::~cFileLock() {
    if (mHeld) ::CloseHandle(reinterpret_cast<HANDLE>(mHandle));
}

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
    DWORD error = 0;
    if (!MoveIntoPlace(completeTempPath, targetPath, error)) {
        Log::DebugPrint("Could not replace %s by %s, error is %08.8lx", targetPath.c_str(), completeTempPath.c_str(),
                        (unsigned long)error);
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
