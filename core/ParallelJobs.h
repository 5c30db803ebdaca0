#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Requests of one search that do not wait for each other's answers, run side
// by side: each job runs on one of at most maxAtOnce threads of this object,
// in the order the jobs were added, so the first added are the first sent.
// The jobs are blocking transfers that end soon once their search's token is
// cancelled; the destructor waits for every job, so no thread of a search's
// worker outlives it (nor, on Windows, the module's code).
class cParallelJobs {
public:
    explicit cParallelJobs(size_t maxAtOnce);
    ~cParallelJobs();
    cParallelJobs(const cParallelJobs&) = delete;
    cParallelJobs& operator=(const cParallelJobs&) = delete;

    // Queues a job; returns its number for Wait. A job that throws ends as
    // if it had done nothing. Without a thread to run it, it runs here.
    size_t Add(std::function<void()> job);
    // Returns once the job has ended.
    void Wait(size_t job);
    // The same, giving up after timeoutMs; true when the job has ended.
    bool WaitFor(size_t job, int timeoutMs);

private:
    void Run();
    // Runs queued job 'number' with the lock released, then marks it done.
    void RunJob(std::unique_lock<std::mutex>& lock, size_t number);

    const size_t mMaxAtOnce;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::function<void()>> mJobs;
    std::vector<bool> mDone;
    std::deque<size_t> mQueued;
    size_t mIdle = 0;  // runners waiting for a job
    bool mClosing = false;
    std::vector<std::thread> mRunners;
};
