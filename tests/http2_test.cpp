// The libcurl client against the loopback archive serving https with HTTP/2
// (archive/server.py --tls --h2): once a pooled request has been answered in
// HTTP/2, the pool's later requests to that host go side by side over that
// one connection; a stream that is cancelled, fails or runs out of time ends
// alone, and the connection carries the others on. The archive notes for
// each request the connection it came on and the protocol it spoke.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFixture.h"
#include "FinderRun.h"
#include "TestUtil.h"
#include "config/Config.h"
#include "core/HttpClient.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "host/AppMain.h"

namespace {

using nTestUtil::cJson;
using tClock = std::chrono::steady_clock;

// Generous bound that only catches a transfer that hangs; not a speed target.
constexpr int kHangSeconds = 10;
constexpr int kSearchWaitMs = 20000;
// The archive's delay for the requests that run side by side.
constexpr int kLatencyMs = 100;

long long MsSince(tClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start).count();
}

class Http2 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sReady = nTestUtil::ReadArchiveReady(sArchive, sWhy);
        if (sReady && sArchive.mCaFile.empty()) {
            sReady = false;
            sWhy = "the archive does not serve https (archive/server.py --tls --h2)";
        }
        if (sReady) nHttp::TrustOnlyCertificatesForTests(sArchive.mCaFile);
    }
    static void TearDownTestSuite() { nHttp::TrustOnlyCertificatesForTests(std::string()); }

    void SetUp() override {
        ASSERT_TRUE(sReady) << sWhy;
        ASSERT_TRUE(nTestUtil::ResetArchive(sArchive)) << "the archive at " << sArchive.mControlUrl;
    }
    void TearDown() override {
        if (sReady) nTestUtil::ResetArchive(sArchive);
    }

    static nHttp::tRequest Request(const std::string& path, nHttp::cConnectionPool* pool) {
        nHttp::tRequest request;
        request.mUrl = sArchive.mArchiveUrl + path;
        request.mAgent = "Http2 Test";
        request.mPool = pool;
        return request;
    }

    // The archive's log since the last call.
    static cJson TakeLog() {
        cJson log;
        EXPECT_TRUE(nTestUtil::ArchiveControl(sArchive, "/requests?clear=1", &log));
        return log;
    }

    // Until the archive has logged this many requests of the kind.
    static bool WaitForLogged(const char* kind, int count) {
        const auto deadline = tClock::now() + std::chrono::seconds(kHangSeconds);
        cJson log;
        while (tClock::now() < deadline) {
            if (nTestUtil::ArchiveControl(sArchive, "/requests", &log) && log["counts"][kind].Int() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Until every logged request's answer has ended (so that the log is
    // complete), then the log.
    static cJson TakeLogOnceAnswered() {
        const auto deadline = tClock::now() + std::chrono::seconds(kHangSeconds);
        cJson log;
        while (tClock::now() < deadline) {
            if (!nTestUtil::ArchiveControl(sArchive, "/requests", &log)) break;
            const auto& requests = log["requests"].Items();
            if (std::all_of(requests.begin(), requests.end(), [](const cJson& r) { return !r["end"].IsNull(); })) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return TakeLog();
    }

    // The connections the logged requests came on; every one of them spoke
    // the protocol.
    static std::set<int> ConnectionsOf(const cJson& log, const char* protocol = "h2") {
        std::set<int> numbers;
        for (const cJson& request : log["requests"].Items()) {
            numbers.insert(request["connection"].Int());
            EXPECT_EQ(request["protocol"].String(), protocol) << request["target"].String();
        }
        return numbers;
    }

    // One request on the pool, so that it has its shared connection; the
    // log is cleared. Returns that connection's number.
    static int Share(nHttp::cConnectionPool& pool) {
        const nHttp::tResponse response = nHttp::Get(Request("/_blob?size=10", &pool));
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
        EXPECT_TRUE(pool.Multiplexes(sArchive.mArchiveUrl + "/"));
        const std::set<int> connections = ConnectionsOf(TakeLogOnceAnswered());
        EXPECT_EQ(connections.size(), 1u);
        return connections.empty() ? -1 : *connections.begin();
    }

    static nTestUtil::tArchive sArchive;
    static bool sReady;
    static std::string sWhy;
};

nTestUtil::tArchive Http2::sArchive;
bool Http2::sReady = false;
std::string Http2::sWhy;

// One answer in HTTP/2 gives the pool its shared connection to that host
// (any form of its address), which the next requests take, and for which
// nothing is opened ahead; other hosts are not affected.
TEST_F(Http2, OneAnswerGivesThePoolItsSharedConnection) {
    nHttp::cConnectionPool pool;
    const std::string url = sArchive.mArchiveUrl + "/";
    EXPECT_FALSE(pool.Multiplexes(url));
    const nHttp::tResponse first = nHttp::Get(Request("/_blob?size=10", &pool));
    ASSERT_EQ(first.mResult, nHttp::kResultOk) << first.mError;
    EXPECT_EQ(first.mBody.size(), 10u);
    EXPECT_TRUE(pool.Multiplexes(url));
    EXPECT_EQ(pool.Connections(url), 1u);
    std::string otherForm = sArchive.mArchiveUrl;
    otherForm.insert(otherForm.rfind(':') + 1, "0");
    EXPECT_TRUE(pool.Multiplexes(otherForm + "/"));
    std::string otherHost = sArchive.mArchiveUrl;
    otherHost.replace(otherHost.find("127.0.0.1"), 9, "localhost");
    EXPECT_FALSE(pool.Multiplexes(otherHost + "/"));
    EXPECT_EQ(pool.Connections(otherHost + "/"), 0u);
    const std::set<int> connections = ConnectionsOf(TakeLogOnceAnswered());
    ASSERT_EQ(connections.size(), 1u);

    nHttp::tRequest ahead = Request("/", &pool);
    ahead.mOpenOnly = true;
    EXPECT_EQ(nHttp::Get(ahead).mResult, nHttp::kResultOk);
    for (const std::string& address : {url, url + "_blob?size=100000", otherForm + "/_blob?size=5"}) {
        nHttp::tRequest request = Request("", &pool);
        request.mUrl = address;
        const nHttp::tResponse response = nHttp::Get(request);
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << address << ": " << response.mError;
        EXPECT_EQ(response.mStatus, 200) << address;
    }
    EXPECT_EQ(pool.Connections(url), 1u);
    const cJson log = TakeLogOnceAnswered();
    EXPECT_EQ(log["connections"].Int(), 0) << "nothing opened ahead, nothing new for the requests";
    EXPECT_EQ(log["total"].Int(), 3);
    EXPECT_EQ(ConnectionsOf(log), connections);
}

// Six requests at once, each held by the archive for the same latency, all
// go over the one connection at the same time: together they take about
// one latency, not six, and need no connection of their own.
TEST_F(Http2, RequestsSideBySideShareTheConnection) {
    nHttp::cConnectionPool pool;
    const int shared = Share(pool);
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, "blob=latency:" + std::to_string(kLatencyMs)));
    std::vector<nHttp::tRequest> requests;
    for (int i = 1; i <= 6; ++i) requests.push_back(Request("/_blob?size=" + std::to_string(i * 7000), &pool));
    const tClock::time_point start = tClock::now();
    const std::vector<nHttp::tResponse> responses = nTestUtil::GetSideBySide(requests);
    const long long elapsedMs = MsSince(start);
    for (size_t i = 0; i < responses.size(); ++i) {
        EXPECT_EQ(responses[i].mResult, nHttp::kResultOk) << responses[i].mError;
        EXPECT_EQ(responses[i].mBody.size(), (i + 1) * 7000);
    }
    EXPECT_LT(elapsedMs, 3 * kLatencyMs) << "the requests waited for each other";
    EXPECT_EQ(pool.Connections(requests[0].mUrl), 1u);
    const cJson log = TakeLogOnceAnswered();
    EXPECT_EQ(log["connections"].Int(), 0);
    EXPECT_EQ(log["total"].Int(), 6);
    EXPECT_EQ(ConnectionsOf(log), std::set<int>{shared});
}

// Cancelling one of several requests on the connection ends that one at
// once (the archive never answers it), while the others get their answers
// over the same connection, which carries the next request too.
TEST_F(Http2, CancellingOneRequestLeavesTheOthers) {
    nHttp::cConnectionPool pool;
    const int shared = Share(pool);
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, "reach=hang*1&blob=latency:300"));
    std::vector<nHttp::tRequest> others;
    for (int i = 0; i < 4; ++i) others.push_back(Request("/_blob?size=3000", &pool));
    std::vector<nHttp::tResponse> otherResponses;
    std::thread othersThread([&] { otherResponses = nTestUtil::GetSideBySide(others); });

    auto token = std::make_shared<cCancelToken>();
    nHttp::tRequest hanging = Request("/", &pool);
    hanging.mCancel = token.get();
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    tClock::time_point returnedAt;
    nHttp::tResponse response;
    std::thread hangingThread([&] {
        nHttp::tResponse answer = nHttp::Get(hanging);
        std::lock_guard<std::mutex> lock(mutex);
        response = std::move(answer);
        returnedAt = tClock::now();
        done = true;
        returned.notify_all();
    });
    ASSERT_TRUE(WaitForLogged("reach", 1));
    const tClock::time_point cancelledAt = tClock::now();
    token->Cancel();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(returned.wait_for(lock, std::chrono::seconds(kHangSeconds), [&] { return done; }))
            << "the request did not end after Cancel";
    }
    hangingThread.join();
    othersThread.join();
    const auto cancelMs = std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - cancelledAt).count();
    RecordProperty("cancel_ms", static_cast<int>(cancelMs));
    EXPECT_EQ(response.mResult, nHttp::kResultCancelled);
    // The bar of a cancel on a connection of its own (bench/cancel_bench).
    EXPECT_LT(cancelMs, 1000);
    for (const nHttp::tResponse& other : otherResponses) {
        EXPECT_EQ(other.mResult, nHttp::kResultOk) << other.mError;
        EXPECT_EQ(other.mBody.size(), 3000u);
    }
    const nHttp::tResponse next = nHttp::Get(Request("/", &pool));
    EXPECT_EQ(next.mResult, nHttp::kResultOk) << next.mError;
    EXPECT_TRUE(pool.Multiplexes(hanging.mUrl));
    EXPECT_EQ(pool.Connections(hanging.mUrl), 1u);
    const cJson log = TakeLog();
    EXPECT_EQ(log["connections"].Int(), 0);
    EXPECT_EQ(ConnectionsOf(log), std::set<int>{shared});
}

