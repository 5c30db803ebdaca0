#include "core/ShowFinder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/FinderThread.h"
#include "core/HttpClient.h"
#include "core/ParallelJobs.h"
#include "host/AppMain.h"
#include "xml/Log.h"

// One search's own state. The worker works only on this; the finder's shared
// state is touched only through Publish while the search is still current.
// Its inputs are taken by the thread that starts it: the worker reads no
// setting that the UI thread may change meanwhile.
struct cShowFinder::tSearch {
    explicit tSearch(tSearchInputs inputs) : mArchiveSearch(mCancel, std::move(inputs)) {}
    tSearchId mId = 0;
    bool mRandom = true;
    std::wstring mIdentifier;
    std::shared_ptr<cCancelToken> mCancel = std::make_shared<cCancelToken>();
    ArchiveSearch mArchiveSearch;
};

struct cShowFinder::tCore {
    std::mutex mMutex;  // guards everything below but the atomics
    std::shared_ptr<tSearch> mCurrent;
    tSearchId mLastId = 0;
    cShow mShow;
    std::atomic<int32_t> mStatus{kStatusIdle};
    std::atomic<tStatusCallback> mCallback{nullptr};
    bool mShutDown = false;  // no report starts and no search starts any more

    // A callback runs outside the lock, so a search can be cancelled after
    // its worker decided to report but before the report ends. Reports
    // therefore go one at a time: while one is under way (mReporting), a
    // cancel on another thread hands its 0 to the reporting thread, to
    // deliver right after it (the cancelling thread never waits for a
    // worker), and a newer search's worker waits before reporting. So the
    // callback never sees an abandoned search's report after the 0 of its
    // cancel, nor after the reports of the next search.
    bool mReporting = false;
    std::thread::id mReportingThread;
    tSearchId mReportingSearch = 0;
    std::vector<tSearchId> mIdlePending;  // each cancel of a running search reports its own 0
    std::condition_variable mReportDone;

    // Kept-alive connections, for every search of this finder.
    std::shared_ptr<nHttp::cConnectionPool> mPool = std::make_shared<nHttp::cConnectionPool>();

    // The last count the archive gave, for the choice it was asked with.
    struct tKeptCount {
        std::string mChoice;  // empty: none kept
        int32_t mCount = 0;
        std::chrono::steady_clock::time_point mWhen;
    } mKeptCount;

    int mLiveWorkers = 0;
    // Wakes the shut-down when a report or a worker ends; its wait still
    // carries out the messages that a reporting worker sends the UI thread.
    cWakeSignal mWake;

    void Call(eStatus status) {
        if (tStatusCallback callback = mCallback.load()) callback(status);
    }

    // Lock held: this thread now delivers a report of 'search'.
    void BeginReport(tSearchId search) {
        mReporting = true;
        mReportingThread = std::this_thread::get_id();
        mReportingSearch = search;
    }

    // Lock held on entry and on return: calls the callback with the lock
    // released, then delivers the 0s that cancels on other threads left to
    // this report meanwhile, and ends the report however the callback ends.
    void FinishReport(std::unique_lock<std::mutex>& lock, eStatus status) {
        struct tReportEnd {
            tCore& mCore;
            std::unique_lock<std::mutex>& mLock;
            ~tReportEnd() {
                if (!mLock.owns_lock()) mLock.lock();
                mCore.mIdlePending.clear();  // only left over when the callback threw
                mCore.mReporting = false;
                mCore.mReportingThread = std::thread::id();
                mCore.mReportingSearch = 0;
                mCore.mReportDone.notify_all();
                mCore.mWake.Set();
            }
        } reportEnd{*this, lock};
        lock.unlock();
        Call(status);
        lock.lock();
        while (!mIdlePending.empty()) {
            mReportingSearch = mIdlePending.front();  // the 0 is the cancelled search's report
            mIdlePending.erase(mIdlePending.begin());
            lock.unlock();
            Call(kStatusIdle);
            lock.lock();
        }
    }

    bool InOwnReport() const { return mReporting && mReportingThread == std::this_thread::get_id(); }
};

namespace {

// What decides the count: the site, the bitrate and the bands chosen.
std::string CountChoice(const tSearchInputs& inputs) {
    std::string choice = inputs.mArchiveUrl;
    choice += '\n';
    choice += static_cast<char>('0' + static_cast<int>(inputs.mBitrate));
    for (bool play : inputs.mPlay) choice += play ? '1' : '0';
    return choice;
}

}  // namespace

