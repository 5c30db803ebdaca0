/*
 * Keeps one prefetch as a small phase machine. Begin sets the phase to running, and Report moves
 * it to ready (holding the show) or back to none. At the show's end, AtShowEnd either asks for a
 * search now or marks the end pending. TakeEnd then settles the pending end. The choices captured
 * by Begin are compared at both end steps, so a show found for other choices is dropped.
 */
#include "host/ShowPrefetch.h"

// Clears any earlier show and adoption; callers check CanBegin first.
void cShowPrefetch::Begin(tSearchId id, const nConfig::tOptionsPageChoices& choices) {
    mPhase = kPhaseRunning;
    mId = id;
    mAdopted = false;
    mEndPending = false;
    mChoices = choices;
    mShow.reset();
}

void cShowPrefetch::Report(cShowFinder::eStatus status, std::unique_ptr<cShow> show) {
    // Reports after a drop, or a late one after the show was found, change nothing.
    if (mPhase != kPhaseRunning) return;
    switch (status) {
        case cShowFinder::kStatusSearching:
            break;
        // A found status without a show counts as a failure.
        case cShowFinder::kStatusShowFound:
            if (show != nullptr) {
                mShow = std::move(show);
                mPhase = kPhaseReady;
            } else {
                mPhase = kPhaseNone;
            }
            break;
        default:
            // Failed or cancelled: the end searches as it always did.
            mPhase = kPhaseNone;
            break;
    }
}

cShowPrefetch::eEndAction cShowPrefetch::AtShowEnd(const nConfig::tOptionsPageChoices& now) {
    if (mPhase == kPhaseNone) return kEndSearchNow;
    if (!SameChoices(mChoices, now)) {
        Drop();
        return kEndSearchNow;
    }
    mEndPending = true;
    return kEndHandOver;
}

cShowPrefetch::eEndAction cShowPrefetch::TakeEnd(const nConfig::tOptionsPageChoices& now,
                                                 std::unique_ptr<cShow>& show) {
    if (!mEndPending) return kEndNothing;
    mEndPending = false;
    // The choices are compared again because they may have changed between AtShowEnd and TakeEnd.
    // A mismatch drops the prefetch and falls through to kEndSearchNow.
    if (mPhase != kPhaseNone && !SameChoices(mChoices, now)) Drop();
    switch (mPhase) {
        case kPhaseReady:
            show = std::move(mShow);
            mPhase = kPhaseNone;
            return kEndPlayPrefetched;
        case kPhaseRunning:
            // From now on its reports are those of the end's search.
            mAdopted = true;
            mPhase = kPhaseNone;
            return kEndAdoptSearch;
        case kPhaseNone:
        default:
            return kEndSearchNow;
    }
}

// mId and mAdopted are left as they are, so the dropped search's later reports are still swallowed
// here.
void cShowPrefetch::Drop() {
    mPhase = kPhaseNone;
    mEndPending = false;
    mShow.reset();
}

bool cShowPrefetch::SameChoices(const nConfig::tOptionsPageChoices& a, const nConfig::tOptionsPageChoices& b) {
    return a == b;
}