// A request that ends badly while others run beside it ends with the same
// result as on a connection of its own, and alone: the others get their
// answers, and the connection carries the next request.
TEST_F(Http2, ARequestThatEndsBadlyEndsAlone) {
    const struct {
        const char* name;
        const char* faults;
        const char* path;
        std::function<void(nHttp::tRequest&)> limit;
        std::vector<nHttp::eResult> results;  // any of them
        std::function<void(const nHttp::tResponse&)> check;
    } cases[] = {
        {"a stalled body past its limit",
         "reach=stall*1",
         "/",
         [](nHttp::tRequest& r) { r.mBodyTimeoutMs = 300; },
         {nHttp::kResultReadFailed},
         [](const nHttp::tResponse& r) {
             EXPECT_EQ(r.mStatus, 200);
             EXPECT_FALSE(r.mBody.empty()) << "half the body arrived";
         }},
        {"no answer within the total limit",
         "reach=hang*1",
         "/",
         [](nHttp::tRequest& r) { r.mTotalTimeoutMs = 300; },
         {nHttp::kResultTimedOut},
         [](const nHttp::tResponse& r) { EXPECT_TRUE(r.mBody.empty()); }},
        {"a body longer than allowed",
         "",
         "/_blob?size=100000",
         [](nHttp::tRequest& r) { r.mMaxBytes = 1000; },
         {nHttp::kResultTooLarge},
         [](const nHttp::tResponse& r) { EXPECT_EQ(r.mBody.size(), 1000u); }},
        {"a stream the server resets",
         "reach=reset*1",
         "/",
         [](nHttp::tRequest&) {},
         {nHttp::kResultOpenFailed},
         [](const nHttp::tResponse& r) { EXPECT_FALSE(r.mError.empty()); }},
        // The archive resets the stream after half the body; when the reset
        // comes in the same read as the headers, curl drops them with the
        // stream, and the answer never opened.
        {"a body cut short",
         "reach=truncate*1",
         "/",
         [](nHttp::tRequest&) {},
         {nHttp::kResultReadFailed, nHttp::kResultOpenFailed},
         [](const nHttp::tResponse& r) {
             EXPECT_FALSE(r.mError.empty());
             if (r.mResult == nHttp::kResultReadFailed) {
                 EXPECT_EQ(r.mStatus, 200);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nHttp::cConnectionPool pool;
        const int shared = Share(pool);
        ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, std::string(c.faults) + "&blob=latency:200"));
        std::vector<nHttp::tRequest> requests;
        for (int i = 0; i < 3; ++i) requests.push_back(Request("/_blob?size=2000", &pool));
        requests.push_back(Request(c.path, &pool));
        c.limit(requests.back());
        nHttp::tResponse bad;
        const bool ended = nTestUtil::FinishesWithin(
            kHangSeconds,
            [requests] {
                const std::vector<nHttp::tResponse> responses = nTestUtil::GetSideBySide(requests);
                for (size_t i = 0; i + 1 < responses.size(); ++i) {
                    EXPECT_EQ(responses[i].mResult, nHttp::kResultOk) << responses[i].mError;
                    EXPECT_EQ(responses[i].mBody.size(), 2000u);
                }
                return responses.back();
            },
            bad);
        ASSERT_TRUE(ended) << "the requests hang";
        EXPECT_NE(std::find(c.results.begin(), c.results.end(), bad.mResult), c.results.end())
            << bad.mResult << ": " << bad.mError;
        c.check(bad);
        ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, ""));
        const nHttp::tResponse next = nHttp::Get(Request("/_blob?size=10", &pool));
        EXPECT_EQ(next.mResult, nHttp::kResultOk) << next.mError;
        EXPECT_TRUE(pool.Multiplexes(requests[0].mUrl));
        const cJson log = TakeLogOnceAnswered();
        EXPECT_EQ(log["connections"].Int(), 0);
        EXPECT_EQ(ConnectionsOf(log), std::set<int>{shared});
    }
}

