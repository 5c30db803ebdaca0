#pragma once
// The script's commands for the plug-in's history list: "history
// click-column N", "history doubleclick ROW", "history set-arrow N up|down|none"
// and "history rows".
#include <string>
#include <vector>

namespace nHistoryCommands {

// Runs a "history ..." command given as words; false when the words are not
// one of them (the script then reports an unknown command).
bool Run(const std::vector<std::string>& words, const std::string& line);

}  // namespace nHistoryCommands
