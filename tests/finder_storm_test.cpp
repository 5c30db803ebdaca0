// Starts and cancels searches a thousand times in every way the host glue
// can: cancelling at once, while the worker waits for the player or for a
// download, from inside the callback, by starting a new search, by
// destroying the finder. Run under the sanitizers (ThreadSanitizer above all)
// it finds races and lifetime faults; the checks find reports that come out
// of turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImageFixtures.h"
#include "LoopbackServer.h"
#include "config/Config.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"

namespace {

using Status = cShowFinder::eStatus;

constexpr int kCycles = 1000;
constexpr int kCyclesPerServer = 100;  // each server keeps a thread per connection until it stops
constexpr int kWaitMs = 20000;         // only a broken finder waits this long

// The player's answers. Its answer to "may the internet be used" can be held
// back, so that a worker waits in a host query as it waits for the player's
// UI thread; the wait is bounded so that a failing test still ends.
class cGateHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mEntered;
        mChanged.notify_all();
        mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return mOpen; });
        return mAnswer;
    }
    intptr_t GetRandFunc() override { return 0; }

    void Hold() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = false;
        mEntered = 0;
    }
    void Release(intptr_t answer = 1) {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mAnswer = answer;
        mChanged.notify_all();
    }
    int Entered() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntered;
    }
    bool WaitEntered(int count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return mEntered >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = true;
    intptr_t mAnswer = 1;
    int mEntered = 0;
};

struct tEvent {
    int mStatus;
    std::thread::id mThread;
};

// Every callback, with the thread it came on. What the callback does besides
// recording (cancel, copy the show) it does first, so that a test that sees
// the event knows that the callback's own calls have returned.
class cRecorder {
public:
    size_t Mark() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents.size();
    }
    std::vector<tEvent> Since(size_t mark) {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::vector<tEvent>(mEvents.begin() + static_cast<std::ptrdiff_t>(mark), mEvents.end());
    }
    bool WaitSince(size_t mark, size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                 [&] { return mEvents.size() >= mark + count; });
    }
    // Keeps the next worker that reports 'status' inside its callback, as
    // if it waited for the player's busy UI thread, until released.
    void HoldReport(Status status = cShowFinder::kStatusSearching) {
        std::lock_guard<std::mutex> lock(mMutex);
        mHoldStatus = status;
        mHold = true;
        mHeld = false;
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return mHeld; });
    }
    void ReleaseHeld() {
        std::lock_guard<std::mutex> lock(mMutex);
        mHold = false;
        mChanged.notify_all();
    }

    void Add(Status status) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (mHold && !mHeld && status == mHoldStatus) {
                mHeld = true;
                mChanged.notify_all();
                mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return !mHold; });
            }
        }
        if (cShowFinder* finder = mCancelOnSearching.load(); finder && status == cShowFinder::kStatusSearching)
            finder->CancelSearch();
        if (cShowFinder* finder = mCancelOnFailure.load(); finder && status >= cShowFinder::kStatusNoInternet)
            finder->CancelSearch();
        std::wstring copied;
        if (cShowFinder* finder = mCopyFrom.load(); finder && status == cShowFinder::kStatusShowFound)
            copied = finder->GetShow().mIdentifier;
        std::lock_guard<std::mutex> lock(mMutex);
        if (!copied.empty()) mCopied = copied;
        mEvents.push_back({status, std::this_thread::get_id()});
        mChanged.notify_all();
    }
    std::wstring Copied() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCopied;
    }

    std::atomic<cShowFinder*> mCancelOnSearching{nullptr};
    std::atomic<cShowFinder*> mCancelOnFailure{nullptr};
    std::atomic<cShowFinder*> mCopyFrom{nullptr};

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<tEvent> mEvents;
    std::wstring mCopied;
    bool mHold = false;
    bool mHeld = false;
    Status mHoldStatus = cShowFinder::kStatusSearching;
};

