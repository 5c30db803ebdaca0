#pragma once
// The script's "config ..." commands: a plug-in's configuration dialog as a
// user meets it (a dialog with a tab control of id 1030 whose pages are
// dialogs inside it). The dialog is found among the player's top-level
// dialogs, not through the plug-in.
#include <string>
#include <vector>

namespace nConfigScript {

// Runs "config VERB ..." (words[0] is "config"). False, with an "error"
// event written, when the command is unknown or cannot be carried out.
bool Run(const std::vector<std::string>& words, const std::string& line);

}  // namespace nConfigScript
