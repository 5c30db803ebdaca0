#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "SettingsFixture.h"
#include "core/HttpClient.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"

namespace {

using Status = cShowFinder::eStatus;

// The player's answers, as the tests want them.
class cTestHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override { return mInternet; }
    intptr_t GetRandFunc() override { return 0; }
    intptr_t mInternet = 1;
};

// Every status the callback sees, in order, with a way to wait for one.
struct tRecorder {
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<int> mStatuses;
    cShowFinder* mCancelOn = nullptr;  // cancels from inside the callback on a failure
    std::vector<cShow> mShows;

    void Add(Status status) {
        if (status == cShowFinder::kStatusShowFound && mFinder) {
            std::lock_guard<std::mutex> lock(mMutex);
            mShows.push_back(mFinder->GetShow());
        }
        if (mCancelOn && status >= cShowFinder::kStatusNoInternet) mCancelOn->CancelSearch();
        const cShowFinder::tSearchId id = mIdsFrom ? mIdsFrom->GetSearchId() : 0;
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIdsFrom) mIds.push_back(id);
        mStatuses.push_back(status);
        mChanged.notify_all();
    }
    // Waits until the callback has been called 'count' times.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(20), [&] { return mStatuses.size() >= count; });
    }
    std::vector<int> Statuses() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mStatuses;
    }
    std::vector<cShowFinder::tSearchId> Ids() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mIds;
    }
    cShowFinder* mFinder = nullptr;
    cShowFinder* mIdsFrom = nullptr;  // records the search each report belongs to
    std::vector<cShowFinder::tSearchId> mIds;
};

tRecorder* sRecorder = nullptr;
void OnStatus(Status status) { sRecorder->Add(status); }

std::string SearchAnswer(int numFound, const std::string& doc) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><lst name=\"responseHeader\"/>"
           "<result name=\"response\" numFound=\"" +
           std::to_string(numFound) + "\" start=\"0\">" + doc + "</result></response>";
}

const std::string kDoc =
    "<doc><float name=\"avg_rating\">4.5</float><date name=\"date\">1981-03-14T00:00:00Z</date>"
    "<str name=\"description\">Set 1: Alpha Set 2: Beta</str><str name=\"identifier\">vo1981-03-14</str>"
    "<int name=\"num_reviews\">3</int><str name=\"title\">Velvet Orchard Live at Harbor Hall on 1981-03-14</str>"
    "<arr name=\"creator\"><str>Velvet Orchard</str></arr></doc>";

const std::string kFiles =
    "<files><file name=\"a.mp3\" source=\"derivative\"><format>VBR MP3</format><title>Alpha</title>"
    "<track>1</track><length>4:10</length></file><file name=\"b.mp3\" source=\"derivative\">"
    "<format>VBR MP3</format><title>Beta</title><track>2</track><length>333.2</length></file></files>";

const std::string kMeta = "<metadata><taper>Jo Reel</taper><transferer>Unknown</transferer></metadata>";

class ShowFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        nAppMain::SetHostQueries(&mHost);
        nAppMain::SeedRandom(7);
        nConfig::SetArchiveUrl(mServer.Url(""));
        nConfig::SetTicketImageUrl(mServer.Url("/tickets/"));
        sRecorder = &mRecorder;
    }
    void TearDown() override {
        nAppMain::SetHostQueries(nullptr);
        sRecorder = nullptr;
    }
    // Serves a whole show: the reachability test, the count, page 1, its
    // files and metadata (no images: the show is valid without one).
    void ServeShow() {
        ArchiveSearch search;
        mServer.Serve("/", 200, "<html>archive</html>");
        mServer.Serve(Target(search.GetSearchURL(0, 1)), 200, SearchAnswer(1, ""), "text/xml");
        mServer.Serve(Target(search.GetSearchURL(1, 1)), 200, SearchAnswer(1, kDoc), "text/xml");
        mServer.Serve(Target(search.GetSearchURL(std::wstring(L"vo1981-03-14"))), 200, SearchAnswer(1, kDoc),
                      "text/xml");
        mServer.Serve(Target(search.GetSetlistURL("vo1981-03-14")), 200, kFiles, "text/xml");
        mServer.Serve(Target(search.GetMetadataURL("vo1981-03-14")), 200, kMeta, "text/xml");
    }
    std::string Target(const std::string& url) { return url.substr(mServer.Url("").size()); }
    // Waits until the count has been asked for 'times' times in all: a worker
    // blocked in the count has reported 1. Other requests may arrive beside
    // it (a platform that opens connections ahead with a request sends those).
    bool WaitForCountRequests(size_t times) {
        const std::string count = Target(ArchiveSearch().GetSearchURL(0, 1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            size_t asked = 0;
            for (const auto& request : mServer.Requests()) asked += request.mPath == count;
            if (asked >= times) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    cSettingsFixture mSettings;  // first: it resets the addresses that SetUp then sets
    nTestUtil::cLoopbackServer mServer;
    cTestHost mHost;
    tRecorder mRecorder;
};

TEST_F(ShowFinderTest, RandomSearchFindsACompleteShow) {
    ServeShow();
    cShowFinder finder;
    mRecorder.mFinder = &finder;
    finder.SetStatusUpdateCallback(OnStatus);
    finder.StartSearch();
    ASSERT_TRUE(mRecorder.WaitFor(2));
    EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, 2}));
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusShowFound);
    const cShow show = finder.GetShow();
    EXPECT_TRUE(show.IsValid());
    EXPECT_EQ(show.mVenue, L"Harbor Hall ");
    EXPECT_EQ(show.mTaper, L"Jo Reel");
    EXPECT_EQ(show.mTransferer, L"");
    ASSERT_EQ(show.mTracks.size(), 2u);
    EXPECT_EQ(show.mTracks[0].mSet, cShow::kSet1);
    EXPECT_EQ(show.mTracks[1].mSet, cShow::kSet2);
    EXPECT_EQ(show.GetShowLengthString(), L"0:09:43");
    ASSERT_EQ(mRecorder.mShows.size(), 1u);  // the callback could copy the show on status 2
    EXPECT_EQ(mRecorder.mShows[0].mIdentifier, L"vo1981-03-14");
    // Four image addresses were tried, all missing: no picture, still valid.
    EXPECT_EQ(show.mImage.pixels, nullptr);
}

TEST_F(ShowFinderTest, SearchByIdentifierNeedsNoCount) {
    ServeShow();
    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    finder.StartSearch(L"vo1981-03-14");
    ASSERT_TRUE(mRecorder.WaitFor(2));
    EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, 2}));
    for (const auto& request : mServer.Requests()) EXPECT_EQ(request.mPath.find("rows=0"), std::string::npos);
}

TEST_F(ShowFinderTest, FailuresEndWithTheirStatus) {
    struct tCase {
        const char* name;
        bool internet;
        bool reachable;
        std::string countAnswer;  // empty: not served (an HTML 404 page)
        int expected;
    } cases[] = {
        {"internet use disabled", false, true, SearchAnswer(3, ""), cShowFinder::kStatusInternetDisabled},
        {"archive unreachable", true, false, "", cShowFinder::kStatusArchiveUnreachable},
        {"no readable count", true, true, "", cShowFinder::kStatusArchiveUnreachable},
        {"no matching show", true, true, SearchAnswer(0, ""), cShowFinder::kStatusNoShowsFound},
        {"the show read is not valid", true, true, SearchAnswer(1, ""), cShowFinder::kStatusError},
    };
    for (const auto& c : cases) {
        nTestUtil::cLoopbackServer server;
        nConfig::SetArchiveUrl(c.reachable
                                   ? server.Url("")
                                   : "http://127.0.0.1:" + std::to_string(nTestUtil::cLoopbackServer::ClosedPort()));
        ArchiveSearch search;
        server.Serve("/", 200, "home");
        if (!c.countAnswer.empty())
            server.Serve(search.GetSearchURL(0, 1).substr(server.Url("").size()), 200, c.countAnswer);
        tRecorder recorder;
        sRecorder = &recorder;
        mHost.mInternet = c.internet ? 1 : 0;
        cShowFinder finder;
        finder.SetStatusUpdateCallback(OnStatus);
        finder.StartSearch();
        ASSERT_TRUE(recorder.WaitFor(2)) << c.name;
        EXPECT_EQ(recorder.Statuses(), (std::vector<int>{1, c.expected})) << c.name;
        if (!c.internet) {
            EXPECT_EQ(server.Connections(), 0u) << c.name;
        }
        finder.CancelSearch();
        sRecorder = &mRecorder;
    }
}

