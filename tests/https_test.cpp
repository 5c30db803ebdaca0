// The client over https against the loopback archive serving TLS with a
// certificate made at start (archive/server.py --tls): certificates are
// verified, kept-alive connections and connections opened ahead carry https
// requests, later handshakes resume the pool's TLS session, a cancel ends a
// pending https answer, handshake or body, and a whole search works over
// https. The archive notes for each request the connection it came on and
// whether that connection's handshake resumed a session. The Windows client
// (WinINet, under Wine) runs the same tests where they apply to it: its
// connections are the process's and it resumes no session (see below).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include "FinderRun.h"
#include "TestUtil.h"
#include "core/HttpClient.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "host/AppMain.h"
#include "LoopbackServer.h"

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>

#include "RootTrust.h"
#endif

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
#ifdef _WIN32
        // WinINet trusts the system's store alone (see RootTrust.h); a run
        // told to (TAPEHOUND_HTTPS_UNTRUSTED) makes sure it is not in there.
        sUntrusted = std::getenv("TAPEHOUND_HTTPS_UNTRUSTED") != nullptr;
        if (sReady && !(sUntrusted ? nTestUtil::UntrustRootCertificate(sArchive.mCaFile, sWhy)
                                   : nTestUtil::TrustRootCertificate(sArchive.mCaFile, sWhy)))
            sReady = false;
#endif
    }
    static void TearDownTestSuite() {
        nHttp::TrustOnlyCertificatesForTests(std::string());
#ifdef _WIN32
        std::string why;
        if (sReady && !sUntrusted) {
            EXPECT_TRUE(nTestUtil::UntrustRootCertificate(sArchive.mCaFile, why)) << why;
        }
#endif
    }

    void SetUp() override {
        ASSERT_TRUE(sReady) << sWhy;
        // Unless the certificate is untrusted, when the control requests
        // (https too) cannot reach it either.
        if (!sUntrusted) {
            ASSERT_TRUE(nTestUtil::ResetArchive(sArchive)) << "the archive at " << sArchive.mControlUrl;
        }
    }
    void TearDown() override {
        nHttp::TrustOnlyCertificatesForTests(sArchive.mCaFile);
        if (sReady && !sUntrusted) nTestUtil::ResetArchive(sArchive);
    }

    static nHttp::tRequest Request(const std::string& path, nHttp::cConnectionPool* pool) {
        nHttp::tRequest request;
        request.mUrl = sArchive.mArchiveUrl + path;
        request.mAgent = "Https Test";
        request.mPool = pool;
        return request;
    }

    // WinINet keeps connections for the whole process by rules of its own
    // (under Wine one per server while requests go one after another), shared
    // with the earlier tests and the control requests: a test's requests may
    // go over one opened before the test, which the archive counted then. So
    // on Windows the archive's count of new connections is only bounded;
    // curl's connections are the pool's, counted exactly.
    static void ExpectNewConnectionsAtMost(const cJson& log, int most) {
        EXPECT_LE(log["connections"].Int(), most) << Describe(log);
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
    // Windows: the archive's certificate is not trusted in this run.
    static bool sUntrusted;
};

#ifdef _WIN32
// WinINet's message for one of its error codes (Wine's has no text for some).
std::string WinInetMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                           FORMAT_MESSAGE_FROM_HMODULE,
                       GetModuleHandleW(L"wininet.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return "WinINet error " + std::to_string(code);
    return StringHelpers::WideToUtf8(text);
}
#endif

nTestUtil::tArchive Https::sArchive;
bool Https::sReady = false;
std::string Https::sWhy;
bool Https::sUntrusted = false;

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
    };
#ifndef _WIN32
    const std::vector<tCase> cases = {
        {"the system's certificates only", "", sArchive.mArchiveUrl + "/"},
        {"a certificate for 127.0.0.1 asked as localhost", sArchive.mCaFile, otherName + "/"},
        {"a trusted file that is missing", sArchive.mCaFile + ".missing", sArchive.mArchiveUrl + "/"},
    };
#else
    // WinINet trusts what the process's chain engine read from the Root
    // store at its first https request: the certificate is trusted for the
    // whole run, or (a run of its own, https_untrusted_test) not at all.
    const std::vector<tCase> cases = {
        sUntrusted ? tCase{"a certificate not in the Root store", "", sArchive.mArchiveUrl + "/"}
                   : tCase{"a certificate for 127.0.0.1 asked as localhost", "", otherName + "/"},
    };
#endif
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
#ifdef _WIN32
            // Refused for the certificate, not for want of a server.
            EXPECT_EQ(response.mError,
                      WinInetMessage(sUntrusted ? ERROR_INTERNET_INVALID_CA : ERROR_INTERNET_SEC_CERT_CN_INVALID));
