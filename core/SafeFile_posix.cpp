#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/SafeFile.h"
#include "xml/Log.h"

namespace nSafeFile {

namespace {

// Closes a descriptor on every way out of a function.
class cFd {
public:
    explicit cFd(int fd) : mFd(fd) {}
    ~cFd() {
        if (mFd >= 0) ::close(mFd);
    }
    cFd(const cFd&) = delete;
    cFd& operator=(const cFd&) = delete;
    int Get() const { return mFd; }
    // Closes now and reports whether the close succeeded (a late write error
    // may only show up here).
    bool Close() {
        int fd = mFd;
        mFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int mFd;
};

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool SyncFile(const std::string& path) {
    cFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        Log::DebugPrint("Could not open %s to flush it, error is %08.8lx", path.c_str(), (unsigned long)errno);
        return false;
    }
    if (::fsync(fd.Get()) != 0) {
        Log::DebugPrint("Could not flush %s, error is %08.8lx", path.c_str(), (unsigned long)errno);
        return false;
    }
    return true;
}

// Makes a rename or a new name in the folder durable. Some file systems do
// not allow this; the rename itself has happened by then, so it is not an
// error.
void SyncFolder(const std::string& path) {
    cFd fd(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) (void)::fsync(fd.Get());
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Symbolic links followed before giving up, as the system does (SYMLOOP_MAX
// is at least 8; Linux allows 40).
constexpr int kMaxLinkHops = 40;

// Unique within the process; the process id makes it unique on the machine.
std::atomic<unsigned> sTempCounter{0};

}  // namespace

eReadResult ReadWholeFile(const std::string& path, std::string& bytes, size_t maxBytes) {
    bytes.clear();
    // Non-blocking so that a FIFO under the name cannot hang the open;
    // regular files ignore the flag.
    cFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) {
        if (errno == ENOENT) return eReadMissing;
        if (errno == EISDIR) return eReadNotAFile;
        Log::DebugPrint("Could not open %s, error is %08.8lx", path.c_str(), (unsigned long)errno);
        return eReadFailed;
    }
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0) {
        Log::DebugPrint("Could not look at %s, error is %08.8lx", path.c_str(), (unsigned long)errno);
        return eReadFailed;
    }
    if (!S_ISREG(info.st_mode)) return eReadNotAFile;
    // Room for the whole file at once (the size is a hint: the loop reads to
    // the end whatever it is), so that a long file is not copied again and
    // again as the string grows.
    if (info.st_size > 0)
        bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), maxBytes)));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got == 0) return eReadDone;
        if (got < 0) {
            if (errno == EINTR) continue;
            Log::DebugPrint("Could not read %s, error is %08.8lx", path.c_str(), (unsigned long)errno);
            return eReadFailed;
        }
        if (bytes.size() + static_cast<size_t>(got) > maxBytes) {
            Log::DebugPrint("%s is larger than %lu bytes; not read", path.c_str(), (unsigned long)maxBytes);
            bytes.clear();
            return eReadFailed;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

bool ResolveLinks(const std::string& path, std::string& target) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = current;
            return true;
        }
        std::string link(4096, '\0');
        ssize_t length = ::readlink(current.c_str(), &link[0], link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) break;
        link.resize(static_cast<size_t>(length));
        // A relative link is relative to the folder holding it.
        current = link[0] == '/' ? link : FolderOf(current) + "/" + link;
    }
    Log::DebugPrint("Could not follow the links of %s to a file", path.c_str());
    return false;
}

