// search_bench's first and second searches without Google Benchmark, so that
// the Windows build (WinINet, run under Wine) can be measured beside the
// native one (libcurl): the same archive, network model, draws and order.
// Under Wine the archive is started beforehand by archive/fixture.py and
// named in TAPEHOUND_ARCHIVE_READY; natively the program starts its own
// unless that is set. With --each every search is printed as well.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SearchRuns.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"

namespace {

using nSearchRuns::kAnswerMs;

bool sEach = false;

// 'runs' searches, each by a new finder; with 'second' each is the second
// search of its finder, right after a first one. False when one did not end.
bool Measure(const char* name, int runs, bool second) {
    std::vector<double> ms;
    double requests = 0, connections = 0, rounds = 0, found = 0;
    int worstConnections = 0;
    for (int i = 0; i < runs; ++i) {
        cShowFinder finder;
        nSearchRuns::tSearchFigures figures;
        if (!nSearchRuns::CloseKeptConnections()) {
            std::printf("%-26s FAILED: the archive did not close its connections\n", name);
            return false;
        }
        if ((second && !nSearchRuns::TimedSearch(finder, figures)) || !nSearchRuns::TimedSearch(finder, figures)) {
            std::printf("%-26s FAILED: a search did not end within a minute\n", name);
            return false;
        }
        ms.push_back(figures.mSeconds * 1000.0);
        requests += figures.mRequests;
        connections += figures.mConnections;
        rounds += figures.mRounds;
        worstConnections = std::max(worstConnections, figures.mConnections);
        if (figures.mFound) ++found;
        if (sEach)
            std::printf("  %-24s %2d: %7.1f ms, %d requests, %d connections, %d rounds%s\n", name, i + 1, ms.back(),
                        figures.mRequests, figures.mConnections, figures.mRounds, figures.mFound ? "" : ", no show");
    }
    double mean = 0;
    for (double m : ms) mean += m;
    mean /= runs;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double bar = second ? nSearchRuns::kSecondBarMs : nSearchRuns::kFirstBarMs;
    std::printf(
        "%-26s fastest %6.1f ms, median %6.1f, mean %6.1f = %.2f R (worst %6.1f); %.2f rounds, "
        "%.2f requests on %.2f connections (worst %d); found %.2f; bar %.0f ms, %d connections%s\n",
        name, sorted.front(), sorted[sorted.size() / 2], mean, mean / kAnswerMs, sorted.back(), rounds / runs,
        requests / runs, connections / runs, worstConnections, found / runs, bar, nSearchRuns::kMaxConnections,
        mean <= bar && worstConnections <= nSearchRuns::kMaxConnections ? "" : "  OVER");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--each") == 0) {
            sEach = true;
        } else {
            std::printf("usage: search_timing [--each]\n");
            return 2;
        }
    }
    cArchiveProcess& archive = nSearchRuns::Archive();
    if (archive.ControlUrl().empty()) {
        std::printf("archive: %s\n", archive.Error().c_str());
        return 1;
    }
    if (!nSearchRuns::SetFaults(nSearchRuns::NetworkFaults())) {
        std::printf("could not set the archive's faults\n");
        return 1;
    }
    std::printf("%d ms an answer (R), %d ms a new connection; seed 1, the draws in search_bench's order\n", kAnswerMs,
                nSearchRuns::kConnectMs);
    std::fflush(stdout);
    // search_bench's order: twelve first searches, twelve second searches,
    // then sixty more second searches.
    const bool ok = Measure("first search", 12, false) && Measure("second search", 12, true) &&
                    Measure("second search, 60 draws", 60, true);
    nAppMain::SetHostQueries(nullptr);
    archive.Stop();
    return ok ? 0 : 1;
}
