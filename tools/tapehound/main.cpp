// tapehound: the show finder and the history on the command line, over the
// same core as the plug-in.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "host/AppMain.h"

namespace {

const char kUsage[] =
    "usage: tapehound find [--id IDENTIFIER] [--ini FILE] [--archive-url URL] [--ticket-url URL]\n"
    "                      [--bitrate vbr|64kb] [--bands LIST] [--seed N] [--offline] [--json]\n";

const char* const kStatusNames[] = {"idle",          "searching",      "show_found", "no_internet", "internet_disabled",
                                    "archive_unreachable", "no_shows_found", "error"};

class cCommandLineHost : public nAppMain::iHostQueries {
public:
    explicit cCommandLineHost(bool online) : mOnline(online) {}
    intptr_t InternetAvailable() override { return mOnline ? 1 : 0; }
    intptr_t GetRandFunc() override { return 0; }  // the seeded standard generator draws

private:
    bool mOnline;
};

std::string Utf8(const std::wstring& text) { return StringHelpers::WideToUtf8(text); }

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Json(const std::wstring& text) { return Json(Utf8(text)); }

std::string SetName(int set) {
    if (set == cShow::kSetEncore) return "Encore";
    if (set >= cShow::kSet1 && set <= cShow::kSet5) return "Set " + std::to_string(set);
    return "Setlist";
}

void PrintCard(const cShow& show) {
    std::printf("%s\n%s\n%s\n", Utf8(show.mArtist).c_str(), Utf8(show.mVenue).c_str(),
                Utf8(show.mDate.GetStringLongFormat()).c_str());
    std::printf("Length %s   Rating %.1f (%d reviews)\n", Utf8(show.GetShowLengthString()).c_str(), show.mAvgRating,
                show.mNumReviews);
    std::printf("Recorded by %s, transferred by %s\n", show.mTaper.empty() ? "(unknown)" : Utf8(show.mTaper).c_str(),
                show.mTransferer.empty() ? "(unknown)" : Utf8(show.mTransferer).c_str());
    int lastSet = -1;
    for (const cShow::tTrack& track : show.mTracks) {
        if (track.mSet != lastSet) std::printf("\n  %s\n", SetName(track.mSet).c_str());
        lastSet = track.mSet;
        std::printf("  %2d. %s%s  %d:%02d\n", track.mTrackNum, Utf8(track.mTitle).c_str(), track.mSegue ? " >" : "",
                    track.mMinutes, track.mSeconds);
    }
    if (show.mImage.pixels)
        std::printf("\nTicket image %dx%d\n", show.mImage.width, show.mImage.height);
    else
        std::printf("\nNo ticket image\n");
    const std::wstring playlist =
        nConfig::GetBitrate() == nConfig::eBitrate64Kbps ? show.Get64KbpsUrl() : show.GetVbrUrl();
    std::printf("Playlist %s\nPage     %s\n", Utf8(playlist).c_str(), Utf8(show.GetWebpageUrl()).c_str());
}

void PrintJson(int status, const cShow* show) {
    std::printf("{\"status\":%d,\"status_name\":%s", status, Json(std::string(kStatusNames[status])).c_str());
    if (show) {
        const int length = show->GetShowLength();
        std::printf(",\"show\":{\"identifier\":%s,\"artist\":%s,\"venue\":%s,\"date\":%s,\"length\":%s,"
                    "\"length_seconds\":%d,\"avg_rating\":%.2f,\"num_reviews\":%d,\"taper\":%s,\"transferer\":%s,"
                    "\"webpage_url\":%s,\"playlist_url\":%s,\"image\":",
                    Json(show->mIdentifier).c_str(), Json(show->mArtist).c_str(), Json(show->mVenue).c_str(),
                    Json(show->mDate.GetStringShortFormat()).c_str(), Json(show->GetShowLengthString()).c_str(),
                    length, show->mAvgRating, show->mNumReviews, Json(show->mTaper).c_str(),
                    Json(show->mTransferer).c_str(), Json(show->GetWebpageUrl()).c_str(),
                    Json(nConfig::GetBitrate() == nConfig::eBitrate64Kbps ? show->Get64KbpsUrl() : show->GetVbrUrl())
                        .c_str());
        if (show->mImage.pixels)
            std::printf("{\"width\":%d,\"height\":%d}", show->mImage.width, show->mImage.height);
        else
            std::printf("null");
        std::printf(",\"tracks\":[");
        for (size_t i = 0; i < show->mTracks.size(); ++i) {
            const cShow::tTrack& t = show->mTracks[i];
            std::printf("%s{\"track\":%d,\"set\":%d,\"title\":%s,\"minutes\":%d,\"seconds\":%d,\"segue\":%s,"
                        "\"filename\":%s}",
                        i ? "," : "", t.mTrackNum, static_cast<int>(t.mSet), Json(t.mTitle).c_str(), t.mMinutes,
                        t.mSeconds, t.mSegue ? "true" : "false", Json(t.mFilename).c_str());
        }
        std::printf("]}");
    }
    std::printf("}\n");
}

bool ParseBands(const std::string& list, nConfig::tOptionsPageChoices& choices) {
    choices.mPlayVelvetOrchard = choices.mPlayOnwarde = choices.mPlayBasslineCaravan = false;
    choices.mPlayMudcat = choices.mPlayDrumfireBand = false;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string band = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (band == "VelvetOrchard") choices.mPlayVelvetOrchard = true;
        else if (band == "Onwarde") choices.mPlayOnwarde = true;
        else if (band == "BasslineCaravan") choices.mPlayBasslineCaravan = true;
        else if (band == "Mudcat") choices.mPlayMudcat = true;
        else if (band == "DrumfireBand") choices.mPlayDrumfireBand = true;
        else {
            std::fprintf(stderr, "tapehound: unknown band collection '%s'\n", band.c_str());
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// The worker reports through a plain function: hand the final status over.
std::mutex sMutex;
std::condition_variable sDone;
int sFinal = -1;
void OnStatus(cShowFinder::eStatus status) {
    if (status < cShowFinder::kStatusShowFound) return;
    std::lock_guard<std::mutex> lock(sMutex);
    sFinal = status;
    sDone.notify_all();
}

int Find(int argc, char** argv) {
    std::string id, ini, archiveUrl, ticketUrl, bitrate, bands;
    bool offline = false, json = false, seeded = false;
    unsigned seed = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        std::string number;
        bool ok = true;
        if (arg == "--id") ok = value(id);
        else if (arg == "--ini") ok = value(ini);
        else if (arg == "--archive-url") ok = value(archiveUrl);
        else if (arg == "--ticket-url") ok = value(ticketUrl);
        else if (arg == "--bitrate") ok = value(bitrate) && (bitrate == "vbr" || bitrate == "64kb");
        else if (arg == "--bands") ok = value(bands);
        else if (arg == "--seed") {
            ok = value(number) && !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
            seed = ok ? static_cast<unsigned>(std::strtoul(number.c_str(), nullptr, 10)) : 0;
            seeded = true;
        } else if (arg == "--offline") offline = true;
        else if (arg == "--json") json = true;
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "tapehound: bad option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (!ini.empty()) {
        nConfig::SetConfigFilename(ini);
        nConfig::ReadConfig();
    }
    if (!archiveUrl.empty()) nConfig::SetArchiveUrl(archiveUrl);
    if (!ticketUrl.empty()) nConfig::SetTicketImageUrl(ticketUrl);
    nConfig::tOptionsPageChoices choices;
    choices.mBitrate = nConfig::GetBitrate();
    choices.mPlayVelvetOrchard = nConfig::GetPlayVelvetOrchard();
    choices.mPlayOnwarde = nConfig::GetPlayOnwarde();
    choices.mPlayBasslineCaravan = nConfig::GetPlayBasslineCaravan();
    choices.mPlayMudcat = nConfig::GetPlayMudcat();
    choices.mPlayDrumfireBand = nConfig::GetPlayDrumfireBand();
    if (!bitrate.empty()) choices.mBitrate = bitrate == "64kb" ? nConfig::eBitrate64Kbps : nConfig::eBitrateVbr;
    if (!bands.empty() && !ParseBands(bands, choices)) return 2;
    nConfig::SetChoices(choices);

    cCommandLineHost host(!offline);
    nAppMain::SetHostQueries(&host);
    nAppMain::SeedRandom(seeded ? seed : static_cast<unsigned>(std::time(nullptr)));

    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    if (id.empty())
        finder.StartSearch();
    else
        finder.StartSearch(StringHelpers::Utf8ToWide(id));
    {
        std::unique_lock<std::mutex> lock(sMutex);
        sDone.wait(lock, [] { return sFinal >= 0; });
    }
    const int status = sFinal;
    const cShow show = finder.GetShow();
    const bool found = status == cShowFinder::kStatusShowFound;
    if (json) {
        PrintJson(status, found ? &show : nullptr);
    } else if (found) {
        PrintCard(show);
    } else {
        std::printf("No show: %s (status %d)\n", kStatusNames[status], status);
    }
    nAppMain::SetHostQueries(nullptr);
    return found ? 0 : status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "find") == 0) return Find(argc, argv);
    std::fputs(kUsage, stderr);
    return 2;
}
