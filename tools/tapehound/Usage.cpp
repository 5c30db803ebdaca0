/*
 * Prints the command line's short usage, its full help and the bad-usage report. PrintUsage and
 * PrintHelp both start from the same kUsage synopsis. PrintHelp adds kDetails, with its BANDS
 * placeholder filled from the band table. BadUsage writes the message and the synopsis to stderr
 * and returns kExitUsage, which the commands' callers pass on as the exit status.
 */
#include <cstdio>
#include <string>

#include "core/Bands.h"
#include "tools/tapehound/Cli.h"

namespace nCli {

namespace {

// The synopsis alone; help and the bad-usage report both print it first.
const char kUsage[] =
    "usage: tapehound find [--id IDENTIFIER] [--ini FILE] [--archive-url URL] [--ticket-url URL]\n"
    "                      [--bitrate vbr|64kb] [--bands LIST] [--seed N] [--offline]\n"
    "                      [--history FILE] [--json]\n"
    "       tapehound history --file FILE [--json]\n"
    "       tapehound --help\n";

// The only "BANDS" in this text is the placeholder PrintHelp replaces, so no other text here may
// contain that word.
const char kDetails[] =
    "\n"
    "find     finds a random show of the chosen bands, or the show IDENTIFIER, and prints it\n"
    "  --id IDENTIFIER      the show with this archive identifier instead of a random one\n"
    "  --ini FILE           read the settings (section \"Tapehound\") from this settings file;\n"
    "                       a FILE that is missing or cannot be read is bad usage\n"
    "  --archive-url URL    the archive's base address\n"
    "  --ticket-url URL     the ticket-image site's base address\n"
    "  --bitrate vbr|64kb   the streaming quality (default: the settings, else vbr)\n"
    "  --bands LIST         comma-separated, of BANDS\n"
    "  --seed N             seed of the random choice (default: the time)\n"
    "  --offline            act as if the player did not allow internet use\n"
    "  --history FILE       add the found show to this show history, as streaming it does;\n"
    "                       the file must be named history.xml and is created when missing\n"
    "  --json               print the result as one JSON object\n"
    "\n"
    "history  lists the shows of a history file, most recently played first: liked mark (*),\n"
    "         last played, play count, show date, artist, venue, recorded/transferred by\n"
    "  --file FILE          the history file (named history.xml)\n"
    "  --json               print a JSON array of the shows instead of a table\n"
    "\n"
    "exit status: 0 a show was found (find) or the history was listed (history);\n"
    "  3 no internet connection, 4 internet use not allowed, 5 archive unreachable,\n"
    "  6 no show matches, 7 error (find: no show was found);\n"
    "  1 the history file is missing, damaged or could not be written (history lists\n"
    "  what it could read of a damaged file, with a warning); 2 bad usage.\n"
    "Set TAPEHOUND_DEBUG=1 to see the log on stderr.\n";

}  // namespace

void PrintUsage(FILE* stream) { std::fputs(kUsage, stream); }

void PrintHelp(FILE* stream) {
    std::fputs(kUsage, stream);
    // The names come from the band table, so that help and parsing agree.
    std::string details = kDetails;
    // Only the first "BANDS" is replaced, and 5 is its length. The placeholder must stay in
    // kDetails: without it find returns npos and replace throws std::out_of_range.
    details.replace(details.find("BANDS"), 5, nBands::CommandLineNames(","));
    std::fputs(details.c_str(), stream);
}

// Both the long and the short form are accepted.
bool IsHelpOption(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The message goes out as "tapehound: <message>", followed by the synopsis, both on stderr so
// stdout stays empty for a caller reading JSON.
int BadUsage(const std::string& message) {
    std::fprintf(stderr, "tapehound: %s\n", message.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}

}  // namespace nCli
