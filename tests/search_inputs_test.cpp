// A search asks for what the settings said when it started. The
// configuration dialog may change the bands and the bitrate on the UI thread
// while a worker runs, and the plug-in's answers may be replaced; none of it
// reaches a search already under way. Run under ThreadSanitizer, the storm
// below also finds a worker that still reads a setting another thread writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "SettingsFixture.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"

namespace {

using Status = cShowFinder::eStatus;
constexpr int kWaitMs = 20000;  // only a broken finder waits this long

// The player's answers; counts how often each is asked.
class cCountingHost : public nAppMain::iHostQueries {
public:
    explicit cCountingHost(intptr_t internet) : mInternet(internet) {}
    intptr_t InternetAvailable() override {
        ++mAsked;
        return mInternet;
    }
    intptr_t GetRandFunc() override {
        ++mAsked;
        return 0;
    }
    std::atomic<int> mAsked{0};

private:
    const intptr_t mInternet;
};

// Every status, with a way to keep the worker inside its report of 1 (before
// it has asked anything) while the test changes the settings.
struct tRecorder {
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<int> mStatuses;
    std::vector<cShow> mShows;
    cShowFinder* mFinder = nullptr;
    bool mHoldSearching = false;
    bool mHeld = false;

    void Add(Status status) {
        cShow show;
        if (status == cShowFinder::kStatusShowFound && mFinder) show = mFinder->GetShow();
        std::unique_lock<std::mutex> lock(mMutex);
        if (status == cShowFinder::kStatusSearching && mHoldSearching) {
            mHeld = true;
            mChanged.notify_all();
            mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return !mHoldSearching; });
        }
        if (status == cShowFinder::kStatusShowFound) mShows.push_back(show);
        mStatuses.push_back(status);
        mChanged.notify_all();
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return mHeld; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mMutex);
        mHoldSearching = false;
        mChanged.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return mStatuses.size() >= count; });
    }
    std::vector<int> Statuses() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mStatuses;
    }
    cShow LastShow() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mShows.empty() ? cShow() : mShows.back();
    }
};

tRecorder* sRecorder = nullptr;
void OnStatus(Status status) { sRecorder->Add(status); }

std::string SearchAnswer(int numFound, const std::string& doc) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><result name=\"response\" numFound=\"" +
           std::to_string(numFound) + "\" start=\"0\">" + doc + "</result></response>";
}

const char kId[] = "md1981-03-14";
const std::string kDoc =
    "<doc><date name=\"date\">1981-03-14T00:00:00Z</date><str name=\"identifier\">md1981-03-14</str>"
    "<str name=\"title\">Mudcat Live at Harbor Hall on 1981-03-14</str>"
    "<arr name=\"creator\"><str>Mudcat</str></arr></doc>";
// One track in each quality: the title says which files were read.
const std::string kFiles =
    "<files><file name=\"hi.mp3\"><format>VBR MP3</format><title>High Track</title><track>1</track></file>"
    "<file name=\"lo.mp3\"><format>64Kbps MP3</format><title>Low Track</title><track>1</track></file></files>";

// Two sets of choices that share nothing: what a search started with, and
// what the dialog changes to.
nConfig::tOptionsPageChoices Choices(bool first) {
    nConfig::tOptionsPageChoices choices;
    if (first) {
        choices.mBitrate = nConfig::eBitrate64Kbps;
        choices.mPlay[nBands::eMudcat] = true;
    } else {
        choices.mBitrate = nConfig::eBitrateVbr;
        choices.mPlay[nBands::eOnwarde] = true;
        choices.mPlay[nBands::eDrumfireBand] = true;
    }
    return choices;
}

// The paths of the count and of the first show's request for one set of
// choices, without the address.
struct tQueries {
    std::string mCount;
    std::string mShow;
};
tQueries QueriesFor(bool first) {
    nConfig::SetChoices(Choices(first));
    const ArchiveSearch search;
    const size_t base = nConfig::GetArchiveUrl().size();
    return {search.GetSearchURL(0, 1).substr(base), search.GetSearchURL(1, 1).substr(base)};
}

