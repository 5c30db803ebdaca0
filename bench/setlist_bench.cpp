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

#include <libxml/xmlreader.h>

#include "SetlistFixture.h"

namespace {

using nSetlistFixture::Fixture;
using nSetlistFixture::kSongs;
using nSetlistFixture::tFixture;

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

// libxml2's own reader over the same bytes in memory, every node read and
// every element's name taken: what any reader over this parser costs at
// least.
void BM_PullParserFloor(benchmark::State& state) {
    const tFixture& f = Fixture();
    size_t elements = 0;
    for (auto _ : state) {
        xmlTextReaderPtr reader =
            xmlReaderForMemory(f.mXml.data(), static_cast<int>(f.mXml.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (reader == nullptr) {
            state.SkipWithError("libxml2 made no reader");
            break;
        }
        elements = 0;
        int result;
        while ((result = xmlTextReaderRead(reader)) == 1) {
            if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
            benchmark::DoNotOptimize(xmlTextReaderConstLocalName(reader));
            ++elements;
        }
        xmlFreeTextReader(reader);
        if (result != 0) state.SkipWithError("the files list did not parse");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.mXml.size()));
    state.counters["elements"] = static_cast<double>(elements);
}

// The same loop through cXmlReader: the reader's own cost over the parser.
void BM_ReaderLoop(benchmark::State& state) {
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
    const std::string xml = "<files><file name=\"s.mp3\"><format>VBR MP3</format><title>" + std::string(length, '/') +
                            "x</title><track>1</track></file>"
                            "<file name=\"n.mp3\"><format>VBR MP3</format><title>" +
                            nearMiss + "</title><track>2</track></file></files>";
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

BENCHMARK(BM_PopulateSetlist)
    ->ArgName("bitrate")
    ->Arg(nConfig::eBitrateVbr)
    ->Arg(nConfig::eBitrate64Kbps)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PullParserFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReaderLoop)->Unit(benchmark::kMicrosecond);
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
    for (const char* reader : {"BM_PopulateSetlist/bitrate:0", "BM_PopulateSetlist/bitrate:1", "BM_ReaderLoop"}) {
        const auto it = reporter.mMicroseconds.find(reader);
        if (it == reporter.mMicroseconds.end()) continue;
        std::printf("%s / BM_PullParserFloor = %.2f (%.0f us against %.0f us)\n", reader, it->second / floor->second,
                    it->second, floor->second);
    }
    return 0;
}