TEST_F(ShowFinderTest, CancelWhileBlockedReportsIdleOnce) {
    mServer.Serve("/", 200, "home");
    mServer.ServeNeverAnswering(Target(ArchiveSearch().GetSearchURL(0, 1)));
    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    finder.StartSearch();
    ASSERT_TRUE(WaitForCountRequests(1));  // blocked in the count
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusSearching);
    finder.CancelSearch();
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusIdle);
    finder.CancelSearch();  // a second cancel does nothing
    ASSERT_TRUE(mRecorder.WaitFor(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more may arrive
    EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, 0}));
}

TEST_F(ShowFinderTest, NewSearchWhileOneRuns) {
    ServeShow();
    nTestUtil::cLoopbackServer hanging;
    hanging.ServeNeverAnswering("/");
    nConfig::SetArchiveUrl(hanging.Url(""));
    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    finder.StartSearch();
    ASSERT_TRUE(hanging.WaitForRequests(1, 20000));
    nConfig::SetArchiveUrl(mServer.Url(""));
    finder.StartSearch(L"vo1981-03-14");
    ASSERT_TRUE(mRecorder.WaitFor(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, 0, 1, 2}));
}

TEST_F(ShowFinderTest, CancelAfterTheEndAndFromInsideTheCallback) {
    ServeShow();
    {
        cShowFinder finder;
        finder.SetStatusUpdateCallback(OnStatus);
        finder.StartSearch();
        ASSERT_TRUE(mRecorder.WaitFor(2));
        finder.CancelSearch();  // the status was not 1: no callback
        EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, 2}));
    }
    tRecorder recorder;
    sRecorder = &recorder;
    mHost.mInternet = 1;
    nConfig::SetArchiveUrl("http://127.0.0.1:" + std::to_string(nTestUtil::cLoopbackServer::ClosedPort()));
    cShowFinder finder;
    recorder.mCancelOn = &finder;  // streaming stops on a failure, which cancels
    finder.SetStatusUpdateCallback(OnStatus);
    finder.StartSearch();
    ASSERT_TRUE(recorder.WaitFor(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{1, 5}));
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusIdle);
    sRecorder = &mRecorder;
}

// Each finder goes while its worker is blocked in the count: the cancel's 0
// comes at once, the abandoned worker ends without touching the finder, and
// nothing more arrives from any of them. Under the sanitizers this also
// finds a use of the finder after its end.
TEST_F(ShowFinderTest, DestroyedWhileAnAbandonedWorkerEnds) {
    mServer.Serve("/", 200, "home");
    mServer.ServeNeverAnswering(Target(ArchiveSearch().GetSearchURL(0, 1)));
    std::vector<int> expected;
    for (int i = 0; i < 5; ++i) {
        auto finder = std::make_unique<cShowFinder>();
        finder->SetStatusUpdateCallback(OnStatus);
        finder->StartSearch();
        // Its count: the worker has reported 1.
        ASSERT_TRUE(WaitForCountRequests(i + 1)) << "finder " << i;
        finder.reset();  // cancels; the worker ends on its own without touching the finder
        expected.insert(expected.end(), {1, 0});
        EXPECT_EQ(mRecorder.Statuses(), expected) << "finder " << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more may arrive
    EXPECT_EQ(mRecorder.Statuses(), expected);
}

// A stop decided on one search's report and carried out later (the main
// view's failure message posted to the UI thread) names that search: it does
// not cancel a search that was started meanwhile, and the search it names
// can still be cancelled while current.
TEST_F(ShowFinderTest, CancelByIdentityTouchesOnlyThatSearch) {
    ServeShow();
    mServer.ServeNeverAnswering(Target(ArchiveSearch().GetSearchURL(0, 1)));
    cShowFinder finder;
    mRecorder.mIdsFrom = &finder;
    finder.SetStatusUpdateCallback(OnStatus);
    EXPECT_EQ(finder.GetSearchId(), 0u);
    finder.StartSearch(L"no-such-show");
    const cShowFinder::tSearchId failed = finder.GetSearchId();
    ASSERT_TRUE(mRecorder.WaitFor(2));
    EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, cShowFinder::kStatusError}));
    finder.StartSearch();  // blocks in the count
    const cShowFinder::tSearchId current = finder.GetSearchId();
    EXPECT_NE(current, failed);
    ASSERT_TRUE(mRecorder.WaitFor(3));
    finder.CancelSearch(failed);  // stale: nothing happens
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusSearching);
    finder.CancelSearch(current);
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusIdle);
    EXPECT_EQ(finder.GetSearchId(), 0u);
    ASSERT_TRUE(mRecorder.WaitFor(4));
    EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, cShowFinder::kStatusError, 1, 0}));
    // Inside the callback each report named the search it belonged to.
    EXPECT_EQ(mRecorder.Ids(), (std::vector<cShowFinder::tSearchId>{failed, failed, current, current}));
}

