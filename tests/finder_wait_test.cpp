// The command-line program's and the benchmarks' wait for a search's end.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "LoopbackServer.h"
#include "SettingsFixture.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"
#include "tools/common/FinderWait.h"

namespace {

class cTestHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override { return 1; }
    intptr_t GetRandFunc() override { return 0; }
};

std::string SearchAnswer(int numFound, const std::string& doc) {
    return "<?xml version=\"1.0\"?><response><result name=\"response\" numFound=\"" + std::to_string(numFound) +
           "\" start=\"0\">" + doc + "</result></response>";
}

const char kDoc[] =
    "<doc><date name=\"date\">1981-03-14T00:00:00Z</date><str name=\"identifier\">vo1981-03-14</str>"
    "<str name=\"title\">Velvet Orchard Live at Harbor Hall on 1981-03-14</str>"
    "<arr name=\"creator\"><str>Velvet Orchard</str></arr></doc>";

// An archive whose random search never gets its count, and which knows one
// show by its identifier.
class FinderWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        nAppMain::SetHostQueries(&mHost);
        nConfig::SetArchiveUrl(mServer.Url(""));
        nConfig::SetTicketImageUrl(mServer.Url("/tickets/"));
        const ArchiveSearch search;
        mServer.Serve("/", 200, "home");
        mServer.ServeNeverAnswering(Path(search.GetSearchURL(0, 1)));
        mServer.Serve(Path(search.GetSearchURL(std::wstring(L"vo1981-03-14"))), 200, SearchAnswer(1, kDoc));
    }
    void TearDown() override { nAppMain::SetHostQueries(nullptr); }
    std::string Path(const std::string& url) const { return url.substr(mServer.Url("").size()); }

    cSettingsFixture mSettings;
    nTestUtil::cLoopbackServer mServer;
    cTestHost mHost;
};

TEST_F(FinderWaitTest, EndsWithTheSearchsStatus) {
    cShowFinder finder;
    EXPECT_EQ(nFinderWait::RunSearchToEnd(finder, L"vo1981-03-14"), cShowFinder::kStatusShowFound);
    EXPECT_EQ(finder.GetShow().mIdentifier, L"vo1981-03-14");
    EXPECT_EQ(nFinderWait::RunSearchToEnd(finder, L"no-such-show"), cShowFinder::kStatusError);
    // Out of time: the search is cancelled and the wait says so.
    EXPECT_EQ(nFinderWait::RunSearchToEnd(finder, L"", 300), cShowFinder::kStatusIdle);
    EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusIdle);
}

// The 0 of the search that the waited one replaces is not the waited
// search's end.
TEST_F(FinderWaitTest, TheZeroOfAReplacedSearchDoesNotEndTheWait) {
    cShowFinder finder;
    finder.StartSearch();
    ASSERT_TRUE(mServer.WaitForRequests(2, 20000));  // blocked in its count
    EXPECT_EQ(nFinderWait::RunSearchToEnd(finder, L"vo1981-03-14"), cShowFinder::kStatusShowFound);
}

// Someone else cancels the search (the program's own interrupt, say): its 0
// ends the wait instead of leaving it waiting for a status that never comes.
TEST_F(FinderWaitTest, ACancelBySomeoneElseEndsTheWait) {
    // Left alive when the wait never ends, so that the waiting thread never
    // meets a destroyed finder.
    auto* finder = new cShowFinder;
    auto done = std::make_shared<std::promise<cShowFinder::eStatus>>();
    std::future<cShowFinder::eStatus> result = done->get_future();
    std::thread([finder, done] { done->set_value(nFinderWait::RunSearchToEnd(*finder, L"")); }).detach();
    ASSERT_TRUE(mServer.WaitForRequests(2, 20000));  // blocked in its count
    finder->CancelSearch();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the wait did not end";
    EXPECT_EQ(result.get(), cShowFinder::kStatusIdle);
    delete finder;
}

}  // namespace
