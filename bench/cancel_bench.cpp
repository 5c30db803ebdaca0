// How long a blocked HTTP request takes to return once its token is
// cancelled: the time from Cancel() to the return of nHttp::Get. A search
// that the user stops must let go of its worker well within a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LoopbackServer.h"
#include "config/Config.h"
#include "core/HttpClient.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"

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

// A whole search cancelled while its worker reads a huge files list (the
// download is over, the processor is busy): the time from CancelSearch to
// the end of the worker, as Shutdown sees it. It must stay well below 100 ms
// however long the reading would have taken; BM_ReadTheHugeFilesList gives
// that reading's own time for comparison.
class cAllowingHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override { return 1; }
    intptr_t GetRandFunc() override { return 0; }
};

std::string HugeFilesList() {
    std::string files = "<files>";
    for (int i = 0; i < 200000; ++i)
        files += "<file name=\"t" + std::to_string(i) +
                 ".mp3\" source=\"derivative\"><format>VBR MP3</format>"
                 "<title>Song " +
                 std::to_string(i) + "</title><track>" + std::to_string(i + 1) + "</track><length>4:10</length></file>";
    return files + "</files>";
}

const char kShowDoc[] =
    "<?xml version=\"1.0\"?><response><result name=\"response\" numFound=\"1\" start=\"0\"><doc>"
    "<date name=\"date\">1981-03-14T00:00:00Z</date><str name=\"identifier\">vo1981-03-14</str>"
    "<str name=\"title\">Velvet Orchard Live at Harbor Hall on 1981-03-14</str></doc></result></response>";

void BM_CancelWhileReadingAHugeFilesList(benchmark::State& state) {
    nTestUtil::cLoopbackServer server;
    cAllowingHost host;
    nAppMain::SetHostQueries(&host);
    nConfig::SetArchiveUrl(server.Url(""));
    const ArchiveSearch search;
    const std::string base = server.Url("");
    server.Serve("/", 200, "home");
    server.Serve(search.GetSearchURL(std::wstring(L"vo1981-03-14")).substr(base.size()), 200, kShowDoc);
    server.Serve(search.GetSetlistURL("vo1981-03-14").substr(base.size()), 200, HugeFilesList());
    double worst = 0.0;
    for (auto _ : state) {
        cShowFinder finder;
        finder.StartSearch(L"vo1981-03-14");
        // The files list was asked for (the metadata and pictures go out
        // beside it, so the count of requests alone does not say so).
        const auto asked = tClock::now() + std::chrono::seconds(10);
        while (tClock::now() < asked) {
            bool files = false;
            for (const auto& request : server.Requests())
                files = files || request.mPath.find("_files.xml") != std::string::npos;
            if (files) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Its download is over well within this over loopback; the reading
        // takes most of a second (BM_ReadTheHugeFilesList), so the cancel
        // comes in the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const tClock::time_point cancelled = tClock::now();
        finder.CancelSearch();
        const bool ended = finder.Shutdown();
        const double seconds = std::chrono::duration<double>(tClock::now() - cancelled).count();
        if (!ended) {
            state.SkipWithError("the worker did not end");
            break;
        }
        if (seconds > worst) worst = seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000.0;
    nAppMain::SetHostQueries(nullptr);
}

void BM_ReadTheHugeFilesList(benchmark::State& state) {
    const std::string files = HugeFilesList();
    for (auto _ : state) {
        cShow show;
        benchmark::DoNotOptimize(cShowFinder::PopulateSetlistFromXML(files, show));
    }
}

BENCHMARK(BM_CancelWhileWaitingForTheAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CancelInTheMiddleOfTheBody)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CancelWhileReadingAHugeFilesList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadTheHugeFilesList)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
