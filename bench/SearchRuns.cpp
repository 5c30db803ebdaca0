/*
 * Sets up one archive for every search of a run and measures searches against it. Archive() starts
 * or attaches the archive once, at its first call, and points the settings, host queries, random
 * seed and faults at it. UseHttps therefore only matters before that call. TimedSearch clears the
 * archive's request log, runs one search to its end and reads the figures back from the log.
 */
#include "SearchRuns.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "config/Config.h"
#include "core/HttpClient.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"
#include "tools/common/FinderWait.h"

namespace nSearchRuns {

const char* const kLatencyFaults =
    "reach=latency:50,count=latency:50,show=latency:50,files=latency:50,metadata=latency:50,image=latency:50";

namespace {

using tClock = std::chrono::steady_clock;

class cBenchHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override { return 1; }
    intptr_t GetRandFunc() override { return 0; }  // the seeded standard generator draws
};
cBenchHost sHost;
bool sHttps = false;
bool sHttp2 = false;

// A non-empty TAPEHOUND_ARCHIVE_READY attaches to that archive; otherwise a child is started. A
// reported CA file must also become the only trusted certificate, or the whole call fails.
bool StartOrAttach(cArchiveProcess& archive) {
    const char* ready = std::getenv("TAPEHOUND_ARCHIVE_READY");
    const bool started = ready != nullptr && *ready != '\0' ? archive.Attach(ready)
                                                            : archive.Start(kLatencyFaults, sHttps, sHttp2);
    return started && (archive.CaFile().empty() || nHttp::TrustOnlyCertificatesForTests(archive.CaFile()));
}

}  // namespace

void UseHttps(bool http2) {
    sHttps = true;
    sHttp2 = http2;
}

// With kConnectMs at 100 the list ends in ",connect=latency:100".
std::string NetworkFaults() { return std::string(kLatencyFaults) + ",connect=latency:" + std::to_string(kConnectMs); }

cArchiveProcess& Archive() {
    static cArchiveProcess archive;
    // Runs once, as a static initializer. When no archive can be had it returns false before any
    // setting is touched, and callers see the empty URLs and Error() instead.
    static const bool started = [] {
        if (!StartOrAttach(archive)) return false;
        nConfig::SetArchiveUrl(archive.ArchiveUrl());
        nConfig::SetTicketImageUrl(archive.TicketImageUrl());
        nConfig::tOptionsPageChoices choices;
        choices.mBitrate = nConfig::eBitrateVbr;
        for (bool& chosen : choices.mPlay) chosen = true;  // the bands the user cannot choose stay as they are
        nConfig::SetChoices(choices);
        nAppMain::SetHostQueries(&sHost);
        nAppMain::SeedRandom(1);
        // An archive of someone else's has whatever faults it was given.
        archive.Control("faults?clear=1&set=" + std::string(kLatencyFaults));
        // Every picture encoded ahead: the embedded archive encodes a
        // picture at its first request, tens of milliseconds of its own
        // that no real site spends and that would blur the round trips.
        const tClock::time_point deadline = tClock::now() + std::chrono::seconds(120);
        // Polls the warm endpoint every 250 ms. It stops when encoded equals total, when the
        // answer lacks either key (an empty, failed answer included), or when 120 s have passed.
        for (;;) {
            const std::string progress = archive.Control("warm");
            const size_t encoded = progress.find("\"encoded\": "), total = progress.find("\"total\": ");
            if (encoded == std::string::npos || total == std::string::npos || tClock::now() > deadline) break;
            // 11 and 9 are the lengths of the two searched keys, so atoi starts at the number.
            if (std::atoi(progress.c_str() + encoded + 11) == std::atoi(progress.c_str() + total + 9)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return true;
    }();
    (void)started;
    return archive;
}

bool SetFaults(const std::string& list) {
    // An empty list only clears the faults; the result is false when the archive gave no body.
    return !Archive().Control("faults?clear=1" + (list.empty() ? std::string() : "&set=" + list)).empty();
}

int AnswerRounds(const std::string& log) {
    std::vector<double> arrivals;
    const std::string key = "\"time\": ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + key.size()))
        arrivals.push_back(std::strtod(log.c_str() + at + key.size(), nullptr));
    std::sort(arrivals.begin(), arrivals.end());
    int rounds = 0;
    double roundStart = 0;
    for (double arrival : arrivals) {
        // kAnswerMs / 2000.0 is 0.025, half an answer in the log's seconds. Arrivals at 0, 0.010,
        // 0.060, 0.070 and 0.130 open rounds at 0, 0.060 and 0.130, giving 3.
        if (rounds == 0 || arrival - roundStart > kAnswerMs / 2000.0) {
            ++rounds;
            roundStart = arrival;
        }
    }
    return rounds;
}

bool CloseKeptConnections() { return !Archive().Control("close_idle").empty(); }

bool TimedSearch(cShowFinder& finder, tSearchFigures& figures) {
    cArchiveProcess& archive = Archive();
    archive.Control("requests?clear=1");
    const tClock::time_point start = tClock::now();
    const int final = nFinderWait::RunSearchToEnd(finder, std::wstring(), 60000);
    figures.mSeconds = std::chrono::duration<double>(tClock::now() - start).count();
    // An idle final status means the search did not end, and no figure but the time is filled in.
    if (final == cShowFinder::kStatusIdle) return false;
    figures.mFound = final == cShowFinder::kStatusShowFound;
    const std::string log = archive.Control("requests");
    // The two counts each fetch the log again after the search.
    figures.mRequests = archive.RequestCount();
    figures.mConnections = archive.ConnectionCount();
    figures.mRounds = AnswerRounds(log);
    return true;
}

}  // namespace nSearchRuns
