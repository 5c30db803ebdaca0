#pragma once
#include <string>

#include "core/ShowFinder.h"

// For programs without a message loop (the command-line finder, benchmarks):
// runs one search to its end and returns its final status.
namespace nFinderWait {

// Starts a search (a random one when identifier is empty) and waits for its
// end: its final status, or kStatusIdle when someone else cancelled it. The
// finder's status callback is taken for the wait and removed after; one
// wait at a time per process. Gives kStatusError when no worker could start,
// and kStatusIdle when timeoutMs (if not negative) passed first, after
// cancelling the search.
cShowFinder::eStatus RunSearchToEnd(cShowFinder& finder, const std::wstring& identifier, int timeoutMs = -1);

}  // namespace nFinderWait
