#pragma once
// The next show, looked for while the last track of the playing one plays.
// Its search is an ordinary search of the one finder whose reports go no
// further than here: the playlist, the history and the main view see the
// show only when the playing one has ended by itself and the show is taken.
// No lock of its own: the glue guards it.
#include <memory>

#include "config/Config.h"
#include "core/Show.h"
#include "core/ShowFinder.h"

class cShowPrefetch {
public:
    using tSearchId = cShowFinder::tSearchId;

    enum ePhase {
        kPhaseNone,     // nothing prefetched (never started, failed, dropped or taken)
        kPhaseRunning,  // its search runs
        kPhaseReady,    // the show was found and waits
    };

    // What the end of the playing show does.
    enum eEndAction {
        kEndNothing,         // no end is pending (dropped meanwhile): nothing
        kEndSearchNow,       // nothing to use: the search of the end, as without prefetching
        kEndHandOver,        // carry the end over to the user-interface thread's next turn (TakeEnd)
        kEndPlayPrefetched,  // the show is ready: it is played as if found now
        kEndAdoptSearch,     // its search still runs: it becomes the search of the end
    };

    // A prefetch may start: nothing runs or waits and no end is pending.
    bool CanBegin() const { return mPhase == kPhaseNone && !mEndPending; }
    // The search 'id' was started for the choices given.
    void Begin(tSearchId id, const nConfig::tOptionsPageChoices& choices);

    // Whether the reports of search 'id' stop here: those of the prefetch's
    // search until the end adopts it (also after it was dropped: its
    // cancellation's 0 is not news to anyone).
    bool OwnsReport(tSearchId id) const { return id != 0 && id == mId && !mAdopted; }
    // A report of the prefetch's search; 'show' is the show found (status 2),
    // handed over whole: a show holds its tracks and picture, so it is kept
    // rather than copied.
    void Report(cShowFinder::eStatus status, std::unique_ptr<cShow> show);

    // The playing show's last track ended by itself, in the player's question
    // for its next entry: kEndSearchNow when nothing usable is prefetched
    // (none, or found for other band or bitrate choices: dropped), else
    // kEndHandOver, and the end is pending.
    eEndAction AtShowEnd(const nConfig::tOptionsPageChoices& now);
    // The pending end, once the player has finished its question: the ready
    // show (into 'show'), the running search to adopt, the search to start
    // now, or nothing when the end was dropped meanwhile.
    eEndAction TakeEnd(const nConfig::tOptionsPageChoices& now, std::unique_ptr<cShow>& show);

    // Next, Quit, another show asked for, the user's own playlist edit, the
    // plug-in's quit: the prefetched show goes unseen and a pending end with it.
    void Drop();

    ePhase Phase() const { return mPhase; }
    bool EndPending() const { return mEndPending; }

    static bool SameChoices(const nConfig::tOptionsPageChoices& a, const nConfig::tOptionsPageChoices& b);

private:
    ePhase mPhase = kPhaseNone;
    tSearchId mId = 0;
    bool mAdopted = false;
    bool mEndPending = false;
    nConfig::tOptionsPageChoices mChoices;
    std::unique_ptr<cShow> mShow;
};
