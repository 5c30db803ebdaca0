// What reading a files list costs: the setlist reader (tracks, title
// cleaning, set sorting against the description) over a files list of 600
// entries shaped like the archive's, against the bare pull-parser loop over
// the same text (every node read, every element's name taken), which is the
// floor of any reader built on this parser. Prints the ratio of the two.
//
// Also the reader over hostile titles (long runs of slashes, a title that
// almost matches the description everywhere): its time must grow with the
// length, not with its square.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/ShowFinder.h"
#include "core/TextSearch.h"
#include "xml/XmlReader.h"

namespace {

constexpr int kSongs = 150;  // four files each (flac, vbr, 64 kb, ogg) and five more
constexpr int kSets = 3;

const char* const kAdjectives[] = {"Amber", "Crooked", "Drowsy", "Emerald", "Faded",  "Golden", "Hollow",
                                   "Lonesome", "Midnight", "Quiet", "Restless", "Silver", "Velvet"};
const char* const kNouns[] = {"Harbor", "Lantern", "Meadow", "Prairie", "Caravan", "Satellite",
                              "Kettle", "Wagon",   "Orchard", "Mirror",  "Thunder", "Willow"};

// Distinct for every song (13 x 12 > kSongs).
std::string SongTitle(int song) { return std::string(kAdjectives[song % 13]) + " " + kNouns[(song / 13) % 12]; }

// The archive's title as written in the files list: segue marks, encore
// marks, underscores and stray trailing characters, as tapers write them.
std::string RawTitle(int song) {
    std::string title = SongTitle(song);
    if (song == kSongs - 1) return "E: " + title;
    if (song % 9 == 4) {
        for (char& c : title)
            if (c == ' ') c = '_';
    }
    if (song % 7 == 3) return title + " &gt;";
    if (song % 11 == 5) return title + " -&gt;";
    if (song % 13 == 6) return title + " *";
    return title;
}

std::string Length(int song, bool seconds) {
    const int total = 150 + (song * 97) % 900;
    char text[32];
    if (seconds)
        std::snprintf(text, sizeof text, "%d.%02d", total, song % 100);
    else if (song % 2)
        std::snprintf(text, sizeof text, "%02d:%02d", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%d:%02d", total / 60, total % 60);
    return text;
}

std::string TrackNumber(int song) {
    char text[32];
    const int number = song + 1;
    if (song % 3 == 0) std::snprintf(text, sizeof text, "%d", number);
    else if (song % 3 == 1) std::snprintf(text, sizeof text, "%02d", number);
    else std::snprintf(text, sizeof text, "%d/%d", number, kSongs);
    return text;
}

std::string FileEntry(int song, const std::string& name, const char* source, const char* format) {
    const std::string formatElement = std::string("    <format>") + format + "</format>\n";
    const int where = song % 3;  // the format first, in the middle or last
    const bool lossless = std::string(format) == "Flac";
    std::string entry = "  <file name=\"" + name + "\" source=\"" + source + "\">\n";
    if (where == 0) entry += formatElement;
    entry += "    <creator>Velvet Orchard</creator>\n";
    entry += "    <title>" + RawTitle(song) + "</title>\n";
    entry += "    <track>" + TrackNumber(song) + "</track>\n";
    if (where == 1) entry += formatElement;
    entry += "    <album>1981-03-14 - Harbor Hall</album>\n";
    entry += "    <length>" + Length(song, lossless || song % 4 == 0) + "</length>\n";
    entry += "    <md5>296bb59b78cda9b70cbbc3a5b22d060d</md5>\n";
    entry += "    <size>" + std::to_string(1000000 + song * 7919) + "</size>\n";
    if (where == 2) entry += formatElement;
    return entry + "  </file>\n";
}

std::string Name(int song, const char* suffix) {
    char text[64];
    std::snprintf(text, sizeof text, "vo81-03-14d%dt%02d%s", 1 + song * kSets / kSongs, song % 100 + 1, suffix);
    return text;
}

struct tFixture {
    std::string mXml;
    std::wstring mDescription;
    int mFiles = 0;
};

// The files list and the description that names the songs set by set.
const tFixture& Fixture() {
    static const tFixture fixture = [] {
        tFixture f;
        std::string& x = f.mXml;
        x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
        x += "  <file name=\"vo81-03-14.txt\" source=\"original\">\n    <format>Text</format>\n"
             "    <mtime>1164896886</mtime>\n  </file>\n";
        f.mFiles = 1;
        for (int song = 0; song < kSongs; ++song) {
            x += FileEntry(song, Name(song, ".flac"), "original", "Flac");
            // Some originals are upper-case mp3s.
            x += FileEntry(song, Name(song, song % 10 == 0 ? ".MP3" : ".mp3"), "derivative", "VBR MP3");
            x += FileEntry(song, Name(song, "_64kb.mp3"), "derivative", "64Kbps MP3");
            x += FileEntry(song, Name(song, ".ogg"), "derivative", "Ogg Vorbis");
            f.mFiles += 4;
        }
        for (const char* other : {"vo81-03-14.md5|Checksums", "vo81_vbr.m3u|VBR M3U", "vo81_64kb.m3u|64Kbps M3U",
                                  "vo81_meta.xml|Metadata"}) {
            const std::string pair = other;
            const size_t bar = pair.find('|');
            x += "  <file name=\"" + pair.substr(0, bar) + "\" source=\"derivative\">\n    <format>" +
                 pair.substr(bar + 1) + "</format>\n  </file>\n";
            ++f.mFiles;
        }
        x += "</files>\n";

        std::string d = "Velvet Orchard live at Harbor Hall, March 14, 1981.";
        for (int song = 0; song < kSongs - 1; ++song) {
            if (song % (kSongs / kSets) == 0) d += " Set " + std::to_string(song / (kSongs / kSets) + 1) + ":";
            d += " " + SongTitle(song) + (song % 7 == 3 ? " >" : ",");
        }
        d += " Encore: " + SongTitle(kSongs - 1) + " Recorded by Jo Reel. Thanks for sharing!";
        f.mDescription.assign(d.begin(), d.end());
        return f;
    }();
    return fixture;
}

void SetBitrate(nConfig::eBitrate bitrate) {
    nConfig::tOptionsPageChoices choices;
    choices.mBitrate = bitrate;
    nConfig::SetChoices(choices);
}

void BM_PopulateSetlist(benchmark::State& state) {
    const tFixture& f = Fixture();
    SetBitrate(static_cast<nConfig::eBitrate>(state.range(0)));
    size_t tracks = 0;
    for (auto _ : state) {
        cShow show;
        show.mDescription = f.mDescription;
        cShowFinder::PopulateSetlistFromXML(f.mXml, show);
        tracks = show.mTracks.size();
        benchmark::DoNotOptimize(show.mTracks.data());
    }
    if (tracks != static_cast<size_t>(kSongs)) state.SkipWithError("the reader did not find every song");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.mXml.size()));
    state.counters["files"] = f.mFiles;
    state.counters["tracks"] = static_cast<double>(tracks);
}

