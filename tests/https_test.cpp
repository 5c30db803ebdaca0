// The libcurl client over https against the loopback archive serving TLS with
// a certificate made at start (archive/server.py --tls): certificates are
// verified, kept-alive connections and connections opened ahead carry https
// requests, later handshakes resume the pool's TLS session, a cancel ends a
// pending https answer, and a whole search works over https. The archive
// notes for each request the connection it came on and whether that
// connection's handshake resumed a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFixture.h"
#include "config/Config.h"
#include "TestUtil.h"
#include "core/HttpClient.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "host/AppMain.h"

namespace {

using nTestUtil::cJson;

// Generous bound that only catches a transfer that hangs, as in the http
// tests; not a speed target.
constexpr int kHangSeconds = 10;
constexpr int kSearchWaitMs = 20000;

using nTestUtil::FinishesWithin;

class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sReady = nTestUtil::ReadArchiveReady(sArchive, sWhy);
        if (sReady && sArchive.mCaFile.empty()) {
            sReady = false;
            sWhy = "the archive does not serve https (archive/server.py --tls)";
        }
        if (sReady) nHttp::TrustOnlyCertificatesForTests(sArchive.mCaFile);
    }
    static void TearDownTestSuite() { nHttp::TrustOnlyCertificatesForTests(std::string()); }

    void SetUp() override {
        ASSERT_TRUE(sReady) << sWhy;
        ASSERT_TRUE(nTestUtil::ResetArchive(sArchive)) << "the archive at " << sArchive.mControlUrl;
    }
    void TearDown() override {
        nHttp::TrustOnlyCertificatesForTests(sArchive.mCaFile);
        if (sReady) nTestUtil::ResetArchive(sArchive);
    }

    static nHttp::tRequest Request(const std::string& path, nHttp::cConnectionPool* pool) {
        nHttp::tRequest request;
        request.mUrl = sArchive.mArchiveUrl + path;
        request.mAgent = "Https Test";
        request.mPool = pool;
        return request;
    }

    // The archive's log since the last call.
    static cJson TakeLog() {
        cJson log;
        EXPECT_TRUE(nTestUtil::ArchiveControl(sArchive, "/requests?clear=1", &log));
        return log;
    }

    // Connection number of each logged request, in order.
    static std::vector<int> ConnectionsOf(const cJson& log) {
        std::vector<int> numbers;
        for (const cJson& request : log["requests"].Items()) numbers.push_back(request["connection"].Int());
        return numbers;
    }

    // The log's requests, one a line, for a failure's message.
    static std::string Describe(const cJson& log) {
        std::string text;
        for (const cJson& request : log["requests"].Items()) {
            char times[64];
            std::snprintf(times, sizeof(times), " %.3f-%.3f", std::fmod(request["time"].Number(), 100.0),
                          std::fmod(request["end"].Number(), 100.0));
            text += std::to_string(request["connection"].Int()) +
                    (request["tls_resumed"].Bool() ? " resumed " : " full ") + request["kind"].String() + times + "\n";
        }
        return text;
    }

    // Whether each connection's handshake resumed a session, by connection.
    static std::map<int, bool> ResumedByConnection(const cJson& log) {
        std::map<int, bool> resumed;
        for (const cJson& request : log["requests"].Items()) {
            EXPECT_EQ(request["tls_resumed"].Type(), cJson::kBool) << "not a request over https";
            resumed[request["connection"].Int()] = request["tls_resumed"].Bool();
        }
        return resumed;
    }

    static nTestUtil::tArchive sArchive;
    static bool sReady;
    static std::string sWhy;
};

nTestUtil::tArchive Https::sArchive;
bool Https::sReady = false;
std::string Https::sWhy;