// Both live as long as the program: a worker may outlive its test.
cGateHost& Host() {
    static cGateHost* sHost = new cGateHost;
    return *sHost;
}
cRecorder& Recorder() {
    static cRecorder* sRecorder = new cRecorder;
    return *sRecorder;
}
void OnStatus(Status status) { Recorder().Add(status); }

std::vector<int> StatusesOf(const std::vector<tEvent>& events) {
    std::vector<int> statuses;
    for (const tEvent& event : events) statuses.push_back(event.mStatus);
    return statuses;
}

std::string Describe(const std::vector<tEvent>& events) {
    std::string text;
    for (const tEvent& event : events) text += std::to_string(event.mStatus) + " ";
    return text;
}

const char kShowId[] = "vo1981-03-14";

std::string SearchAnswer(int numFound, const std::string& doc) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><lst name=\"responseHeader\"/>"
           "<result name=\"response\" numFound=\"" +
           std::to_string(numFound) + "\" start=\"0\">" + doc + "</result></response>";
}

const char kDoc[] =
    "<doc><float name=\"avg_rating\">4.5</float><date name=\"date\">1981-03-14T00:00:00Z</date>"
    "<str name=\"description\">Set 1: Alpha Set 2: Beta</str><str name=\"identifier\">vo1981-03-14</str>"
    "<int name=\"num_reviews\">3</int><str name=\"title\">Velvet Orchard Live at Harbor Hall on 1981-03-14</str>"
    "<arr name=\"creator\"><str>Velvet Orchard</str></arr></doc>";

const char kFiles[] =
    "<files><file name=\"a.mp3\" source=\"derivative\"><format>VBR MP3</format><title>Alpha</title>"
    "<track>1</track><length>4:10</length></file><file name=\"b.mp3\" source=\"derivative\">"
    "<format>VBR MP3</format><title>Beta</title><track>2</track><length>333.2</length></file></files>";

// The archive of the storm: the random search's count drips in for seconds
// (a worker blocked in a download), the search by identifier for kShowId
// answers at once, any other identifier is not found.
class cStormArchive {
public:
    cStormArchive() {
        nConfig::SetArchiveUrl(mServer.Url(""));
        nConfig::SetTicketImageUrl(mServer.Url("/tickets/"));
        const ArchiveSearch search;
        mCountPath = Path(search.GetSearchURL(0, 1));
        mServer.Serve("/", 200, "<html>archive</html>");
        mServer.ServeDrip(mCountPath, SearchAnswer(1, ""), 25);
        mServer.Serve(Path(search.GetSearchURL(std::wstring(L"vo1981-03-14"))), 200, SearchAnswer(1, kDoc), "text/xml");
        mServer.Serve(Path(search.GetSetlistURL(kShowId)), 200, kFiles, "text/xml");
        mServer.Serve(Path(search.GetMetadataURL(kShowId)), 200, "<metadata><taper>Jo Reel</taper></metadata>",
                      "text/xml");
        // A ticket and a pass, so that the first picture tried is found.
        const std::string picture(reinterpret_cast<const char*>(nImageFixtures::kJpegGray),
                                  sizeof nImageFixtures::kJpegGray);
        const tDate date(3, 14, 1981);
        mServer.Serve(Path(search.GetTicketImageURL(date)), 200, picture, "image/jpeg");
        mServer.Serve(Path(search.GetBackstagePassImageURL(date)), 200, picture, "image/jpeg");
    }

    // Until a request for the count has arrived after the first 'from'
    // requests: the worker then waits for the dripping answer.
    bool WaitForCountRequest(size_t from) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (size_t seen = from + 1; std::chrono::steady_clock::now() < deadline; ++seen) {
            if (!mServer.WaitForRequests(seen, kWaitMs)) return false;
            const auto requests = mServer.Requests();
            for (size_t i = from; i < requests.size(); ++i)
                if (requests[i].mPath == mCountPath) return true;
            seen = requests.size();
        }
        return false;
    }
    size_t RequestCount() const { return mServer.Requests().size(); }

