// The show finder against the loopback archive: whole searches over real
// HTTP, XML and JPEG answers, and every fault the archive can be told to
// make, each of which must end the search with its status and never hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ArchiveFixture.h"
#include "LoopbackServer.h"
#include "config/Config.h"
#include "core/HttpClient.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "host/AppMain.h"

namespace {

using nTestUtil::cJson;
using Status = cShowFinder::eStatus;

// Long enough for a slow machine under Wine; a search normally takes well
// under a second. Only a broken finder waits this long.
constexpr int kSearchWaitMs = 20000;

// The five bands the user can choose.
const std::vector<std::string> kAllBands = {"VelvetOrchard", "Onwarde", "BasslineCaravan", "Mudcat", "DrumfireBand"};

class cHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override { return mInternet.load(); }
    intptr_t GetRandFunc() override { return 0; }  // the seeded standard generator draws
    std::atomic<intptr_t> mInternet{1};
};

// What the status callback saw, with the show copied on status 2 the way the
// host glue copies it (from inside the callback, on the worker).
class cRecorder {
public:
    void Reset(cShowFinder* finder) {
        std::lock_guard<std::mutex> lock(mMutex);
        mFinder = finder;
        mStatuses.clear();
        mShow = cShow();
        mShowCopies = 0;
    }
    void Add(Status status) {
        cShowFinder* finder = nullptr;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            finder = mFinder;
        }
        cShow show;
        if (status == cShowFinder::kStatusShowFound && finder) show = finder->GetShow();
        std::lock_guard<std::mutex> lock(mMutex);
        if (status == cShowFinder::kStatusShowFound) {
            mShow = show;
            ++mShowCopies;
        }
        mStatuses.push_back(status);
        mChanged.notify_all();
    }
    // Until a final status (2 to 7) has arrived.
    bool WaitForFinal(int timeoutMs) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            return std::any_of(mStatuses.begin(), mStatuses.end(),
                               [](int s) { return s >= cShowFinder::kStatusShowFound; });
        });
    }
    bool WaitForCount(size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mStatuses.size() >= count; });
    }
    std::vector<int> Statuses() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mStatuses;
    }
    cShow Show() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mShow;
    }
    int ShowCopies() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mShowCopies;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    cShowFinder* mFinder = nullptr;
    std::vector<int> mStatuses;
    cShow mShow;
    int mShowCopies = 0;
};

// The recorder lives as long as the program: a callback may come from a
// worker that ends after its test.
cRecorder& Recorder() {
    static cRecorder* sRecorder = new cRecorder;
    return *sRecorder;
}
void OnStatus(Status status) { Recorder().Add(status); }

struct tOutcome {
    bool mEnded = false;  // a final status arrived in time
    std::vector<int> mStatuses;
    int mSearchStatus = -1;  // GetSearchStatus once it ended
    cShow mShow;             // the copy taken in the callback on status 2, else GetShow()
    int mShowCopies = 0;
};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::wstring Wide(const std::string& utf8) { return StringHelpers::Utf8ToWide(utf8); }
std::string Narrow(const std::wstring& wide) { return StringHelpers::WideToUtf8(wide); }

std::wstring TrimLeft(const std::wstring& text) {
    const size_t start = text.find_first_not_of(L' ');
    return start == std::wstring::npos ? std::wstring() : text.substr(start);
}

// The credit the finder keeps: the catalogue's text, except "unknown" in any case.
std::string ExpectedCredit(const cJson& credit) {
    if (credit.IsNull() || Lower(credit.String()) == "unknown") return std::string();
    return credit.String();
}

const char* QualityName(nConfig::eBitrate bitrate) { return bitrate == nConfig::eBitrate64Kbps ? "64kb" : "vbr"; }

// Shows whose sets the finder can tell: set markers in the description, or a
// numbering that restarts on each disc of a show without an encore; and no
// untitled track, which can only take a neighbour's set.
bool SetsAreReadable(const cJson& tags) {
    if (tags.Contains("untitled")) return false;
    if (tags.Contains("disc_restart")) return !tags.Contains("encore");
    return tags.Contains("desc_set_digit") || tags.Contains("desc_set_word") || tags.Contains("desc_set_roman");
}

// The picture sizes the finder may end with for a date: the first picture
// of either kind (the main one, else the alternate), turned when wide.
std::set<std::pair<int, int>> PictureCandidates(const cJson& images) {
    std::set<std::pair<int, int>> sizes;
    for (const char* kind : {"ticket", "pass"}) {
        const cJson* chosen = nullptr;
        for (const cJson& image : images.Items()) {
            if (image["kind"].String() != kind) continue;
            if (!chosen || image["variant"].String() == "main") chosen = &image;
        }
        if (!chosen) continue;
        const int w = (*chosen)["width"].Int();
        const int h = (*chosen)["height"].Int();
        sizes.insert((*chosen)["rotated_by_client"].Bool() ? std::make_pair(h, w) : std::make_pair(w, h));
    }
    return sizes;
}

// What is left of a found show (after a fault, or of a broken item).
enum eLeft {
    kNothing,  // the search fails
    kWhole,    // as if there were no fault
    kNoTracks,
    kSomeTracks,  // a cut files list: the tracks read before the cut
    kNoCredits,
    kSomeCredits,  // a cut metadata document: a credit is the real one or missing
    kNoImage,
};

