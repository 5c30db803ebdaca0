#pragma once
#include <cstdio>
#include <string>

// The command-line program's commands and their shared pieces.
namespace nCli {

// Exit statuses besides the finder's own (3 to 7 when no show was found).
enum eExit : int {
    kExitOk = 0,         // a show was found, or the history was listed
    kExitFileError = 1,  // the history file is missing, damaged or could not be written
    kExitUsage = 2,      // bad command line
};

// The short usage (on bad usage) and the full help (--help).
void PrintUsage(FILE* stream);
void PrintHelp(FILE* stream);
bool IsHelpOption(const std::string& arg);

// Says what was wrong on stderr, then the usage; returns kExitUsage.
int BadUsage(const std::string& message);

// argv[0] is the command's name ("find", "history").
int RunFind(int argc, char** argv);
int RunHistory(int argc, char** argv);

}  // namespace nCli