// Requests that only test that an answer opens end once its headers are in,
// one after another or side by side, and leave the connection to the next.
TEST_F(Http2, RequestsThatStopAfterTheHeadersKeepTheConnection) {
    nHttp::cConnectionPool pool;
    const int shared = Share(pool);
    std::vector<nHttp::tRequest> requests;
    for (int i = 0; i < 3; ++i) {
        requests.push_back(Request(i == 0 ? "/" : "/_blob?size=1000000", &pool));
        requests.back().mReadBody = false;
    }
    for (const nHttp::tRequest& request : requests) {
        const nHttp::tResponse response = nHttp::Get(request);
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
        EXPECT_EQ(response.mStatus, 200);
        EXPECT_TRUE(response.mBody.empty());
    }
    for (const nHttp::tResponse& response : nTestUtil::GetSideBySide(requests)) {
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
        EXPECT_EQ(response.mStatus, 200);
    }
    const nHttp::tResponse next = nHttp::Get(Request("/_blob?size=10", &pool));
    EXPECT_EQ(next.mResult, nHttp::kResultOk) << next.mError;
    EXPECT_EQ(next.mBody.size(), 10u);
    EXPECT_EQ(pool.Connections(requests[0].mUrl), 1u);
    const cJson log = TakeLogOnceAnswered();
    EXPECT_EQ(log["connections"].Int(), 0);
    EXPECT_EQ(log["total"].Int(), 7);
    EXPECT_EQ(ConnectionsOf(log), std::set<int>{shared});
}