class FinderE2eTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sReady = nTestUtil::ReadArchiveReady(sArchive, sWhy);
        // The same tests against the archive over https (with HTTP/2 where
        // it offers it): its certificate, made at its start, is trusted.
        if (sReady && !sArchive.mCaFile.empty() && !nHttp::TrustOnlyCertificatesForTests(sArchive.mCaFile)) {
            sReady = false;
            sWhy = "this client cannot be made to trust " + sArchive.mCaFile;
        }
        if (sReady && !nTestUtil::ArchiveControl(sArchive, "/catalogue", &sCatalogue)) {
            sReady = false;
            sWhy = "the archive at " + sArchive.mControlUrl + " does not answer";
        }
    }

    void SetUp() override {
        ASSERT_TRUE(sReady) << sWhy;
        nConfig::ResetConfig();
        nConfig::SetArchiveUrl(sArchive.mArchiveUrl);
        nConfig::SetTicketImageUrl(sArchive.mTicketImageUrl);
        Choose(nConfig::eBitrateVbr, kAllBands);
        nAppMain::SetHostQueries(&mHost);
        ASSERT_TRUE(nTestUtil::ResetArchive(sArchive));
    }

    void TearDown() override {
        if (sReady) nTestUtil::ResetArchive(sArchive);
        nAppMain::SetHostQueries(nullptr);
        nConfig::ResetConfig();
    }

    static void Choose(nConfig::eBitrate bitrate, const std::vector<std::string>& bands) {
        nConfig::tOptionsPageChoices choices;
        choices.mBitrate = bitrate;
        for (const nBands::tBand& band : nBands::kBands)
            choices.mPlay[band.mBand] = std::find(bands.begin(), bands.end(), band.mCollection) != bands.end();
        nConfig::SetChoices(choices);
    }

    // Starts a search on the finder (random when the identifier is empty) with
    // the recorder listening, and waits for its end; the caller detaches.
    static tOutcome SearchAndWait(cShowFinder& finder, const std::string& identifier) {
        tOutcome outcome;
        Recorder().Reset(&finder);
        finder.SetStatusUpdateCallback(OnStatus);
        if (identifier.empty()) finder.StartSearch();
        else finder.StartSearch(Wide(identifier));
        outcome.mEnded = Recorder().WaitForFinal(kSearchWaitMs);
        outcome.mSearchStatus = finder.GetSearchStatus();
        outcome.mStatuses = Recorder().Statuses();
        outcome.mShowCopies = Recorder().ShowCopies();
        outcome.mShow = outcome.mShowCopies > 0 ? Recorder().Show() : finder.GetShow();
        return outcome;
    }

    // One whole search (random when the identifier is empty), waited for.
    static tOutcome Find(const std::string& identifier = std::string(), unsigned seed = 1) {
        nAppMain::SeedRandom(seed);
        cShowFinder finder;
        tOutcome outcome = SearchAndWait(finder, identifier);
        finder.CancelSearch();
        Recorder().Reset(nullptr);
        return outcome;
    }

    // One search on the given finder (random when the identifier is empty),
    // waited for; the archive's log of it in 'log'.
    static tOutcome FindWith(cShowFinder& finder, cJson& log, const std::string& identifier = std::string()) {
        tOutcome outcome = SearchAndWait(finder, identifier);
        finder.SetStatusUpdateCallback(nullptr);
        Recorder().Reset(nullptr);
        EXPECT_TRUE(nTestUtil::ArchiveControl(sArchive, "/requests?clear=1", &log));
        return outcome;
    }

    static cJson ShowOf(const std::string& identifier) {
        cJson show;
        EXPECT_TRUE(nTestUtil::ArchiveControl(sArchive, "/show?id=" + identifier, &show)) << identifier;
        return show;
    }

    // The archive's log since the last call.
    static cJson TakeRequests() {
        cJson log;
        EXPECT_TRUE(nTestUtil::ArchiveControl(sArchive, "/requests?clear=1", &log));
        return log;
    }

    // The first show of the catalogue that passes the test.
    static std::string PickShow(const std::function<bool(const cJson&)>& test) {
        for (const cJson& show : sCatalogue["shows"].Items())
            if (test(show)) return show["identifier"].String();
        return std::string();
    }

    // A show that has everything: tracks at both qualities, a named taper
    // and transferer, a picture for its date.
    static std::string WholeShow() {
        const std::string id = PickShow([](const cJson& show) {
            const cJson& tags = show["tags"];
            return tags.Contains("both_qualities") && tags.Contains("taper_name") && tags.Contains("transferer_name") &&
                   !show["stream_only"].Bool() && !tags.Contains("dates_without_image") && !tags.Contains("misc");
        });
        if (id.empty()) return id;
        const cJson full = ShowOf(id);
        if (full["images"].Items().empty() || ExpectedCredit(full["taper"]).empty()) return std::string();
        return id;
    }

    // The shows a band and bitrate search matches, in the archive's order.
    static std::vector<std::string> Matches(nConfig::eBitrate bitrate, const std::vector<std::string>& bands) {
        std::vector<std::string> ids;
        for (const cJson& show : sCatalogue["shows"].Items()) {
            if (std::find(bands.begin(), bands.end(), show["collection"].String()) == bands.end()) continue;
            if (!show["qualities"].Contains(QualityName(bitrate))) continue;
            if (bitrate == nConfig::eBitrate64Kbps && show["stream_only"].Bool()) continue;
            ids.push_back(show["identifier"].String());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Every part of the record against what the catalogue says the show is.
    static void ExpectRecordMatches(const cShow& show, const cJson& full, nConfig::eBitrate bitrate,
                                    eLeft left = kWhole) {
        const std::string id = full["identifier"].String();
        SCOPED_TRACE("show " + id + " at " + QualityName(bitrate));
        EXPECT_TRUE(show.IsValid());
        EXPECT_EQ(Narrow(show.mIdentifier), id);
        EXPECT_EQ(Narrow(show.mArtist), full["creators"][0].String());
        // What the venue should read comes from the catalogue, which knows how it made the title.
        ASSERT_EQ(full["shown_venue"].Type(), cJson::kString) << "the catalogue names no venue for " << id;
        EXPECT_EQ(show.mVenue, Wide(full["shown_venue"].String()));
        EXPECT_FALSE(TrimLeft(show.mVenue).empty());
        const std::string date = full["date"].String();
        ASSERT_EQ(date.size(), 10u);
        EXPECT_EQ(show.mDate.mYear, std::stoi(date.substr(0, 4)));
        EXPECT_EQ(show.mDate.mMonth, std::stoi(date.substr(5, 2)));
        EXPECT_EQ(show.mDate.mDay, std::stoi(date.substr(8, 2)));
        EXPECT_NEAR(show.mAvgRating, full["avg_rating"].Number(), 1e-4);
        EXPECT_EQ(show.mNumReviews, full["num_reviews"].Int());
        EXPECT_EQ(Narrow(show.mDescription), full["description"].String());

        if (left == kNoTracks) EXPECT_TRUE(show.mTracks.empty());
        else ExpectTracksMatch(show, full, bitrate, left == kSomeTracks);

        const std::string taper = ExpectedCredit(full["taper"]);
        const std::string transferer = ExpectedCredit(full["transferer"]);
        if (left == kNoCredits) {
            EXPECT_TRUE(show.mTaper.empty());
            EXPECT_TRUE(show.mTransferer.empty());
        } else if (left == kSomeCredits) {
            EXPECT_TRUE(show.mTaper.empty() || Narrow(show.mTaper) == taper) << Narrow(show.mTaper);
            EXPECT_TRUE(show.mTransferer.empty() || Narrow(show.mTransferer) == transferer) << Narrow(show.mTransferer);
        } else {
            EXPECT_EQ(Narrow(show.mTaper), taper);
            EXPECT_EQ(Narrow(show.mTransferer), transferer);
        }

        const std::set<std::pair<int, int>> pictures = PictureCandidates(full["images"]);
        if (left != kNoImage && !pictures.empty()) {
            ASSERT_NE(show.mImage.pixels, nullptr);
            EXPECT_EQ(pictures.count({show.mImage.width, show.mImage.height}), 1u)
                << show.mImage.width << "x" << show.mImage.height;
        } else {
            EXPECT_EQ(show.mImage.pixels, nullptr);
        }
    }

    // All the tracks of the quality in play order, or (some) those read
    // before a files list broke off, each still the real one.
    static void ExpectTracksMatch(const cShow& show, const cJson& full, nConfig::eBitrate bitrate, bool some) {
        const cJson& files = full["playlists"][QualityName(bitrate)];
        const cJson& tracks = full["tracks"];
        if (files.IsNull()) {
            EXPECT_TRUE(show.mTracks.empty());  // no files of this quality
            return;
        }
        ASSERT_EQ(tracks.Size(), files.Size());
        if (some) ASSERT_LE(show.mTracks.size(), files.Size());
        else ASSERT_EQ(show.mTracks.size(), files.Size());
        const bool sets = !some && SetsAreReadable(full["tags"]);
        for (size_t i = 0; i < show.mTracks.size(); ++i) {
            const cShow::tTrack& track = show.mTracks[i];
            SCOPED_TRACE("track " + std::to_string(i + 1));
            EXPECT_EQ(track.mTrackNum, static_cast<int32_t>(i + 1));
            size_t at = i;
            if (some) {
                for (at = 0; at < files.Size() && Lower(files[at].String()) != Narrow(track.mFilename); ++at) {
                }
                ASSERT_LT(at, files.Size()) << Narrow(track.mFilename) << " is no file of the show";
            }
            const cJson& expected = tracks[at];
            EXPECT_EQ(Narrow(track.mFilename), Lower(files[at].String()));
            if (expected["title"].IsNull()) {
                EXPECT_EQ(track.mTitle, L"[untitled track]");
            } else {
                EXPECT_EQ(Narrow(TrimLeft(track.mTitle)), expected["song"].String());
                EXPECT_EQ(track.mSegue, expected["segue"].Bool());
            }
            EXPECT_EQ(track.mMinutes * 60 + track.mSeconds, static_cast<int>(std::floor(expected["seconds"].Number())));
            if (sets) {
                EXPECT_EQ(static_cast<int>(track.mSet), expected["set"].Int());
            }
        }
    }

    static bool sReady;
    static std::string sWhy;
    static nTestUtil::tArchive sArchive;
    static cJson sCatalogue;
    cHost mHost;
};

bool FinderE2eTest::sReady = false;
std::string FinderE2eTest::sWhy;
nTestUtil::tArchive FinderE2eTest::sArchive;
cJson FinderE2eTest::sCatalogue;

// The requests (of a kind, or all) that asked for something: a platform that
// opens connections ahead only with a request (WinINet) sends HEAD requests
// besides, which ask for nothing.
int Asked(const cJson& log, const char* kind = nullptr) {
    int asked = 0;
    for (const cJson& request : log["requests"].Items())
        asked += request["method"].String() == "GET" && (kind == nullptr || request["kind"].String() == kind);
    return asked;
}

int KindCount(const cJson& log, const char* kind) {
    const cJson& count = log["counts"][kind];
    return count.IsNull() ? 0 : count.Int();
}

TEST_F(FinderE2eTest, RandomSearchFindsTheDrawnShowWhole) {
    struct tCase {
        nConfig::eBitrate bitrate;
        std::vector<std::string> bands;
        unsigned seed;
    } cases[] = {
        {nConfig::eBitrateVbr, kAllBands, 1},    {nConfig::eBitrateVbr, kAllBands, 2},
        {nConfig::eBitrate64Kbps, kAllBands, 3}, {nConfig::eBitrate64Kbps, {"VelvetOrchard"}, 4},
        {nConfig::eBitrateVbr, {"Mudcat"}, 5},   {nConfig::eBitrate64Kbps, {"Onwarde", "DrumfireBand"}, 6},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        Choose(c.bitrate, c.bands);
        TakeRequests();
        const tOutcome outcome = Find(std::string(), c.seed);
        ASSERT_TRUE(outcome.mEnded);
        ASSERT_EQ(outcome.mStatuses, (std::vector<int>{1, 2}));
        EXPECT_EQ(outcome.mSearchStatus, cShowFinder::kStatusShowFound);
        EXPECT_EQ(outcome.mShowCopies, 1);

        // The page asked for names the show: page n is the n-th match.
        const cJson log = TakeRequests();
        const std::vector<std::string> matches = Matches(c.bitrate, c.bands);
        ASSERT_FALSE(matches.empty());
        int page = 0;
        for (const cJson& request : log["requests"].Items()) {
            const std::string& target = request["target"].String();
            const char* agent = request["kind"].String() == "reach" ? "Test Session" : "Search Session";
            EXPECT_EQ(request["agent"].String(), agent) << target;
            if (request["kind"].String() == "show") page = std::stoi(target.substr(target.rfind("&page=") + 6));
        }
        ASSERT_GE(page, 1);
        ASSERT_LE(page, static_cast<int>(matches.size()));
        EXPECT_EQ(Narrow(outcome.mShow.mIdentifier), matches[page - 1]);

        // One of each request, and at most four pictures.
        const cJson& counts = log["counts"];
        for (const char* kind : {"reach", "count", "show", "files", "metadata"}) {
            EXPECT_EQ(counts[kind].Int(), 1) << kind;
        }
        EXPECT_GE(Asked(log, "image"), 1);
        EXPECT_LE(Asked(log, "image"), 4);

        const cJson full = ShowOf(matches[page - 1]);
        ExpectRecordMatches(outcome.mShow, full, c.bitrate);
    }
}

TEST_F(FinderE2eTest, SearchByIdentifierReadsSetsAtBothBitrates) {
    // One show of each way of telling the sets; at a quality a show lacks
    // it is found without tracks.
    std::vector<std::string> ids;
    for (const char* variety : {"desc_set_digit", "desc_set_word", "desc_set_roman", "disc_restart"}) {
        const std::string id = PickShow([&](const cJson& show) {
            const cJson& tags = show["tags"];
            return tags.Contains(variety) && SetsAreReadable(tags) && !tags.Contains("sets_1") &&
                   !show["stream_only"].Bool() &&
                   (tags.Contains("both_qualities") || std::string(variety) == "disc_restart");
        });
        ASSERT_FALSE(id.empty()) << variety;
        ids.push_back(id);
    }
    // And a show with an accented venue, whose title reaches us as UTF-8.
    ids.push_back(PickShow([](const cJson& show) { return show["tags"].Contains("non_ascii_venue"); }));
    ASSERT_FALSE(ids.back().empty());

    for (const std::string& id : ids) {
        const cJson full = ShowOf(id);
        for (nConfig::eBitrate bitrate : {nConfig::eBitrateVbr, nConfig::eBitrate64Kbps}) {
            // The identifier search ignores the band choice.
            Choose(bitrate, {"Mudcat"});
            TakeRequests();
            const tOutcome outcome = Find(id, 9);
            ASSERT_TRUE(outcome.mEnded) << id;
            ASSERT_EQ(outcome.mStatuses, (std::vector<int>{1, 2})) << id;
            const cJson log = TakeRequests();
            EXPECT_EQ(log["counts"]["count"].Int(), 0) << "no count for a search by identifier";
            EXPECT_EQ(log["counts"]["show"].Int(), 1);
            ExpectRecordMatches(outcome.mShow, full, bitrate);
            if (SetsAreReadable(full["tags"]) && !outcome.mShow.mTracks.empty()) {
                std::set<int> sets;
                for (const cShow::tTrack& track : outcome.mShow.mTracks) sets.insert(track.mSet);
                EXPECT_GE(sets.size(), 2u) << id << ": the show has more than one set";
            }
        }
    }
}

TEST_F(FinderE2eTest, FailuresEndWithTheirStatus) {
    struct tCase {
        const char* name;
        bool internet;
        bool listening;
        std::vector<std::string> bands;
        std::string identifier;  // empty: a random search
        int expected;
        int requests;  // how many the archive must have seen
    } cases[] = {
        {"internet use not allowed", false, true, {"VelvetOrchard"}, "", cShowFinder::kStatusInternetDisabled, 0},
        {"internet use not allowed, by identifier",
         false,
         true,
         {},
         "vo1981-03-14",
         cShowFinder::kStatusInternetDisabled,
         0},
        {"archive not listening", true, false, {"VelvetOrchard"}, "", cShowFinder::kStatusArchiveUnreachable, 0},
        {"no band chosen: count 0", true, true, {}, "", cShowFinder::kStatusNoShowsFound, 2},
        {"unknown identifier", true, true, {"VelvetOrchard"}, "no-such-show", cShowFinder::kStatusError, 2},
        {"identifier with blanks and quotes", true, true, {}, "a\" OR identifier:(*", cShowFinder::kStatusError, 2},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        mHost.mInternet = c.internet ? 1 : 0;
        nConfig::SetArchiveUrl(c.listening
                                   ? sArchive.mArchiveUrl
                                   : "http://127.0.0.1:" + std::to_string(nTestUtil::cLoopbackServer::ClosedPort()));
        Choose(nConfig::eBitrateVbr, c.bands);
        TakeRequests();
        const tOutcome outcome = Find(c.identifier);
        ASSERT_TRUE(outcome.mEnded);
        EXPECT_EQ(outcome.mStatuses, (std::vector<int>{1, c.expected}));
        EXPECT_EQ(outcome.mSearchStatus, c.expected);
        EXPECT_EQ(outcome.mShowCopies, 0);
        const cJson log = TakeRequests();
        EXPECT_EQ(Asked(log), c.requests);
    }
}

TEST_F(FinderE2eTest, BrokenItemsOfTheArchive) {
    struct tCase {
        const char* identifier;
        int expected;
        eLeft left;
    } cases[] = {
        {"misc1979-06-02.nodate", cShowFinder::kStatusError, kNothing},   // not valid without a date
        {"misc1980-07-05.notitle", cShowFinder::kStatusError, kNothing},  // nor without a venue
        {"misc1981-08-08.flaconly", cShowFinder::kStatusShowFound, kNoTracks},
        {"misc1982-09-11.nofiles", cShowFinder::kStatusShowFound, kNoTracks},
        {"misc1983-10-14.nometa", cShowFinder::kStatusShowFound, kNoCredits},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.identifier);
        const tOutcome outcome = Find(c.identifier);
        ASSERT_TRUE(outcome.mEnded);
        EXPECT_EQ(outcome.mStatuses, (std::vector<int>{1, c.expected}));
        if (c.expected != cShowFinder::kStatusShowFound) continue;
        ExpectRecordMatches(outcome.mShow, ShowOf(c.identifier), nConfig::eBitrateVbr, c.left);
    }
}

