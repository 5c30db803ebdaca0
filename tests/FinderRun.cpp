/*
 * Prepares the global settings and player hooks for one search test, collects a finder's reported
 * statuses in a single process-wide list, and drives one search until it ends. The list, its
 * report count and its condition variable are shared under one mutex. Record appends and wakes
 * waiters, Take empties the list, and SearchToEnd clears the list, then starts the search, waits
 * and collects.
 */
#include "FinderRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "config/Config.h"

namespace nTestUtil {

cSearchSettings::cSearchSettings(const tArchive& archive) {
    // Resetting first keeps settings from an earlier test out of this one, so only the archive
    // URLs differ from the defaults.
    nConfig::ResetConfig();
    nConfig::SetArchiveUrl(archive.mArchiveUrl);
    nConfig::SetTicketImageUrl(archive.mTicketImageUrl);
    // The hook points into this object's own mHost, so the destructor unhooks it before mHost is
    // destroyed.
    nAppMain::SetHostQueries(&mHost);
    nAppMain::SeedRandom(1);
}

cSearchSettings::~cSearchSettings() {
    nAppMain::SetHostQueries(nullptr);
    nConfig::ResetConfig();
}

namespace nStatuses {
namespace {
std::mutex sMutex;
std::condition_variable sChanged;
std::vector<int> sStatuses;
int sReports = 0;
}  // namespace

void Record(cShowFinder::eStatus status) {
    std::lock_guard<std::mutex> lock(sMutex);
    // sReports is never reset, not even by Take, so Reports counts every status since the process
    // started.
    ++sReports;
    sStatuses.push_back(status);
    sChanged.notify_all();
}

std::vector<int> Take() {
    std::lock_guard<std::mutex> lock(sMutex);
    std::vector<int> taken;
    taken.swap(sStatuses);
    return taken;
}

int Reports() {
    std::lock_guard<std::mutex> lock(sMutex);
    return sReports;
}

// Until a final status is in the list; false when none came in time.
bool WaitForFinal(int timeoutMs) {
    std::unique_lock<std::mutex> lock(sMutex);
    return sChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] {
        // Every status value at or above kStatusShowFound counts as final here. The predicate is
        // checked under the lock, so a status recorded before the wait began is also seen.
        return std::any_of(sStatuses.begin(), sStatuses.end(),
                           [](int s) { return s >= cShowFinder::kStatusShowFound; });
    });
}
}  // namespace nStatuses

std::vector<int> SearchToEnd(cShowFinder& finder, int timeoutMs) {
    // Statuses left over from an earlier search are thrown away so that an old final status cannot
    // end this wait.
    nStatuses::Take();
    if (finder.StartSearch() != cShowFinder::kStatusSearching) return {};
    if (!nStatuses::WaitForFinal(timeoutMs)) return {};
    return nStatuses::Take();
}

}  // namespace nTestUtil