// A shared connection the server has closed is opened again for the next
// request, which gets its answer; the pool still multiplexes.
TEST_F(Http2, AClosedConnectionIsOpenedAgain) {
    nHttp::cConnectionPool pool;
    const int shared = Share(pool);
    cJson closed;
    ASSERT_TRUE(nTestUtil::ArchiveControl(sArchive, "/close_idle", &closed));
    ASSERT_GE(closed["closed"].Int(), 1);
    TakeLog();
    for (int i = 0; i < 2; ++i) {
        const nHttp::tResponse response = nHttp::Get(Request("/_blob?size=10", &pool));
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
    }
    EXPECT_TRUE(pool.Multiplexes(sArchive.mArchiveUrl + "/"));
    EXPECT_EQ(pool.Connections(sArchive.mArchiveUrl + "/"), 1u);
    const cJson log = TakeLogOnceAnswered();
    EXPECT_EQ(log["connections"].Int(), 1);
    const std::set<int> connections = ConnectionsOf(log);
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections.count(shared), 0u);
}

// A pool destroyed while a request waits on its shared connection ends
// that request (it fails: its answer will not come) and closes the
// connection; nothing is left touching the pool.
TEST_F(Http2, DestroyingThePoolEndsTheRequestsOnItsConnection) {
    auto pool = std::make_unique<nHttp::cConnectionPool>();
    Share(*pool);
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, "reach=hang*1"));
    const nHttp::tRequest request = Request("/", pool.get());
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    nHttp::tResponse response;
    std::thread waiting([&] {
        nHttp::tResponse answer = nHttp::Get(request);
        std::lock_guard<std::mutex> lock(mutex);
        response = std::move(answer);
        done = true;
        returned.notify_all();
    });
    ASSERT_TRUE(WaitForLogged("reach", 1));
    pool.reset();
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(returned.wait_for(lock, std::chrono::seconds(kHangSeconds), [&] { return done; }));
    }
    waiting.join();
    EXPECT_EQ(response.mResult, nHttp::kResultOpenFailed);
    EXPECT_FALSE(response.mError.empty());
    // The archive sees the connection go.
    const auto deadline = tClock::now() + std::chrono::seconds(kHangSeconds);
    cJson log;
    while (tClock::now() < deadline && nTestUtil::ArchiveControl(sArchive, "/requests", &log) &&
           log["requests"][0]["end"].IsNull())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(log["requests"][0]["end"].IsNull()) << "the request's stream is still open";
}