// A certificate the client has not been told to trust, one for another
// name, and a trusted file that cannot be read all fail the request before
// anything is sent; with or without a pool.
TEST_F(Https, CertificatesAreVerified) {
    std::string otherName = sArchive.mArchiveUrl;
    otherName.replace(otherName.find("127.0.0.1"), 9, "localhost");
    struct tCase {
        const char* name;
        std::string trusted;
        std::string url;
    } cases[] = {
        {"the system's certificates only", "", sArchive.mArchiveUrl + "/"},
        {"a certificate for 127.0.0.1 asked as localhost", sArchive.mCaFile, otherName + "/"},
        {"a trusted file that is missing", sArchive.mCaFile + ".missing", sArchive.mArchiveUrl + "/"},
    };
    for (const tCase& c : cases) {
        for (bool pooled : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pooled ? ", pooled" : ", own connection"));
            nHttp::cConnectionPool pool;
            nHttp::TrustOnlyCertificatesForTests(c.trusted);
            nHttp::tRequest request = Request("/", pooled ? &pool : nullptr);
            request.mUrl = c.url;
            const nHttp::tResponse response = nHttp::Get(request);
            nHttp::TrustOnlyCertificatesForTests(sArchive.mCaFile);
            EXPECT_EQ(response.mResult, nHttp::kResultOpenFailed);
            EXPECT_TRUE(response.mBody.empty());
            EXPECT_FALSE(response.mError.empty());
            EXPECT_EQ(pool.Connections(c.url), 0u) << "a refused connection is not kept";
        }
    }
    const cJson log = TakeLog();
    EXPECT_EQ(log["total"].Int(), 0) << "no request reached the archive";

    // The same requests with the certificate trusted are answered.
    nHttp::cConnectionPool pool;
    const nHttp::tResponse response = nHttp::Get(Request("/", &pool));
    EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
    EXPECT_EQ(response.mStatus, 200);
    EXPECT_EQ(TakeLog()["total"].Int(), 1);
}

// Requests of one pool, one after another, go over one kept-alive
// connection: one handshake for all of them.
TEST_F(Https, RequestsOfAPoolShareOneConnection) {
    nHttp::cConnectionPool pool;
    const char* paths[] = {"/", "/_blob?size=100000", "/", "/_blob?size=10"};
    for (const char* path : paths) {
        const nHttp::tResponse response = nHttp::Get(Request(path, &pool));
        ASSERT_EQ(response.mResult, nHttp::kResultOk) << path << ": " << response.mError;
        EXPECT_EQ(response.mStatus, 200) << path;
    }
    EXPECT_EQ(pool.Connections(sArchive.mArchiveUrl + "/"), 1u);
    const cJson log = TakeLog();
    EXPECT_EQ(log["connections"].Int(), 1);
    const std::vector<int> connections = ConnectionsOf(log);
    ASSERT_EQ(connections.size(), 4u);
    EXPECT_EQ(std::set<int>(connections.begin(), connections.end()).size(), 1u) << "one connection carried all";
}

// An address of the same server written another way (here the port with a
// leading zero, which curl reads as the same port; a default port written
// out or left away is the same case) is served by the same connection.
TEST_F(Https, AnotherFormOfTheSameAddressTakesTheSameConnection) {
    nHttp::cConnectionPool pool;
    std::string otherForm = sArchive.mArchiveUrl;
    otherForm.insert(otherForm.rfind(':') + 1, "0");
    ASSERT_EQ(nHttp::Get(Request("/", &pool)).mResult, nHttp::kResultOk);
    nHttp::tRequest request = Request("/", &pool);
    request.mUrl = otherForm + "/_blob?size=10";
    const nHttp::tResponse response = nHttp::Get(request);
    ASSERT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
    EXPECT_EQ(response.mBody.size(), 10u);
    EXPECT_EQ(pool.Connections(otherForm + "/"), 1u);
    EXPECT_EQ(pool.Connections(sArchive.mArchiveUrl + "/"), 1u);
    EXPECT_EQ(TakeLog()["connections"].Int(), 1);
}

