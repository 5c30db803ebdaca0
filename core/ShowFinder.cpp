#include "core/ShowFinder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "core/HttpClient.h"
#include "host/AppMain.h"
#include "xml/Log.h"

// One search's own state. The worker works only on this; the finder's shared
// state is touched only through Publish while the search is still current.
struct cShowFinder::tSearch {
    bool mRandom = true;
    std::wstring mIdentifier;
    std::shared_ptr<cCancelToken> mCancel = std::make_shared<cCancelToken>();
    ArchiveSearch mArchiveSearch{mCancel};
};

struct cShowFinder::tCore {
    std::mutex mMutex;  // guards mCurrent, mShow, the decision to publish and the report under way
    std::shared_ptr<tSearch> mCurrent;
    cShow mShow;
    std::atomic<int32_t> mStatus{kStatusIdle};
    std::atomic<tStatusCallback> mCallback{nullptr};

    // A worker's callback runs outside the lock, so a search can be
    // cancelled after its worker decided to report but before the report
    // ends. Reports therefore go one at a time: while one is under way
    // (mReporting), a cancel on another thread hands its 0 to that worker,
    // to deliver right after it (the cancelling thread never waits for a
    // worker), and a newer search's worker waits before reporting. So the
    // callback never sees an abandoned search's report after the 0 of its
    // cancel, nor after the reports of the next search.
    bool mReporting = false;
    std::thread::id mReportingThread;
    int mIdlePending = 0;  // each cancel of a running search reports its own 0
    std::condition_variable mReportDone;

    // Live workers, so that destruction can let them end first.
    std::mutex mWorkersMutex;
    std::condition_variable mWorkersDone;
    int mLiveWorkers = 0;

    void Call(eStatus status) {
        if (tStatusCallback callback = mCallback.load()) callback(status);
    }
};

cShowFinder::cShowFinder() : mCore(std::make_shared<tCore>()) {}

cShowFinder::~cShowFinder() {
    CancelSearch();
    // Abandoned workers end as soon as their download is aborted; wait for
    // them a while, but never for one that waits on this very thread.
    std::unique_lock<std::mutex> lock(mCore->mWorkersMutex);
    mCore->mWorkersDone.wait_for(lock, std::chrono::milliseconds(kDestroyWaitMs),
                                 [this] { return mCore->mLiveWorkers == 0; });
}

cShowFinder::eStatus cShowFinder::StartSearch() { return StartWorker(true, std::wstring()); }

cShowFinder::eStatus cShowFinder::StartSearch(const std::wstring& identifier) { return StartWorker(false, identifier); }

cShowFinder::eStatus cShowFinder::StartWorker(bool random, const std::wstring& identifier) {
    CancelSearch();
    auto search = std::make_shared<tSearch>();
    search->mRandom = random;
    search->mIdentifier = identifier;
    {
        std::lock_guard<std::mutex> lock(mCore->mMutex);
        mCore->mCurrent = search;
        // Searching from the start, so that a cancellation before the worker
        // runs still reports 0; the worker itself reports the 1.
        mCore->mStatus = kStatusSearching;
    }
    {
        std::lock_guard<std::mutex> lock(mCore->mWorkersMutex);
        ++mCore->mLiveWorkers;
    }
    try {
        std::thread(RunSearch, mCore, search).detach();
    } catch (...) {
        // No worker: forget the search; no callback is called.
        {
            std::lock_guard<std::mutex> lock(mCore->mMutex);
            if (mCore->mCurrent == search) mCore->mCurrent.reset();
        }
        std::lock_guard<std::mutex> lock(mCore->mWorkersMutex);
        --mCore->mLiveWorkers;
        mCore->mWorkersDone.notify_all();
        Log::DebugPrint("Could not start the search worker");
        return kStatusError;
    }
    return GetSearchStatus();
}

void cShowFinder::CancelSearch() {
    bool callIdle = false;
    std::shared_ptr<tSearch> abandoned;
    {
        std::lock_guard<std::mutex> lock(mCore->mMutex);
        if (!mCore->mCurrent) return;
        if (mCore->mStatus == kStatusSearching) {
            mCore->mStatus = kStatusIdle;
            callIdle = true;
        }
        abandoned = std::move(mCore->mCurrent);
        mCore->mCurrent.reset();
        // A report under way on another thread comes first: its worker
        // delivers the 0 when it ends. From inside the callback itself (the
        // reporting thread) the 0 is delivered at once, nested.
        if (callIdle && mCore->mReporting && mCore->mReportingThread != std::this_thread::get_id()) {
            ++mCore->mIdlePending;
            callIdle = false;
        }
    }
    // Ends the worker's blocking download soon; it publishes nothing more.
    abandoned->mCancel->Cancel();
    if (callIdle) mCore->Call(kStatusIdle);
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
    // The report of an abandoned search may still be under way on its worker.
    core->mReportDone.wait(lock, [&] { return !core->mReporting; });
    if (core->mCurrent != search) return;  // abandoned: say nothing
    if (show) core->mShow = *show;
    if (core->mStatus == status && !always) return;
    core->mStatus = status;
    core->mReporting = true;
    core->mReportingThread = std::this_thread::get_id();
    // Ends the report under way however the callback returns.
    struct tReportEnd {
        tCore& mCore;
        std::unique_lock<std::mutex>& mLock;
        ~tReportEnd() {
            if (!mLock.owns_lock()) mLock.lock();
            mCore.mIdlePending = 0;  // only left over when the callback threw
            mCore.mReporting = false;
            mCore.mReportingThread = std::thread::id();
            mCore.mReportDone.notify_all();
        }
    } reportEnd{*core, lock};
    lock.unlock();
    core->Call(status);
    lock.lock();
    // A cancel that came meanwhile from another thread left its 0 to us.
    while (core->mIdlePending > 0) {
        --core->mIdlePending;
        lock.unlock();
        core->Call(kStatusIdle);
        lock.lock();
    }
}

void cShowFinder::RunSearch(std::shared_ptr<tCore> core, std::shared_ptr<tSearch> search) {
    try {
        Search(core, search);
    } catch (...) {
        // Out of memory or the like: the search ends as an error.
        Publish(core, search, kStatusError, nullptr, false);
    }
    std::lock_guard<std::mutex> lock(core->mWorkersMutex);
    --core->mLiveWorkers;
    core->mWorkersDone.notify_all();
}

cShowFinder::eStatus cShowFinder::Search(const std::shared_ptr<tCore>& core, const std::shared_ptr<tSearch>& search) {
    const ArchiveSearch& archive = search->mArchiveSearch;
    auto end = [&](eStatus status, const cShow* show = nullptr) {
        Publish(core, search, status, show, false);
        return status;
    };
    Publish(core, search, kStatusSearching, nullptr, true);
    if (!nAppMain::IsInternetAllowed()) return end(kStatusInternetDisabled);
    if (!ArchiveSearch::CanConnectToInternet()) return end(kStatusNoInternet);
    if (!archive.CanConnectToArchive()) return end(kStatusArchiveUnreachable);

    cShow show;
    if (search->mRandom) {
        const int32_t count = GetShowCount(archive);
        if (count == 0) return end(kStatusNoShowsFound);
        if (count < 0) return end(kStatusArchiveUnreachable);
        if (search->mCancel->IsCancelled()) return kStatusIdle;
        show = GetShow(archive, nAppMain::RandInt(1, count));
    } else {
        show = GetShow(archive, search->mIdentifier);
    }
    if (search->mCancel->IsCancelled()) return kStatusIdle;
    return end(show.IsValid() ? kStatusShowFound : kStatusError, &show);
}
