// tapehound: the show finder and the show history on the command line, over
// the same core as the plug-in.
#include <cstdio>
#include <string>

#include "tools/tapehound/Cli.h"

int main(int argc, char** argv) {
    if (argc < 2) return nCli::BadUsage("a command is needed");
    const std::string command = argv[1];
    if (nCli::IsHelpOption(command) || command == "help") {
        nCli::PrintHelp(stdout);
        return nCli::kExitOk;
    }
    if (command == "find") return nCli::RunFind(argc - 1, argv + 1);
    if (command == "history") return nCli::RunHistory(argc - 1, argv + 1);
    return nCli::BadUsage("unknown command '" + command + "'");
}
