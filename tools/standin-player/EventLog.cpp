/*
 * Keeps the player's event stream. Each Emit writes one JSON line stamped with milliseconds from
 * the performance counter. Under the same mutex, it also appends the event's kind and match value
 * to an in-memory list, so Mark and WaitFor see exactly the events written. A waiter takes a Mark
 * before acting, then WaitFor scans the records from that mark, waking on each Emit.
 */
#include "EventLog.h"

#include <chrono>

cEventLog::cEventLog() : mFile(stdout), mOwnsFile(false) {
    QueryPerformanceFrequency(&mFrequency);
    QueryPerformanceCounter(&mStart);
}

cEventLog::~cEventLog() {
    if (mOwnsFile && mFile) fclose(mFile);
}

bool cEventLog::Open(const std::wstring& path) {
    // Any other path replaces standard output, and binary mode writes each line's "\n" as it is,
    // with no carriage return added.
    if (path.empty() || path == L"-") return true;
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    std::lock_guard<std::mutex> lock(mMutex);
    mFile = file;
    mOwnsFile = true;
    return true;
}

long long cEventLog::Now() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // For example, 25,000,000 ticks at 10,000,000 a second give 2500 ms.
    return (now.QuadPart - mStart.QuadPart) * 1000 / mFrequency.QuadPart;
}

void cEventLog::Emit(const char* kind, const nText::cJsonObject& fields, const std::string& matchValue) {
    std::string body = fields.Text();
    std::string line = "{\"kind\":" + nText::Json(kind) + ",\"t\":" + std::to_string(Now());
    // The fields go after kind and t: a body of {"state":"on"} gives
    // {"kind":...,"t":...,"state":"on"}, while an empty {} adds nothing.
    if (body.size() > 2) line += "," + body.substr(1);
    else line += "}";
    line += "\n";
    {
        std::lock_guard<std::mutex> lock(mMutex);
        fwrite(line.data(), 1, line.size(), mFile);
        fflush(mFile);
        mRecords.push_back({kind, matchValue});
    }
    mChanged.notify_all();
}

unsigned long long cEventLog::Mark() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRecords.size();
}

bool cEventLog::WaitFor(unsigned long long mark, const std::string& kind, const std::string& matchValue,
                        DWORD timeoutMs, unsigned long long* after) {
    std::unique_lock<std::mutex> lock(mMutex);
    size_t next = static_cast<size_t>(mark);
    // A value ending in '*' matches every value that starts with the rest.
    bool prefix = !matchValue.empty() && matchValue.back() == '*';
    std::string wanted = prefix ? matchValue.substr(0, matchValue.size() - 1) : matchValue;
    auto matches = [&](const std::string& value) {
        return matchValue.empty() || (prefix ? value.compare(0, wanted.size(), wanted) == 0 : value == wanted);
    };
    auto found = [&]() {
        // next persists across wake-ups, so each record is looked at only once, and it stops on
        // the match.
        for (; next < mRecords.size(); ++next) {
            if (mRecords[next].mKind == kind && matches(mRecords[next].mMatch)) return true;
        }
        return false;
    };
    if (!mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), found)) return false;
    // This is one past the match, so a following wait from *after cannot find the same event
    // again.
    if (after) *after = next + 1;
    return true;
}

cEventLog& Events() {
    static cEventLog sLog;
    return sLog;
}