// Once a connection of the pool has had its answer (and with it the
// server's session tickets: TLS 1.3 sends them after the handshake), new
// connections of the pool resume that session instead of a full handshake.
// One after another, every one does. Opened side by side, now and then one
// makes a full handshake although curl offers the session (about one new
// connection in several hundred here, more under ThreadSanitizer; a Python
// client doing the same against the same archive never did): most must
// resume, and without the shared session none would.
TEST_F(Https, LaterConnectionsOfAPoolResumeItsSession) {
    nHttp::cConnectionPool pool;
    // An answer read only to its headers leaves its connection closed, so
    // each of these requests opens a new one.
    for (int i = 0; i < 5; ++i) {
        nHttp::tRequest request = Request("/", &pool);
        request.mReadBody = false;
        ASSERT_EQ(nHttp::Get(request).mResult, nHttp::kResultOk);
    }
    std::map<int, bool> resumed = ResumedByConnection(TakeLog());
    ASSERT_EQ(resumed.size(), 5u);
    EXPECT_FALSE(resumed.begin()->second) << "the first handshake is a full one";
    for (auto connection = std::next(resumed.begin()); connection != resumed.end(); ++connection)
        EXPECT_TRUE(connection->second) << "connection " << connection->first << " made a full handshake";

    // Requests side by side each need a connection: the idle one and new
    // ones; a new pool each round, whose first request gets the session.
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, "reach=latency:200"));
    constexpr int kRounds = 4;
    constexpr int kSideBySide = 3;
    int newConnections = 0;
    int resumedConnections = 0;
    for (int round = 0; round < kRounds; ++round) {
        nHttp::cConnectionPool sideBySide;
        ASSERT_EQ(nHttp::Get(Request("/_blob?size=10", &sideBySide)).mResult, nHttp::kResultOk);
        const std::map<int, bool> first = ResumedByConnection(TakeLog());
        ASSERT_EQ(first.size(), 1u);
        EXPECT_FALSE(first.begin()->second) << "a new pool's first handshake is a full one";
        std::vector<nHttp::tResponse> responses(kSideBySide);
        std::vector<std::thread> threads;
        for (int i = 0; i < kSideBySide; ++i)
            threads.emplace_back(
                [&responses, &sideBySide, i] { responses[i] = nHttp::Get(Request("/", &sideBySide)); });
        for (std::thread& thread : threads) thread.join();
        for (const nHttp::tResponse& response : responses)
            EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
        const cJson log = TakeLog();
        EXPECT_EQ(log["connections"].Int(), kSideBySide - 1) << "the idle connection and new ones";
        for (const auto& connection : ResumedByConnection(log)) {
            if (connection.first == first.begin()->first) continue;
            ++newConnections;
            resumedConnections += connection.second;
        }
    }
    ASSERT_GE(newConnections, kRounds * (kSideBySide - 1));
    EXPECT_GE(resumedConnections * 2, newConnections)
        << resumedConnections << " of " << newConnections << " new connections resumed the session";
}

// A server that speaks HTTP/1.1 only (no HTTP/2 offered): the pool does
// not multiplex, and requests side by side each take a connection of their
// own, as they always did.
TEST_F(Https, WithoutHttp2RequestsSideBySideTakeConnectionsOfTheirOwn) {
    nHttp::cConnectionPool pool;
    const std::string url = sArchive.mArchiveUrl + "/";
    ASSERT_EQ(nHttp::Get(Request("/_blob?size=10", &pool)).mResult, nHttp::kResultOk);
    EXPECT_FALSE(pool.Multiplexes(url));
    EXPECT_EQ(pool.Connections(url), 1u);
    const cJson first = TakeLog();
    for (const cJson& request : first["requests"].Items()) EXPECT_EQ(request["protocol"].String(), "http/1.1");
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, "blob=latency:200"));
    std::vector<std::thread> threads;
    std::vector<nHttp::tResponse> responses(3);
    for (size_t i = 0; i < responses.size(); ++i)
        threads.emplace_back([&responses, &pool, i] { responses[i] = nHttp::Get(Request("/_blob?size=10", &pool)); });
    for (std::thread& thread : threads) thread.join();
    for (const nHttp::tResponse& response : responses) EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
    EXPECT_FALSE(pool.Multiplexes(url));
    EXPECT_EQ(pool.Connections(url), 3u);
    const cJson log = TakeLog();
    EXPECT_EQ(log["connections"].Int(), 2) << "the idle connection and two new ones";
    for (const cJson& request : log["requests"].Items()) EXPECT_EQ(request["protocol"].String(), "http/1.1");
}