#endif
        }
    }
    // Without the certificate trusted the archive cannot be asked what it saw.
    if (sUntrusted) return;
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
#ifndef _WIN32
    EXPECT_EQ(log["connections"].Int(), 1);
#else
    ExpectNewConnectionsAtMost(log, 1);
#endif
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
#ifndef _WIN32
    EXPECT_EQ(TakeLog()["connections"].Int(), 1);
#else
    const cJson log = TakeLog();
    ExpectNewConnectionsAtMost(log, 1);
    const std::vector<int> connections = ConnectionsOf(log);
    EXPECT_EQ(std::set<int>(connections.begin(), connections.end()).size(), 1u) << Describe(log);
#endif
}

#ifndef _WIN32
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

// The trusted certificates are read once and shared by every connection.
// OpenSSL fills in a certificate's cached details on first use, and the
// first handshakes of a search start side by side: each round here reads the
// store afresh (the trusted file switches between two copies) and makes two
// handshakes at once. Under ThreadSanitizer this caught the second handshake
// reading what the first wrote without a lock.
TEST_F(Https, HandshakesSideBySideShareAFreshlyReadStore) {
    std::string pem;
    ASSERT_TRUE(nTestUtil::ReadFile(sArchive.mCaFile, pem));
    nTestUtil::cTempDir temp;
    const std::string copy = temp.Path() + "/trusted.pem";
    ASSERT_TRUE(nTestUtil::WriteFile(copy, pem));
    constexpr int kRounds = 24;
    constexpr int kSideBySide = 2;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        nHttp::TrustOnlyCertificatesForTests(round % 2 == 0 ? copy : sArchive.mCaFile);
        std::vector<nHttp::tResponse> responses(kSideBySide);
        std::vector<std::thread> threads;
        for (int i = 0; i < kSideBySide; ++i)
            threads.emplace_back([&responses, i] { responses[i] = nHttp::Get(Request("/", nullptr)); });
        for (std::thread& thread : threads) thread.join();
        for (const nHttp::tResponse& response : responses) {
            EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
            EXPECT_EQ(response.mStatus, 200);
        }
    }
    nHttp::TrustOnlyCertificatesForTests(sArchive.mCaFile);
    const cJson log = TakeLog();
    EXPECT_EQ(log["tls_failures"].Int(), 0);
    EXPECT_EQ(log["connections"].Int(), kRounds * kSideBySide) << "a full handshake each";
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

#else
// WinINet under Wine: its SChannel makes a full handshake for every new
// connection (it resumes no session), and WinINet opens no connection ahead,
// so the two tests above are curl's alone. What holds here: requests side by
// side each get a connection of their own (the kept one and new ones), and
// all of them whole answers; one after another they share one.
TEST_F(Https, RequestsSideBySideEachGetAConnection) {
    nHttp::cConnectionPool pool;
    // Read only to its headers, an answer's connection is kept too.
    for (bool readBody : {false, true, false}) {
        nHttp::tRequest request = Request("/", &pool);
        request.mReadBody = readBody;
        ASSERT_EQ(nHttp::Get(request).mResult, nHttp::kResultOk);
    }
    cJson log = TakeLog();
    ExpectNewConnectionsAtMost(log, 1);
    const std::vector<int> oneAfterAnother = ConnectionsOf(log);
    EXPECT_EQ(std::set<int>(oneAfterAnother.begin(), oneAfterAnother.end()).size(), 1u) << Describe(log);

    ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, "reach=latency:200"));
    constexpr int kSideBySide = 3;
    std::vector<nHttp::tResponse> responses(kSideBySide);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSideBySide; ++i)
        threads.emplace_back([&responses, &pool, i] { responses[i] = nHttp::Get(Request("/", &pool)); });
    for (std::thread& thread : threads) thread.join();
    for (const nHttp::tResponse& response : responses) {
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
        EXPECT_EQ(response.mStatus, 200);
    }
    log = TakeLog();
    const std::vector<int> sideBySide = ConnectionsOf(log);
    ASSERT_EQ(sideBySide.size(), static_cast<size_t>(kSideBySide));
    EXPECT_EQ(std::set<int>(sideBySide.begin(), sideBySide.end()).size(), sideBySide.size()) << Describe(log);
    ExpectNewConnectionsAtMost(log, kSideBySide);
    EXPECT_EQ(log["tls_failures"].Int(), 0);
}

