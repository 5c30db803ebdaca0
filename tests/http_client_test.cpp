#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#endif

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LoopbackServer.h"
#include "TestUtil.h"
#include "config/Config.h"
#include "core/ArchiveSearch.h"
#include "core/HttpClient.h"

namespace {

using nTestUtil::cLoopbackServer;

// Generous bound that only catches a transfer that hangs; not a speed target.
constexpr int kHangSeconds = 10;

std::string Pattern(size_t length) {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

using nTestUtil::FinishesWithin;

class HttpClient : public ::testing::Test {
protected:
    nHttp::tResponse Fetch(const std::string& path, size_t maxBytes = 64u << 20) {
        nHttp::tRequest request;
        request.mUrl = mServer.Url(path);
        request.mAgent = "Unit Test";
        request.mMaxBytes = maxBytes;
        return nHttp::Get(request);
    }

    cLoopbackServer mServer;
};

TEST_F(HttpClient, ServerStarted) { ASSERT_TRUE(mServer.IsRunning()); }

TEST_F(HttpClient, WholeBodiesComeBackWhateverTheStatus) {
    const struct {
        const char* mPath;
        int mStatus;
        std::string mBody;
    } kCases[] = {
        {"/ok.xml", 200, "<?xml version=\"1.0\"?><response><result numFound=\"3\"/></response>"},
        {"/missing", 404, "<html><head><title>404</title></head><body>Not here</body></html>"},
        {"/broken", 500, "<html><body>Internal error</body></html>"},
        {"/exact1023", 200, Pattern(1023)},
        {"/exact1024", 200, Pattern(1024)},
        {"/large", 200, Pattern(300000)},
        {"/empty", 200, ""},
    };
    for (const auto& c : kCases) mServer.Serve(c.mPath, c.mStatus, c.mBody);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mPath);
        const nHttp::tResponse response = Fetch(c.mPath);
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
        EXPECT_EQ(response.mStatus, c.mStatus);
        EXPECT_EQ(response.mBody, c.mBody);
    }
}

TEST_F(HttpClient, RedirectsAreFollowed) {
    mServer.Serve("/new", 200, "moved here");
    mServer.ServeRedirect("/absolute", mServer.Url("/new"));
    mServer.ServeRedirect("/relative", "/new");
    mServer.ServeRedirect("/twice", mServer.Url("/absolute"));
    for (const char* path : {"/absolute", "/relative", "/twice"}) {
        SCOPED_TRACE(path);
        const nHttp::tResponse response = Fetch(path);
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
        EXPECT_EQ(response.mStatus, 200);
        EXPECT_EQ(response.mBody, "moved here");
    }
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 7u);
    for (const auto& request : requests) EXPECT_EQ(request.mUserAgent, "Unit Test") << request.mPath;
    EXPECT_EQ(requests.back().mPath, "/new");
}

// Requests over a pool, on connections opened ahead where the platform opens
// them: each answer arrives whole, also when the server closes the
// connection after it or redirects to an address that needs another
// connection (which must really be opened, not taken for the one handed
// over ahead).
TEST_F(HttpClient, PooledRequestsOnConnectionsOpenedAheadFollowRedirects) {
    cLoopbackServer other;
    mServer.Serve("/new", 200, "moved here");
    other.Serve("/elsewhere", 200, "moved away");
    mServer.ServeRedirect("/same", mServer.Url("/new"));
    mServer.ServeRedirect("/other", other.Url("/elsewhere"));
    mServer.ServeRedirect("/twice", mServer.Url("/same"));
    nHttp::cConnectionPool pool;
    const struct {
        const char* mPath;
        const char* mBody;
    } cases[] = {{"/new", "moved here"}, {"/same", "moved here"}, {"/other", "moved away"}, {"/twice", "moved here"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mPath);
        for (const bool ahead : {true, false}) {
            SCOPED_TRACE(ahead ? "opened ahead" : "no connection opened ahead");
            if (ahead) {
                nHttp::tRequest open;
                open.mUrl = mServer.Url("/");
                open.mPool = &pool;
                open.mOpenOnly = true;
                nHttp::Get(open);  // where it cannot be done, the request opens its own
            }
            nHttp::tRequest request;
            request.mUrl = mServer.Url(c.mPath);
            request.mPool = &pool;
            request.mTotalTimeoutMs = kHangSeconds * 1000;
            const nHttp::tResponse response = nHttp::Get(request);
            EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
            EXPECT_EQ(response.mStatus, 200);
            EXPECT_EQ(response.mBody, c.mBody);
        }
    }
}

