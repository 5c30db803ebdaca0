#pragma once
#include <string>

#include "history/ShowHistory.h"

class cShow;

// The command-line side of the history file: naming it, checking it before it
// is listed, and adding a found show to it.
namespace nCli {

// The history store names its file after its data folder
// ("<folder>/history.xml"), so FILE must be called history.xml and the store
// is given its folder. False, with the reason in message, otherwise.
bool HistoryFolderOf(const std::string& file, std::string& folder, std::string& message);

// Why the file, as the store just loaded it, cannot be listed (missing, not
// a file, unreadable, damaged, not a show history, of a later version); empty
// when it can be.
std::string WhyNotListable(const std::string& file, const cShowHistory& history);

// Why a show could not be added to the file at all (something other than a
// file in its place, no such folder); empty when it can be tried.
std::string CheckHistoryTarget(const std::string& file);

// Adds the show as streaming does (load, then AddShow, which saves). On
// success item is the show's entry as saved; notice is set when the old file
// was damaged and kept under a backup name. False, with the reason in
// message, when not saved.
bool AddShowToHistory(const std::string& file, const std::string& folder, const cShow& show,
                      cShowHistory::cShowHistoryItem& item, std::string& notice, std::string& message);

}  // namespace nCli