// WinINet opens a connection only to send a request over it: asked to open
// one ahead, it sends a HEAD request of the address, whose answer has no
// body, and the request after it goes over that connection.
TEST_F(Https, AConnectionIsOpenedAheadWithAHeadRequest) {
    nHttp::cConnectionPool pool;
    nHttp::tRequest ahead = Request("/", &pool);
    ahead.mOpenOnly = true;
    const nHttp::tResponse opened = nHttp::Get(ahead);
    EXPECT_EQ(opened.mResult, nHttp::kResultOk) << opened.mError;
    EXPECT_TRUE(opened.mBody.empty());
    EXPECT_EQ(pool.Connections(ahead.mUrl), 1u);
    cJson log = TakeLog();
    ASSERT_EQ(log["total"].Int(), 1) << Describe(log);
    EXPECT_EQ(log["requests"].Items()[0]["method"].String(), "HEAD");
    ExpectNewConnectionsAtMost(log, 1);
    EXPECT_EQ(log["tls_failures"].Int(), 0);

    const nHttp::tResponse response = nHttp::Get(Request("/_blob?size=5000", &pool));
    ASSERT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
    EXPECT_EQ(response.mBody.size(), 5000u);
    EXPECT_EQ(pool.Connections(ahead.mUrl), 1u);
    log = TakeLog();
    EXPECT_EQ(log["total"].Int(), 1);
    ExpectNewConnectionsAtMost(log, 0);
}
#endif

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
#ifdef _WIN32
            // WinINet's kept connections (every request's, pooled or not)
            // are closed first, so that the request opens one (its faults
            // are set over a new connection, which the archive then closes).
            ASSERT_TRUE(nTestUtil::ArchiveControl(sArchive, "/close_idle"));
#endif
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
#ifdef _WIN32
            // The caller is released at once; the transfer's own thread
            // stays blocked in WinINet until the module's shut-down ends it
            // by cancelling its socket's I/O, as here.
            const auto shutDown = std::chrono::steady_clock::now();
            EXPECT_TRUE(nHttp::EndAbandonedTransfers(kHangSeconds * 1000));
            std::printf("%s: the abandoned transfer ended after %d ms\n", c.name,
                        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - shutDown)
                                             .count()));
#endif
            cJson log;
            if (!answerPending) {
                // After its delay the archive finds the handshake broken
                // off; waited for, so that no later test sees it.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
#ifndef _WIN32
                while (std::chrono::steady_clock::now() < deadline &&
                       !(nTestUtil::ArchiveControl(sArchive, "/requests", &log) && log["tls_failures"].Int() > 0))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(log["tls_failures"].Int(), 1);
#else
                // Wine's WinINet answers the broken handshake by trying
                // again on a new connection with an older TLS version, which
                // the archive refuses: one or two connections, every one's
                // handshake failed, and no request.
                while (std::chrono::steady_clock::now() < deadline &&
                       !(nTestUtil::ArchiveControl(sArchive, "/requests", &log) && log["tls_failures"].Int() > 0 &&
                         log["tls_failures"].Int() >= log["connections"].Int()))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_GE(log["tls_failures"].Int(), 1);
                EXPECT_LE(log["tls_failures"].Int(), 2);
                EXPECT_EQ(log["tls_failures"].Int(), log["connections"].Int());
#endif
            }
            log = TakeLog();
#ifndef _WIN32
            EXPECT_EQ(log["connections"].Int(), 1);
#else
            EXPECT_EQ(log["connections"].Int(), answerPending ? 1 : log["tls_failures"].Int());
#endif
            EXPECT_EQ(log["total"].Int(), answerPending ? 1 : 0);
        }
    }
}

// A cancel while an https body has stopped coming half-way (the archive sent
// the headers and half the body) ends the request as cancelled within the
// same bound and leaves no connection in the pool.
TEST_F(Https, CancelEndsAStalledBody) {
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, "blob=stall"));
    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pooled" : "own connection");
        TakeLog();
        nHttp::cConnectionPool pool;
        auto token = std::make_shared<cCancelToken>();
        nHttp::tRequest request = Request("/_blob?size=200000", pooled ? &pool : nullptr);
        request.mCancel = token.get();
        std::thread canceller([token] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
            cJson log;
            while (std::chrono::steady_clock::now() < deadline &&
                   !(nTestUtil::ArchiveControl(sArchive, "/requests", &log) && log["total"].Int() > 0))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the half body is out
            token->Cancel();
        });
        nHttp::tResponse response;
        const bool ended = FinishesWithin(
            kHangSeconds, [request, token] { return nHttp::Get(request); }, response);
        canceller.join();
        ASSERT_TRUE(ended) << "the request did not end after Cancel";
        EXPECT_EQ(response.mResult, nHttp::kResultCancelled);
        EXPECT_EQ(pool.Connections(request.mUrl), 0u) << "the cancelled connection is not kept";
