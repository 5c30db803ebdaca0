#pragma once
#include <string>

// The settings file named with --ini. The settings store reads a file it
// cannot use as if it were missing, which is right for the player; but a
// user who names a file expects it to be used, so the command line checks it
// first and says what is wrong.
namespace nCli {

// Why the file cannot serve as settings (missing, not a file, unreadable,
// too large, UTF-16); empty when it can.
std::string CheckSettingsFile(const std::string& file);

// After the file was read: a warning when it left the archive address at the
// placeholder (no "archive_url" key, or one that is not an http or https
// address); empty otherwise.
std::string CheckSettingsArchiveUrl(const std::string& file);

}  // namespace nCli
