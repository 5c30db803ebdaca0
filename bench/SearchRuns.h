#pragma once
#include <string>

#include "ArchiveProcess.h"

class cShowFinder;

// What search_bench and search_timing share: the embedded archive set up
// for searches (latency on every kind the finder asks for, the settings and
// the seeded draws pointed at it, every picture encoded ahead), the network
// model and the figures read from the archive's log, so that both programs
// measure the same searches on the same draws.
namespace nSearchRuns {

constexpr int kAnswerMs = 50;    // an answer's latency (R)
constexpr int kConnectMs = 100;  // a new connection's setup (S)
// The bars: 3.5 R + 2 S for a new finder's first search, 2.5 R for a
// second search right after it; at most this many connections a search.
constexpr double kFirstBarMs = 3.5 * kAnswerMs + 2 * kConnectMs;
constexpr double kSecondBarMs = 2.5 * kAnswerMs;
constexpr int kMaxConnections = 4;

extern const char* const kLatencyFaults;  // kAnswerMs on every kind the finder asks for
// kLatencyFaults plus kConnectMs for every new connection.
std::string NetworkFaults();

// The archive of the run, set up at the first call: the one whose ready
// file TAPEHOUND_ARCHIVE_READY names, else a child process of its own
// (started with kLatencyFaults). The settings point at it, the player's
// answers are the benchmark's (internet allowed, no random function of its
// own) and the draws are seeded with 1. Its ControlUrl() is empty, and
// Error() says why, when there is none.
cArchiveProcess& Archive();

// Before the first Archive(): a child archive of its own serves https (its
// certificate trusted), with HTTP/2 offered as well when 'http2'.
void UseHttps(bool http2);

// Clears the archive's faults and sets the list given (may be empty).
bool SetFaults(const std::string& list);

// The rounds of answers a search waited for, from the archive's log: the
// requests in arrival order, a new round wherever one arrives more than half
// an answer's latency after the first of the round before. Times the
// answer latency, the least a search sending what it sent could take: what
// the draws decide (a date whose first picture kind is missing needs a
// round more), not the finder.
int AnswerRounds(const std::string& log);

struct tSearchFigures {
    double mSeconds = 0;  // from the start to the final status
    int mRequests = 0;
    int mConnections = 0;  // new connections, from the archive's log
    int mRounds = 0;       // AnswerRounds
    bool mFound = false;   // it ended with a show
};

// Has the archive close every connection kept alive, before the first search
// of a new finder: where the platform keeps connections for the whole
// process (WinINet) rather than for each finder, the finders before it would
// otherwise have left it theirs. False when the archive did not answer.
bool CloseKeptConnections();

// One random search of 'finder' from its start to its final status, the
// archive's log cleared before it. False when it did not end within a minute.
bool TimedSearch(cShowFinder& finder, tSearchFigures& figures);

}  // namespace nSearchRuns