void BM_PullParserFloor(benchmark::State& state) {
    const tFixture& f = Fixture();
    size_t elements = 0;
    for (auto _ : state) {
        cXmlReader reader(f.mXml);
        std::wstring name;
        elements = 0;
        for (XmlNodeType node; (node = reader.Read()) != XmlNodeType_None;) {
            if (node != XmlNodeType_Element) continue;
            reader.GetLocalName(name);
            ++elements;
        }
        benchmark::DoNotOptimize(name.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.mXml.size()));
    state.counters["elements"] = static_cast<double>(elements);
}

// One wanted file whose title is a run of slashes and another whose title
// almost matches a description of the same length everywhere.
void BM_HostileTitles(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    const std::string nearMiss = std::string(length, 'a') + "b";
    const std::string xml = "<files><file name=\"s.mp3\"><format>VBR MP3</format><title>" +
                            std::string(length, '/') + "x</title><track>1</track></file>"
                            "<file name=\"n.mp3\"><format>VBR MP3</format><title>" + nearMiss +
                            "</title><track>2</track></file></files>";
    std::wstring description = L"Set 1: ";
    description.append(2 * length, L'a');
    SetBitrate(nConfig::eBitrateVbr);
    for (auto _ : state) {
        cShow show;
        show.mDescription = description;
        cShowFinder::PopulateSetlistFromXML(xml, show);
        benchmark::DoNotOptimize(show.mTracks.data());
    }
    state.SetComplexityN(static_cast<int64_t>(length));
}

// N tracks whose titles are nowhere in a description of 80 N characters that
// holds set markers (at 3072 tracks the description reaches the sorter's
// limit). Each title almost matches the filler. The sorter's time must grow
// about linearly with N; 'steps' is the text searches' step count per sort.
std::vector<cShow::tTrack> UnmentionedTracks(size_t count) {
    std::vector<cShow::tTrack> tracks(count);
    for (size_t i = 0; i < count; ++i) {
        tracks[i].mTrackNum = static_cast<int32_t>(i + 2);
        tracks[i].mTitle = std::wstring(1 + i % 30, L'a') + L"z" + std::to_wstring(i);
    }
    return tracks;
}

void SortOnce(benchmark::State& state, const std::vector<cShow::tTrack>& tracks, const std::wstring& description) {
    uint64_t steps = 0;
    for (auto _ : state) {
        cShow show;
        show.mTracks = tracks;
        show.mDescription = description;
        const uint64_t before = nTextSearch::StepsTaken();
        benchmark::DoNotOptimize(cShowFinder::SortTracksIntoSets(show));
        steps = nTextSearch::StepsTaken() - before;
    }
    state.counters["steps"] = static_cast<double>(steps);
}

void BM_SortUnmentionedTitles(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    const std::wstring description = L"Set 1: " + std::wstring(80 * count, L'a') + L" Set 2: Encore:";
    SortOnce(state, UnmentionedTracks(count), description);
    state.SetComplexityN(static_cast<int64_t>(count));
}

// What a hostile item sent: 3,000 such tracks against a 3 MB description.
void BM_SortHugeDescription(benchmark::State& state) {
    const std::wstring description = L"Set 1: " + std::wstring(3 << 20, L'a') + L" Set 2: Encore:";
    SortOnce(state, UnmentionedTracks(3000), description);
}

BENCHMARK(BM_PopulateSetlist)->ArgName("bitrate")->Arg(nConfig::eBitrateVbr)->Arg(nConfig::eBitrate64Kbps)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PullParserFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileTitles)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortUnmentionedTitles)->RangeMultiplier(2)->Range(192, 3072)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortHugeDescription)->Unit(benchmark::kMillisecond);

// The console report (plain, for logs), keeping each benchmark's time for
// the ratio.
class cRatioReporter : public benchmark::ConsoleReporter {
public:
    cRatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                mMicroseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> mMicroseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto floor = reporter.mMicroseconds.find("BM_PullParserFloor");
    if (floor == reporter.mMicroseconds.end() || floor->second <= 0) return 0;
    for (const char* reader : {"BM_PopulateSetlist/bitrate:0", "BM_PopulateSetlist/bitrate:1"}) {
        const auto it = reporter.mMicroseconds.find(reader);
        if (it == reporter.mMicroseconds.end()) continue;
        std::printf("%s / BM_PullParserFloor = %.2f (%.0f us against %.0f us)\n", reader, it->second / floor->second,
                    it->second, floor->second);
    }
    return 0;
}
