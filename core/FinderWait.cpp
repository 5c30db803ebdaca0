#include "core/FinderWait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nFinderWait {

namespace {

// The finder reports through a plain function: these hand the final status
// over to the waiting thread.
std::mutex sOneWaitAtATime;
std::mutex sMutex;
std::condition_variable sDone;
int sFinal = -1;

void OnStatus(cShowFinder::eStatus status) {
    if (status < cShowFinder::kStatusShowFound) return;  // searching, or the 0 of a cancel
    std::lock_guard<std::mutex> lock(sMutex);
    sFinal = status;
    sDone.notify_all();
}

}  // namespace

cShowFinder::eStatus RunSearchToEnd(cShowFinder& finder, const std::wstring& identifier, int timeoutMs) {
    std::lock_guard<std::mutex> one(sOneWaitAtATime);
    {
        std::lock_guard<std::mutex> lock(sMutex);
        sFinal = -1;
    }
    finder.SetStatusUpdateCallback(OnStatus);
    const cShowFinder::eStatus started = identifier.empty() ? finder.StartSearch() : finder.StartSearch(identifier);
    cShowFinder::eStatus result = cShowFinder::kStatusError;
    if (started != cShowFinder::kStatusError || finder.GetSearchStatus() != cShowFinder::kStatusIdle) {
        std::unique_lock<std::mutex> lock(sMutex);
        const auto ended = [] { return sFinal >= 0; };
        if (timeoutMs < 0) {
            sDone.wait(lock, ended);
            result = static_cast<cShowFinder::eStatus>(sFinal);
        } else if (sDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
            result = static_cast<cShowFinder::eStatus>(sFinal);
        } else {
            lock.unlock();
            finder.CancelSearch();
            result = cShowFinder::kStatusIdle;
        }
    }  // else no worker started: no callback will come
    finder.SetStatusUpdateCallback(nullptr);
    return result;
}

}  // namespace nFinderWait
