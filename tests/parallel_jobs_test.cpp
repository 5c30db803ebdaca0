// The runner of a search's requests that go out side by side: never more at
// once than allowed, started in the order added, each waited for alone, and
// none left running when it is destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/ParallelJobs.h"

namespace {

TEST(ParallelJobs, NoMoreAtOnceThanAllowedAndStartedInOrder) {
    for (size_t allowed : {1u, 2u, 4u}) {
        SCOPED_TRACE(allowed);
        std::atomic<int> running{0}, most{0};
        std::mutex mutex;
        std::vector<int> started;
        {
            cParallelJobs jobs(allowed);
            for (int i = 0; i < 9; ++i) {
                jobs.Add([&, i] {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        started.push_back(i);
                    }
                    const int now = ++running;
                    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                    --running;
                });
            }
        }  // waits for every job
        EXPECT_EQ(running.load(), 0);
        EXPECT_LE(most.load(), static_cast<int>(allowed));
        EXPECT_EQ(started.size(), 9u);
        // One runner takes the queue strictly in order; several start them in order.
        if (allowed == 1) {
            for (int i = 0; i < 9; ++i) EXPECT_EQ(started[i], i);
        }
    }
}

TEST(ParallelJobs, WaitReturnsWhenItsOwnJobHasEnded) {
    std::atomic<bool> slowDone{false}, fastDone{false};
    cParallelJobs jobs(2);
    const size_t slow = jobs.Add([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        slowDone = true;
    });
    const size_t fast = jobs.Add([&] { fastDone = true; });
    jobs.Wait(fast);
    EXPECT_TRUE(fastDone.load());
    EXPECT_FALSE(jobs.WaitFor(slow, 0)) << "the slow job is still running";
    jobs.Wait(slow);
    EXPECT_TRUE(slowDone.load());
    EXPECT_TRUE(jobs.WaitFor(slow, 0));
}

TEST(ParallelJobs, AThrowingJobEndsLikeOneThatDidNothing) {
    int after = 0;
    cParallelJobs jobs(1);
    const size_t thrower = jobs.Add([] { throw std::runtime_error("out of memory, say"); });
    const size_t next = jobs.Add([&after] { after = 1; });
    jobs.Wait(thrower);
    jobs.Wait(next);
    EXPECT_EQ(after, 1);
}

}  // namespace