private:
    std::string Path(const std::string& url) const { return url.substr(mServer.Url("").size()); }

    nTestUtil::cLoopbackServer mServer;
    std::string mCountPath;
};

class FinderStormTest : public ::testing::Test {
protected:
    void SetUp() override {
        nConfig::ResetConfig();
        Host().Release();
        nAppMain::SetHostQueries(&Host());
        nAppMain::SeedRandom(5);
    }
    void TearDown() override {
        Host().Release();
        Recorder().mCancelOnSearching = nullptr;
        Recorder().mCancelOnFailure = nullptr;
        Recorder().mCopyFrom = nullptr;
    }

    // The statuses of searches that ended by a cancel while they ran: one of
    // the sequences allowed (a search cancelled before its worker reported
    // has no 1). A 0 comes on the cancelling thread, or, when the cancel came
    // while a worker was reporting, on that worker right after its report.
    // Every other status comes from a worker.
    static void ExpectCancelledWhileRunning(const std::vector<tEvent>& events,
                                            const std::vector<std::vector<int>>& allowed, const std::string& cycle) {
        const std::vector<int> statuses = StatusesOf(events);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), statuses), allowed.end())
            << cycle << ": " << Describe(events);
        for (size_t i = 0; i < events.size(); ++i) {
            const bool here = events[i].mThread == std::this_thread::get_id();
            if (events[i].mStatus != cShowFinder::kStatusIdle) {
                EXPECT_FALSE(here) << cycle << ": " << Describe(events);
            } else if (!here) {
                EXPECT_TRUE(i > 0 && events[i - 1].mThread == events[i].mThread)
                    << cycle << ": a 0 from a worker that was not reporting: " << Describe(events);
            }
        }
    }
};

