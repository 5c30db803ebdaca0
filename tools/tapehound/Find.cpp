// tapehound find: one search of the show finder, as streaming starts it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "config/Config.h"
#include "core/Bands.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "host/AppMain.h"
#include "tools/common/FinderWait.h"
#include "tools/tapehound/Cli.h"
#include "tools/tapehound/HistoryFile.h"
#include "tools/tapehound/Json.h"
#include "tools/tapehound/SettingsFile.h"
#include "tools/tapehound/ShowOutput.h"

namespace nCli {

namespace {

class cCommandLineHost : public nAppMain::iHostQueries {
public:
    explicit cCommandLineHost(bool online) : mOnline(online) {}
    intptr_t InternetAvailable() override { return mOnline ? 1 : 0; }
    intptr_t GetRandFunc() override { return 0; }  // the seeded standard generator draws

private:
    bool mOnline;
};

struct tFindOptions {
    std::string id, ini, archiveUrl, ticketUrl, bitrate, bands, history;
    bool bandsGiven = false;
    bool offline = false;
    bool json = false;
    bool seeded = false;
    unsigned seed = 0;
};

bool ParseSeed(const std::string& text, unsigned& seed) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > UINT_MAX) return false;
    seed = static_cast<unsigned>(value);
    return true;
}

// An empty list chooses none of the bands.
bool ParseBands(const std::string& list, nConfig::tOptionsPageChoices& choices, std::string& unknown) {
    for (bool& chosen : choices.mPlay) chosen = false;
    size_t start = 0;
    while (start < list.size()) {
        const size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const nBands::tBand* band = nBands::FindByCommandLineName(name);
        if (band == nullptr) {
            unknown = name;
            return false;
        }
        choices.mPlay[band->mBand] = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Returns kExitOk, or the exit status of bad usage.
int ParseFindOptions(int argc, char** argv, tFindOptions& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        std::string number;
        bool ok = true;
        if (IsHelpOption(arg)) {
            help = true;
            return kExitOk;
        } else if (arg == "--id") ok = value(options.id) && !options.id.empty();
        else if (arg == "--ini") ok = value(options.ini) && !options.ini.empty();
        else if (arg == "--archive-url") ok = value(options.archiveUrl);
        else if (arg == "--ticket-url") ok = value(options.ticketUrl);
        else if (arg == "--bitrate")
            ok = value(options.bitrate) && (options.bitrate == "vbr" || options.bitrate == "64kb");
        else if (arg == "--bands") {
            ok = value(options.bands);
            options.bandsGiven = true;
        } else if (arg == "--seed") {
            ok = value(number) && ParseSeed(number, options.seed);
            options.seeded = true;
        } else if (arg == "--history") ok = value(options.history) && !options.history.empty();
        else if (arg == "--offline") options.offline = true;
        else if (arg == "--json") options.json = true;
        else return BadUsage("unknown option " + arg);
        if (!ok) return BadUsage("bad or missing value for " + arg);
    }
    return kExitOk;
}

// The settings file first, then the options over it, as choices of this run
// that are never written back.
// A settings file named on the command line that cannot be read is bad
// usage: the plug-in would quietly fall back to the defaults, but here the
// user asked for that file, and a search with other settings would only end
// in a misleading "archive unreachable" after the time-outs.
int ApplySettings(const tFindOptions& options) {
    if (!options.ini.empty()) {
        const std::string problem = CheckSettingsFile(options.ini);
        if (!problem.empty()) return BadUsage(problem);
        nConfig::SetConfigFilename(options.ini);
        nConfig::ReadConfig();
        if (options.archiveUrl.empty()) {
            const std::string warning = CheckSettingsArchiveUrl(options.ini);
            if (!warning.empty()) std::fprintf(stderr, "tapehound: warning: %s\n", warning.c_str());
        }
    }
    if (!options.archiveUrl.empty()) nConfig::SetArchiveUrl(options.archiveUrl);
    if (!options.ticketUrl.empty()) nConfig::SetTicketImageUrl(options.ticketUrl);
    nConfig::tOptionsPageChoices choices;
    choices.mBitrate = nConfig::GetBitrate();
    for (const nBands::tBand& band : nBands::kBands) choices.mPlay[band.mBand] = nConfig::GetPlay(band.mBand);
    if (!options.bitrate.empty())
        choices.mBitrate = options.bitrate == "64kb" ? nConfig::eBitrate64Kbps : nConfig::eBitrateVbr;
    std::string unknown;
    if (options.bandsGiven && !ParseBands(options.bands, choices, unknown))
        return BadUsage("unknown band collection '" + unknown + "'");
    nConfig::SetChoices(choices);
    return kExitOk;
}

// Runs one search to its end; the found show (if any) is copied into show.
int Search(const tFindOptions& options, cShow& show) {
    cCommandLineHost host(!options.offline);
    nAppMain::SetHostQueries(&host);
    nAppMain::SeedRandom(options.seeded ? options.seed : static_cast<unsigned>(std::time(nullptr)));

    int status;
    {
        cShowFinder finder;
        status = nFinderWait::RunSearchToEnd(finder, StringHelpers::Utf8ToWide(options.id));
        if (status == cShowFinder::kStatusShowFound) show = finder.GetShow();
    }  // the finder is gone before the host it asks
    nAppMain::SetHostQueries(nullptr);
    return status;
}

}  // namespace

int RunFind(int argc, char** argv) {
    tFindOptions options;
    bool help = false;
    if (int usage = ParseFindOptions(argc, argv, options, help)) return usage;
    if (help) {
        PrintHelp(stdout);
        return kExitOk;
    }

    // A history that cannot take the show is found out before the search.
    std::string historyFolder;
    if (!options.history.empty()) {
        std::string message;
        if (!HistoryFolderOf(options.history, historyFolder, message)) return BadUsage(message);
        message = CheckHistoryTarget(options.history);
        if (!message.empty()) {
            std::fprintf(stderr, "tapehound: %s\n", message.c_str());
            return kExitFileError;
        }
    }
    if (int usage = ApplySettings(options)) return usage;

    cShow show;
    const int status = Search(options, show);
    const bool found = status == cShowFinder::kStatusShowFound;

    // Streaming adds a show to the history as soon as it is found.
    int exitStatus = found ? kExitOk : status;
    std::string historyJson;
    std::string historyLine;
    if (found && !options.history.empty()) {
        cShowHistory::cShowHistoryItem item;
        std::string notice, message;
        if (AddShowToHistory(options.history, historyFolder, show, item, notice, message)) {
            historyJson = "{\"file\":" + nJson::String(options.history) +
                          ",\"play_count\":" + std::to_string(item.mPlayCount) +
                          ",\"last_played\":" + std::to_string(item.mLastPlayed) + "}";
            historyLine =
                "Added to the history " + options.history + " (play count " + std::to_string(item.mPlayCount) + ")\n";
            if (!notice.empty()) std::fprintf(stderr, "tapehound: %s\n", notice.c_str());
        } else {
            std::fprintf(stderr, "tapehound: %s\n", message.c_str());
            exitStatus = kExitFileError;
        }
    }

    if (options.json) {
        PrintResultJson(status, found ? &show : nullptr, historyJson);
    } else if (found) {
        PrintShowCard(show);
        std::fputs(historyLine.c_str(), stdout);
    } else {
        std::printf("No show: %s (status %d, %s)\n", StatusText(status), status, StatusName(status));
    }
    return exitStatus;
}

}  // namespace nCli