// A whole search over HTTP/2, pictures from the same host: the first search
// opens at most four connections (the reachability test, the count and the
// two opened ahead for what follows the record all go out before any answer
// tells that the host speaks HTTP/2; all but one are closed), one carries
// everything after the first two requests, and the second search needs none
// and asks for all four picture addresses at once.
TEST_F(Http2, AWholeSearchNeedsOneConnection) {
    const nTestUtil::cSearchSettings settings(sArchive);
    cShowFinder finder;
    finder.SetStatusUpdateCallback(nTestUtil::nStatuses::Record);
    for (int search = 1; search <= 2; ++search) {
        SCOPED_TRACE("search " + std::to_string(search));
        // Answers held back, so that requests sent together are seen together.
        if (search == 2) {
            ASSERT_TRUE(
                nTestUtil::SetArchiveFaults(sArchive, "files=latency:100&metadata=latency:100&image=latency:100"));
        }
        EXPECT_EQ(nTestUtil::SearchToEnd(finder, kSearchWaitMs),
                  (std::vector<int>{cShowFinder::kStatusSearching, cShowFinder::kStatusShowFound}));
        EXPECT_FALSE(finder.GetShow().mIdentifier.empty());
        const cJson log = TakeLogOnceAnswered();
        // The connections opened ahead and closed unused never shook hands.
        EXPECT_LE(log["tls_failures"].Int(), search == 1 ? log["connections"].Int() - 1 : 0);
        EXPECT_GE(log["counts"]["image"].Int(), 1);
        if (search == 1) {
            EXPECT_GE(log["connections"].Int(), 1);
            EXPECT_LE(log["connections"].Int(), 4);
            // After the first two requests, one connection.
            std::set<int> later;
            const auto& requests = log["requests"].Items();
            for (size_t i = 2; i < requests.size(); ++i) later.insert(requests[i]["connection"].Int());
            EXPECT_EQ(later.size(), 1u);
        } else {
            EXPECT_EQ(log["connections"].Int(), 0) << "the first search's connection carries the second";
            // Both kinds' addresses went out with the files list and the
            // metadata: no round more when the first kind is missing.
            EXPECT_EQ(log["counts"]["image"].Int(), 4);
            double filesAnswered = 0;
            for (const cJson& request : log["requests"].Items()) {
                if (request["kind"].String() == "files") filesAnswered = request["end"].Number();
            }
            ASSERT_GT(filesAnswered, 0);
            for (const cJson& request : log["requests"].Items()) {
                if (request["kind"].String() == "image") {
                    EXPECT_LT(request["time"].Number(), filesAnswered)
                        << "a picture asked for after the files list's answer";
                }
            }
            ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, ""));
        }
        ConnectionsOf(log);  // every request over HTTP/2
        EXPECT_EQ(nHttp::OriginOf(sArchive.mArchiveUrl), nHttp::OriginOf(sArchive.mTicketImageUrl));
    }
    finder.SetStatusUpdateCallback(nullptr);
    EXPECT_TRUE(finder.Shutdown());
}