TEST_F(FinderStormTest, StartAndCancelInEveryWay) {
    enum eCycle {
        kCancelAtOnce,           // start, cancel
        kRestartAtOnce,          // start, start again, cancel
        kDestroyAtOnce,          // start, destroy the finder
        kCancelWhileHost,        // the worker waits for the player; cancel; let the player answer
        kCancelWhileDownload,    // the worker waits for the count; cancel
        kDestroyWhileDownload,   // the worker waits for the count; destroy the finder
        kNewSearchWhileOneRuns,  // the worker waits for the count; search by identifier instead
        kCancelInFailure,        // cancel from inside the callback on the final status
        kCancelInSearching,      // cancel from inside the callback on the worker's 1
    };
    // One round of the mix; cheap cycles most often, network ones less. The
    // searches cancelled at once are random ones, which cannot end by
    // themselves in the meantime: their count drips in for seconds.
    const eCycle kPlan[] = {
        kCancelAtOnce,  kDestroyAtOnce,       kRestartAtOnce,        kCancelWhileHost,   kCancelAtOnce,
        kDestroyAtOnce, kCancelWhileDownload, kCancelAtOnce,         kCancelInSearching, kDestroyAtOnce,
        kCancelAtOnce,  kCancelWhileHost,     kDestroyAtOnce,        kCancelInFailure,   kRestartAtOnce,
        kCancelAtOnce,  kDestroyAtOnce,       kCancelWhileHost,      kCancelAtOnce,      kDestroyAtOnce,
        kDestroyAtOnce, kCancelAtOnce,        kRestartAtOnce,        kCancelWhileHost,   kCancelInSearching,
        kCancelAtOnce,  kDestroyAtOnce,       kDestroyWhileDownload, kCancelAtOnce,      kDestroyAtOnce,
        kCancelAtOnce,  kCancelWhileHost,     kDestroyAtOnce,        kRestartAtOnce,     kCancelAtOnce,
        kDestroyAtOnce, kCancelWhileHost,     kCancelAtOnce,         kCancelInFailure,   kDestroyAtOnce,
        kCancelAtOnce,  kCancelWhileHost,     kCancelWhileDownload,  kRestartAtOnce,     kCancelInSearching,
        kDestroyAtOnce, kCancelWhileHost,     kCancelAtOnce,         kDestroyAtOnce,     kNewSearchWhileOneRuns,
    };
    const size_t planSize = sizeof(kPlan) / sizeof(kPlan[0]);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_ptr<cStormArchive> archive;

    for (int i = 0; i < kCycles && !HasFatalFailure(); ++i) {
        // A fresh archive now and then; no worker is alive between cycles
        // (each cycle's finder waits for its workers when destroyed), so the
        // address may change.
        if (i % kCyclesPerServer == 0) {
            archive.reset();
            archive = std::make_unique<cStormArchive>();
        }
        const eCycle cycle = kPlan[static_cast<size_t>(i) % planSize];
        const std::string name = "cycle " + std::to_string(i) + " kind " + std::to_string(cycle);
        auto finder = std::make_unique<cShowFinder>();
        finder->SetStatusUpdateCallback(OnStatus);
        const size_t mark = Recorder().Mark();

        switch (cycle) {
            case kCancelAtOnce: {
                finder->StartSearch();
                finder->CancelSearch();
                EXPECT_EQ(finder->GetSearchStatus(), cShowFinder::kStatusIdle);
                finder.reset();  // waits for the worker: all it reports is in
                ExpectCancelledWhileRunning(Recorder().Since(mark), {{1, 0}, {0}}, name);
                break;
            }
            case kRestartAtOnce: {
                finder->StartSearch();
                finder->StartSearch();
                finder->CancelSearch();
                finder.reset();
                // Each search's statuses in turn; either may have been
                // cancelled before its worker reported.
                ExpectCancelledWhileRunning(Recorder().Since(mark), {{1, 0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}}, name);
                break;
            }
            case kDestroyAtOnce: {
                finder->StartSearch();
                finder.reset();
                ExpectCancelledWhileRunning(Recorder().Since(mark), {{1, 0}, {0}}, name);
                break;
            }
            case kCancelWhileHost: {
                Host().Hold();
                finder->StartSearch();
                ASSERT_TRUE(Host().WaitEntered(1)) << name;
                EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1})) << name;
                finder->CancelSearch();
                EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, 0})) << name;
                Host().Release();  // the abandoned worker goes on, and must say nothing
                finder.reset();
                ExpectCancelledWhileRunning(Recorder().Since(mark), {{1, 0}}, name);
                EXPECT_EQ(Recorder().Since(mark).back().mThread, self) << name;
                break;
            }
            case kCancelWhileDownload:
            case kDestroyWhileDownload:
            case kNewSearchWhileOneRuns: {
                const size_t requests = archive->RequestCount();
                const int asked = Host().Entered();
                finder->StartSearch();
                // The worker asks the player only after its report of 1 has
                // ended, so a cancel from here on cannot meet that report;
                // a count request read late from an earlier cycle's
                // connection does not prove that.
                ASSERT_TRUE(Host().WaitEntered(asked + 1)) << name;
                ASSERT_TRUE(archive->WaitForCountRequest(requests)) << name;
                ASSERT_TRUE(Recorder().WaitSince(mark, 1)) << name;
                EXPECT_EQ(finder->GetSearchStatus(), cShowFinder::kStatusSearching) << name;
                if (cycle == kCancelWhileDownload) {
                    finder->CancelSearch();
                    EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, 0})) << name;
                    finder.reset();
                    EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, 0})) << name;
                } else if (cycle == kDestroyWhileDownload) {
                    finder.reset();
                    EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, 0})) << name;
                } else {
                    Recorder().mCopyFrom = finder.get();
                    finder->StartSearch(L"vo1981-03-14");
                    ASSERT_TRUE(Recorder().WaitSince(mark, 4)) << name;
                    Recorder().mCopyFrom = nullptr;
                    EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, 0, 1, 2})) << name;
                    EXPECT_EQ(Recorder().Copied(), L"vo1981-03-14") << name;
                    EXPECT_EQ(finder->GetSearchStatus(), cShowFinder::kStatusShowFound) << name;
                    finder->CancelSearch();  // after the end: no callback
                    EXPECT_EQ(finder->GetSearchStatus(), cShowFinder::kStatusIdle) << name;
                    finder.reset();
                    EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, 0, 1, 2})) << name;
                }
                const std::vector<tEvent> events = Recorder().Since(mark);
                ASSERT_GE(events.size(), 2u) << name;
                EXPECT_EQ(events[1].mThread, self) << name;  // blocked, not reporting: the 0 comes at once
                break;
            }
            case kCancelInFailure: {
                Recorder().mCancelOnFailure = finder.get();
                finder->StartSearch(L"no-such-show");
                ASSERT_TRUE(Recorder().WaitSince(mark, 2)) << name;
                EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, cShowFinder::kStatusError})) << name;
                EXPECT_EQ(finder->GetSearchStatus(), cShowFinder::kStatusIdle) << name;
                Recorder().mCancelOnFailure = nullptr;
                finder.reset();
                EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, cShowFinder::kStatusError})) << name;
                break;
            }
            case kCancelInSearching: {
                const int asked = Host().Entered();
                Recorder().mCancelOnSearching = finder.get();
                finder->StartSearch();
                ASSERT_TRUE(Recorder().WaitSince(mark, 2)) << name;
                Recorder().mCancelOnSearching = nullptr;
                EXPECT_EQ(finder->GetSearchStatus(), cShowFinder::kStatusIdle) << name;
                finder.reset();
                // Cancelled before its first step: the worker asked the
                // player nothing.
                EXPECT_EQ(Host().Entered(), asked) << name;
                const std::vector<tEvent> events = Recorder().Since(mark);
                // The 0 of a cancel inside the callback comes on the worker,
                // nested in the callback of the 1 (which records after it).
                EXPECT_EQ(StatusesOf(events), (std::vector<int>{0, 1})) << name;
                for (const tEvent& event : events) EXPECT_NE(event.mThread, self) << name;
                break;
            }
        }
    }
    archive.reset();

    // Every finder is gone and waited for its workers: nothing more comes.
    const size_t mark = Recorder().Mark();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Describe(Recorder().Since(mark)), "");
}