// Serves a whole show for both sets of choices, so that a search that
// switched choices half-way still finds one and only its addresses tell.
void ServeArchive(nTestUtil::cLoopbackServer& server, const tQueries queries[2]) {
    server.Serve("/", 200, "home");
    for (int i = 0; i < 2; ++i) {
        server.Serve(queries[i].mCount, 200, SearchAnswer(1, ""), "text/xml");
        server.Serve(queries[i].mShow, 200, SearchAnswer(1, kDoc), "text/xml");
    }
    const ArchiveSearch search;
    const size_t base = nConfig::GetArchiveUrl().size();
    server.Serve(search.GetSearchURL(std::wstring(L"md1981-03-14")).substr(base), 200, SearchAnswer(1, kDoc),
                 "text/xml");
    server.Serve(search.GetSetlistURL(kId).substr(base), 200, kFiles, "text/xml");
    server.Serve(search.GetMetadataURL(kId).substr(base), 200, "<metadata><taper>Jo</taper></metadata>", "text/xml");
}

std::vector<std::string> Titles(const cShow& show) {
    std::vector<std::string> titles;
    for (const cShow::tTrack& track : show.mTracks) titles.emplace_back(track.mTitle.begin(), track.mTitle.end());
    return titles;
}

class SearchInputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        nAppMain::SetHostQueries(&mHost);
        nAppMain::SeedRandom(11);  // the random function is chosen again, by the next search
        sRecorder = &mRecorder;
        // The addresses depend on the archive address only by their start.
        nConfig::SetArchiveUrl(mServers[0].Url(""));
        nConfig::SetTicketImageUrl(mServers[0].Url("/tickets/"));
        mQueries[0] = QueriesFor(true);
        mQueries[1] = QueriesFor(false);
        for (auto& server : mServers) ServeArchive(server, mQueries);
        nConfig::SetChoices(Choices(true));
    }
    void TearDown() override {
        nAppMain::SetHostQueries(nullptr);
        sRecorder = nullptr;
    }
    void PointAt(int server) {
        nConfig::SetArchiveUrl(mServers[server].Url(""));
        nConfig::SetTicketImageUrl(mServers[server].Url("/tickets/"));
    }

    cSettingsFixture mSettings;  // first: it resets what SetUp then sets
    nTestUtil::cLoopbackServer mServers[2];
    tQueries mQueries[2];
    cCountingHost mHost{1};
    tRecorder mRecorder;
};

