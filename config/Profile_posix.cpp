#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "config/IniFile.h"
#include "config/Profile.h"
#include "xml/Log.h"

namespace {

// Settings files are a few kilobytes; anything far larger is not one, and
// reading it whole would only waste memory.
const off_t kMaxIniBytes = nConfig::kMaxSettingsFileBytes;

// One read-modify-write at a time, so that two writers in this process never
// lose each other's key.
std::mutex sFileMutex;

enum eLoad { eLoaded, eMissing, eFailed };

eLoad LoadFile(const std::string& path, std::string& bytes, mode_t& mode) {
    bytes.clear();
    // Non-blocking so that a FIFO or device under the settings name cannot
    // hang us in open; regular files ignore the flag.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return eMissing;
        Log::DebugPrint("ini: cannot open %s: %s", path.c_str(), std::strerror(errno));
        return eFailed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxIniBytes) {
        Log::DebugPrint("ini: %s is not a settings file that can be read", path.c_str());
        close(fd);
        return eFailed;
    }
    mode = info.st_mode & 07777;
    char buffer[8192];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            Log::DebugPrint("ini: cannot read %s: %s", path.c_str(), std::strerror(errno));
            close(fd);
            return eFailed;
        }
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > static_cast<size_t>(kMaxIniBytes)) {
            Log::DebugPrint("ini: %s grew too large to read", path.c_str());
            close(fd);
            return eFailed;
        }
    }
    close(fd);
    return eLoaded;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The whole new text goes to a temporary file beside the target, which then
// replaces the target in one rename: a full disk or a crash leaves either the
// old file or the new one, never a truncated one.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool existed, mode_t mode) {
    std::string target = path;
    if (existed) {
        // Write through a symbolic link rather than replacing the link.
        if (char* real = realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    static std::atomic<unsigned> sCounter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(sCounter++);
        // A new file gets the usual permissions under the umask.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        Log::DebugPrint("ini: cannot create a temporary file for %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }

    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    if (ok && existed) ok = fchmod(fd, mode) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        Log::DebugPrint("ini: cannot write %s: %s", path.c_str(), std::strerror(errno));
        unlink(temp.c_str());
        return false;
    }

    // Make the rename itself durable; the file is already complete either way.
    std::string::size_type slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

}  // namespace

namespace nConfig {

bool ReadProfileValue(const std::string& section, const std::string& key, std::string& value,
                      const std::string& fileName) {
    if (fileName.empty()) return false;
    std::lock_guard<std::mutex> lock(sFileMutex);
    std::string bytes;
    mode_t mode = 0;
    if (LoadFile(fileName, bytes, mode) != eLoaded) return false;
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
    mode_t mode = 0;
    eLoad load = LoadFile(fileName, bytes, mode);
    // A file that exists but cannot be read must not be replaced by one that
    // holds only our key.
    if (load == eFailed) return 0;
    cIniFile ini;
    ini.Parse(bytes);
    if (!ini.SetValue(section, key, value)) {
        Log::DebugPrint("ini: %s is not a text file this writer can change", fileName.c_str());
        return 0;
    }
    return ReplaceFile(fileName, ini.Serialize(), load == eLoaded, mode) ? 1 : 0;
}

}  // namespace nConfig