// A cancel that comes while the worker is inside the callback reporting its
// 1 cannot take that report back, and must not wait for it either: its 0
// follows the report, delivered by the worker, and a new search's reports
// come after both.
TEST_F(FinderStormTest, AReportUnderWayIsNotOvertaken) {
    cStormArchive archive;
    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    const size_t mark = Recorder().Mark();
    Recorder().HoldReport();
    finder.StartSearch();
    ASSERT_TRUE(Recorder().WaitHeld());
    finder.CancelSearch();  // returns although the worker is still in the callback
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusIdle);
    finder.StartSearch(L"vo1981-03-14");
    // Time for the new worker to reach its first report, which must wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Describe(Recorder().Since(mark)), "");
    Recorder().ReleaseHeld();
    ASSERT_TRUE(Recorder().WaitSince(mark, 4));
    const std::vector<tEvent> events = Recorder().Since(mark);
    EXPECT_EQ(StatusesOf(events), (std::vector<int>{1, 0, 1, 2}));
    EXPECT_NE(events[0].mThread, std::this_thread::get_id());
    EXPECT_EQ(events[1].mThread, events[0].mThread);  // the 0 came from the reporting worker
    EXPECT_NE(events[2].mThread, events[0].mThread);
    EXPECT_EQ(events[3].mThread, events[2].mThread);
}

// The finder goes while its worker waits for the player (which cannot answer
// while its own thread is in the destructor): the destructor waits a while,
// then leaves the worker, which later ends without reporting or touching the
// finder.
TEST_F(FinderStormTest, DestroyedWhileItsWorkerWaitsForThePlayer) {
    cStormArchive archive;
    Host().Hold();
    const size_t mark = Recorder().Mark();
    {
        cShowFinder finder;
        finder.SetStatusUpdateCallback(OnStatus);
        finder.StartSearch();
        ASSERT_TRUE(Host().WaitEntered(1));
    }
    EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, 0}));
    // The player now says no: the worker ends at once, reading no settings.
    Host().Release(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(StatusesOf(Recorder().Since(mark)), (std::vector<int>{1, 0}));
}

