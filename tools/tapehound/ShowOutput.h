#pragma once
#include <string>

class cShow;

// How the finder's result is printed: a card for people, JSON for programs.
namespace nCli {

// The status's name in JSON ("show_found") and its text for people, as the
// main view words the failures.
const char* StatusName(int status);
const char* StatusText(int status);

void PrintShowCard(const cShow& show);

// One JSON object with the status and, when found, the whole record.
// historyJson, when not empty, is added as the member "history".
void PrintResultJson(int status, const cShow* show, const std::string& historyJson);

}  // namespace nCli
