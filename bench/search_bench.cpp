// The show finder against the embedded archive (archive/server.py, started
// here as a child process):
//
// - BM_RandomSearch: one whole random search (reachability, count, the show,
//   its files list, metadata and pictures) with every answer held back by
//   the given latency; wall time per search and the number of requests the
//   search sent, from the archive's request log. With 50 ms per request the
//   search is bound by its round trips; with 0 ms it shows what the finder
//   and the readers cost on top of the loopback transport.
// - BM_FirstSearch and BM_SecondSearch: the same with the network modelled
//   as well: 50 ms per answer and 100 ms for every new connection (the TCP
//   and TLS handshakes). The first search is a new finder's (no connection
//   kept, no count kept); the second comes right after a first search of
//   the same finder. Counters: answer_latencies (the wall time in units of
//   the 50 ms), connections (new connections the search opened, from the
//   archive's log), requests, and bar_ms, the time the search must stay
//   within: 3.5 answer latencies plus two connection setups for the first,
//   2.5 answer latencies for the second; rounds, the rounds of answers the
//   search waited for (see AnswerRounds), and for the second search
//   ms_over_rounds, its time beyond rounds x 50 ms. BM_SecondSearchSixtyDraws
//   is the second search over more draws.
// - With --https (before the benchmark's own options) every benchmark runs
//   against the archive over https, HTTP/1.1 only; with --http2 over https
//   with HTTP/2 offered as well, so that the requests to one host go side by
//   side over one connection. The draws are the same in all three.
// - BM_CancelToWorkerEnd: a search blocked on a count request that is never
//   answered is cancelled; the time from CancelSearch to the end of the
//   abandoned worker. The worker's end is not observable from outside, but
//   the finder's destructor waits for abandoned workers (up to
//   kDestroyWaitMs), so the time from the cancel to the return of the
//   destructor is the time the worker took to come out of its blocked
//   download and end. CancelSearch itself must return at once: its own time
//   is the counter cancel_return_us.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "SearchRuns.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"
#include "tools/common/FinderWait.h"

