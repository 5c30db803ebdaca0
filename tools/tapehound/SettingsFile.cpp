/*
 * Checks the file named with --ini before the settings store reads it. After the read, it compares
 * the store's archive address with the file's raw value. CheckSettingsFile opens without blocking,
 * checks the open descriptor, reads no more than the size limit and lets the INI parser judge the
 * bytes. CheckSettingsArchiveUrl must run after ReadConfig, because it compares against what the
 * store took.
 */
#include "tools/tapehound/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/Config.h"
#include "config/IniFile.h"
#include "config/Profile.h"

namespace nCli {

std::string CheckSettingsFile(const std::string& file) {
    const std::string name = "settings file " + file;
    // Non-blocking: a FIFO under the name must not hang the program.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return name + " does not exist";
        return "cannot open " + name + ": " + std::strerror(errno);
    }
    struct stat info;
    std::string problem;
    // fstat on the open descriptor checks the very file that was opened, not whatever the name
    // points to later.
    if (fstat(fd, &info) != 0) {
        problem = "cannot read " + name + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = name + " is not a regular file";
    } else if (info.st_size > nConfig::kMaxSettingsFileBytes) {
        problem = name + " is too large to be a settings file (" + std::to_string(info.st_size) + " bytes, at most " +
                  std::to_string(nConfig::kMaxSettingsFileBytes) + ")";
    } else {
        std::string bytes;
        char buffer[8192];
        for (;;) {
            // The size is checked again while reading, because the file can grow after fstat.
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got == 0) break;
            // A read cut short by a signal is retried and is not an error.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                problem = "cannot read " + name + ": " + std::strerror(errno);
                break;
            }
            bytes.append(buffer, static_cast<size_t>(got));
            if (bytes.size() > static_cast<size_t>(nConfig::kMaxSettingsFileBytes)) {
                problem = name + " grew too large to be a settings file while it was read";
                break;
            }
        }
        if (problem.empty()) {
            cIniFile ini;
            ini.Parse(bytes);
            // A parse the INI reader marks unusable is reported as UTF-16 text.
            if (!ini.IsUsable()) problem = name + " is UTF-16 text, which is not read; save it as UTF-8";
        }
    }
    // Reached on every path after a successful open, so the descriptor is closed exactly once.
    close(fd);
    return problem;
}

std::string CheckSettingsArchiveUrl(const std::string& file) {
    std::string value;
    if (!nConfig::ReadProfileValue("Tapehound", "archive_url", value, file))
        return "settings file " + file + " has no archive_url in [Tapehound]; using the placeholder " +
               nConfig::GetArchiveUrl() + " (give --archive-url)";
    // The store takes the value without one trailing "/" when it is usable.
    std::string taken = value;
    if (!taken.empty() && taken.back() == '/') taken.pop_back();
    if (nConfig::GetArchiveUrl() != taken)
        return "settings file " + file + ": archive_url \"" + value + "\" is not an http or https address; using " +
               nConfig::GetArchiveUrl();
    return std::string();
}

}  // namespace nCli