#ifdef _WIN32
// WinINet holds back every request to a server beyond its limit of
// connections per server, two by default for the whole process: a search's
// four requests at once would go out two by two. Once the client has made a
// transfer, the process's limits let four go out together.
TEST_F(HttpClient, WinInetLetsFourRequestsToOneServerGoOutTogether) {
    mServer.Serve("/ok", 200, "ok");
    ASSERT_EQ(Fetch("/ok").mResult, nHttp::kResultOk);
    for (const DWORD option : {static_cast<DWORD>(INTERNET_OPTION_MAX_CONNS_PER_SERVER),
                               static_cast<DWORD>(INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER)}) {
        SCOPED_TRACE(option);
        DWORD limit = 0;
        DWORD size = sizeof(limit);
        ASSERT_TRUE(InternetQueryOptionW(nullptr, option, &limit, &size));
        EXPECT_GE(limit, 4u);
    }
}
#endif

// A kept-alive HTTP/1.1 connection serves one request at a time: the pool
// counts it and does not take it for one that carries requests side by
// side.
TEST_F(HttpClient, AnHttp11ConnectionIsNotMultiplexed) {
    mServer.Serve("/", 200, "kept");
    nHttp::cConnectionPool pool;
    nHttp::tRequest request;
    request.mUrl = mServer.Url("/");
    request.mPool = &pool;
    EXPECT_FALSE(pool.Multiplexes(request.mUrl));
    const nHttp::tResponse response = nHttp::Get(request);
    ASSERT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
    EXPECT_EQ(pool.Connections(request.mUrl), 1u);
    EXPECT_FALSE(pool.Multiplexes(request.mUrl));
}

TEST_F(HttpClient, MaxBytesKeepsTheFirstBytesOfALongerBody) {
    const std::string body = Pattern(1023);
    mServer.Serve("/body", 200, body);
    const struct {
        size_t mMaxBytes;
        nHttp::eResult mResult;
        size_t mKept;
    } kCases[] = {
        {10, nHttp::kResultTooLarge, 10}, {1022, nHttp::kResultTooLarge, 1022}, {1023, nHttp::kResultOk, 1023},
        {1024, nHttp::kResultOk, 1023},   {0, nHttp::kResultTooLarge, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mMaxBytes);
        const nHttp::tResponse response = Fetch("/body", c.mMaxBytes);
        EXPECT_EQ(response.mResult, c.mResult);
        EXPECT_EQ(response.mBody, body.substr(0, c.mKept));
        if (c.mResult != nHttp::kResultOk) {
            EXPECT_FALSE(response.mError.empty());
        }
    }
}

TEST_F(HttpClient, TruncatedBodyKeepsWhatArrived) {
    mServer.ServeTruncated("/cut", 5000, "<response><doc>partial");
    const nHttp::tResponse response = Fetch("/cut");
    EXPECT_EQ(response.mResult, nHttp::kResultReadFailed);
    EXPECT_EQ(response.mBody, "<response><doc>partial");
    EXPECT_FALSE(response.mError.empty());
}

TEST_F(HttpClient, FailuresToOpenComeBackAsValues) {
    mServer.ServeReset("/reset");
    const int closedPort = cLoopbackServer::ClosedPort();
    ASSERT_NE(closedPort, 0);
    for (const std::string& url : {mServer.Url("/reset"), "http://127.0.0.1:" + std::to_string(closedPort) + "/x"}) {
        SCOPED_TRACE(url);
        nHttp::tRequest request;
        request.mUrl = url;
        request.mAgent = "Unit Test";
        const nHttp::tResponse response = nHttp::Get(request);
        EXPECT_EQ(response.mResult, nHttp::kResultOpenFailed);
        EXPECT_TRUE(response.mBody.empty());
        EXPECT_FALSE(response.mError.empty());
    }
}

