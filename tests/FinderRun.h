#pragma once
#include <cstdint>
#include <vector>

#include "ArchiveFixture.h"
#include "core/ShowFinder.h"
#include "host/AppMain.h"

// Whole searches of a finder against a test archive, for the tests that
// look at what goes over the wire.
namespace nTestUtil {

// The player's answers a search needs: internet allowed, and no random
// function of the player's, so that the seeded generator draws.
class cSearchHost : public nAppMain::iHostQueries {
public:
    intptr_t InternetAvailable() override { return 1; }
    intptr_t GetRandFunc() override { return 0; }
};

// While it lives, the settings point at the archive (all as set by default
// otherwise), the player's answers are cSearchHost's and the draws are seeded
// with 1; all reset after.
class cSearchSettings {
public:
    explicit cSearchSettings(const tArchive& archive);
    ~cSearchSettings();
    cSearchSettings(const cSearchSettings&) = delete;
    cSearchSettings& operator=(const cSearchSettings&) = delete;

private:
    cSearchHost mHost;
};

// The statuses the finders of a test report through their callback, in
// order: one list for the process, since the callback is a plain function.
namespace nStatuses {
void Record(cShowFinder::eStatus status);  // the callback to install
std::vector<int> Take();                   // what was recorded; the list is emptied
int Reports();                             // every status recorded since the start
}  // namespace nStatuses

// Starts a random search of a finder whose callback is nStatuses::Record
// and waits until it reports a final status (a show found or a failure):
// the statuses it reported, or an empty list when none came within
// timeoutMs.
std::vector<int> SearchToEnd(cShowFinder& finder, int timeoutMs);

}  // namespace nTestUtil