struct tFaultCase {
    const char* kind;
    const char* fault;
    int expected;
    eLeft left;
};

// Each fault switch of each kind of request the finder makes, and how the
// search must end. The reachability test judges neither the status nor the
// home page's body (which it reads only to keep the connection, and never
// waits long for), so only a failed connection counts there. The count and the show's record are needed; the files, the
// metadata and the picture are not, and the show is found without them.
const tFaultCase kFaultCases[] = {
    {"reach", "latency:150", cShowFinder::kStatusShowFound, kWhole},
    {"reach", "status500", cShowFinder::kStatusShowFound, kWhole},
    {"reach", "status404", cShowFinder::kStatusShowFound, kWhole},
    {"reach", "truncate", cShowFinder::kStatusShowFound, kWhole},
    {"reach", "empty", cShowFinder::kStatusShowFound, kWhole},
    {"reach", "redirect", cShowFinder::kStatusShowFound, kWhole},
    {"reach", "reset", cShowFinder::kStatusArchiveUnreachable, kNothing},
    {"reach", "stall", cShowFinder::kStatusShowFound, kWhole},

    {"count", "latency:150", cShowFinder::kStatusShowFound, kWhole},
    {"count", "redirect", cShowFinder::kStatusShowFound, kWhole},
    {"count", "status500", cShowFinder::kStatusArchiveUnreachable, kNothing},
    {"count", "status404", cShowFinder::kStatusArchiveUnreachable, kNothing},
    {"count", "truncate", cShowFinder::kStatusArchiveUnreachable, kNothing},
    {"count", "reset", cShowFinder::kStatusArchiveUnreachable, kNothing},
    {"count", "empty", cShowFinder::kStatusArchiveUnreachable, kNothing},
    {"count", "malformed", cShowFinder::kStatusArchiveUnreachable, kNothing},
    {"count", "doctype", cShowFinder::kStatusArchiveUnreachable, kNothing},

    {"show", "latency:150", cShowFinder::kStatusShowFound, kWhole},
    {"show", "redirect", cShowFinder::kStatusShowFound, kWhole},
    {"show", "status500", cShowFinder::kStatusError, kNothing},
    {"show", "status404", cShowFinder::kStatusError, kNothing},
    {"show", "truncate", cShowFinder::kStatusError, kNothing},
    {"show", "reset", cShowFinder::kStatusError, kNothing},
    {"show", "empty", cShowFinder::kStatusError, kNothing},
    {"show", "malformed", cShowFinder::kStatusError, kNothing},
    {"show", "doctype", cShowFinder::kStatusError, kNothing},

    {"files", "latency:150", cShowFinder::kStatusShowFound, kWhole},
    {"files", "redirect", cShowFinder::kStatusShowFound, kWhole},
    {"files", "status500", cShowFinder::kStatusShowFound, kNoTracks},
    {"files", "status404", cShowFinder::kStatusShowFound, kNoTracks},
    {"files", "truncate", cShowFinder::kStatusShowFound, kSomeTracks},
    {"files", "reset", cShowFinder::kStatusShowFound, kNoTracks},
    {"files", "empty", cShowFinder::kStatusShowFound, kNoTracks},
    {"files", "malformed", cShowFinder::kStatusShowFound, kNoTracks},
    {"files", "doctype", cShowFinder::kStatusShowFound, kNoTracks},

    {"metadata", "latency:150", cShowFinder::kStatusShowFound, kWhole},
    {"metadata", "redirect", cShowFinder::kStatusShowFound, kWhole},
    {"metadata", "status500", cShowFinder::kStatusShowFound, kNoCredits},
    {"metadata", "status404", cShowFinder::kStatusShowFound, kNoCredits},
    {"metadata", "truncate", cShowFinder::kStatusShowFound, kSomeCredits},
    {"metadata", "reset", cShowFinder::kStatusShowFound, kNoCredits},
    {"metadata", "empty", cShowFinder::kStatusShowFound, kNoCredits},
    {"metadata", "malformed", cShowFinder::kStatusShowFound, kNoCredits},
    {"metadata", "doctype", cShowFinder::kStatusShowFound, kNoCredits},

    {"image", "latency:150", cShowFinder::kStatusShowFound, kWhole},
    {"image", "redirect", cShowFinder::kStatusShowFound, kWhole},
    {"image", "status500", cShowFinder::kStatusShowFound, kNoImage},
    {"image", "status404", cShowFinder::kStatusShowFound, kNoImage},
    {"image", "truncate", cShowFinder::kStatusShowFound, kNoImage},
    {"image", "reset", cShowFinder::kStatusShowFound, kNoImage},
    {"image", "empty", cShowFinder::kStatusShowFound, kNoImage},
    {"image", "malformed", cShowFinder::kStatusShowFound, kNoImage},
    {"image", "bigimage", cShowFinder::kStatusShowFound, kNoImage},
};