TEST_F(HttpClient, OnlyHttpAddressesAreFetched) {
    const std::string good = mServer.Url("/x");
    const std::string kUrls[] = {
        "",
        "http://",
        "ftp://127.0.0.1:" + std::to_string(mServer.Port()) + "/x",
        "file:///etc/passwd",
        "127.0.0.1:" + std::to_string(mServer.Port()) + "/x",
        good + " y",
        good + "\r\nX-Injected: 1",
        good + "\xc3\xa9",
    };
    for (const std::string& url : kUrls) {
        SCOPED_TRACE(url);
        nHttp::tRequest request;
        request.mUrl = url;
        const nHttp::tResponse response = nHttp::Get(request);
        EXPECT_EQ(response.mResult, nHttp::kResultOpenFailed);
        EXPECT_FALSE(response.mError.empty());
    }
    EXPECT_EQ(mServer.Connections(), 0u);
}

// Addresses that the same connections serve have the same key, whatever
// form their scheme, host and port are written in; others differ.
TEST(HttpOrigin, SameServerSameKey) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://archive.example/advancedsearch.php?q=1", "https://archive.example:443/download/x", true},
        {"http://archive.example/", "http://archive.example:80", true},
        {"HTTPS://Archive.Example/x", "https://archive.example/y", true},
        {"https://archive.example:0443/", "https://archive.example/", true},
        {"https://user:secret@archive.example/", "https://archive.example/", true},
        {"https://archive.example?q=1", "https://archive.example#top", true},
        {"http://[::1]/", "http://[::1]:80/", true},
        {"https://archive.example/", "http://archive.example/", false},
        {"https://archive.example/", "https://archive.example:8443/", false},
        {"http://archive.example:443/", "https://archive.example/", false},
        {"https://archive.example/", "https://tickets.example/", false},
        {"http://[::1]:8080/", "http://[::1]/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(nHttp::OriginOf(c.a) == nHttp::OriginOf(c.b), c.same);
    }
    EXPECT_EQ(nHttp::OriginOf("https://Archive.Example/x"), "https://archive.example:443");
    EXPECT_EQ(nHttp::OriginOf("http://127.0.0.1:8080?x"), "http://127.0.0.1:8080");
}

TEST_F(HttpClient, SlowDripArrivesWhole) {
    mServer.ServeDrip("/drip", "slow but steady", 10);
    const nHttp::tResponse response = Fetch("/drip");
    EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
    EXPECT_EQ(response.mBody, "slow but steady");
}

TEST_F(HttpClient, IdleTimeoutEndsASilentServer) {
    mServer.ServeNeverAnswering("/silent");
    nHttp::tRequest request;
    request.mUrl = mServer.Url("/silent");
    request.mIdleTimeoutMs = 1000;
    nHttp::tResponse response;
    ASSERT_TRUE(FinishesWithin(
        kHangSeconds, [request] { return nHttp::Get(request); }, response));
    EXPECT_EQ(response.mResult, nHttp::kResultOpenFailed);
    EXPECT_FALSE(response.mError.empty());
}

// A server that trickles a byte now and then never trips the idle rule; the
// overall limit ends the transfer all the same, and a half-read answer is
// no answer. A silent server and a request without a body end the same way.
TEST_F(HttpClient, OverallLimitEndsATricklingServer) {
    mServer.ServeDrip("/drip", std::string(600, 'x'), 50);  // 30 s in all
    mServer.ServeNeverAnswering("/silent");
    struct tCase {
        const char* mPath;
        bool mReadBody;
    } cases[] = {{"/drip", true}, {"/silent", true}, {"/silent", false}};
    for (const tCase& c : cases) {
        nHttp::tRequest request;
        request.mUrl = mServer.Url(c.mPath);
        request.mReadBody = c.mReadBody;
        request.mTotalTimeoutMs = 300;
        nHttp::tResponse response;
        ASSERT_TRUE(FinishesWithin(
            kHangSeconds, [request] { return nHttp::Get(request); }, response))
            << c.mPath;
        EXPECT_EQ(response.mResult, nHttp::kResultTimedOut) << c.mPath;
        EXPECT_TRUE(response.mBody.empty()) << c.mPath;
        EXPECT_FALSE(response.mError.empty()) << c.mPath;
    }
}

TEST_F(HttpClient, OverallLimitLeavesAQuickAnswerAlone) {
    mServer.Serve("/ok", 200, Pattern(300000));
    mServer.ServeDrip("/drip", "slow but steady", 10);
    for (const char* path : {"/ok", "/drip"}) {
        nHttp::tRequest request;
        request.mUrl = mServer.Url(path);
        request.mTotalTimeoutMs = kHangSeconds * 1000;
        const nHttp::tResponse response = nHttp::Get(request);
        EXPECT_EQ(response.mResult, nHttp::kResultOk) << path << " " << response.mError;
        EXPECT_FALSE(response.mBody.empty()) << path;
    }
}