// The failure report of a search is still under way (its callback waits for
// the busy UI thread) when the user starts another search; then the old
// callback stops streaming, which cancels. That stop belongs to the old
// search: the new one runs on to its end.
TEST_F(FinderStormTest, AStaleStopDoesNotCancelTheNewSearch) {
    cStormArchive archive;
    cShowFinder finder;
    finder.SetStatusUpdateCallback(OnStatus);
    const size_t mark = Recorder().Mark();
    Recorder().HoldReport(cShowFinder::kStatusError);
    Recorder().mCancelOnFailure = &finder;
    finder.StartSearch(L"no-such-show");
    ASSERT_TRUE(Recorder().WaitHeld());
    finder.StartSearch(L"vo1981-03-14");
    Recorder().ReleaseHeld();
    ASSERT_TRUE(Recorder().WaitSince(mark, 4)) << Describe(Recorder().Since(mark));
    Recorder().mCancelOnFailure = nullptr;
    EXPECT_EQ(StatusesOf(Recorder().Since(mark)),
              (std::vector<int>{1, cShowFinder::kStatusError, 1, cShowFinder::kStatusShowFound}));
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusShowFound);
}

// The finder is destroyed while its worker is inside its report of 1, as
// when the report sends a message to the UI thread that is destroying the
// finder. The destructor waits for that report, however long it takes, and
// the 0 of the cancel comes before the destructor returns: afterwards the
// callback's owner may be gone, and nothing may reach it.
TEST_F(FinderStormTest, NothingReachesTheCallbackAfterTheFinderIsGone) {
    cStormArchive archive;
    const size_t mark = Recorder().Mark();
    auto finder = std::make_unique<cShowFinder>();
    finder->SetStatusUpdateCallback(OnStatus);
    Recorder().HoldReport();
    finder->StartSearch();
    ASSERT_TRUE(Recorder().WaitHeld());
    // Released only after the time that the destructor gives a worker.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(cShowFinder::kDestroyWaitMs + 500));
        Recorder().ReleaseHeld();
    });
    finder.reset();
    const std::vector<tEvent> atReturn = Recorder().Since(mark);
    releaser.join();
    // Whatever the worker still had to say has had time to arrive.
    Recorder().WaitSince(mark, 2);
    EXPECT_EQ(StatusesOf(atReturn), (std::vector<int>{1, 0}));
    EXPECT_EQ(Describe(Recorder().Since(mark)), Describe(atReturn));
}

// Two starts at once (the host glue's restart racing a replay from the
// history) must leave exactly one search running: the other is cancelled,
// so shutting down finds every worker gone although the count they wait for
// never ends by itself. Each start replaces a running search, whose 0 (slow
// to report) keeps the first start busy while the second one comes.
void SlowIdle(Status status) {
    if (status == cShowFinder::kStatusIdle) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(FinderStormTest, TwoStartsAtOnceLeaveNoSearchBehind) {
    nTestUtil::cLoopbackServer server;
    nConfig::SetArchiveUrl(server.Url(""));
    server.Serve("/", 200, "home");
    server.ServeNeverAnswering(ArchiveSearch().GetSearchURL(0, 1).substr(server.Url("").size()));
    for (int round = 0; round < 50 && !HasFailure(); ++round) {
        cShowFinder finder;
        std::mutex mutex;
        std::condition_variable go;
        int ready = 0;
        auto start = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (++ready == 2) go.notify_all();
            go.wait(lock, [&] { return ready == 2; });
            lock.unlock();
            finder.StartSearch();
        };
        finder.SetStatusUpdateCallback(SlowIdle);
        finder.StartSearch();
        std::thread first(start);
        std::thread second(start);
        first.join();
        second.join();
        finder.CancelSearch();
        EXPECT_TRUE(finder.Shutdown()) << "round " << round;
    }
}

}  // namespace
