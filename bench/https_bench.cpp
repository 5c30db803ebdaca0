// What a request costs over https against the embedded archive (a child
// process serving TLS with a certificate made at start), by how it gets its
// connection: a kept-alive one of the pool, a new one that resumes the
// pool's TLS session, or a new one with a full handshake; and the same over
// plain http for reference. The answer is the same small page each time.
// Over HTTP/2: six requests at once on a pool's one connection against six
// kept-alive HTTP/1.1 ones, and a cancel of one of the requests that share
// the connection.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveProcess.h"
#include "core/HttpClient.h"

namespace {

enum eConnection { kKeptAlive, kNewResumed, kNewFull };

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The client trusts the system's certificates and those of the archives
// started, so that the store read for a connection is as large as it is in
// use (Debian's bundle: some 140 certificates). The client reads a file
// once, so each archive's start writes a new one. The files go with the
// program.
struct tBundleFiles {
    std::vector<std::string> mPaths;
    std::string mArchives;  // the certificates of the archives started
    ~tBundleFiles() {
        for (const std::string& path : mPaths) unlink(path.c_str());
    }
};

bool TrustTheArchive(const cArchiveProcess& archive) {
    static tBundleFiles sBundles;
    sBundles.mArchives += ReadWhole(archive.CaFile());
    sBundles.mPaths.push_back("/tmp/tapehound-https-bench-" + std::to_string(getpid()) + "-" +
                              std::to_string(sBundles.mPaths.size()) + ".pem");
    std::ofstream out(sBundles.mPaths.back(), std::ios::binary | std::ios::trunc);
    out << ReadWhole("/etc/ssl/certs/ca-certificates.crt") << sBundles.mArchives;
    out.close();
    return out && nHttp::TrustOnlyCertificatesForTests(sBundles.mPaths.back());
}

cArchiveProcess& Archive(bool tls, bool h2 = false) {
    static cArchiveProcess sHttp;
    static cArchiveProcess sHttps;
    static cArchiveProcess sHttp2;
    cArchiveProcess& archive = h2 ? sHttp2 : tls ? sHttps : sHttp;
    if (archive.ArchiveUrl().empty() && archive.Start(std::string(), tls || h2, h2) && (tls || h2) &&
        !TrustTheArchive(archive))
        archive.Stop();
    return archive;
}

void BM_Request(benchmark::State& state, bool tls, eConnection connection) {
    cArchiveProcess& archive = Archive(tls);
    if (archive.ArchiveUrl().empty()) {
        state.SkipWithError(("no archive: " + archive.Error()).c_str());
        return;
    }
    nHttp::cConnectionPool pool;
    nHttp::tRequest request;
    request.mUrl = archive.ArchiveUrl() + "/_blob?size=2000";
    request.mAgent = "Https Bench";
    request.mPool = connection == kNewFull ? nullptr : &pool;
    // The first answer gives the pool its connection and its session.
    if (nHttp::Get(request).mResult != nHttp::kResultOk) {
        state.SkipWithError("the first request failed");
        return;
    }
    // An answer left after its headers leaves its connection closed: the
    // next request of the pool opens a new one.
    request.mReadBody = connection != kNewResumed;
    archive.Control("requests?clear=1");
    for (auto _ : state) {
        if (nHttp::Get(request).mResult != nHttp::kResultOk) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    // Which share of the requests came on a connection that resumed a
    // session, from the archive's log.
    const std::string log = archive.Control("requests?clear=1");
    size_t resumed = 0, requests = 0;
    for (size_t at = log.find("\"tls_resumed\": "); at != std::string::npos;
         at = log.find("\"tls_resumed\": ", at + 1)) {
        ++requests;
        resumed += log.compare(at + 15, 4, "true") == 0;
    }
    if (tls && requests > 0) state.counters["resumed"] = static_cast<double>(resumed) / requests;
}

using tClock = std::chrono::steady_clock;
constexpr int kSideBySide = 6;
constexpr int kLatencyMs = 100;

// Six requests at once, each held 100 ms by the archive, over a pool that
// has its connections already: HTTP/2's one shared connection, or HTTP/1.1's
// six kept-alive ones. 'connections': new connections per round (0 once
// warm).
void BM_SixAtOnce(benchmark::State& state, bool h2) {
    cArchiveProcess& archive = Archive(true, h2);
    if (archive.ArchiveUrl().empty()) {
        state.SkipWithError(("no archive: " + archive.Error()).c_str());
        return;
    }
    nHttp::cConnectionPool pool;
    nHttp::tRequest request;
    request.mUrl = archive.ArchiveUrl() + "/_blob?size=2000";
    request.mAgent = "Https Bench";
    request.mPool = &pool;
    archive.Control("faults?clear=1&blob=latency:" + std::to_string(kLatencyMs));
    auto round = [&request] {
        std::vector<std::thread> threads;
        std::vector<nHttp::eResult> results(kSideBySide, nHttp::kResultOpenFailed);
        for (int i = 0; i < kSideBySide; ++i)
            threads.emplace_back([&request, &results, i] { results[i] = nHttp::Get(request).mResult; });
        for (std::thread& thread : threads) thread.join();
        for (nHttp::eResult result : results)
            if (result != nHttp::kResultOk) return false;
        return true;
    };
    // Warm: the connections the rounds take.
    if (!round() || !round()) state.SkipWithError("a request failed");
    archive.Control("requests?clear=1");
    int rounds = 0;
    for (auto _ : state) {
        if (!round()) {
            state.SkipWithError("a request failed");
            break;
        }
        ++rounds;
    }
    if (rounds > 0) state.counters["connections"] = static_cast<double>(archive.ConnectionCount()) / rounds;
    state.counters["multiplexed"] = pool.Multiplexes(request.mUrl);
    state.counters["held"] = static_cast<double>(pool.Connections(request.mUrl));
    archive.Control("faults?clear=1");
}

// The time from Cancel() to the return of a request that shares the pool's
// HTTP/2 connection with another one running beside it (the archive never
// answers the cancelled one); the other must still get its answer.
void BM_CancelOneOfTheSharedConnection(benchmark::State& state) {
    cArchiveProcess& archive = Archive(true, true);
    if (archive.ArchiveUrl().empty()) {
        state.SkipWithError(("no archive: " + archive.Error()).c_str());
        return;
    }
    nHttp::cConnectionPool pool;
    nHttp::tRequest other;
    other.mUrl = archive.ArchiveUrl() + "/_blob?size=2000";
    other.mAgent = "Https Bench";
    other.mPool = &pool;
    if (nHttp::Get(other).mResult != nHttp::kResultOk || !pool.Multiplexes(other.mUrl)) {
        state.SkipWithError("no shared connection");
        return;
    }
    archive.Control("faults?clear=1&reach=hang&blob=latency:300");
    archive.Control("requests?clear=1");
    double worst = 0.0;
    for (auto _ : state) {
        const int before = archive.RequestCount("reach");
        auto token = std::make_shared<cCancelToken>();
        nHttp::tRequest hanging = other;
        hanging.mUrl = archive.ArchiveUrl() + "/";
        hanging.mCancel = token.get();
        nHttp::eResult otherResult = nHttp::kResultOpenFailed;
        nHttp::eResult hangingResult = nHttp::kResultOk;
        tClock::time_point returned;
        std::thread beside([&] { otherResult = nHttp::Get(other).mResult; });
        std::thread client([&] {
            hangingResult = nHttp::Get(hanging).mResult;
            returned = tClock::now();
        });
        const auto deadline = tClock::now() + std::chrono::seconds(10);
        while (archive.RequestCount("reach") <= before && tClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the client settle into its wait
        const tClock::time_point cancelled = tClock::now();
        token->Cancel();
        client.join();
        beside.join();
        if (hangingResult != nHttp::kResultCancelled || otherResult != nHttp::kResultOk) {
            state.SkipWithError("the request was not cancelled, or the other failed");
            break;
        }
        const double seconds = std::chrono::duration<double>(returned - cancelled).count();
        if (seconds > worst) worst = seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000.0;
    state.counters["connections"] = archive.ConnectionCount();
    archive.Control("faults?clear=1");
}

BENCHMARK_CAPTURE(BM_Request, https_kept_alive, true, kKeptAlive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Request, https_new_resumed, true, kNewResumed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Request, https_new_full, true, kNewFull)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Request, http_kept_alive, false, kKeptAlive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Request, http_new, false, kNewFull)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SixAtOnce, h2, true)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_SixAtOnce, http11, false)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CancelOneOfTheSharedConnection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