TEST_F(HttpClient, NoBodyRequestReturnsAfterTheHeaders) {
    // The body would take a minute to drip; opening must not wait for it.
    mServer.ServeDrip("/", std::string(600, 'x'), 100);
    nHttp::tRequest request;
    request.mUrl = mServer.Url("/");
    request.mReadBody = false;
    nHttp::tResponse response;
    ASSERT_TRUE(FinishesWithin(
        kHangSeconds, [request] { return nHttp::Get(request); }, response));
    EXPECT_EQ(response.mResult, nHttp::kResultOk) << response.mError;
    EXPECT_EQ(response.mStatus, 200);
}

// The body's limit counts from the headers: a trickling body ends as a
// broken-off answer whose status is known; a quick answer is untouched; a
// server that sends no headers is ended by the overall limit alone.
TEST_F(HttpClient, BodyLimitCountsFromTheHeaders) {
    mServer.Serve("/ok", 200, "whole");
    mServer.ServeDrip("/drip", std::string(600, 'x'), 100);  // a minute in all
    mServer.ServeNeverAnswering("/silent");
    const struct {
        const char* mPath;
        nHttp::eResult mResult;
        int mStatus;
    } cases[] = {
        {"/ok", nHttp::kResultOk, 200},
        {"/drip", nHttp::kResultReadFailed, 200},
        {"/silent", nHttp::kResultTimedOut, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mPath);
        nHttp::tRequest request;
        request.mUrl = mServer.Url(c.mPath);
        request.mBodyTimeoutMs = 300;
        request.mTotalTimeoutMs = 1500;
        nHttp::tResponse response;
        ASSERT_TRUE(FinishesWithin(
            kHangSeconds, [request] { return nHttp::Get(request); }, response));
        EXPECT_EQ(response.mResult, c.mResult) << response.mError;
        EXPECT_EQ(response.mStatus, c.mStatus);
        if (c.mResult == nHttp::kResultOk) {
            EXPECT_EQ(response.mBody, "whole");
        } else {
            EXPECT_FALSE(response.mError.empty());
        }
    }
}

TEST(CancelToken, AbortHandlerRunsOnceAndOnlyWhileSet) {
    cCancelToken token;
    int calls = 0;
    EXPECT_TRUE(token.SetAbortHandler([&calls] { ++calls; }));
    token.ClearAbortHandler();
    EXPECT_TRUE(token.SetAbortHandler([&calls] { calls += 10; }));
    EXPECT_FALSE(token.IsCancelled());
    token.Cancel();
    token.Cancel();
    EXPECT_TRUE(token.IsCancelled());
    EXPECT_EQ(calls, 10);
    EXPECT_FALSE(token.SetAbortHandler([&calls] { ++calls; }));
    EXPECT_EQ(calls, 10);
}

// Transfers side by side on one token: each handler runs once, on the
// cancel, unless it was removed first; a handler may cancel another token
// (a group abandoned with its search); none is added once cancelled.
TEST(CancelToken, SideBySideHandlersEachRunOnceUnlessRemoved) {
    cCancelToken token;
    auto group = std::make_shared<cCancelToken>();
    int calls = 0;
    const uint64_t first = token.AddAbortHandler([&calls] { calls += 1; });
    const uint64_t removed = token.AddAbortHandler([&calls] { calls += 100; });
    const uint64_t link = token.AddAbortHandler([group] { group->Cancel(); });
    EXPECT_NE(first, 0u);
    EXPECT_NE(removed, first);
    EXPECT_NE(link, 0u);
    token.RemoveAbortHandler(removed);
    token.Cancel();
    token.Cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(group->IsCancelled());
    EXPECT_EQ(token.AddAbortHandler([&calls] { ++calls; }), 0u);
    token.RemoveAbortHandler(first);  // after the cancel: nothing happens
    EXPECT_EQ(calls, 1);
}

class HttpCancel : public HttpClient {
protected:
    nHttp::tRequest Request(const std::string& path) {
        nHttp::tRequest request;
        request.mUrl = mServer.Url(path);
        request.mCancel = mToken.get();
        return request;
    }

