// What loading and saving a long show history costs: 10,000 shows, about
// 3 MB, loaded as at start-up and saved whole as after every change.
#include <benchmark/benchmark.h>

#include "HistoryFixture.h"
#include "history/ShowHistory.h"
#include "xml/XmlReader.h"

namespace {

constexpr int kShows = 10000;

const std::string& Xml() {
    static const std::string sXml = nHistoryFixture::HistoryXml(kShows);
    return sXml;
}

void BM_LoadHistory(benchmark::State& state) {
    nHistoryFixture::cHistoryFolder folder(Xml());
    if (!folder.IsReady()) {
        state.SkipWithError("no folder for the history");
        return;
    }
    for (auto _ : state) {
        cShowHistory history;
        history.SetDataFolder(folder.Path());
        if (!history.LoadHistory() || history.GetNumItems() != kShows ||
            history.GetLoadResult() != cShowHistory::eLoadOk) {
            state.SkipWithError("the history did not load whole");
            break;
        }
        benchmark::DoNotOptimize(history.GetNumItems());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Xml().size()));
    state.counters["shows"] = kShows;
}

void BM_SaveHistory(benchmark::State& state) {
    nHistoryFixture::cHistoryFolder folder(Xml());
    cShowHistory history;
    history.SetDataFolder(folder.Path());
    if (!folder.IsReady() || !history.LoadHistory() || history.GetNumItems() != kShows) {
        state.SkipWithError("the history did not load");
        return;
    }
    for (auto _ : state) {
        if (!history.SaveHistory()) {
            state.SkipWithError("the history was not saved");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Xml().size()));
    state.counters["shows"] = kShows;
}

// Two stores over the same file, each saving in turn, so that every save
// finds the other's save and merges: the list of the file, the base and the
// store's own items, 10,000 shows each. One iteration is both saves.
void BM_SaveHistoryMerging(benchmark::State& state) {
    nHistoryFixture::cHistoryFolder folder(Xml());
    cShowHistory first;
    cShowHistory second;
    first.SetDataFolder(folder.Path());
    second.SetDataFolder(folder.Path());
    if (!folder.IsReady() || !first.LoadHistory() || !second.LoadHistory() || first.GetNumItems() != kShows) {
        state.SkipWithError("the history did not load");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        // A change in each, so that each save has something of its own.
        ++round;
        first.GetShowHistoryItem(round % kShows).mPlayCount += 1;
        second.GetShowHistoryItem((round * 7) % kShows).mPlayCount += 1;
        if (!first.SaveHistory() || !second.SaveHistory() || second.GetNumItems() != kShows) {
            state.SkipWithError("a merging save failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * Xml().size()));
    state.counters["shows"] = kShows;
}

// The file reader alone over the same file, every node read.
void BM_FileReaderLoop(benchmark::State& state) {
    nHistoryFixture::cHistoryFolder folder(Xml());
    size_t nodes = 0;
    for (auto _ : state) {
        cXmlFileReader reader(folder.File());
        nodes = 0;
        while (reader.Read() != XmlNodeType_None) ++nodes;
        if (reader.HadError()) state.SkipWithError("the file did not parse");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Xml().size()));
    state.counters["nodes"] = static_cast<double>(nodes);
}

BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHistoryMerging)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileReaderLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
