#include "tools/common/FinderWait.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace nFinderWait {

namespace {

// The finder reports through a plain function: these hand the ends of
// searches over to the waiting thread, each with the search it belongs to,
// so that the 0 of a search that ours replaced does not end our wait.
struct tEnd {
    cShowFinder::tSearchId mSearch;
    cShowFinder::eStatus mStatus;
};

std::mutex sOneWaitAtATime;
std::mutex sMutex;
std::condition_variable sDone;
cShowFinder* sFinder = nullptr;
std::vector<tEnd> sEnds;

void OnStatus(cShowFinder::eStatus status) {
    if (status == cShowFinder::kStatusSearching) return;
    std::lock_guard<std::mutex> lock(sMutex);
    if (sFinder == nullptr) return;  // a report of a search whose wait is over
    sEnds.push_back({sFinder->GetSearchId(), status});
    sDone.notify_all();
}

}  // namespace

cShowFinder::eStatus RunSearchToEnd(cShowFinder& finder, const std::wstring& identifier, int timeoutMs) {
    std::lock_guard<std::mutex> one(sOneWaitAtATime);
    {
        std::lock_guard<std::mutex> lock(sMutex);
        sEnds.clear();
        sFinder = &finder;
    }
    finder.SetStatusUpdateCallback(OnStatus);
    const cShowFinder::eStatus started = identifier.empty() ? finder.StartSearch() : finder.StartSearch(identifier);
    // Ours, unless someone else cancelled it already (0).
    const cShowFinder::tSearchId search = finder.GetSearchId();
    cShowFinder::eStatus result = cShowFinder::kStatusIdle;
    if (started == cShowFinder::kStatusError && search == 0) {
        result = cShowFinder::kStatusError;  // no worker started: no callback will come
    } else if (search != 0) {
        std::unique_lock<std::mutex> lock(sMutex);
        const auto ended = [search, &result] {
            const auto it =
                std::find_if(sEnds.begin(), sEnds.end(), [search](const tEnd& e) { return e.mSearch == search; });
            if (it == sEnds.end()) return false;
            result = it->mStatus;
            return true;
        };
        if (timeoutMs < 0) {
            sDone.wait(lock, ended);
        } else if (!sDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
            lock.unlock();
            finder.CancelSearch(search);
            result = cShowFinder::kStatusIdle;
        }
    }
    finder.SetStatusUpdateCallback(nullptr);
    std::lock_guard<std::mutex> lock(sMutex);
    sFinder = nullptr;
    return result;
}

}  // namespace nFinderWait