// A connection opened ahead (TCP only) is taken by the next request, which
// makes its TLS handshake on it (resuming the pool's session where there is
// one) and gets its answer: the archive sees that one connection, not a
// second one.
TEST_F(Https, AConnectionOpenedAheadCarriesTheNextRequest) {
    for (bool withSession : {false, true}) {
        SCOPED_TRACE(withSession ? "the pool has a session" : "a new pool");
        nHttp::cConnectionPool pool;
        if (withSession) {
            // A session, and no connection left to take: an answer read only
            // to its headers leaves its connection closed.
            nHttp::tRequest first = Request("/", &pool);
            first.mReadBody = false;
            ASSERT_EQ(nHttp::Get(first).mResult, nHttp::kResultOk);
            ASSERT_EQ(pool.Connections(first.mUrl), 0u);
        }
        TakeLog();

        nHttp::tRequest ahead = Request("/", &pool);
        ahead.mOpenOnly = true;
        const nHttp::tResponse opened = nHttp::Get(ahead);
        ASSERT_EQ(opened.mResult, nHttp::kResultOk) << opened.mError;
        EXPECT_EQ(pool.Connections(ahead.mUrl), 1u);

        const nHttp::tResponse response = nHttp::Get(Request("/_blob?size=5000", &pool));
        ASSERT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
        EXPECT_EQ(response.mStatus, 200);
        EXPECT_EQ(response.mBody.size(), 5000u);
        EXPECT_EQ(pool.Connections(ahead.mUrl), 1u);

        const cJson log = TakeLog();
        EXPECT_EQ(log["connections"].Int(), 1) << "the request took the connection opened ahead";
        EXPECT_EQ(log["tls_failures"].Int(), 0);
        const std::map<int, bool> resumed = ResumedByConnection(log);
        ASSERT_EQ(resumed.size(), 1u);
        EXPECT_EQ(resumed.begin()->second, withSession);
    }
}

// A cancel while the https answer is pending, or while the handshake is
// (the archive holds a new connection before its handshake), ends the
// request as cancelled within the bound the http tests use, and leaves no
// connection in the pool.
TEST_F(Https, CancelEndsAPendingAnswerOrHandshake) {
    const struct {
        const char* name;
        const char* faults;
        bool answerPending;
    } cases[] = {
        {"answer pending", "reach=latency:20000", true},
        // Long enough for the cancel to come first (the request would
        // otherwise end Ok), short enough to see the archive give up.
        {"handshake pending", "connect=latency:2000*1", false},
    };
    for (const auto& c : cases) {
        for (bool pooled : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pooled ? ", pooled" : ", own connection"));
            ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, c.faults));
            nHttp::cConnectionPool pool;
            auto token = std::make_shared<cCancelToken>();
            nHttp::tRequest request = Request("/", pooled ? &pool : nullptr);
            request.mCancel = token.get();
            const bool answerPending = c.answerPending;
            std::thread canceller([token, answerPending] {
                if (answerPending) {
                    // Until the archive has the request (the handshake is behind it).
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
                    cJson log;
                    while (std::chrono::steady_clock::now() < deadline &&
                           !(nTestUtil::ArchiveControl(sArchive, "/requests", &log) && log["total"].Int() > 0))
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } else {
                    // No control request meanwhile: its connection would take
                    // the delay meant for the request's.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
                token->Cancel();
            });
            nHttp::tResponse response;
            const bool ended = FinishesWithin(
                kHangSeconds, [request, token] { return nHttp::Get(request); }, response);
            canceller.join();
            ASSERT_TRUE(ended) << "the request did not end after Cancel";
            EXPECT_EQ(response.mResult, nHttp::kResultCancelled);
            EXPECT_EQ(pool.Connections(request.mUrl), 0u) << "the cancelled connection is not kept";
            cJson log;
            if (!answerPending) {
                // After its delay the archive finds the handshake broken
                // off; waited for, so that no later test sees it.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
                while (std::chrono::steady_clock::now() < deadline &&
                       !(nTestUtil::ArchiveControl(sArchive, "/requests", &log) && log["tls_failures"].Int() > 0))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(log["tls_failures"].Int(), 1);
            }
            log = TakeLog();
            EXPECT_EQ(log["connections"].Int(), 1);
            EXPECT_EQ(log["total"].Int(), answerPending ? 1 : 0);
        }
    }
}