// After the shut-down nothing starts and nothing reports; the destructor
// then has nothing left to do.
TEST_F(ShowFinderTest, NothingStartsAfterTheShutdown) {
    ServeShow();
    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    finder.StartSearch();
    ASSERT_TRUE(mRecorder.WaitFor(2));
    EXPECT_TRUE(finder.Shutdown());
    EXPECT_EQ(finder.StartSearch(L"vo1981-03-14"), cShowFinder::kStatusError);
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusIdle);
    EXPECT_TRUE(finder.Shutdown());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, 2}));
}

// A plug-in started again in the same process (its finder is process-wide)
// searches again once it reopens the finder.
TEST_F(ShowFinderTest, ReopenedAfterTheShutdownSearchesAgain) {
    ServeShow();
    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    EXPECT_TRUE(finder.Shutdown());
    EXPECT_EQ(finder.StartSearch(L"vo1981-03-14"), cShowFinder::kStatusError);
    finder.Reopen();
    finder.StartSearch(L"vo1981-03-14");
    ASSERT_TRUE(mRecorder.WaitFor(2));
    EXPECT_EQ(mRecorder.Statuses(), (std::vector<int>{1, 2}));
}

// The readers take the search's token: once it is cancelled they stop within
// a few nodes of a long answer instead of reading it to its end, so that a
// cancelled search stops using the processor at once.
TEST_F(ShowFinderTest, ReadersStopOnceCancelled) {
    constexpr int kItems = 3000;
    std::string files = "<files>";
    std::string notes;
    std::string fields;
    for (int i = 0; i < kItems; ++i) {
        files += "<file name=\"t" + std::to_string(i) +
                 ".mp3\" source=\"derivative\"><format>VBR MP3</format>"
                 "<title>Song</title><track>" +
                 std::to_string(i + 1) + "</track><length>1:00</length></file>";
        notes += "<note>x</note>";
        fields += "<str name=\"other\">x</str>";
    }
    files += "</files>";
    const std::string metadata = "<metadata>" + notes + "<taper>Jo Reel</taper></metadata>";
    const std::string answer = SearchAnswer(1, "<doc>" + fields + "<str name=\"identifier\">vo1</str></doc>");
    // Each reads its whole answer and says how far it got: the last item.
    struct tCase {
        const char* name;
        std::function<bool(const cCancelToken*)> readToTheEnd;
    } cases[] = {
        {"files list",
         [&](const cCancelToken* cancel) {
             cShow show;
             cShowFinder::PopulateSetlistFromXML(files, show, cancel);
             return show.mTracks.size() == static_cast<size_t>(kItems);
         }},
        {"metadata",
         [&](const cCancelToken* cancel) {
             cShow show;
             cShowFinder::ReadMetadataFromXML(metadata, show, cancel);
             return show.mTaper == L"Jo Reel";
         }},
        {"search answer",
         [&](const cCancelToken* cancel) {
             cShow show;
             return cShowFinder::ReadShowFieldsFromXML(answer, show, cancel) && show.mIdentifier == L"vo1";
         }},
    };
    cCancelToken running;
    cCancelToken cancelled;
    cancelled.Cancel();
    for (const tCase& c : cases) {
        EXPECT_TRUE(c.readToTheEnd(nullptr)) << c.name;
        EXPECT_TRUE(c.readToTheEnd(&running)) << c.name;
        EXPECT_FALSE(c.readToTheEnd(&cancelled)) << c.name;
    }
    // Stopped early, not at the end: no more than the first few files.
    cShow show;
    EXPECT_FALSE(cShowFinder::PopulateSetlistFromXML(files, show, &cancelled));
    EXPECT_LT(show.mTracks.size(), static_cast<size_t>(cShowFinder::kNodesPerCancelCheck));
}