// A search's shows, pictures included, as the comparison below sees them.
struct tFound {
    std::wstring mIdentifier;
    int32_t mWidth = 0, mHeight = 0;
    uint64_t mPixels = 0;  // a hash of the picture's pixels
    bool operator==(const tFound& other) const {
        return mIdentifier == other.mIdentifier && mWidth == other.mWidth && mHeight == other.mHeight &&
               mPixels == other.mPixels;
    }
};

std::ostream& operator<<(std::ostream& out, const tFound& found) {
    return out << StringHelpers::WideToUtf8(found.mIdentifier) << " " << found.mWidth << "x" << found.mHeight << " #"
               << found.mPixels;
}

// The shows a new finder finds in 'searches' random searches of the archive,
// the draws seeded with 1.
// Before each search the archive's faults are set to 'faults'.
std::vector<tFound> FindShows(const nTestUtil::tArchive& archive, int searches, const std::string& faults) {
    const nTestUtil::cSearchSettings settings(archive);
    std::vector<tFound> found;
    {
        cShowFinder finder;
        finder.SetStatusUpdateCallback(nTestUtil::nStatuses::Record);
        for (int search = 0; search < searches; ++search) {
            EXPECT_TRUE(nTestUtil::SetArchiveFaults(archive, faults));
            const bool ended = !nTestUtil::SearchToEnd(finder, kSearchWaitMs).empty();
            EXPECT_TRUE(ended);
            if (!ended) break;
            const cShow show = finder.GetShow();
            tFound one;
            one.mIdentifier = show.mIdentifier;
            one.mWidth = show.mImage.width;
            one.mHeight = show.mImage.height;
            uint64_t hash = 1469598103934665603ull;
            if (show.mImage.pixels != nullptr) {
                const size_t count = static_cast<size_t>(show.mImage.width) * static_cast<size_t>(show.mImage.height);
                for (size_t i = 0; i < count; ++i) hash = (hash ^ show.mImage.pixels[i]) * 1099511628211ull;
            }
            one.mPixels = hash;
            found.push_back(one);
        }
        finder.SetStatusUpdateCallback(nullptr);
        EXPECT_TRUE(finder.Shutdown());
    }
    return found;
}

// All four picture addresses at once over one HTTP/2 connection, or two by
// two over HTTP/1.1 connections: the same draws find the same shows with the
// same pictures, since the order of preference decides which picture is
// kept, not the order the answers come in. The archive over plain http
// holds the same catalogue.
TEST_F(Http2, TheSameDrawsFindWhatTheyFindOverHttp11) {
    nTestUtil::tArchive plain;
    std::string why;
    ASSERT_TRUE(nTestUtil::ReadArchiveReady(plain, why, "TAPEHOUND_PLAIN_ARCHIVE_READY")) << why;
    ASSERT_TRUE(nTestUtil::ResetArchive(plain));
    // The first two pictures of each search to arrive are answered last, so
    // that a finder that kept the first picture to come would often end with
    // another one.
    const std::string faults = "image=latency:60*2";
    constexpr int kSearches = 12;
    const std::vector<tFound> overHttp2 = FindShows(sArchive, kSearches, faults);
    const std::vector<tFound> overHttp11 = FindShows(plain, kSearches, faults);
    ASSERT_EQ(overHttp2.size(), static_cast<size_t>(kSearches));
    EXPECT_EQ(overHttp2, overHttp11);
    const size_t withPicture = static_cast<size_t>(
        std::count_if(overHttp2.begin(), overHttp2.end(), [](const tFound& found) { return found.mWidth > 0; }));
    EXPECT_GT(withPicture, 0u);
    nTestUtil::ResetArchive(plain);
    nTestUtil::ResetArchive(sArchive);
}

}  // namespace
