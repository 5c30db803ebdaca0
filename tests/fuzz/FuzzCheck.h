#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

// A broken invariant stops the run with the condition and its line.
#define Check(condition)                                                                     \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "invariant broken at line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

// A log sink that drops the lines: with one installed every log call still
// formats its text, so the formatting is fuzzed too.
inline void Discard(const std::string&) {}