// Random searches for the faults of the reachability test and the count;
// the show's own requests are the same in both searches, so those faults are
// tried on a search by identifier for a show that has everything.
std::string FaultSearch(const std::string& kind, const std::string& wholeShow) {
    return kind == "reach" || kind == "count" ? std::string() : wholeShow;
}

TEST_F(FinderE2eTest, EachFaultEndsWithItsStatus) {
    const std::string wholeShow = WholeShow();
    ASSERT_FALSE(wholeShow.empty());

    for (const tFaultCase& c : kFaultCases) {
        const std::string name = std::string(c.kind) + "=" + c.fault;
        SCOPED_TRACE(name);
        ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, name)) << "the archive refused the fault";
        TakeRequests();
        const tOutcome outcome = Find(FaultSearch(c.kind, wholeShow), 3);
        ASSERT_TRUE(outcome.mEnded) << "no final status within " << kSearchWaitMs << " ms";
        EXPECT_EQ(outcome.mStatuses, (std::vector<int>{1, c.expected}));
        EXPECT_EQ(outcome.mSearchStatus, c.expected);

        // The fault was really served.
        bool faulted = false;
        const cJson log = TakeRequests();
        for (const cJson& request : log["requests"].Items())
            if (request["kind"].String() == c.kind && !request["fault"].IsNull()) faulted = true;
        EXPECT_TRUE(faulted);

        if (c.expected != cShowFinder::kStatusShowFound) {
            EXPECT_EQ(outcome.mShowCopies, 0);
            continue;
        }
        ExpectRecordMatches(outcome.mShow, ShowOf(Narrow(outcome.mShow.mIdentifier)), nConfig::eBitrateVbr, c.left);
    }
}

