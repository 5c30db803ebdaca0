/*
 * Turns a finder status and a found show into text for people and into JSON. Status names and
 * texts come from one table indexed by status number. The card and the JSON share SetName for set
 * headings and PlaylistUrl, which reads the bitrate setting at print time, so the run's choices
 * must already be set. PrintResultJson writes one JSON object per call, with the history object
 * inserted as already-formed text.
 */
#include "tools/tapehound/ShowOutput.h"

#include <cstdio>
#include <vector>

#include "config/Config.h"
#include "core/Show.h"
#include "core/StringHelpers.h"
#include "tools/tapehound/Json.h"

namespace nCli {

namespace {

struct tStatusWords {
    const char* name;
    const char* text;
};

// The position in the table is the status number, so order matters. The last entry also serves any
// status outside the table.
const tStatusWords kStatusWords[] = {
    {"idle", "idle"},
    {"searching", "searching"},
    {"show_found", "show found"},
    {"no_internet", "no internet connection found"},
    {"internet_disabled", "internet connection disabled in winamp preferences"},
    {"archive_unreachable", "trouble communicating with Tapevault"},
    {"no_shows_found", "no shows found matching criteria"},
    {"error", "connection error"},
};

const tStatusWords& WordsOf(int status) {
    const int count = static_cast<int>(sizeof kStatusWords / sizeof kStatusWords[0]);
    // For example, status 2 gives "show_found", while -1 or 8 give index 7, "error".
    return kStatusWords[status >= 0 && status < count ? status : count - 1];
}

std::string Utf8(const std::wstring& text) { return StringHelpers::WideToUtf8(text); }

// The encore is checked first. Other set numbers in range use the raw number ("Set 3"), and
// anything else is headed "Setlist".
std::string SetName(int set) {
    if (set == cShow::kSetEncore) return "Encore";
    if (set >= cShow::kSet1 && set <= cShow::kSet5) return "Set " + std::to_string(set);
    return "Setlist";
}

std::wstring PlaylistUrl(const cShow& show) {
    return nConfig::GetBitrate() == nConfig::eBitrate64Kbps ? show.Get64KbpsUrl() : show.GetVbrUrl();
}

// The sets in play order with their track counts; tracks of one set are
// together, since the record keeps them sorted by set.
struct tSetSummary {
    int set;
    int trackCount;
};

// Groups runs of equal set numbers. Sets 1,1,2,1 would give {1,2},{2,1},{1,1}, because a set is
// only merged with the one just before it.
std::vector<tSetSummary> SummarizeSets(const cShow& show) {
    std::vector<tSetSummary> sets;
    for (const cShow::tTrack& track : show.mTracks) {
        if (sets.empty() || sets.back().set != track.mSet) sets.push_back({static_cast<int>(track.mSet), 0});
        ++sets.back().trackCount;
    }
    return sets;
}

}  // namespace

const char* StatusName(int status) { return WordsOf(status).name; }
const char* StatusText(int status) { return WordsOf(status).text; }

void PrintShowCard(const cShow& show) {
    std::printf("%s\n%s\n%s\n", Utf8(show.mArtist).c_str(), Utf8(show.mVenue).c_str(),
                Utf8(show.mDate.GetStringLongFormat()).c_str());
    std::printf("Length %s   Rating %.1f (%d reviews)\n", Utf8(show.GetShowLengthString()).c_str(), show.mAvgRating,
                show.mNumReviews);
    std::printf("Recorded by %s, transferred by %s\n", show.mTaper.empty() ? "(unknown)" : Utf8(show.mTaper).c_str(),
                show.mTransferer.empty() ? "(unknown)" : Utf8(show.mTransferer).c_str());
    // Starting at -1 makes the first track open a set heading.
    int lastSet = -1;
    for (const cShow::tTrack& track : show.mTracks) {
        if (track.mSet != lastSet) std::printf("\n  %s\n", SetName(track.mSet).c_str());
        lastSet = track.mSet;
        // Seconds are zero-padded, so 3 minutes 7 seconds prints "3:07"; " >" marks a segue into
        // the next track.
        std::printf("  %2d. %s%s  %d:%02d\n", track.mTrackNum, Utf8(track.mTitle).c_str(), track.mSegue ? " >" : "",
                    track.mMinutes, track.mSeconds);
    }
    if (show.mImage.pixels) std::printf("\nTicket image %dx%d\n", show.mImage.width, show.mImage.height);
    else std::printf("\nNo ticket image\n");
    std::printf("Playlist %s\nPage     %s\n", Utf8(PlaylistUrl(show)).c_str(), Utf8(show.GetWebpageUrl()).c_str());
}

void PrintResultJson(int status, const cShow* show, const std::string& historyJson) {
    using nJson::String;
    // status and status_name are always written. With no show, the "show" key is left out rather
    // than set to null.
    std::printf("{\"status\":%d,\"status_name\":%s", status, String(std::string(StatusName(status))).c_str());
    if (show) {
        std::printf(
            ",\"show\":{\"identifier\":%s,\"artist\":%s,\"venue\":%s,\"date\":%s,\"date_long\":%s,"
            "\"length\":%s,\"length_seconds\":%d,\"avg_rating\":%s,\"num_reviews\":%d,\"taper\":%s,"
            "\"transferer\":%s,\"description\":%s,\"webpage_url\":%s,\"playlist_url\":%s,\"image\":",
            String(show->mIdentifier).c_str(), String(show->mArtist).c_str(), String(show->mVenue).c_str(),
            String(show->mDate.GetStringShortFormat()).c_str(), String(show->mDate.GetStringLongFormat()).c_str(),
            String(show->GetShowLengthString()).c_str(), show->GetShowLength(),
            nJson::Number(show->mAvgRating, 2).c_str(), show->mNumReviews, String(show->mTaper).c_str(),
            String(show->mTransferer).c_str(), String(show->mDescription).c_str(),
            String(show->GetWebpageUrl()).c_str(), String(PlaylistUrl(*show)).c_str());
        // Only the size of the ticket image is written; no pixels means null.
        if (show->mImage.pixels) std::printf("{\"width\":%d,\"height\":%d}", show->mImage.width, show->mImage.height);
        else std::printf("null");
        std::printf(",\"sets\":[");
        const std::vector<tSetSummary> sets = SummarizeSets(*show);
        for (size_t i = 0; i < sets.size(); ++i)
            std::printf("%s{\"set\":%d,\"name\":%s,\"track_count\":%d}", i ? "," : "", sets[i].set,
                        String(SetName(sets[i].set)).c_str(), sets[i].trackCount);
        std::printf("],\"tracks\":[");
        for (size_t i = 0; i < show->mTracks.size(); ++i) {
            const cShow::tTrack& t = show->mTracks[i];
            std::printf(
                "%s{\"track\":%d,\"set\":%d,\"title\":%s,\"minutes\":%d,\"seconds\":%d,\"segue\":%s,"
                "\"filename\":%s}",
                i ? "," : "", t.mTrackNum, static_cast<int>(t.mSet), String(t.mTitle).c_str(), t.mMinutes, t.mSeconds,
                t.mSegue ? "true" : "false", String(t.mFilename).c_str());
        }
        // Closes the tracks array and the show object.
        std::printf("]}");
    }
    // historyJson is inserted verbatim and must already be valid JSON; when it is empty, no
    // history key is written.
    if (!historyJson.empty()) std::printf(",\"history\":%s", historyJson.c_str());
    std::printf("}\n");
}

}  // namespace nCli