bool ReplaceFileContents(const std::string& path, const std::string& bytes) {
    std::string target;
    if (!ResolveLinks(path, target)) return false;
    struct stat info;
    const bool existed = ::lstat(target.c_str(), &info) == 0;
    if (existed && !S_ISREG(info.st_mode)) {
        Log::DebugPrint("%s is not a regular file; it is not replaced", target.c_str());
        return false;
    }

    // O_EXCL with O_NOFOLLOW: a name someone else made (a file, or a link
    // planted to redirect the write) is never opened; the next name is tried.
    std::string temp;
    int rawFd = -1;
    for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(sTempCounter++);
        rawFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST) break;
    }
    if (rawFd < 0) {
        Log::DebugPrint("Could not create a temporary file for %s, error is %08.8lx", target.c_str(),
                        (unsigned long)errno);
        return false;
    }
    cFd fd(rawFd);
    bool ok = WriteAll(fd.Get(), bytes.data(), bytes.size());
    // A new file gets the usual permissions under the umask; a replaced one
    // keeps its own.
    if (ok && existed) ok = ::fchmod(fd.Get(), info.st_mode & 07777) == 0;
    // The data must be on disk before the name points at it, or a crash just
    // after the rename could leave an empty file under the old name.
    if (ok) ok = ::fsync(fd.Get()) == 0;
    int error = errno;
    if (!fd.Close() && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Log::DebugPrint("Could not write %s, error is %08.8lx", target.c_str(), (unsigned long)error);
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(target);
    return true;
}

cFileLock::cFileLock(const std::string& path) : mLockPath(path + ".lock") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMilliseconds);
    for (;;) {
        // O_NOFOLLOW: a link planted under the lock's name is not followed.
        int fd = ::open(mLockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            Log::DebugPrint("Could not open the lock file %s, error is %08.8lx", mLockPath.c_str(),
                            (unsigned long)errno);
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us removes the file on release; a lock on a
            // removed (or since replaced) file locks nothing.
            struct stat held, named;
            if (::fstat(fd, &held) == 0 && ::lstat(mLockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                mHandle = fd;
                mHeld = true;
                return;
            }
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            Log::DebugPrint("Could not lock %s, error is %08.8lx", mLockPath.c_str(), (unsigned long)errno);
            ::close(fd);
            return;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            Log::DebugPrint("Gave up waiting for the lock %s", mLockPath.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

cFileLock::~cFileLock() {
    if (!mHeld) return;
    // Removed while still locked, so that a waiter that opened it sees it is
    // gone and starts again with a new file.
    ::unlink(mLockPath.c_str());
    ::close(static_cast<int>(mHandle));
}

bool FileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    Log::DebugPrint("Could not remove %s, error is %08.8lx", path.c_str(), (unsigned long)errno);
    return false;
}

bool ReplaceFile(const std::string& completeTempPath, const std::string& targetPath) {
    // The data must be on disk before the name points at it, or a crash just
    // after the rename could leave an empty file under the old name.
    if (!SyncFile(completeTempPath)) return false;
    if (::rename(completeTempPath.c_str(), targetPath.c_str()) != 0) {
        Log::DebugPrint("Could not replace %s by %s, error is %08.8lx", targetPath.c_str(), completeTempPath.c_str(),
                        (unsigned long)errno);
        return false;
    }
    SyncFolder(targetPath);
    return true;
}

eCopyResult CopyToNewFile(const std::string& source, const std::string& target) {
    cFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
        Log::DebugPrint("Could not open %s to copy it, error is %08.8lx", source.c_str(), (unsigned long)errno);
        return eCopyFailed;
    }
    // O_EXCL makes "does it exist" and "create it" one step, so an existing
    // file is never overwritten even if it appears meanwhile.
    cFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.Get() < 0) {
        if (errno == EEXIST) return eCopyTargetExists;
        Log::DebugPrint("Could not create %s, error is %08.8lx", target.c_str(), (unsigned long)errno);
        return eCopyFailed;
    }

    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!WriteAll(out.Get(), buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    if (ok) ok = ::fsync(out.Get()) == 0;
    int error = errno;
    if (!out.Close()) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Log::DebugPrint("Could not copy %s to %s, error is %08.8lx", source.c_str(), target.c_str(),
                        (unsigned long)error);
        ::unlink(target.c_str());
        return eCopyFailed;
    }
    SyncFolder(target);
    return eCopyDone;
}

}  // namespace nSafeFile