// A request that never gets an answer keeps its search waiting (until the
// transport's idle time-out, far longer than a test may wait): cancelling
// must end it at once, report 0 and leave nothing more to report.
// The last case holds every request that goes out at once after the show's
// record: the cancel must end all of them.
TEST_F(FinderE2eTest, CancellingEndsASearchWhoseRequestHangs) {
    const std::string wholeShow = WholeShow();
    ASSERT_FALSE(wholeShow.empty());
    const std::vector<std::vector<std::string>> cases = {
        {"reach"}, {"count"}, {"show"}, {"files"}, {"metadata"}, {"image"}, {"files", "metadata", "image"}};
    for (const std::vector<std::string>& kinds : cases) {
        std::string faults;
        for (const std::string& k : kinds) faults += (faults.empty() ? "" : "&") + k + "=hang";
        SCOPED_TRACE(faults);
        const char* kind = kinds.front().c_str();
        ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, faults));
        TakeRequests();
        nAppMain::SeedRandom(3);
        cShowFinder finder;
        Recorder().Reset(&finder);
        finder.SetStatusUpdateCallback(OnStatus);
        const std::string identifier = FaultSearch(kind, wholeShow);
        if (identifier.empty()) finder.StartSearch();
        else finder.StartSearch(Wide(identifier));

        bool held = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSearchWaitMs);
        while (!held && std::chrono::steady_clock::now() < deadline) {
            cJson log;
            ASSERT_TRUE(nTestUtil::ArchiveControl(sArchive, "/requests", &log));
            std::set<std::string> hung;
            for (const cJson& request : log["requests"].Items())
                if (request["fault"].String() == "hang") hung.insert(request["kind"].String());
            held = hung.size() == kinds.size();
            if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(held) << "the search never sent its held requests";
        EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusSearching);
        EXPECT_EQ(Recorder().Statuses(), (std::vector<int>{1}));

        finder.CancelSearch();
        EXPECT_EQ(finder.GetSearchStatus(), cShowFinder::kStatusIdle);
        EXPECT_EQ(Recorder().Statuses(), (std::vector<int>{1, 0}));  // on this thread, before returning
        // The abandoned worker's request ends as cancelled; it reports nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Recorder().Statuses(), (std::vector<int>{1, 0}));
        EXPECT_EQ(Recorder().ShowCopies(), 0);
        // Every held transfer has let go of the worker.
        EXPECT_TRUE(finder.Shutdown());
        finder.SetStatusUpdateCallback(nullptr);
    }
}

