#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history/SafeFile.h"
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

}  // namespace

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
