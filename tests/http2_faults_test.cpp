// The libcurl client's shared HTTP/2 connections under a hostile server and
// bad timing, against archives of its own (archive/fixture.py start ... --tls
// --h2) that it stops, kills and starts again: every request ends with a
// clear result within its limits, the next one reconnects, and nothing the
// pool keeps (threads, sockets) is left behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFixture.h"
#include "FinderRun.h"
#include "TestUtil.h"
#include "config/Config.h"
#include "core/HttpClient.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"

namespace {

using nTestUtil::cJson;
using tClock = std::chrono::steady_clock;

// Generous bound that only catches a transfer that hangs; not a speed target.
constexpr int kHangSeconds = 10;

long long MsSince(tClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
}

// How many entries a /proc/self folder has (open files, threads).
size_t CountEntries(const char* folder) {
    size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Until the count has come down to at most 'limit' (threads and sockets end
// a moment after the call that ends them); the last count.
size_t SettlesAt(const char* folder, size_t limit) {
    const auto deadline = tClock::now() + std::chrono::seconds(kHangSeconds);
    size_t count = CountEntries(folder);
    while (count > limit && tClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        count = CountEntries(folder);
    }
    return count;
}

// An archive of the test's own, serving https with HTTP/2.
class cPrivateArchive {
public:
    explicit cPrivateArchive(const std::string& name) : mFolder(mTemp.Path() + "/" + name) {}
    ~cPrivateArchive() { Stop(); }

    // Starts it (on 'port', 0 for any; with HTTP/2 or HTTP/1.1 only) and
    // trusts its certificate.
    bool Start(int port = 0, bool http2 = true) {
        const std::string command = std::string("python3 ") + TAPEHOUND_SOURCE_DIR + "/archive/fixture.py start " +
                                    mFolder + (http2 ? " --tls --h2" : " --tls") + " --max-lifetime 600 --port " +
                                    std::to_string(port) + " >/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::string log;
            nTestUtil::ReadFile(mFolder + "/server.log", log);
            std::fprintf(stderr, "%s\n", log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
            return false;
        }
        const std::string variable = "TAPEHOUND_PRIVATE_ARCHIVE_READY";
        setenv(variable.c_str(), (mFolder + "/ready.json").c_str(), 1);
        std::string why;
        if (!nTestUtil::ReadArchiveReady(mArchive, why, variable.c_str())) return false;
        std::string ready;
        nTestUtil::ReadFile(mFolder + "/ready.json", ready);
        cJson line;
        if (!cJson::Parse(ready, line)) return false;
        mPid = line["pid"].Int();
        mPort = line["port"].Int();
        nHttp::TrustOnlyCertificatesForTests(mArchive.mCaFile);
        return true;
    }

    // SIGTERM: the server says GOAWAY on its connections and closes them.
    void Stop() {
        if (mPid == 0) return;
        const std::string command =
            std::string("python3 ") + TAPEHOUND_SOURCE_DIR + "/archive/fixture.py stop " + mFolder + " >/dev/null";
        std::system(command.c_str());
        mPid = 0;
    }

    // SIGKILL: the connections break off without a word.
    void Kill() {
        if (mPid == 0) return;
        kill(mPid, SIGKILL);
        while (kill(mPid, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::remove((mFolder + "/ready.json").c_str());
        mPid = 0;
    }

    const nTestUtil::tArchive& Archive() const { return mArchive; }
    int Port() const { return mPort; }

private:
    nTestUtil::cTempDir mTemp;
    std::string mFolder;
    nTestUtil::tArchive mArchive;
    int mPid = 0;
    int mPort = 0;
};

class Http2Faults : public ::testing::Test {
protected:
    static void TearDownTestSuite() { nHttp::TrustOnlyCertificatesForTests(std::string()); }

    static nHttp::tRequest Request(const nTestUtil::tArchive& archive, const std::string& path,
                                   nHttp::cConnectionPool* pool) {
        nHttp::tRequest request;
        request.mUrl = archive.mArchiveUrl + path;
        request.mAgent = "Http2 Faults Test";
        request.mPool = pool;
        return request;
    }
};

// Requests in flight on the shared connection when the server goes away
// (GOAWAY and close, or killed outright) all end, failed, soon; a request
// while nothing listens fails at once; once a server listens there again,
// the next request reconnects and the pool multiplexes again.
TEST_F(Http2Faults, TheServerGoesAwayWithStreamsInFlight) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "stopped");
        cPrivateArchive server("goes-away");
        ASSERT_TRUE(server.Start());
        nHttp::cConnectionPool pool;
        const nHttp::tResponse first = nHttp::Get(Request(server.Archive(), "/_blob?size=10", &pool));
        ASSERT_EQ(first.mResult, nHttp::kResultOk) << first.mError;
        ASSERT_TRUE(pool.Multiplexes(server.Archive().mArchiveUrl + "/"));
        ASSERT_TRUE(nTestUtil::SetArchiveFaults(server.Archive(), "blob=latency:5000&reach=stall"));
        std::vector<nHttp::tRequest> requests;
        for (int i = 0; i < 4; ++i) requests.push_back(Request(server.Archive(), "/_blob?size=1000", &pool));
        for (int i = 0; i < 2; ++i) requests.push_back(Request(server.Archive(), "/", &pool));
        std::vector<nHttp::tResponse> responses;
        std::thread inFlight([&] { responses = nTestUtil::GetSideBySide(requests); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const tClock::time_point stoppedAt = tClock::now();
        if (killed) server.Kill();
        else server.Stop();
        inFlight.join();
        EXPECT_LT(MsSince(stoppedAt), kHangSeconds * 1000);
        for (const nHttp::tResponse& response : responses) {
            EXPECT_TRUE(response.mResult == nHttp::kResultOpenFailed || response.mResult == nHttp::kResultReadFailed)
                << response.mResult << ": " << response.mError;
            EXPECT_FALSE(response.mError.empty());
        }

        nHttp::tResponse down;
        ASSERT_TRUE(nTestUtil::FinishesWithin(
            kHangSeconds, [&] { return nHttp::Get(Request(server.Archive(), "/_blob?size=10", &pool)); }, down));
        EXPECT_EQ(down.mResult, nHttp::kResultOpenFailed) << down.mError;

        const int port = server.Port();
        bool restarted = false;
        for (int attempt = 0; attempt < 20 && !restarted; ++attempt) {
            restarted = server.Start(port);
            if (!restarted) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ASSERT_TRUE(restarted) << "port " << port;
        for (int i = 0; i < 3; ++i) {
            nHttp::tResponse again;
            ASSERT_TRUE(nTestUtil::FinishesWithin(
                kHangSeconds, [&] { return nHttp::Get(Request(server.Archive(), "/_blob?size=10", &pool)); }, again));
            EXPECT_EQ(again.mResult, nHttp::kResultOk) << again.mError;
        }
        EXPECT_TRUE(pool.Multiplexes(server.Archive().mArchiveUrl + "/"));
        EXPECT_EQ(pool.Connections(server.Archive().mArchiveUrl + "/"), 1u);
    }
}

// The shared connection is being opened again (the server closed it, and a
// new one takes a while to set up) when the request that opens it is
// cancelled: the requests that wait to go over the same connection still
// get their answers, in time, and the pool carries on.
TEST_F(Http2Faults, CancellingTheRequestThatReconnectsLeavesTheOthers) {
    cPrivateArchive server("reconnect");
    ASSERT_TRUE(server.Start());
    for (const int cancelAfterMs : {50, 300, 650}) {
        SCOPED_TRACE("cancelled after " + std::to_string(cancelAfterMs) + " ms");
        nHttp::cConnectionPool pool;
        const nHttp::tResponse first = nHttp::Get(Request(server.Archive(), "/_blob?size=10", &pool));
        ASSERT_EQ(first.mResult, nHttp::kResultOk) << first.mError;
        cJson closed;
        ASSERT_TRUE(nTestUtil::ArchiveControl(server.Archive(), "/close_idle", &closed));
        ASSERT_TRUE(nTestUtil::SetArchiveFaults(server.Archive(), "connect=latency:500&blob=latency:200"));
        cCancelToken token;
        nHttp::tRequest opener = Request(server.Archive(), "/_blob?size=100000", &pool);
        opener.mCancel = &token;
        nHttp::tResponse opened;
        std::thread openerThread([&] { opened = nHttp::Get(opener); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<nHttp::tRequest> waiting;
        for (int i = 0; i < 3; ++i) waiting.push_back(Request(server.Archive(), "/_blob?size=5000", &pool));
        for (nHttp::tRequest& request : waiting) request.mTotalTimeoutMs = 5000;
        std::vector<nHttp::tResponse> answers;
        std::thread waitingThread([&] { answers = nTestUtil::GetSideBySide(waiting); });
        std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
        const tClock::time_point cancelledAt = tClock::now();
        token.Cancel();
        openerThread.join();
        EXPECT_LT(MsSince(cancelledAt), 1000);
        EXPECT_EQ(opened.mResult, nHttp::kResultCancelled);
        waitingThread.join();
        for (const nHttp::tResponse& answer : answers) {
            EXPECT_EQ(answer.mResult, nHttp::kResultOk) << answer.mError;
            EXPECT_EQ(answer.mBody.size(), 5000u);
        }
        ASSERT_TRUE(nTestUtil::SetArchiveFaults(server.Archive(), ""));
        const nHttp::tResponse next = nHttp::Get(Request(server.Archive(), "/_blob?size=10", &pool));
        EXPECT_EQ(next.mResult, nHttp::kResultOk) << next.mError;
        EXPECT_TRUE(pool.Multiplexes(server.Archive().mArchiveUrl + "/"));
        EXPECT_EQ(pool.Connections(server.Archive().mArchiveUrl + "/"), 1u);
    }
}

// The server comes back on the same port speaking HTTP/1.1 only: the pool
// serves that host as any HTTP/1.1 host again (a connection per request,
// none shared), instead of keeping a shared connection that is none.
TEST_F(Http2Faults, AServerBackWithoutHttp2IsServedOverHttp11) {
    cPrivateArchive server("downgrade");
    ASSERT_TRUE(server.Start());
    nHttp::cConnectionPool pool;
    const std::string url = server.Archive().mArchiveUrl + "/";
    const nHttp::tResponse first = nHttp::Get(Request(server.Archive(), "/_blob?size=10", &pool));
    ASSERT_EQ(first.mResult, nHttp::kResultOk) << first.mError;
    ASSERT_TRUE(pool.Multiplexes(url));
    const int port = server.Port();
    server.Stop();
    ASSERT_TRUE(server.Start(port, false));
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(server.Archive(), "blob=latency:100"));
    // The first round may still go out over the shared connection's handle;
    // the later ones take connections of their own, kept alive between them.
    int opened = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<nHttp::tRequest> requests;
        for (int i = 0; i < 4; ++i) requests.push_back(Request(server.Archive(), "/_blob?size=3000", &pool));
        for (const nHttp::tResponse& response : nTestUtil::GetSideBySide(requests)) {
            EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
            EXPECT_EQ(response.mBody.size(), 3000u);
        }
        EXPECT_FALSE(pool.Multiplexes(url));
        cJson log;
        ASSERT_TRUE(nTestUtil::ArchiveControl(server.Archive(), "/requests?clear=1", &log));
        for (const cJson& request : log["requests"].Items()) EXPECT_EQ(request["protocol"].String(), "http/1.1");
        opened = log["connections"].Int();
    }
    EXPECT_EQ(opened, 0) << "the last round reuses the connections of the one before";
    EXPECT_EQ(pool.Connections(url), 4u) << "the four kept-alive connections";
}

namespace nFinders {

// One search to its end; false when it did not end in time.
bool Search(cShowFinder& finder) { return !nTestUtil::SearchToEnd(finder, 2000 * kHangSeconds).empty(); }

}  // namespace nFinders

// Search after search over the one shared connection: the sockets and
// threads the pool keeps do not grow, and once the finder is gone, all of
// them are gone.
TEST_F(Http2Faults, SearchesLeaveNothingBehind) {
    cPrivateArchive server("searches");
    ASSERT_TRUE(server.Start());
    const nTestUtil::cSearchSettings settings(server.Archive());
    const size_t filesBefore = CountEntries("/proc/self/fd");
    const size_t threadsBefore = CountEntries("/proc/self/task");
    {
        cShowFinder finder;
        finder.SetStatusUpdateCallback(nTestUtil::nStatuses::Record);
        ASSERT_TRUE(nFinders::Search(finder));
        ASSERT_TRUE(nFinders::Search(finder));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const size_t files = CountEntries("/proc/self/fd");
        const size_t threads = CountEntries("/proc/self/task");
        for (int search = 0; search < 10; ++search) {
            ASSERT_TRUE(nFinders::Search(finder)) << search;
            if (search == 5) {
                cJson closed;
                ASSERT_TRUE(nTestUtil::ArchiveControl(server.Archive(), "/close_idle", &closed));
            }
        }
        EXPECT_LE(SettlesAt("/proc/self/fd", files), files);
        EXPECT_LE(SettlesAt("/proc/self/task", threads), threads);
        finder.SetStatusUpdateCallback(nullptr);
        EXPECT_TRUE(finder.Shutdown());
    }
    EXPECT_LE(SettlesAt("/proc/self/fd", filesBefore), filesBefore);
    EXPECT_LE(SettlesAt("/proc/self/task", threadsBefore), threadsBefore);
}

// Several finders at once start, cancel, restart and shut down searches at
// random moments, while their requests run side by side on their shared
// connections and the server closes idle connections now and then: every
// finder shuts down in time, and nothing is left behind.
TEST_F(Http2Faults, FindersStormTheSharedConnections) {
    cPrivateArchive server("storm");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(server.Archive(),
                                            "files=latency:30&metadata=latency:50&image=latency:40&show=latency:20"));
    const nTestUtil::cSearchSettings settings(server.Archive());
    const size_t filesBefore = CountEntries("/proc/self/fd");
    const size_t threadsBefore = CountEntries("/proc/self/task");
    const int reportsBefore = nTestUtil::nStatuses::Reports();
    constexpr int kFinders = 4;
    constexpr int kCycles = 25;
    std::atomic<int> lateShutdowns{0};
    std::vector<std::thread> storms;
    for (int f = 0; f < kFinders; ++f) {
        storms.emplace_back([f, &lateShutdowns] {
            unsigned seed = 7919u * static_cast<unsigned>(f + 1);
            auto next = [&seed](unsigned range) {
                seed = seed * 1103515245u + 12345u;
                return (seed >> 16) % range;
            };
            auto finder = std::make_unique<cShowFinder>();
            finder->SetStatusUpdateCallback(nTestUtil::nStatuses::Record);
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                finder->StartSearch();
                std::this_thread::sleep_for(std::chrono::milliseconds(next(400)));
                switch (next(4)) {
                    case 0:
                        finder->CancelSearch();
                        break;
                    case 1:
                        finder->StartSearch();
                        break;
                    case 2:
                        if (!finder->Shutdown()) ++lateShutdowns;
                        finder = std::make_unique<cShowFinder>();
                        finder->SetStatusUpdateCallback(nTestUtil::nStatuses::Record);
                        break;
                    default:
                        break;  // runs on into the next start
                }
            }
            if (!finder->Shutdown()) ++lateShutdowns;
        });
    }
    std::thread closer([&server] {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            nTestUtil::ArchiveControl(server.Archive(), "/close_idle");
        }
    });
    for (std::thread& storm : storms) storm.join();
    closer.join();
    EXPECT_EQ(lateShutdowns.load(), 0);
    EXPECT_GT(nTestUtil::nStatuses::Reports(), reportsBefore);
    EXPECT_LE(SettlesAt("/proc/self/fd", filesBefore), filesBefore);
    EXPECT_LE(SettlesAt("/proc/self/task", threadsBefore), threadsBefore);
}

}  // namespace
