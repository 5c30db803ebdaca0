// The prefetched next show's life: which reports stop at it, what the end of
// the playing show does with it, and what drops it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/ShowPrefetch.h"

namespace {

using tChoices = nConfig::tOptionsPageChoices;
using eStatus = cShowFinder::eStatus;

tChoices Choices(nConfig::eBitrate bitrate, bool onwarde) {
    tChoices choices;
    choices.mBitrate = bitrate;
    choices.mPlay[nBands::eVelvetOrchard] = true;
    choices.mPlay[nBands::eOnwarde] = onwarde;
    return choices;
}

const tChoices kVbr = Choices(nConfig::eBitrateVbr, false);

cShow Found(const std::wstring& identifier) {
    cShow show;
    show.mIdentifier = identifier;
    return show;
}

// One step of a story: a report of the prefetch's search, a drop, a change
// of the choices, or the end of the playing show (in the player's question,
// then on the next turn of the user-interface thread).
enum eStep { kReport, kDrop, kChangeChoice, kEndInQuestion, kEndTaken };
struct tStep {
    eStep mStep;
    eStatus mStatus = cShowFinder::kStatusIdle;
};

struct tStory {
    const char* mName;
    std::vector<tStep> mSteps;
    cShowPrefetch::eEndAction mInQuestion;  // what the player's question did
    cShowPrefetch::eEndAction mTaken;       // what the next turn did (kEndNothing when not reached)
    bool mShowPlayed;
};

TEST(ShowPrefetch, EveryWayToTheEndOfAShow) {
    using P = cShowPrefetch;
    const tStep found{kReport, cShowFinder::kStatusShowFound};
    const tStep searching{kReport, cShowFinder::kStatusSearching};
    const tStep unreachable{kReport, cShowFinder::kStatusArchiveUnreachable};
    const tStep cancelled{kReport, cShowFinder::kStatusIdle};
    const tStep end{kEndInQuestion};
    const tStep taken{kEndTaken};
    const tStory kStories[] = {
        {"found before the end", {searching, found, end, taken}, P::kEndHandOver, P::kEndPlayPrefetched, true},
        {"found between the question and the next turn",
         {searching, end, found, taken},
         P::kEndHandOver,
         P::kEndPlayPrefetched,
         true},
        {"still searching at the end", {searching, end, taken}, P::kEndHandOver, P::kEndAdoptSearch, false},
        {"failed before the end", {searching, unreachable, end, taken}, P::kEndSearchNow, P::kEndNothing, false},
        {"failed between the question and the next turn",
         {searching, end, unreachable, taken},
         P::kEndHandOver,
         P::kEndSearchNow,
         false},
        {"cancelled before the end", {searching, cancelled, end, taken}, P::kEndSearchNow, P::kEndNothing, false},
        {"found, then Next", {searching, found, {kDrop}, end, taken}, P::kEndSearchNow, P::kEndNothing, false},
        {"searching, then the user's edit", {searching, {kDrop}, end, taken}, P::kEndSearchNow, P::kEndNothing, false},
        {"Next between the question and the next turn",
         {searching, found, end, {kDrop}, taken},
         P::kEndHandOver,
         P::kEndNothing,
         false},
        {"found, then another bitrate",
         {searching, found, {kChangeChoice}, end, taken},
         P::kEndSearchNow,
         P::kEndNothing,
         false},
        {"searching, then another band",
         {searching, {kChangeChoice}, end, taken},
         P::kEndSearchNow,
         P::kEndNothing,
         false},
        {"another choice between the question and the next turn",
         {searching, found, end, {kChangeChoice}, taken},
         P::kEndHandOver,
         P::kEndSearchNow,
         false},
        {"a report after the drop changes nothing",
         {searching, {kDrop}, found, end, taken},
         P::kEndSearchNow,
         P::kEndNothing,
         false},
    };
    for (const tStory& story : kStories) {
        SCOPED_TRACE(story.mName);
        cShowPrefetch prefetch;
        ASSERT_TRUE(prefetch.CanBegin());
        prefetch.Begin(7, kVbr);
        EXPECT_FALSE(prefetch.CanBegin()) << "one prefetch at a time";
        tChoices now = kVbr;
        const cShow show = Found(L"next-show");
        P::eEndAction inQuestion = P::kEndNothing;
        P::eEndAction taken = P::kEndNothing;
        std::unique_ptr<cShow> played;
        for (const tStep& step : story.mSteps) {
            switch (step.mStep) {
                case kReport:
                    ASSERT_TRUE(prefetch.OwnsReport(7)) << "its reports stop here";
                    prefetch.Report(step.mStatus, step.mStatus == cShowFinder::kStatusShowFound
                                                      ? std::make_unique<cShow>(show)
                                                      : nullptr);
                    break;
                case kDrop:
                    prefetch.Drop();
                    break;
                case kChangeChoice:
                    now = std::string(story.mName).find("bitrate") != std::string::npos
                              ? Choices(nConfig::eBitrate64Kbps, false)
                              : Choices(nConfig::eBitrateVbr, true);
                    break;
                case kEndInQuestion:
                    inQuestion = prefetch.AtShowEnd(now);
                    break;
                case kEndTaken:
                    // Only reached when the question handed the end over.
                    if (inQuestion == P::kEndHandOver) taken = prefetch.TakeEnd(now, played);
                    break;
            }
        }
        EXPECT_EQ(inQuestion, story.mInQuestion);
        EXPECT_EQ(taken, story.mTaken);
        ASSERT_EQ(played != nullptr, story.mShowPlayed);
        if (played) {
            EXPECT_EQ(played->mIdentifier, L"next-show");
        }
        // Whatever happened, nothing waits any more and the next show's last
        // track may prefetch again.
        EXPECT_EQ(prefetch.Phase(), P::kPhaseNone);
        EXPECT_FALSE(prefetch.EndPending());
        EXPECT_TRUE(prefetch.CanBegin());
        // Once adopted, the search's reports are the end's own (the playlist
        // and the view follow them); otherwise they stay here.
        EXPECT_EQ(prefetch.OwnsReport(7), taken != P::kEndAdoptSearch);
    }
}

TEST(ShowPrefetch, OnlyItsOwnSearchsReportsStopHere) {
    cShowPrefetch prefetch;
    EXPECT_FALSE(prefetch.OwnsReport(0));
    EXPECT_FALSE(prefetch.OwnsReport(1)) << "no prefetch yet";
    prefetch.Begin(3, kVbr);
    EXPECT_TRUE(prefetch.OwnsReport(3));
    EXPECT_FALSE(prefetch.OwnsReport(2)) << "the search that found the playing show";
    EXPECT_FALSE(prefetch.OwnsReport(4)) << "a search the user started";
    EXPECT_FALSE(prefetch.OwnsReport(0));
    // A second prefetch, for the next show, takes over.
    prefetch.Drop();
    prefetch.Begin(5, kVbr);
    EXPECT_FALSE(prefetch.OwnsReport(3));
    EXPECT_TRUE(prefetch.OwnsReport(5));
}

TEST(ShowPrefetch, ItCannotBeginAgainWhileItRunsWaitsOrItsEndIsPending) {
    cShowPrefetch prefetch;
    prefetch.Begin(1, kVbr);
    EXPECT_FALSE(prefetch.CanBegin()) << "running";
    prefetch.Report(cShowFinder::kStatusShowFound, std::make_unique<cShow>(Found(L"a")));
    EXPECT_EQ(prefetch.Phase(), cShowPrefetch::kPhaseReady);
    EXPECT_FALSE(prefetch.CanBegin()) << "waiting: the user went back to an earlier track and on again";
    EXPECT_EQ(prefetch.AtShowEnd(kVbr), cShowPrefetch::kEndHandOver);
    EXPECT_FALSE(prefetch.CanBegin()) << "the end is pending";
    // A found report without a show (none to copy) counts as a failure.
    cShowPrefetch empty;
    empty.Begin(2, kVbr);
    empty.Report(cShowFinder::kStatusShowFound, nullptr);
    EXPECT_EQ(empty.Phase(), cShowPrefetch::kPhaseNone);
    EXPECT_TRUE(empty.CanBegin());
}

TEST(ShowPrefetch, ChoicesCompareBitrateAndEveryBand) {
    EXPECT_TRUE(cShowPrefetch::SameChoices(kVbr, kVbr));
    EXPECT_FALSE(cShowPrefetch::SameChoices(kVbr, Choices(nConfig::eBitrate64Kbps, false)));
    for (int band = 0; band < nBands::kBandCount; ++band) {
        tChoices other = kVbr;
        other.mPlay[band] = !other.mPlay[band];
        EXPECT_FALSE(cShowPrefetch::SameChoices(kVbr, other)) << band;
    }
}

}  // namespace