cShowFinder::cShowFinder() : mCore(std::make_shared<tCore>()) {}

cShowFinder::~cShowFinder() { Shutdown(); }

cShowFinder::eStatus cShowFinder::StartSearch() { return StartWorker(true, std::wstring()); }

cShowFinder::eStatus cShowFinder::StartSearch(const std::wstring& identifier) { return StartWorker(false, identifier); }

cShowFinder::eStatus cShowFinder::StartWorker(bool random, const std::wstring& identifier) {
    auto search = std::make_shared<tSearch>(tSearchInputs::Current());
    search->mArchiveSearch.UsePool(mCore->mPool);
    search->mRandom = random;
    search->mIdentifier = identifier;
    if (!Replace(search, 0, false)) {
        Log::DebugPrint("The show finder is shut down: no search started");
        return kStatusError;
    }
    std::shared_ptr<tCore> core = mCore;
    if (!nFinderThread::Start([core, search] { RunSearch(core, search); })) {
        // No worker: forget the search; no callback is called.
        std::lock_guard<std::mutex> lock(mCore->mMutex);
        if (mCore->mCurrent == search) mCore->mCurrent.reset();
        --mCore->mLiveWorkers;
        mCore->mWake.Set();
        Log::DebugPrint("Could not start the search worker");
        return kStatusError;
    }
    return GetSearchStatus();
}

bool cShowFinder::Replace(const std::shared_ptr<tSearch>& next, tSearchId onlyId, bool fromReport) {
    tCore& core = *mCore;
    std::unique_lock<std::mutex> lock(core.mMutex);
    const bool inOwnReport = core.InOwnReport();
    if (next) {
        if (core.mShutDown) return false;
        next->mId = ++core.mLastId;
        ++core.mLiveWorkers;  // from now on: the caller starts it or takes it back
    } else {
        if (!core.mCurrent) return false;
        if (onlyId != 0 && core.mCurrent->mId != onlyId) return false;
        // A stop decided on an abandoned search's report is not for the
        // search that has replaced it meanwhile.
        if (fromReport && inOwnReport && core.mCurrent->mId != core.mReportingSearch) return false;
    }
    // In one step, so that two starts at once cannot leave a search running
    // that no one can cancel any more.
    std::shared_ptr<tSearch> abandoned = std::move(core.mCurrent);
    core.mCurrent = next;
    bool callIdle = false;
    bool claimed = false;
    const bool wasSearching = abandoned && core.mStatus == kStatusSearching;
    if (wasSearching) {
        callIdle = true;
        if (inOwnReport) {
            // From inside the callback: delivered at once, nested.
        } else if (core.mReporting) {
            core.mIdlePending.push_back(abandoned->mId);  // the reporting thread delivers it after its report
            callIdle = false;
        } else {
            core.BeginReport(abandoned->mId);
            claimed = true;
        }
    }
    // Searching from the start, so that a cancellation before the worker
    // runs still reports 0; the worker itself reports the 1.
    if (next) core.mStatus = kStatusSearching;
    else if (wasSearching) core.mStatus = kStatusIdle;
    lock.unlock();
    // Ends the worker's blocking download and its loops soon; it publishes
    // nothing more.
    if (abandoned) abandoned->mCancel->Cancel();
    if (claimed) {
        lock.lock();
        core.FinishReport(lock, kStatusIdle);
    } else if (callIdle) {
        lock.lock();
        const tSearchId outer = core.mReportingSearch;
        core.mReportingSearch = abandoned->mId;
        lock.unlock();
        core.Call(kStatusIdle);
        lock.lock();
        core.mReportingSearch = outer;
    }
    return true;
}

void cShowFinder::CancelSearch() { Replace(nullptr, 0, true); }

void cShowFinder::CancelSearch(tSearchId search) {
    if (search != 0) Replace(nullptr, search, false);
}

cShowFinder::tSearchId cShowFinder::GetSearchId() const {
    std::lock_guard<std::mutex> lock(mCore->mMutex);
    if (mCore->InOwnReport()) return mCore->mReportingSearch;
    return mCore->mCurrent ? mCore->mCurrent->mId : 0;
}

void cShowFinder::Reopen() {
    std::lock_guard<std::mutex> lock(mCore->mMutex);
    mCore->mShutDown = false;
}

