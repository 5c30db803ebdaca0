#pragma once
#include <cstdint>
#include <string>

// The part of the plug-in's process-wide context that the show finder needs:
// the player's answers about internet use and its random function, and the
// data folder. The plug-in answers through the player's messages; the
// command-line program and the tests install their own answers.
namespace nAppMain {

class iHostQueries {
public:
    using tRandFunc = int (*)();
    virtual ~iHostQueries() = default;
    // The player's answer to "may the internet be used": 1 means yes.
    virtual intptr_t InternetAvailable() = 0;
    // The player's random function, or 0/1 when it offers none.
    virtual intptr_t GetRandFunc() = 0;
};

// Not owned. Null: internet not allowed, no player random function. A
// search keeps the answers installed when it started, to its end: they must
// outlive every search started while they were installed.
void SetHostQueries(iHostQueries* host);
// The answers installed now: a search takes them when it starts.
iHostQueries* GetHostQueries();

// Whether the player allows internet use: the given answers (a search's
// copy), or those installed now.
bool IsInternetAllowed(iHostQueries* host);
bool IsInternetAllowed();

// From min to max inclusive (the two are exchanged when max < min). The
// player's random function is asked for once; without one the standard
// generator, seeded once with the time, draws instead. The first form asks
// the given answers (a search's copy) for that function, when it is still
// to be chosen; the second those installed now.
int32_t RandInt(int32_t min, int32_t max, iHostQueries* host);
int32_t RandInt(int32_t min, int32_t max);

// Forgets the one-time choice of generator; when the player offers no random
// function, the standard generator then starts from this seed instead of the
// time (repeatable runs of the command-line program and of tests).
void SeedRandom(unsigned seed);

const std::string& GetDataFolder();
void SetDataFolder(const std::string& folder);

}  // namespace nAppMain
