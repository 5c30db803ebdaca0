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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveProcess.h"
#include "config/Config.h"
#include "core/HttpClient.h"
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
bool sHttps = false;
bool sHttp2 = false;

// One archive for the whole run, started with 50 ms on every kind the
// finder asks for; the benchmarks change its faults at run time.
cArchiveProcess& Archive() {
    static cArchiveProcess archive;
    static const bool started = [] {
        if (!archive.Start(kLatencyFaults, sHttps, sHttp2)) return false;
        if (sHttps && !nHttp::TrustOnlyCertificatesForTests(archive.CaFile())) return false;
        nConfig::SetArchiveUrl(archive.ArchiveUrl());
        nConfig::SetTicketImageUrl(archive.TicketImageUrl());
        nConfig::tOptionsPageChoices choices;
        choices.mBitrate = nConfig::eBitrateVbr;
        for (bool& chosen : choices.mPlay) chosen = true;  // the bands the user cannot choose stay as they are
        nConfig::SetChoices(choices);
        nAppMain::SetHostQueries(&sHost);
        nAppMain::SeedRandom(1);
        // Every picture encoded ahead: the embedded archive encodes a
        // picture at its first request, tens of milliseconds of its own
        // that no real site spends and that would blur the round trips.
        const tClock::time_point deadline = tClock::now() + std::chrono::seconds(120);
        for (;;) {
            const std::string progress = archive.Control("warm");
            const size_t encoded = progress.find("\"encoded\": "), total = progress.find("\"total\": ");
            if (encoded == std::string::npos || total == std::string::npos || tClock::now() > deadline) break;
            if (std::atoi(progress.c_str() + encoded + 11) == std::atoi(progress.c_str() + total + 9)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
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

constexpr int kAnswerMs = 50;
constexpr int kConnectMs = 100;

std::string NetworkFaults() { return std::string(kLatencyFaults) + ",connect=latency:" + std::to_string(kConnectMs); }

// The rounds of answers a search waited for, from the archive's log: the
// requests in arrival order, a new round wherever one arrives more than half
// an answer's latency after the first of the round before. Times the
// answer latency, the least a search sending what it sent could take: what
// the draws decide (a date whose first picture kind is missing needs a
// round more), not the finder.
int AnswerRounds(const std::string& log) {
    std::vector<double> arrivals;
    const std::string key = "\"time\": ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + key.size()))
        arrivals.push_back(std::strtod(log.c_str() + at + key.size(), nullptr));
    std::sort(arrivals.begin(), arrivals.end());
    int rounds = 0;
    double roundStart = 0;
    for (double arrival : arrivals) {
        if (rounds == 0 || arrival - roundStart > kAnswerMs / 2000.0) {
            ++rounds;
            roundStart = arrival;
        }
    }
    return rounds;
}

// One search of 'finder' from its start to its final status; the time, and
// the archive's log of it in 'requests', 'connections' and 'rounds'.
bool TimedSearch(cShowFinder& finder, double& seconds, int& requests, int& connections, int& rounds, bool& found) {
    cArchiveProcess& archive = Archive();
    archive.Control("requests?clear=1");
    const tClock::time_point start = tClock::now();
    const int final = nFinderWait::RunSearchToEnd(finder, std::wstring(), 60000);
    seconds = std::chrono::duration<double>(tClock::now() - start).count();
    if (final == cShowFinder::kStatusIdle) return false;
    found = final == cShowFinder::kStatusShowFound;
    requests = archive.RequestCount();
    connections = archive.ConnectionCount();
    rounds = AnswerRounds(archive.Control("requests"));
    return true;
}

void NetworkSearch(benchmark::State& state, bool second) {
    cArchiveProcess& archive = Archive();
    if (archive.ControlUrl().empty()) {
        state.SkipWithError(("archive: " + archive.Error()).c_str());
        return;
    }
    if (!SetFaults(NetworkFaults())) {
        state.SkipWithError("could not set the archive's faults");
        return;
    }
    double total = 0, worst = 0, requests = 0, connections = 0, worstConnections = 0, found = 0, rounds = 0;
    for (auto _ : state) {
        cShowFinder finder;
        double seconds = 0;
        int sent = 0, opened = 0, waited = 0;
        bool ok = false;
        if (second && !TimedSearch(finder, seconds, sent, opened, waited, ok)) {
            state.SkipWithError("the first search did not end within a minute");
            break;
        }
        if (!TimedSearch(finder, seconds, sent, opened, waited, ok)) {
            state.SkipWithError("the search did not end within a minute");
            break;
        }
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
        state.counters["bar_ms"] = second ? 2.5 * kAnswerMs : 3.5 * kAnswerMs + 2 * kConnectMs;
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
        sHttps = true;
        sHttp2 = std::string(argv[1]) == "--http2";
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