#ifdef _WIN32
// On Windows the worker's report may send a message to the UI thread, which
// is the thread destroying the finder. The destructor carries out that
// message while it waits for the report to end, so the report and the
// cancel's 0 both arrive before it returns, and nothing after.
namespace nSentMessage {

HWND sWindow = nullptr;
HANDLE sInReport = nullptr;
LONG sHandled = 0;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        InterlockedIncrement(&sHandled);
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void OnStatus(Status status) {
    if (status == cShowFinder::kStatusSearching) {
        SetEvent(sInReport);
        SendMessageW(sWindow, WM_APP, 0, 0);  // answered only by the UI thread
    }
    sRecorder->Add(status);
}

}  // namespace nSentMessage

TEST_F(ShowFinderTest, TheDestructorCarriesOutWhatAReportSends) {
    mServer.Serve("/", 200, "home");
    mServer.ServeNeverAnswering(Target(ArchiveSearch().GetSearchURL(0, 1)));
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = nSentMessage::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TapehoundFinderTestWindow";
    RegisterClassW(&windowClass);
    nSentMessage::sWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            windowClass.hInstance, nullptr);
    ASSERT_NE(nSentMessage::sWindow, nullptr);
    nSentMessage::sInReport = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto finder = std::make_unique<cShowFinder>();
    finder->SetStatusUpdateCallback(nSentMessage::OnStatus);
    finder->StartSearch();
    ASSERT_EQ(WaitForSingleObject(nSentMessage::sInReport, 20000), WAIT_OBJECT_0);
    finder.reset();
    const std::vector<int> atReturn = mRecorder.Statuses();
    EXPECT_EQ(atReturn, (std::vector<int>{1, 0}));
    EXPECT_EQ(nSentMessage::sHandled, 1);
    // This thread's own message loop runs again: nothing more arrives.
    for (int i = 0; i < 20; ++i) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
    EXPECT_EQ(mRecorder.Statuses(), atReturn);
    DestroyWindow(nSentMessage::sWindow);
    CloseHandle(nSentMessage::sInReport);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}
#endif

// A finder that goes (cancelled, destroyed) leaves what its abandoned
// transfers hold to their own time limits and touches no socket: it used to
// cancel the I/O of every socket of the process connected to the archive,
// the player's own among them, and under Wine that crashed the Wine server
// now and then. Here a socket of the test's own, connected to the same
// server and blocked in a receive, must still be blocked after the finder
// went; only the plug-in's quit ends such transfers.
#ifdef _WIN32
TEST_F(ShowFinderTest, AFinderThatGoesLeavesTheProcessSocketsAlone) {
    mServer.Serve("/", 200, "home");
    mServer.ServeNeverAnswering(Target(ArchiveSearch().GetSearchURL(0, 1)));
    mServer.ServeNeverAnswering("/bystander");
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET bystander = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(bystander, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(mServer.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(bystander, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const char request[] = "GET /bystander HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(bystander, request, static_cast<int>(sizeof(request) - 1), 0), static_cast<int>(sizeof(request) - 1));
    ASSERT_TRUE(mServer.WaitForRequests(1, 20000));
    // Its receive ends by itself after a while: a time-out is its own end,
    // anything else (a cancelled receive) came from elsewhere.
    const DWORD limitMs = 5000;
    ASSERT_EQ(setsockopt(bystander, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof(limitMs)),
              0)
        << "without its own limit the receive below would wait for ever";
    std::atomic<int> ended{0};
    std::thread reader([bystander, &ended] {
        char byte = 0;
        const int got = recv(bystander, &byte, 1, 0);
        ended = got < 0 ? WSAGetLastError() : -1;
    });
    {
        cShowFinder finder;
        finder.SetStatusUpdateCallback(OnStatus);
        finder.StartSearch();
        EXPECT_TRUE(WaitForCountRequests(1));  // blocked in the count (no return: the reader runs)
        finder.CancelSearch();
        EXPECT_TRUE(finder.Shutdown());
    }
    reader.join();
    EXPECT_EQ(ended.load(), WSAETIMEDOUT) << "the finder ended a receive that was not its own";
    closesocket(bystander);
    WSACleanup();
}
#endif

}  // namespace
