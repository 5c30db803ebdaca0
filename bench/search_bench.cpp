// The show finder against the embedded archive (archive/server.py, started
// here as a child process):
//
// - BM_RandomSearch: one whole random search (reachability, count, the show,
//   its files list, metadata and pictures) with every answer held back by
//   the given latency; wall time per search and the number of requests the
//   search sent, from the archive's request log. With 50 ms per request the
//   search is bound by its round trips; with 0 ms it shows what the finder
//   and the readers cost on top of the loopback transport.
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

#include "ArchiveProcess.h"
#include "config/Config.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"
#include "tools/common/FinderWait.h"

namespace {

using tClock = std::chrono::steady_clock;

constexpr const char* kLatencyFaults =
    "reach=latency:50,count=latency:50,show=latency:50,files=latency:50,metadata=latency:50,image=latency:50";

class cBenchHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override { return 1; }
    intptr_t GetRandFunc() override { return 0; }  // the seeded standard generator draws
};
cBenchHost sHost;

// One archive for the whole run, started with 50 ms on every kind the
// finder asks for; the benchmarks change its faults at run time.
cArchiveProcess& Archive() {
    static cArchiveProcess archive;
    static const bool started = [] {
        if (!archive.Start(kLatencyFaults)) return false;
        nConfig::SetArchiveUrl(archive.ArchiveUrl());
        nConfig::SetTicketImageUrl(archive.TicketImageUrl());
        nConfig::tOptionsPageChoices choices;
        choices.mBitrate = nConfig::eBitrateVbr;
        for (bool& chosen : choices.mPlay) chosen = true;  // the bands the user cannot choose stay as they are
        nConfig::SetChoices(choices);
        nAppMain::SetHostQueries(&sHost);
        nAppMain::SeedRandom(1);
        return true;
    }();
    (void)started;
    return archive;
}

bool SetFaults(const std::string& list) {
    return !Archive().Control("faults?clear=1" + (list.empty() ? std::string() : "&set=" + list)).empty();
}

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
    cShowFinder finder;
    double requests = 0, seconds = 0, found = 0;
    for (auto _ : state) {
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nAppMain::SetHostQueries(nullptr);
    Archive().Stop();
    return 0;
}
