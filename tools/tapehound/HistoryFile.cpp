/*
 * Maps a history file path to the folder the history store is given, checks a path before a show
 * is added, turns the store's load result into a message for the user, and adds a found show
 * through the store. HistoryFolderOf is the shared first step: CheckHistoryTarget calls it, and
 * callers pass its folder to SetDataFolder before LoadHistory. WhyNotListable only means something
 * after LoadHistory has run. AddShowToHistory loads and then calls AddShow, so the store saves
 * inside that call.
 */
#include "tools/tapehound/HistoryFile.h"

#include <filesystem>
#include <system_error>

#include "core/Show.h"
#include "core/StringHelpers.h"

namespace nCli {

namespace {

const char kHistoryFileName[] = "history.xml";

// On Windows both slash kinds end a folder name, so "C:\dir/history.xml" still splits at the last
// one.
bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

bool HistoryFolderOf(const std::string& file, std::string& folder, std::string& message) {
    // Walks back from the end to just past the last separator; for "dir/history.xml" nameStart is
    // 4. The whole rest must equal the name, so "myhistory.xml" is refused.
    size_t nameStart = file.size();
    while (nameStart > 0 && !IsSeparator(file[nameStart - 1])) --nameStart;
    if (file.compare(nameStart, std::string::npos, kHistoryFileName) != 0) {
        message = "the history file must be named " + std::string(kHistoryFileName) + " (got '" + file + "')";
        return false;
    }
    // A bare "history.xml" has no folder part and is taken as the current folder.
    if (nameStart == 0) {
        folder = ".";
    } else {
        // "dir//history.xml" gives "dir//", trimmed to "dir"; "/history.xml" gives "/".
        folder = file.substr(0, nameStart);
        // "dir/" and "dir" name the same folder; keep "/" itself whole.
        while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    }
    return true;
}

std::string CheckHistoryTarget(const std::string& file) {
    std::error_code error;
    // The error_code overload does not throw. A path that does not exist yet passes, since adding
    // a show can create the file.
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return file + " is not a regular file";
    std::string folder, message;
    if (!HistoryFolderOf(file, folder, message)) return message;
    // An error while checking also counts as no folder, because is_directory returns false then.
    if (!std::filesystem::is_directory(folder, error)) return "there is no folder " + folder + " for " + file;
    return std::string();
}

std::string WhyNotListable(const std::string& file, const cShowHistory& history) {
    // Any result that is not named here, or that breaks out of the switch, gets the general
    // "cannot be read" message.
    switch (history.GetLoadResult()) {
        case cShowHistory::eLoadOk:
        case cShowHistory::eLoadUnknownParts:  // every show was read
            return std::string();
        case cShowHistory::eLoadMissing:
            return "there is no history file " + file;
        case cShowHistory::eLoadNotAFile:
            return file + " is not a regular file";
        case cShowHistory::eLoadNotHistory:
            return file + " is not a show history (its document element is <" +
                   StringHelpers::WideToUtf8(history.GetLoadedRootName()) + ">)";
        case cShowHistory::eLoadNewerVersion:
            return file + " was written by a later version of the history format (" +
                   StringHelpers::WideToUtf8(history.GetLoadedVersionText()) + ") and cannot be read";
        case cShowHistory::eLoadDamaged:
            return file + " is damaged: it is not a complete XML document";
        case cShowHistory::eLoadNotLoaded:
        case cShowHistory::eLoadNoFolder:
        case cShowHistory::eLoadUnreadable:
            break;
    }
    return file + " cannot be read";
}

bool AddShowToHistory(const std::string& file, const std::string& folder, const cShow& show,
                      cShowHistory::cShowHistoryItem& item, std::string& notice, std::string& message) {
    cShowHistory history;
    history.SetDataFolder(folder);
    history.LoadHistory();  // a missing file is an empty history, as at the plug-in's start
    if (!history.AddShow(show)) {
        message = "the show could not be saved to " + file;
        return false;
    }
    if (!history.GetBackupPath().empty())
        notice = file + " could not be read in full; it was kept as " + history.GetBackupPath() +
                 " before the show was added";
    // The entry as saved, with whatever other writers added to it meanwhile.
    item = *history.FindShow(show);
    return true;
}

}  // namespace nCli