bool cShowFinder::Shutdown(eTransfers transfers) {
    tCore& core = *mCore;
    {
        std::lock_guard<std::mutex> lock(core.mMutex);
        if (core.mShutDown) return core.mLiveWorkers == 0;
        core.mShutDown = true;
    }
    // Whatever runs is cancelled, its 0 reported.
    Replace(nullptr, 0, false);
    std::unique_lock<std::mutex> lock(core.mMutex);
    // A report under way ends first, with any 0 it was handed: only then can
    // nothing reach the callback any more. Its worker may be waiting for
    // this very thread to carry out a message it sends, hence no blind wait,
    // and no time limit either: a report cut short is no report.
    while (core.mReporting && !core.InOwnReport()) {
        lock.unlock();
        core.mWake.WaitDispatching(-1);
        lock.lock();
    }
    // Abandoned workers end as soon as their current step returns; they are
    // given a while, but never waited for without end: one may wait for
    // this very thread in a host query.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDestroyWaitMs);
    while (core.mLiveWorkers > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        lock.unlock();
        core.mWake.WaitDispatching(static_cast<int>(left));
        lock.lock();
    }
    if (core.mLiveWorkers > 0) Log::DebugPrint("A search worker is left to end on its own");
    const bool workersEnded = core.mLiveWorkers == 0;
    lock.unlock();
    // The workers are gone; what they abandoned may still be inside the
    // platform's HTTP client, holding this module. Once no worker runs,
    // nothing of this finder wants an answer any more.
    if (transfers == kEndTransfers && workersEnded) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (!nHttp::EndAbandonedTransfers(static_cast<int>(std::max<long long>(left, 0))))
            Log::DebugPrint("A transfer is left to end on its own");
    }
    return workersEnded;
}

cShowFinder::eStatus cShowFinder::GetSearchStatus() const {
    std::lock_guard<std::mutex> lock(mCore->mMutex);
    if (!mCore->mCurrent) return kStatusIdle;
    const int32_t status = mCore->mStatus;
    return (status >= 0 && status < 8) ? static_cast<eStatus>(status) : kStatusError;
}

void cShowFinder::SetStatusUpdateCallback(tStatusCallback callback) { mCore->mCallback = callback; }

cShow cShowFinder::GetShow() const {
    std::lock_guard<std::mutex> lock(mCore->mMutex);
    return mCore->mShow;
}

void cShowFinder::Publish(const std::shared_ptr<tCore>& core, const std::shared_ptr<tSearch>& search, eStatus status,
                          const cShow* show, bool always) {
    std::unique_lock<std::mutex> lock(core->mMutex);
    // The report of an abandoned search may still be under way.
    core->mReportDone.wait(lock, [&] { return !core->mReporting; });
    if (core->mShutDown || core->mCurrent != search) return;  // abandoned: say nothing
    if (show) core->mShow = *show;
    if (core->mStatus == status && !always) return;
    core->mStatus = status;
    core->BeginReport(search->mId);
    core->FinishReport(lock, status);
}

void cShowFinder::RunSearch(std::shared_ptr<tCore> core, std::shared_ptr<tSearch> search) {
    try {
        Search(core, search);
    } catch (...) {
        // Out of memory or the like: the search ends as an error.
        Publish(core, search, kStatusError, nullptr, false);
    }
    std::lock_guard<std::mutex> lock(core->mMutex);
    --core->mLiveWorkers;
    core->mWake.Set();
}

int32_t cShowFinder::KeptCount(const std::shared_ptr<tCore>& core, const std::string& choice) {
    std::lock_guard<std::mutex> lock(core->mMutex);
    const tCore::tKeptCount& kept = core->mKeptCount;
    if (kept.mChoice.empty() || kept.mChoice != choice) return 0;
    if (std::chrono::steady_clock::now() - kept.mWhen > std::chrono::milliseconds(kCountKeepMs)) return 0;
    return kept.mCount;
}

void cShowFinder::KeepCount(const std::shared_ptr<tCore>& core, const std::string& choice, int32_t count) {
    std::lock_guard<std::mutex> lock(core->mMutex);
    tCore::tKeptCount& kept = core->mKeptCount;
    kept.mChoice = count > 0 ? choice : std::string();
    kept.mCount = count;
    kept.mWhen = std::chrono::steady_clock::now();
}

bool cShowFinder::ContradictsCount(const std::string& xml, int32_t count) {
    // Only a readable answer can contradict: a failed download is a
    // failure, as it is without a kept count.
    const int32_t found = ReadShowCountFromXML(xml);
    if (found < 0) return false;
    if (found != count) return true;
    cShow show;
    return !ReadShowFieldsFromXML(xml, show);
}

