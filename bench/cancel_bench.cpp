// How long a blocked HTTP request takes to return once its token is
// cancelled: the time from Cancel() to the return of nHttp::Get. A search
// that the user stops must let go of its worker well within a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LoopbackServer.h"
#include "core/HttpClient.h"

namespace {

using tClock = std::chrono::steady_clock;

// One request to 'path', blocked until cancelled; returns seconds from
// Cancel() to the return of Get, or a negative value when it did not block.
double CancelOnce(nTestUtil::cLoopbackServer& server, const std::string& path, size_t requestsBefore) {
    auto token = std::make_shared<cCancelToken>();
    nHttp::tRequest request;
    request.mUrl = server.Url(path);
    request.mAgent = "Cancel Bench";
    request.mCancel = token.get();
    tClock::time_point returned;
    nHttp::eResult result = nHttp::kResultOk;
    std::thread client([&] {
        result = nHttp::Get(request).mResult;
        returned = tClock::now();
    });
    server.WaitForRequests(requestsBefore + 1, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the client settle into its wait
    const tClock::time_point cancelled = tClock::now();
    token->Cancel();
    client.join();
    if (result != nHttp::kResultCancelled) return -1.0;
    return std::chrono::duration<double>(returned - cancelled).count();
}

void Run(benchmark::State& state, void (*serve)(nTestUtil::cLoopbackServer&)) {
    nTestUtil::cLoopbackServer server;
    serve(server);
    size_t requests = 0;
    double worst = 0.0;
    for (auto _ : state) {
        const double seconds = CancelOnce(server, "/wait", requests++);
        if (seconds < 0) {
            state.SkipWithError("the request was not cancelled");
            break;
        }
        if (seconds > worst) worst = seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000.0;
}

void BM_CancelWhileWaitingForTheAnswer(benchmark::State& state) {
    Run(state, [](nTestUtil::cLoopbackServer& server) { server.ServeNeverAnswering("/wait"); });
}

void BM_CancelInTheMiddleOfTheBody(benchmark::State& state) {
    Run(state, [](nTestUtil::cLoopbackServer& server) { server.ServeDrip("/wait", std::string(10000, 'x'), 50); });
}

BENCHMARK(BM_CancelWhileWaitingForTheAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CancelInTheMiddleOfTheBody)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
