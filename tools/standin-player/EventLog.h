#pragma once
// The player's event stream: one JSON object a line, each with its kind and
// the milliseconds since the player started. Any thread may write; the
// script thread waits here for events of a kind.
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Text.h"

class cEventLog {
public:
    cEventLog();
    ~cEventLog();

    // Opens FILE ("-" or empty: standard output). False when it cannot.
    bool Open(const std::wstring& path);

    // Writes one event. matchValue is what "wait KIND VALUE" compares with
    // (the state, the entry index, ...); empty when the event has none.
    void Emit(const char* kind, const nText::cJsonObject& fields, const std::string& matchValue = std::string());

    // The number of events written so far; a wait looks only at later ones.
    unsigned long long Mark();

    // Waits for an event of kind (and matchValue when not empty; "abc*"
    // matches values starting with "abc") written after mark. False on
    // time-out; else *after (when given) is the mark just after that event.
    bool WaitFor(unsigned long long mark, const std::string& kind, const std::string& matchValue, DWORD timeoutMs,
                 unsigned long long* after = nullptr);

    // Milliseconds since the player started.
    long long Now() const;

private:
    struct tRecord {
        std::string mKind;
        std::string mMatch;
    };
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<tRecord> mRecords;
    FILE* mFile;
    bool mOwnsFile;
    LARGE_INTEGER mStart;
    LARGE_INTEGER mFrequency;
};

// The one log of the process.
cEventLog& Events();