// The worker is kept in its first report, before it has asked or sent
// anything; then the settings change. It must still ask for what was chosen
// when it started, from where, and whom.
TEST_F(SearchInputsTest, ChangesAfterTheStartDoNotReachTheSearch) {
    enum eChange { kChoices, kAddresses, kPlayerAnswers };
    struct tCase {
        const char* name;
        eChange change;
        bool random;
    } cases[] = {
        {"bands and bitrate, random search", kChoices, true},
        {"bitrate, search by identifier (it decides the tracks)", kChoices, false},
        {"archive and ticket-image addresses", kAddresses, true},
        {"the player's answers (this one forbids the internet)", kPlayerAnswers, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        nConfig::SetChoices(Choices(true));
        PointAt(0);
        nAppMain::SetHostQueries(&mHost);
        nAppMain::SeedRandom(11);
        cCountingHost later(0);
        const size_t before[2] = {mServers[0].Requests().size(), mServers[1].Requests().size()};
        tRecorder recorder;
        sRecorder = &recorder;
        {
            cShowFinder finder;
            recorder.mFinder = &finder;
            recorder.mHoldSearching = true;
            finder.SetStatusUpdateCallback(OnStatus);
            if (c.random) finder.StartSearch();
            else finder.StartSearch(L"md1981-03-14");
            ASSERT_TRUE(recorder.WaitHeld());
            switch (c.change) {
                case kChoices:
                    nConfig::SetChoices(Choices(false));
                    break;
                case kAddresses:
                    PointAt(1);
                    break;
                case kPlayerAnswers:
                    nAppMain::SetHostQueries(&later);
                    break;
            }
            recorder.Release();
            ASSERT_TRUE(recorder.WaitFor(2));
            EXPECT_EQ(recorder.Statuses(), (std::vector<int>{1, cShowFinder::kStatusShowFound}));
            EXPECT_EQ(Titles(recorder.LastShow()), std::vector<std::string>{"Low Track"});
            finder.Shutdown();
        }
        EXPECT_EQ(later.mAsked.load(), 0);
        EXPECT_EQ(mServers[1].Requests().size(), before[1]) << "the later address was used";
        const auto requests = mServers[0].Requests();
        std::set<std::string> searches;
        for (size_t i = before[0]; i < requests.size(); ++i)
            if (requests[i].mPath.find("collection") != std::string::npos) searches.insert(requests[i].mPath);
        if (c.random) {
            EXPECT_EQ(searches, (std::set<std::string>{mQueries[0].mCount, mQueries[0].mShow}));
        } else {
            EXPECT_TRUE(searches.empty());
        }
        sRecorder = &mRecorder;
    }
}

// One thread flips the bands, the bitrate and the player's answers without
// pause while searches run one after the other; the starting thread moves
// the addresses to the other site right after each start. Every search keeps
// to one site and one set of choices from its count to its tracks.
TEST_F(SearchInputsTest, FlippingSettingsWhileSearchesRun) {
    constexpr int kSearches = 40;
    cCountingHost otherHost(1);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (unsigned i = 0; !stop; ++i) {
            nConfig::SetChoices(Choices(i % 2 == 0));
            nAppMain::SetHostQueries(i % 3 == 0 ? &otherHost : &mHost);
            std::this_thread::yield();
        }
    });
    struct tJoin {  // also when a check below ends the test early
        std::atomic<bool>& mStop;
        std::thread& mThread;
        ~tJoin() {
            mStop = true;
            mThread.join();
        }
    } join{stop, flipper};
    cShowFinder finder;
    mRecorder.mFinder = &finder;
    finder.SetStatusUpdateCallback(OnStatus);
    int site = 0;
    PointAt(site);
    for (int n = 0; n < kSearches; ++n) {
        SCOPED_TRACE("search " + std::to_string(n));
        const size_t before[2] = {mServers[0].Requests().size(), mServers[1].Requests().size()};
        finder.StartSearch();
        PointAt(1 - site);  // while the worker runs
        ASSERT_TRUE(mRecorder.WaitFor(2 * static_cast<size_t>(n + 1)));
        const std::vector<int> statuses = mRecorder.Statuses();
        EXPECT_EQ(std::vector<int>(statuses.end() - 2, statuses.end()),
                  (std::vector<int>{1, cShowFinder::kStatusShowFound}));
        EXPECT_EQ(mServers[1 - site].Requests().size(), before[1 - site]) << "the other site was used";
        const auto requests = mServers[site].Requests();
        std::vector<std::string> searches;
        for (size_t i = before[site]; i < requests.size(); ++i)
            if (requests[i].mPath.find("collection") != std::string::npos) searches.push_back(requests[i].mPath);
        ASSERT_EQ(searches.size(), 2u);
        const bool first = searches[0] == mQueries[0].mCount;
        EXPECT_EQ(searches[0], mQueries[first ? 0 : 1].mCount);
        EXPECT_EQ(searches[1], mQueries[first ? 0 : 1].mShow) << "the count and the show asked for different choices";
        EXPECT_EQ(Titles(mRecorder.LastShow()), std::vector<std::string>{first ? "Low Track" : "High Track"})
            << "the tracks are of another bitrate than the search";
        site = 1 - site;
    }
    EXPECT_TRUE(finder.Shutdown());
}

}  // namespace
