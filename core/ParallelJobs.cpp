#include "core/ParallelJobs.h"

#include <chrono>
#include <exception>

cParallelJobs::cParallelJobs(size_t maxAtOnce) : mMaxAtOnce(maxAtOnce > 0 ? maxAtOnce : 1) {}

cParallelJobs::~cParallelJobs() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosing = true;  // the runners take what is queued, then end
    }
    mChanged.notify_all();
    for (std::thread& runner : mRunners) runner.join();
}

size_t cParallelJobs::Add(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mMutex);
    const size_t number = mJobs.size();
    mJobs.push_back(std::move(job));
    mDone.push_back(false);
    mQueued.push_back(number);
    mChanged.notify_all();
    // A new runner only when the idle ones cannot take every queued job.
    if (mQueued.size() > mIdle && mRunners.size() < mMaxAtOnce) {
        try {
            mRunners.emplace_back([this] { Run(); });
            return number;
        } catch (...) {
            // No thread: a runner already running takes it later, or it runs here.
            if (!mRunners.empty()) return number;
        }
        mQueued.pop_back();
        RunJob(lock, number);
    }
    return number;
}

void cParallelJobs::Wait(size_t job) {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this, job] { return job >= mDone.size() || mDone[job]; });
}

bool cParallelJobs::WaitFor(size_t job, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this, job] { return job >= mDone.size() || mDone[job]; });
}

void cParallelJobs::Run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        if (mQueued.empty()) {
            if (mClosing) return;
            ++mIdle;
            mChanged.wait(lock, [this] { return !mQueued.empty() || mClosing; });
            --mIdle;
            continue;
        }
        const size_t number = mQueued.front();
        mQueued.pop_front();
        RunJob(lock, number);
    }
}

void cParallelJobs::RunJob(std::unique_lock<std::mutex>& lock, size_t number) {
    std::function<void()> job = std::move(mJobs[number]);
    lock.unlock();
    try {
        job();
    } catch (...) {
        // Out of memory or the like: the job's result stays as it was.
    }
    job = nullptr;  // its captures go before the waiters hear it ended
    lock.lock();
    mDone[number] = true;
    mChanged.notify_all();
}