    // Starts the request on another thread, cancels it once the server holds
    // it, and expects it to end as cancelled.
    void ExpectCancelledWhileBlocked(const std::string& path) {
        const nHttp::tRequest request = Request(path);
        auto token = mToken;
        std::thread canceller([this, token] {
            if (mServer.WaitForRequests(1, kHangSeconds * 1000)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the client block
            }
            token->Cancel();
        });
        nHttp::tResponse response;
        const bool ended = FinishesWithin(
            kHangSeconds, [request, token] { return nHttp::Get(request); }, response);
        canceller.join();
        ASSERT_TRUE(ended) << "the request did not end after Cancel";
        EXPECT_EQ(response.mResult, nHttp::kResultCancelled);
        EXPECT_EQ(mServer.Requests().size(), 1u);
    }

    std::shared_ptr<cCancelToken> mToken = std::make_shared<cCancelToken>();
};

TEST_F(HttpCancel, BlockedOnASilentServer) {
    mServer.ServeNeverAnswering("/silent");
    ExpectCancelledWhileBlocked("/silent");
}

TEST_F(HttpCancel, BlockedInTheMiddleOfABody) {
    mServer.ServeDrip("/drip", std::string(600, 'x'), 100);
    ExpectCancelledWhileBlocked("/drip");
}

TEST_F(HttpCancel, AlreadyCancelledTokenNeverConnects) {
    mServer.Serve("/ok", 200, "fine");
    mToken->Cancel();
    for (bool readBody : {true, false}) {
        nHttp::tRequest request = Request("/ok");
        request.mReadBody = readBody;
        const nHttp::tResponse response = nHttp::Get(request);
        EXPECT_EQ(response.mResult, nHttp::kResultCancelled);
        EXPECT_TRUE(response.mBody.empty());
    }
    EXPECT_EQ(mServer.Connections(), 0u);
}

TEST_F(HttpCancel, CancellingAfterTheTransferTouchesNothing) {
    // The transfer's abort handler must be gone once Get has returned.
    mServer.Serve("/ok", 200, "fine");
    const nHttp::tResponse response = nHttp::Get(Request("/ok"));
    EXPECT_EQ(response.mResult, nHttp::kResultOk);
    EXPECT_EQ(response.mBody, "fine");
    mToken->Cancel();
    EXPECT_TRUE(mToken->IsCancelled());
}

// The archive operations on top of the client.
class ArchiveTransport : public HttpClient {
protected:
    void SetUp() override { mSavedArchiveUrl = nConfig::GetArchiveUrl(); }
    void TearDown() override { nConfig::SetArchiveUrl(mSavedArchiveUrl); }

    static std::string ClosedUrl(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(cLoopbackServer::ClosedPort()) + path;
    }

    std::string mSavedArchiveUrl;
    ArchiveSearch mSearch;
};

TEST_F(ArchiveTransport, XmlAnswersAndErrorPagesAreReturnedAsText) {
    const std::string xml = "<response><result name=\"response\" numFound=\"1\"/></response>";
    const std::string page = "<html><body>404 Not Found</body></html>";
    mServer.Serve("/advancedsearch.php?q=x", 200, xml, "text/xml");
    mServer.Serve("/gone", 404, page);
    nTestUtil::cLogCapture log;
    EXPECT_EQ(mSearch.DownloadXML(mServer.Url("/advancedsearch.php?q=x")), xml);
    EXPECT_EQ(mSearch.DownloadXML(mServer.Url("/gone")), page);
    EXPECT_TRUE(log.Lines().empty());
    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].mPath, "/advancedsearch.php?q=x");
    for (const auto& request : requests) EXPECT_EQ(request.mUserAgent, "Search Session");
}

TEST_F(ArchiveTransport, FailedXmlDownloadsLogOneShortLine) {
    mServer.ServeReset("/reset");
    for (const std::string& url : {ClosedUrl("/count"), mServer.Url("/reset")}) {
        SCOPED_TRACE(url);
        nTestUtil::cLogCapture log;
        EXPECT_EQ(mSearch.DownloadXML(url), "");
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_FALSE(log.Lines()[0].empty());
        EXPECT_LE(log.Lines()[0].size(), 63u);
    }
}