#ifdef _WIN32
        // The transfer's thread waits in WinINet's read until the shut-down
        // ends it (see CancelEndsAPendingAnswerOrHandshake).
        EXPECT_TRUE(nHttp::EndAbandonedTransfers(kHangSeconds * 1000));
#endif
        const cJson log = TakeLog();
        EXPECT_EQ(log["total"].Int(), 1);
        EXPECT_EQ(log["requests"][0]["fault"].String(), "stall");
    }
}

// A server that takes the connection and closes it (or resets it) as soon as
// the client's first handshake message arrives fails the request at once,
// as a failure to open, with or without a pool; nothing is kept.
TEST_F(Https, AServerThatClosesDuringTheHandshakeFailsAtOnce) {
    for (bool reset : {false, true}) {
        nTestUtil::cLoopbackServer server;
        ASSERT_TRUE(server.IsRunning());
        server.CloseConnectionsOnFirstBytes(reset);
        const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
        for (bool pooled : {false, true}) {
            SCOPED_TRACE(std::string(reset ? "reset" : "closed") + (pooled ? ", pooled" : ", own connection"));
            nHttp::cConnectionPool pool;
            nHttp::tRequest request = Request("/", pooled ? &pool : nullptr);
            request.mUrl = url;
            nHttp::tResponse response;
            ASSERT_TRUE(FinishesWithin(
                kHangSeconds, [request] { return nHttp::Get(request); }, response));
            EXPECT_EQ(response.mResult, nHttp::kResultOpenFailed);
            EXPECT_EQ(response.mStatus, 0);
            EXPECT_TRUE(response.mBody.empty());
            EXPECT_FALSE(response.mError.empty());
            EXPECT_EQ(pool.Connections(url), 0u);
        }
        EXPECT_GE(server.Connections(), 2u) << "each request reached the server";
        EXPECT_TRUE(server.Requests().empty());
    }
}

// A whole search against the archive over https (pictures from the same
// host, so connections are opened ahead for them): the show is found over
// few connections, connections first used after the first answers resumed
// the session, and the next search needs no new connection.
TEST_F(Https, AWholeSearchFindsItsShow) {
    const nTestUtil::cSearchSettings settings(sArchive);
    cShowFinder finder;
    finder.SetStatusUpdateCallback(nTestUtil::nStatuses::Record);
#ifdef _WIN32
    int lastConnection = 0;  // the archive numbers its connections as they open
#endif
    for (int search = 1; search <= 2; ++search) {
        SCOPED_TRACE("search " + std::to_string(search));
        EXPECT_EQ(nTestUtil::SearchToEnd(finder, kSearchWaitMs),
                  (std::vector<int>{cShowFinder::kStatusSearching, cShowFinder::kStatusShowFound}));
        const cShow show = finder.GetShow();
        EXPECT_FALSE(show.mIdentifier.empty());

        const cJson log = TakeLog();
        EXPECT_EQ(log["tls_failures"].Int(), 0);
        const cJson& counts = log["counts"];
        for (const char* kind : {"reach", "show", "files", "metadata"}) EXPECT_EQ(counts[kind].Int(), 1) << kind;
        EXPECT_GE(counts["image"].Int(), 1);
#ifndef _WIN32
        if (search == 1) {
            EXPECT_GE(log["connections"].Int(), 1);
            EXPECT_LE(log["connections"].Int(), 4);
        } else {
            EXPECT_EQ(log["connections"].Int(), 0) << "the first search's connections carry the second";
        }
#else
        // WinINet's connections are the process's (see above): the first
        // search may use some from before it, and the second may open one
        // where WinINet sees fit; but the second goes out over a connection
        // the first left.
        ExpectNewConnectionsAtMost(log, 4);
        if (search == 2) {
            ASSERT_FALSE(log["requests"].Items().empty());
            EXPECT_LE(log["requests"].Items().front()["connection"].Int(), lastConnection) << Describe(log);
        }
        for (const cJson& request : log["requests"].Items())
            lastConnection = std::max(lastConnection, request["connection"].Int());
#endif
        // Only the reachability test and the count go out before any answer
        // has arrived; the connections first used after them (opened ahead
        // for the pictures, among others) resume its session, but for the
        // rare miss of connections opened side by side (see above). Wine's
        // SChannel resumes no session.
#ifndef _WIN32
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
#endif
    }
    finder.SetStatusUpdateCallback(nullptr);
    EXPECT_TRUE(finder.Shutdown());
}

}  // namespace