// A finder keeps its connections and the count for the searches after it:
// the later searches go out over the connections kept from before, the
// second one of the same choice asks for no count and still finds the show
// of the page it drew; another bitrate is another choice, whose count is
// asked for.
TEST_F(FinderE2eTest, SearchesShareKeptAliveConnectionsAndTheCount) {
    nAppMain::SeedRandom(7);
    // Every answer held back, so that the requests that go out together are
    // in the archive together in every search: the first search then opens
    // as many connections as any later one needs. No picture: every address
    // is asked and answered whole (a picture abandoned before its end has
    // its connection closed, at a moment only timing decides).
    ASSERT_TRUE(
        nTestUtil::SetArchiveFaults(sArchive,
                                    "set=reach=latency:100,count=latency:100,show=latency:100,files=latency:100,"
                                    "metadata=latency:100,image=latency:100,image=status404"));
    TakeRequests();
    cShowFinder finder;
    const std::vector<std::string> matches = Matches(nConfig::eBitrateVbr, kAllBands);
    int lastConnection = 0;  // the archive numbers its connections as they open
    for (int search = 1; search <= 3; ++search) {
        SCOPED_TRACE("search " + std::to_string(search));
        if (search == 3) Choose(nConfig::eBitrate64Kbps, kAllBands);
        cJson log;
        const tOutcome outcome = FindWith(finder, log);
        ASSERT_TRUE(outcome.mEnded);
        EXPECT_EQ(outcome.mStatuses, (std::vector<int>{1, 2}));
        EXPECT_EQ(KindCount(log, "reach"), 1);
        EXPECT_EQ(KindCount(log, "count"), search == 2 ? 0 : 1);
        EXPECT_EQ(KindCount(log, "show"), 1);
        ASSERT_FALSE(log["requests"].Items().empty());
        const int connections = log["connections"].Int();
        // Some connection carried more than one request.
        std::set<int> used;
        for (const cJson& request : log["requests"].Items()) used.insert(request["connection"].Int());
        EXPECT_LT(used.size(), log["requests"].Items().size());
        EXPECT_LE(connections, 4);
        if (search > 1) {
            // At its start nothing is in the archive: a finder that kept its
            // connections opens none for its first request.
            EXPECT_LE(log["requests"].Items().front()["connection"].Int(), lastConnection)
                << "the earlier searches' connections carry the later ones";
        }
#ifndef _WIN32
        // WinINet keeps connections for the whole process by rules of its
        // own (under Wine one per server, shared with earlier tests' finders
        // and dropped as it sees fit); curl's are the finder's.
        if (search == 1) EXPECT_GE(connections, 1);
        else EXPECT_EQ(connections, 0) << "the first search's connections carry the others";
#endif
        for (const cJson& request : log["requests"].Items())
            lastConnection = std::max(lastConnection, request["connection"].Int());
        if (search == 2) {
            int page = 0;
            for (const cJson& request : log["requests"].Items()) {
                const std::string& target = request["target"].String();
                if (request["kind"].String() == "show") page = std::stoi(target.substr(target.rfind("&page=") + 6));
            }
            ASSERT_GE(page, 1);
            ASSERT_LE(page, static_cast<int>(matches.size()));
            EXPECT_EQ(Narrow(outcome.mShow.mIdentifier), matches[page - 1]);
            ExpectRecordMatches(outcome.mShow, ShowOf(matches[page - 1]), nConfig::eBitrateVbr, kNoImage);
        }
    }
}