TEST_F(ArchiveTransport, BrokenXmlAnswerKeepsWhatArrived) {
    mServer.ServeTruncated("/files.xml", 4096, "<files><file name=\"gd77-05-08d1t01.mp3\"");
    nTestUtil::cLogCapture log;
    EXPECT_EQ(mSearch.DownloadXML(mServer.Url("/files.xml")), "<files><file name=\"gd77-05-08d1t01.mp3\"");
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(ArchiveTransport, ImageBytesOnlyWhenTheWholeBodyFits) {
    const std::string atLimit = Pattern(ArchiveSearch::kImageBufferSize);
    mServer.Serve("/t810314.jpg", 200, atLimit, "image/jpeg");
    mServer.Serve("/t810314a.jpg", 200, Pattern(ArchiveSearch::kImageBufferSize + 1), "image/jpeg");
    mServer.Serve("/empty.jpg", 200, "", "image/jpeg");
    mServer.Serve("/missing.jpg", 404, "<html>no</html>");
    mServer.ServeTruncated("/cut.jpg", 2048, std::string(1024, '\xff'));

    const struct {
        const char* mPath;
        bool mReceived;
        size_t mLogLines;
    } kCases[] = {
        {"/t810314.jpg", true, 0}, {"/t810314a.jpg", false, 1},  // one byte over the buffer
        {"/empty.jpg", false, 0},  {"/missing.jpg", true, 0},    // handed to the decoders, which refuse it
        {"/cut.jpg", false, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mPath);
        nTestUtil::cLogCapture log;
        std::string data = "stale";
        EXPECT_EQ(mSearch.DownloadImageData(mServer.Url(c.mPath), data), c.mReceived);
        EXPECT_EQ(log.Lines().size(), c.mLogLines);
        if (!c.mReceived) {
            EXPECT_TRUE(data.empty());
        }
    }
    std::string data;
    ASSERT_TRUE(mSearch.DownloadImageData(mServer.Url("/t810314.jpg"), data));
    EXPECT_TRUE(data == atLimit);
    for (const auto& request : mServer.Requests()) EXPECT_EQ(request.mUserAgent, "Search Session");
}

TEST_F(ArchiveTransport, ArchiveReachability) {
    EXPECT_TRUE(ArchiveSearch::CanConnectToInternet());

    mServer.Serve("/", 200, "<html>archive</html>");
    nConfig::SetArchiveUrl(mServer.Url(""));
    nTestUtil::cLogCapture log;
    EXPECT_TRUE(mSearch.CanConnectToArchive());

    cLoopbackServer errorServer;
    errorServer.Serve("/", 500, "<html>down for maintenance</html>");
    nConfig::SetArchiveUrl(errorServer.Url(""));
    EXPECT_TRUE(mSearch.CanConnectToArchive());  // it answered; the status is not judged

    nConfig::SetArchiveUrl(ClosedUrl(""));
    EXPECT_FALSE(mSearch.CanConnectToArchive());
    EXPECT_TRUE(log.Lines().empty());

    const auto requests = mServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mUserAgent, "Test Session");
}

TEST_F(ArchiveTransport, CancelledSearchFetchesNothing) {
    auto token = std::make_shared<cCancelToken>();
    ArchiveSearch search(token);
    mServer.Serve("/", 200, "<html>archive</html>");
    mServer.Serve("/a.xml", 200, "<a/>");
    nConfig::SetArchiveUrl(mServer.Url(""));
    EXPECT_TRUE(search.CanConnectToArchive());
    token->Cancel();
    std::string data;
    EXPECT_FALSE(search.CanConnectToArchive());
    EXPECT_EQ(search.DownloadXML(mServer.Url("/a.xml")), "");
    EXPECT_FALSE(search.DownloadImageData(mServer.Url("/a.xml"), data));
    EXPECT_EQ(mServer.Connections(), 1u);
}

