/*
 * Holds the process-wide host answers, the data folder and one random source shared by every
 * caller. The host pointer is atomic, so it can be swapped while searches read it. The generator
 * is chosen lazily under a mutex on the first draw: the host is asked once for a function, and
 * when it offers none a Mersenne Twister seeded from SeedRandom's value or the time is used.
 * SeedRandom clears that choice, so the next draw chooses again.
 */
#include "host/AppMain.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

namespace nAppMain {

namespace {

std::atomic<iHostQueries*> sHost{nullptr};
std::string sDataFolder;

std::mutex sRandomMutex;
bool sRandomChosen = false;
iHostQueries::tRandFunc sRandFunc = nullptr;
std::mt19937 sFallback;
bool sHasSeed = false;
unsigned sSeed = 0;

}  // namespace

void SetHostQueries(iHostQueries* host) { sHost.store(host); }

iHostQueries* GetHostQueries() { return sHost.load(); }

bool IsInternetAllowed(iHostQueries* host) { return host && host->InternetAvailable() == 1; }

bool IsInternetAllowed() { return IsInternetAllowed(sHost.load()); }

int32_t RandInt(int32_t min, int32_t max) { return RandInt(min, max, sHost.load()); }

int32_t RandInt(int32_t min, int32_t max, iHostQueries* host) {
    if (min == max) return min;
    if (max < min) std::swap(min, max);
    int r;
    {
        // Searches (and an abandoned one still ending) may draw at once.
        std::lock_guard<std::mutex> lock(sRandomMutex);
        if (!sRandomChosen) {
            const intptr_t answer = host ? host->GetRandFunc() : 0;
            // An answer of 0 or 1 is not a function pointer but the host's way of offering none.
            sRandFunc = (answer == 0 || answer == 1) ? nullptr : reinterpret_cast<iHostQueries::tRandFunc>(answer);
            if (!sRandFunc) sFallback.seed(sHasSeed ? sSeed : static_cast<unsigned>(std::time(nullptr)));
            sRandomChosen = true;
        }
        // Masking keeps fallback draws non-negative, whatever the host function returns.
        r = sRandFunc ? sRandFunc() : static_cast<int>(sFallback() & 0x7FFFFFFF);
    }
    // Modulo over 64 bits: the range max - min + 1 may not fit 32 bits.
    const int64_t span = static_cast<int64_t>(max) - min + 1;
    // A negative r from the host function is wrapped back into range: r = -3 with span 10 gives
    // -3, then 7.
    int64_t offset = static_cast<int64_t>(r) % span;
    if (offset < 0) offset += span;
    return static_cast<int32_t>(min + offset);
}

void SeedRandom(unsigned seed) {
    std::lock_guard<std::mutex> lock(sRandomMutex);
    // Clearing the choice also drops a host function already chosen, so the host is asked again.
    sRandomChosen = false;
    sHasSeed = true;
    sSeed = seed;
}

const std::string& GetDataFolder() { return sDataFolder; }

void SetDataFolder(const std::string& folder) { sDataFolder = folder; }

}  // namespace nAppMain