// The archive closes kept-alive connections that wait too long, as real
// servers do, and it may do so right before the next search: that search
// opens new ones and finds its show as if nothing had been kept, with the
// kept count still used. The connections opened ahead and never used are
// closed too.
TEST_F(FinderE2eTest, ConnectionsTheArchiveClosedWhileIdleAreOpenedAgain) {
    nAppMain::SeedRandom(11);
    TakeRequests();
    cShowFinder finder;
    std::set<int> usedBefore;  // the connections of the search before, closed since
    for (int search = 1; search <= 3; ++search) {
        SCOPED_TRACE("search " + std::to_string(search));
        // Before the first search too: a platform may keep connections for
        // the whole process (and use them for the control requests too).
        ASSERT_TRUE(nTestUtil::ArchiveControl(sArchive, "/close_idle"));
        TakeRequests();
        cJson log;
        const tOutcome outcome = FindWith(finder, log, search == 3 ? WholeShow() : std::string());
        ASSERT_TRUE(outcome.mEnded);
        EXPECT_EQ(outcome.mStatuses, (std::vector<int>{1, 2}));
        EXPECT_EQ(KindCount(log, "count"), search == 1 ? 1 : 0);
        ExpectRecordMatches(outcome.mShow, ShowOf(Narrow(outcome.mShow.mIdentifier)), nConfig::eBitrateVbr);
        std::set<int> used;
        for (const cJson& request : log["requests"].Items()) used.insert(request["connection"].Int());
        for (int connection : used) EXPECT_EQ(usedBefore.count(connection), 0u) << "connection " << connection;
        usedBefore = used;
    }
}