// Each archive request ends after the limit of its kind however steadily
// the server trickles; a picture's limit is its own, shorter than the
// archive's.
TEST_F(ArchiveTransport, EachRequestEndsWithinTheLimitOfItsKind) {
    mServer.ServeDrip("/drip", std::string(600, 'x'), 50);  // 30 s in all
    mServer.ServeNeverAnswering("/silent");
    nConfig::SetArchiveUrl(mServer.Url("/silent"));
    enum eKind { kXml, kImage, kReach };
    struct tCase {
        const char* mName;
        eKind mKind;
        ArchiveSearch::tTimeLimits mLimits;
    } cases[] = {
        {"answer", kXml, {300, 60000, 60000}},
        {"picture", kImage, {60000, 300, 60000}},
        {"reachability", kReach, {300, 60000, 60000}},
    };
    for (const tCase& c : cases) {
        const ArchiveSearch search(std::make_shared<cCancelToken>(), c.mLimits);
        const std::string url = mServer.Url("/drip");
        const eKind kind = c.mKind;
        nHttp::tResponse response;
        ASSERT_TRUE(FinishesWithin(
            kHangSeconds,
            [search, url, kind] {
                nHttp::tResponse got;
                std::string data = "stale";
                if (kind == kXml) got.mBody = search.DownloadXML(url);
                if (kind == kImage)
                    got.mResult = search.DownloadImageData(url, data) ? nHttp::kResultOk : nHttp::kResultTimedOut;
                if (kind == kImage) got.mBody = data;
                if (kind == kReach)
                    got.mResult = search.CanConnectToArchive() ? nHttp::kResultOk : nHttp::kResultTimedOut;
                return got;
            },
            response))
            << c.mName;
        EXPECT_TRUE(response.mBody.empty()) << c.mName;
        if (kind != kXml) {
            EXPECT_EQ(response.mResult, nHttp::kResultTimedOut) << c.mName;
        }
    }
}

// Once the search's own time is up, every further request fails at once
// without connecting; the one under way when it ran out ends there.
TEST_F(ArchiveTransport, NothingIsSentOnceTheSearchIsOutOfTime) {
    mServer.ServeDrip("/drip", std::string(600, 'x'), 50);
    mServer.Serve("/", 200, "<html>archive</html>");
    mServer.Serve("/a.xml", 200, "<a/>");
    nConfig::SetArchiveUrl(mServer.Url(""));
    const ArchiveSearch search(std::make_shared<cCancelToken>(), {60000, 60000, 400});
    const std::string drip = mServer.Url("/drip");
    nHttp::tResponse response;
    ASSERT_TRUE(FinishesWithin(
        kHangSeconds,
        [search, drip] {
            nHttp::tResponse got;
            got.mBody = search.DownloadXML(drip);
            return got;
        },
        response));
    EXPECT_TRUE(response.mBody.empty());

    const size_t connections = mServer.Connections();
    nTestUtil::cLogCapture log;
    std::string data;
    EXPECT_FALSE(search.CanConnectToArchive());
    EXPECT_EQ(search.DownloadXML(mServer.Url("/a.xml")), "");
    EXPECT_FALSE(search.DownloadImageData(mServer.Url("/a.xml"), data));
    EXPECT_EQ(mServer.Connections(), connections);
    EXPECT_EQ(log.Lines().size(), 2u);  // the two downloads say why
}

// The reachability test over kept-alive connections reads the home page so
// that its connection can carry the next request; but what it tests is still
// only that an answer opens. A home page whose body trickles (or never ends)
// makes the archive no less reachable than it was without a pool, and it
// does not hold the search for the archive's whole limit.
TEST_F(ArchiveTransport, ASlowHomePageBodyStillMeansReachable) {
    mServer.ServeDrip("/", std::string(600, 'x'), 100);  // a minute in all
    nConfig::SetArchiveUrl(mServer.Url(""));
    for (const bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "with a pool" : "without a pool");
        // An answer limit far beyond what the test waits: the result must not
        // depend on the body's end.
        ArchiveSearch search(std::make_shared<cCancelToken>(), {kHangSeconds * 3000L, 60000, kHangSeconds * 3000L});
        if (pooled) search.UsePool(std::make_shared<nHttp::cConnectionPool>());
        nHttp::tResponse response;
        ASSERT_TRUE(FinishesWithin(
            kHangSeconds,
            [search] {
                nHttp::tResponse got;
                got.mResult = search.CanConnectToArchive() ? nHttp::kResultOk : nHttp::kResultOpenFailed;
                return got;
            },
            response));
        EXPECT_EQ(response.mResult, nHttp::kResultOk);
    }
}

// A search is bounded with the defaults too: pictures give up well before
// the archive's answers, and the search before several of either.
TEST(ArchiveTimeLimits, Defaults) {
    const ArchiveSearch::tTimeLimits limits;
    EXPECT_GT(limits.mArchiveMs, 0);
    EXPECT_LT(limits.mImageMs, limits.mArchiveMs);
    EXPECT_LE(limits.mSearchMs, 120000);
    EXPECT_GE(limits.mSearchMs, limits.mArchiveMs);
}

}  // namespace