cShowFinder::eStatus cShowFinder::Search(const std::shared_ptr<tCore>& core, const std::shared_ptr<tSearch>& search) {
    const ArchiveSearch& archive = search->mArchiveSearch;
    auto end = [&](eStatus status, const cShow* show = nullptr) {
        Publish(core, search, status, show, false);
        return status;
    };
    // A cancelled search stops before each step: between steps it would
    // only use the processor, or the player, for nothing.
    Publish(core, search, kStatusSearching, nullptr, true);
    if (archive.IsCancelled()) return kStatusIdle;
    const tSearchInputs inputs = archive.Inputs();
    if (!nAppMain::IsInternetAllowed(inputs.mHost)) return end(kStatusInternetDisabled);
    if (archive.IsCancelled()) return kStatusIdle;
    if (!ArchiveSearch::CanConnectToInternet()) return end(kStatusNoInternet);

    // The reachability test goes out beside the first request that needs
    // nothing from it: the count, or the show's record when the count is
    // kept (or not needed). Its answer is still judged first, so an
    // unreachable archive ends the search with 5 whatever the other said.
    const std::string choice = CountChoice(inputs);
    int32_t count = search->mRandom ? KeptCount(core, choice) : 0;
    std::string first;
    bool reachable = false;
    // While the first requests are on their way, connections are opened for
    // what follows the show's record: the files list and the metadata from
    // the archive, two pictures at once from the ticket-image site. They are
    // counted before the first requests go out, which take kept connections
    // first and open their own (to the archive) only when none is kept: so
    // neither races the other's count. Opened beside the first requests
    // rather than beside the record, they cost no round of their own: a
    // platform that opens a connection only with a request (WinINet) sends a
    // small one, which ends with the count's answer. Ended last: opening
    // one never holds up the search.
    cParallelJobs ahead(kRequestsAtOnce);
    const std::string& pictures = inputs.mTicketImageUrl;
    const bool picturesFromTheArchive = nHttp::OriginOf(pictures) == nHttp::OriginOf(inputs.mArchiveUrl);
    const size_t wanted = picturesFromTheArchive ? 4 : 2;
    const size_t toOpen = archive.ConnectionsToOpen(pictures, wanted);
    const size_t kept = wanted - toOpen;  // when fewer than wanted; else nothing is opened anyway
    // The reachability test and the first request go to the archive.
    const size_t firstRequests = 2;
    const size_t openedByThem = picturesFromTheArchive && kept < firstRequests ? firstRequests - kept : 0;
    {
        cParallelJobs jobs(kRequestsAtOnce);
        const size_t reach = jobs.Add([&] { reachable = archive.CanConnectToArchive(); });
        size_t other = 0;
        if (!search->mRandom) {
            other = jobs.Add([&] { first = archive.GetXmlForShow(search->mIdentifier); });
        } else if (count > 0) {
            const int32_t number = nAppMain::RandInt(1, count, inputs.mHost);
            other = jobs.Add([&, number] { first = archive.GetXmlForShow(number); });
        } else {
            other = jobs.Add([&] { first = archive.GetXmlForShowCount(); });
        }
        for (size_t n = toOpen > openedByThem ? toOpen - openedByThem : 0; n > 0; --n)
            ahead.Add([&archive, &pictures] { archive.OpenConnectionAhead(pictures); });
        jobs.Wait(reach);
        if (archive.IsCancelled()) return kStatusIdle;
        if (!reachable) return end(kStatusArchiveUnreachable);
        jobs.Wait(other);
    }
    if (archive.IsCancelled()) return kStatusIdle;

    std::string record;
    if (!search->mRandom) {
        record = std::move(first);
    } else {
        if (count > 0 && ContradictsCount(first, count)) {
            // The archive has changed since the count was kept: ask again.
            KeepCount(core, choice, 0);
            count = 0;
            first = archive.GetXmlForShowCount();
            if (archive.IsCancelled()) return kStatusIdle;
        }
        if (count > 0) {
            record = std::move(first);
        } else {
            count = ReadShowCountFromXML(first);
            if (count == 0) return end(kStatusNoShowsFound);
            if (count < 0) return end(kStatusArchiveUnreachable);
            KeepCount(core, choice, count);
            const int32_t number = nAppMain::RandInt(1, count, inputs.mHost);
            record = archive.GetXmlForShow(number);
        }
    }
    if (archive.IsCancelled()) return kStatusIdle;
    cShow show = GetShowFromXML(archive, record);
    if (archive.IsCancelled()) return kStatusIdle;
    return end(show.IsValid() ? kStatusShowFound : kStatusError, &show);
}