// A new finder's first search opens the connections for what follows the
// show's record beside its first requests, not after the count's answer: the
// files list, the metadata and the pictures then go out on connections that
// were open before the count was answered, none on one opened for it, and
// the search opens at most four. (Where connections are opened only with a
// request, a small request to the ticket-image site opens them.)
TEST_F(FinderE2eTest, AFirstSearchOpensItsLaterConnectionsBesideTheCount) {
    // The count's answer held back long enough for any connection to open
    // before it ends, even on a loaded machine (400 ms were once too few on
    // two busy cores); the later answers held back too, so that the requests
    // that go out together are in the archive together (each on a
    // connection of its own).
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(
        sArchive, "reach=latency:100&count=latency:1500&files=latency:100&metadata=latency:100&image=latency:100"));
    nAppMain::SeedRandom(3);
    // Nothing kept, also where the platform keeps connections for the whole
    // process.
    ASSERT_TRUE(nTestUtil::ArchiveControl(sArchive, "/close_idle"));
    TakeRequests();
    cShowFinder finder;
    cJson log;
    const tOutcome outcome = FindWith(finder, log);
    ASSERT_TRUE(outcome.mEnded);
    EXPECT_EQ(outcome.mStatuses, (std::vector<int>{1, 2}));
    const cJson* count = nullptr;
    for (const cJson& request : log["requests"].Items())
        if (request["kind"].String() == "count") count = &request;
    ASSERT_NE(count, nullptr);
    int later = 0;
    for (const cJson& request : log["requests"].Items()) {
        const std::string& kind = request["kind"].String();
        if (request["method"].String() != "GET" || (kind != "files" && kind != "metadata" && kind != "image")) continue;
        ++later;
        EXPECT_LT(request["connected"].Number(), (*count)["end"].Number())
            << kind << " " << request["target"].String() << " waited for a connection of its own";
    }
    EXPECT_GE(later, 3);
    EXPECT_LE(log["connections"].Int(), 4);
    EXPECT_LE(KindCount(log, "image") - Asked(log, "image"), 2) << "at most two connections opened with a request";
}

// Requests that need nothing from each other are in the archive at the same
// time: the reachability test beside the count, and the files list, the
// metadata and the first pictures beside each other.
TEST_F(FinderE2eTest, IndependentRequestsGoOutTogether) {
    ASSERT_TRUE(nTestUtil::SetArchiveFaults(
        sArchive, "reach=latency:300&count=latency:300&files=latency:300&metadata=latency:300&image=latency:300"));
    nAppMain::SeedRandom(3);
    TakeRequests();
    cShowFinder finder;
    cJson log;
    const tOutcome outcome = FindWith(finder, log);
    ASSERT_TRUE(outcome.mEnded);
    EXPECT_EQ(outcome.mStatuses, (std::vector<int>{1, 2}));
    auto first = [&log](const char* kind) -> const cJson* {
        for (const cJson& request : log["requests"].Items())
            if (request["kind"].String() == kind && request["method"].String() == "GET") return &request;
        return nullptr;
    };
    auto overlap = [](const cJson* a, const cJson* b) {
        return a != nullptr && b != nullptr && a->operator[]("time").Number() < b->operator[]("end").Number() &&
               b->operator[]("time").Number() < a->operator[]("end").Number();
    };
    EXPECT_TRUE(overlap(first("reach"), first("count")));
    EXPECT_TRUE(overlap(first("files"), first("metadata")));
    EXPECT_TRUE(overlap(first("files"), first("image")));
    EXPECT_TRUE(overlap(first("metadata"), first("image")));
    // The show's record needs the count, and its parts need the record.
    EXPECT_FALSE(overlap(first("count"), first("show")));
    EXPECT_FALSE(overlap(first("show"), first("files")));
}

// A kept count that the archive's answer contradicts (the answer for the
// page drawn from it gives another total, or holds no show there) is asked
// for again in the same search, which then finds its show; the count asked
// again is kept for the next search. The kept count may be too high (an
// index behind the catalogue) or too low (the catalogue has grown since: the
// shows past it would never be drawn).
TEST_F(FinderE2eTest, AContradictedKeptCountIsAskedAgain) {
    Choose(nConfig::eBitrateVbr, {"Mudcat"});
    ASSERT_FALSE(Matches(nConfig::eBitrateVbr, {"Mudcat"}).empty());
    for (const char* fault : {"count=overcount*1", "count=undercount*1"}) {
        SCOPED_TRACE(fault);
        cShowFinder finder;
        // The first count is wrong; whatever the first search ends with,
        // that count is kept.
        ASSERT_TRUE(nTestUtil::SetArchiveFaults(sArchive, fault));
        TakeRequests();
        nAppMain::SeedRandom(5);
        cJson first;
        FindWith(finder, first);
        ASSERT_EQ(KindCount(first, "count"), 1);

        cJson second;
        const tOutcome outcome = FindWith(finder, second);
        ASSERT_TRUE(outcome.mEnded);
        EXPECT_EQ(outcome.mStatuses, (std::vector<int>{1, 2}));
        EXPECT_EQ(KindCount(second, "reach"), 1);
        EXPECT_EQ(KindCount(second, "count"), 1) << "the contradicted count is asked again";
        EXPECT_EQ(KindCount(second, "show"), 2) << "the page drawn from the kept count, then one drawn from the new";
        ExpectRecordMatches(outcome.mShow, ShowOf(Narrow(outcome.mShow.mIdentifier)), nConfig::eBitrateVbr);

        cJson third;
        const tOutcome next = FindWith(finder, third);
        EXPECT_EQ(next.mStatuses, (std::vector<int>{1, 2}));
        EXPECT_EQ(KindCount(third, "count"), 0) << "the count asked again is kept";
    }
}

}  // namespace