namespace {

using tClock = std::chrono::steady_clock;
using nSearchRuns::Archive;
using nSearchRuns::kAnswerMs;
using nSearchRuns::kLatencyFaults;
using nSearchRuns::SetFaults;

void BM_RandomSearch(benchmark::State& state) {
    cArchiveProcess& archive = Archive();
    if (archive.ControlUrl().empty()) {
        state.SkipWithError(("archive: " + archive.Error()).c_str());
        return;
    }
    const int latency = static_cast<int>(state.range(0));
    if (!SetFaults(latency ? kLatencyFaults : "")) {
        state.SkipWithError("could not set the archive's faults");
        return;
    }
    double requests = 0, seconds = 0, found = 0;
    for (auto _ : state) {
        // A finder of its own: a finder keeps its connections and its count
        // for the next search, which BM_SecondSearch measures.
        cShowFinder finder;
        archive.Control("requests?clear=1");
        const tClock::time_point start = tClock::now();
        const int final = nFinderWait::RunSearchToEnd(finder, std::wstring(), 60000);
        if (final == cShowFinder::kStatusIdle) {
            state.SkipWithError("the search did not end within a minute");
            break;
        }
        const double elapsed = std::chrono::duration<double>(tClock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (final == cShowFinder::kStatusShowFound) ++found;
        requests += archive.RequestCount();
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["requests"] = requests / n;
        state.counters["ms_per_request"] = requests > 0 ? seconds * 1000.0 / requests : 0.0;
        state.counters["found"] = found / n;
    }
}

void BM_CancelToWorkerEnd(benchmark::State& state) {
    cArchiveProcess& archive = Archive();
    if (archive.ControlUrl().empty()) {
        state.SkipWithError(("archive: " + archive.Error()).c_str());
        return;
    }
    if (!SetFaults("count=hang")) {
        state.SkipWithError("could not set the archive's faults");
        return;
    }
    double worst = 0, worstCancel = 0, totalCancel = 0;
    for (auto _ : state) {
        archive.Control("requests?clear=1");
        auto finder = std::make_unique<cShowFinder>();
        finder->StartSearch();
        // Wait until the worker is blocked on the count that never comes.
        const tClock::time_point deadline = tClock::now() + std::chrono::seconds(10);
        while (archive.RequestCount("count") < 1 && tClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (archive.RequestCount("count") < 1) {
            state.SkipWithError("the count request never arrived");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the transfer settle into its wait
        const tClock::time_point cancelled = tClock::now();
        finder->CancelSearch();
        const tClock::time_point returned = tClock::now();
        finder.reset();  // waits for the abandoned worker
        const tClock::time_point ended = tClock::now();
        const double toEnd = std::chrono::duration<double>(ended - cancelled).count();
        const double toReturn = std::chrono::duration<double>(returned - cancelled).count();
        if (toEnd * 1000.0 >= cShowFinder::kDestroyWaitMs) {
            state.SkipWithError("the abandoned worker did not end before the destructor gave up waiting");
            break;
        }
        state.SetIterationTime(toEnd);
        if (toEnd > worst) worst = toEnd;
        if (toReturn > worstCancel) worstCancel = toReturn;
        totalCancel += toReturn;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worst * 1000.0;
    if (n > 0) state.counters["cancel_return_us"] = totalCancel / n * 1e6;
    state.counters["worst_cancel_return_us"] = worstCancel * 1e6;
}

void NetworkSearch(benchmark::State& state, bool second) {
    cArchiveProcess& archive = Archive();
    if (archive.ControlUrl().empty()) {
        state.SkipWithError(("archive: " + archive.Error()).c_str());
        return;
    }
    if (!SetFaults(nSearchRuns::NetworkFaults())) {
        state.SkipWithError("could not set the archive's faults");
        return;
    }
    double total = 0, worst = 0, requests = 0, connections = 0, worstConnections = 0, found = 0, rounds = 0;
    for (auto _ : state) {
        cShowFinder finder;
        nSearchRuns::tSearchFigures figures;
        if (!nSearchRuns::CloseKeptConnections()) {
            state.SkipWithError("the archive did not close its connections");
            break;
        }
        if (second && !nSearchRuns::TimedSearch(finder, figures)) {
            state.SkipWithError("the first search did not end within a minute");
            break;
        }
        if (!nSearchRuns::TimedSearch(finder, figures)) {
            state.SkipWithError("the search did not end within a minute");
            break;
        }
        const double seconds = figures.mSeconds;
        const int sent = figures.mRequests, opened = figures.mConnections, waited = figures.mRounds;
        const bool ok = figures.mFound;
        state.SetIterationTime(seconds);
        total += seconds;
        if (seconds > worst) worst = seconds;
        requests += sent;
        connections += opened;
        rounds += waited;
        if (opened > worstConnections) worstConnections = opened;
        if (ok) ++found;
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["answer_latencies"] = total / n * 1000.0 / kAnswerMs;
        state.counters["worst_ms"] = worst * 1000.0;
        state.counters["requests"] = requests / n;
        state.counters["connections"] = connections / n;
        state.counters["worst_connections"] = worstConnections;
        state.counters["found"] = found / n;
        state.counters["rounds"] = rounds / n;
        // The second search opens no connection: what its rounds do not
        // explain is the finder's and the archive's own time.
        if (second) state.counters["ms_over_rounds"] = (total - rounds * kAnswerMs / 1000.0) / n * 1000.0;
        state.counters["bar_ms"] = second ? nSearchRuns::kSecondBarMs : nSearchRuns::kFirstBarMs;
    }
}

void BM_FirstSearch(benchmark::State& state) { NetworkSearch(state, false); }
void BM_SecondSearch(benchmark::State& state) { NetworkSearch(state, true); }

BENCHMARK(BM_FirstSearch)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondSearch)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
// Twelve draws decide by chance how many dates lack their first picture
// kind (a round more each); sixty come near the catalogue's own share.
BENCHMARK(BM_SecondSearch)
    ->Name("BM_SecondSearchSixtyDraws")
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RandomSearch)
    ->ArgName("latency_ms")
    ->Arg(50)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelToWorkerEnd)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "--https" || std::string(argv[1]) == "--http2")) {
        nSearchRuns::UseHttps(std::string(argv[1]) == "--http2");
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nAppMain::SetHostQueries(nullptr);
    Archive().Stop();
    return 0;
}