std::mutex sStatusMutex;
std::condition_variable sStatusChanged;
std::vector<int> sStatuses;

void OnStatus(cShowFinder::eStatus status) {
    std::lock_guard<std::mutex> lock(sStatusMutex);
    sStatuses.push_back(status);
    sStatusChanged.notify_all();
}

class cHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override { return 1; }
    intptr_t GetRandFunc() override { return 0; }
};

// A whole search against the archive over https (pictures from the same
// host, so connections are opened ahead for them): the show is found over
// few connections, connections first used after the first answers resumed
// the session, and the next search needs no new connection.
TEST_F(Https, AWholeSearchFindsItsShow) {
    cHost host;
    nConfig::ResetConfig();
    nConfig::SetArchiveUrl(sArchive.mArchiveUrl);
    nConfig::SetTicketImageUrl(sArchive.mTicketImageUrl);
    nAppMain::SetHostQueries(&host);
    nAppMain::SeedRandom(1);
    {
        std::lock_guard<std::mutex> lock(sStatusMutex);
        sStatuses.clear();
    }
    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    for (int search = 1; search <= 2; ++search) {
        SCOPED_TRACE("search " + std::to_string(search));
        ASSERT_EQ(finder.StartSearch(), cShowFinder::kStatusSearching);
        {
            std::unique_lock<std::mutex> lock(sStatusMutex);
            ASSERT_TRUE(sStatusChanged.wait_for(lock, std::chrono::milliseconds(kSearchWaitMs), [] {
                return std::any_of(sStatuses.begin(), sStatuses.end(),
                                   [](int s) { return s >= cShowFinder::kStatusShowFound; });
            }));
            EXPECT_EQ(sStatuses, (std::vector<int>{cShowFinder::kStatusSearching, cShowFinder::kStatusShowFound}));
            sStatuses.clear();
        }
        const cShow show = finder.GetShow();
        EXPECT_FALSE(show.mIdentifier.empty());

        const cJson log = TakeLog();
        EXPECT_EQ(log["tls_failures"].Int(), 0);
        const cJson& counts = log["counts"];
        for (const char* kind : {"reach", "show", "files", "metadata"}) EXPECT_EQ(counts[kind].Int(), 1) << kind;
        EXPECT_GE(counts["image"].Int(), 1);
        if (search == 1) {
            EXPECT_GE(log["connections"].Int(), 1);
            EXPECT_LE(log["connections"].Int(), 4);
        } else {
            EXPECT_EQ(log["connections"].Int(), 0) << "the first search's connections carry the second";
        }
        // Only the reachability test and the count go out before any answer
        // has arrived; the connections first used after them (opened ahead
        // for the pictures, among others) resume its session, but for the
        // rare miss of connections opened side by side (see above).
        if (search == 1) {
            const std::map<int, bool> resumed = ResumedByConnection(log);
            std::set<int> seen;
            int later = 0;
            int laterResumed = 0;
            for (const cJson& request : log["requests"].Items()) {
                const int connection = request["connection"].Int();
                if (!seen.insert(connection).second) continue;
                const std::string& kind = request["kind"].String();
                if (kind == "reach" || kind == "count") continue;
                ++later;
                laterResumed += resumed.at(connection);
            }
            // Whether connections opened ahead were needed depends on how
            // soon the answers came.
            EXPECT_GE(laterResumed * 2, later) << Describe(log);
        }
    }
    finder.SetStatusUpdateCallback(nullptr);
    EXPECT_TRUE(finder.Shutdown());
    nAppMain::SetHostQueries(nullptr);
    nConfig::ResetConfig();
}

}  // namespace
