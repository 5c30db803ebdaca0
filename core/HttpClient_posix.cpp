// HTTP transfers with libcurl. The multi interface lets a cancelling thread
// wake the transfer loop at once (curl_multi_wakeup), so a cancelled transfer
// ends without waiting for the network.
//
// A connection pool is a set of idle transfer slots, each an easy handle in a
// multi handle of its own: the multi's connection cache keeps the slot's
// connection alive between transfers, and a slot serves one transfer at a
// time, so transfers that run side by side each have a connection of their
// own. The slots share the DNS and TLS session caches, so a new connection to
// a known https host resumes its TLS session.
//
// A slot whose transfer ended whole over HTTP/2 becomes the pool's session
// for that origin: its connection then carries every later request of the
// pool to the origin side by side, run by a thread of the session's own.
#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CurlTrust_posix.h"
#include "core/HttpClientPlatform.h"
#include "core/StringHelpers.h"

namespace nHttp {

namespace {

// How long the transfer loop sleeps at most between checks of its state; a
// wake-up from Cancel ends the sleep early anyway.
constexpr int kPollMs = 100;
constexpr long kMaxRedirects = 10;

bool InitCurl() {
    static std::once_flag sOnce;
    static bool sReady = false;
    std::call_once(sOnce, [] { sReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return sReady;
}

struct tTransfer {
    const tRequest* mRequest = nullptr;
    std::string mBody;
    bool mTooLarge = false;
    bool mStoppedAfterHeaders = false;  // a no-body request ended on purpose
    bool mFinalHeaders = false;         // the headers of the answer itself have arrived
    long mBlockStatus = 0;              // status of the header block being read
    bool mBlockHasLocation = false;
};

// Interim (1xx) answers and redirects that curl will follow are not the
// answer; the header block of anything else is.
bool IsFinalBlock(const tTransfer& transfer) {
    const long status = transfer.mBlockStatus;
    if (status >= 100 && status < 200) return false;
    if (status >= 300 && status < 400 && status != 304 && transfer.mBlockHasLocation) return false;
    return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    tTransfer& transfer = *static_cast<tTransfer*>(user);
    const size_t length = size * count;
    const std::string line(data, length);
    if (line.compare(0, 5, "HTTP/") == 0) {
        const size_t space = line.find(' ');
        transfer.mBlockStatus = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        transfer.mBlockHasLocation = false;
    } else if (StringHelpers::StartsWithNoCase(line, "location:")) {
        transfer.mBlockHasLocation = true;
    } else if (line == "\r\n" || line == "\n") {
        if (IsFinalBlock(transfer)) {
            transfer.mFinalHeaders = true;
            // Opening without reading ends here, like a platform client that
            // returns once the answer's headers are in: a HEAD request would
            // be answered differently by some servers, and waiting for the
            // first body byte could wait on a slow body.
            if (!transfer.mRequest->mReadBody) {
                transfer.mStoppedAfterHeaders = true;
                return 0;
            }
        }
    }
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    tTransfer& transfer = *static_cast<tTransfer*>(user);
    const size_t length = size * count;
    if (!transfer.mRequest->mReadBody) {
        transfer.mStoppedAfterHeaders = true;
        return 0;
    }
    const size_t room = transfer.mRequest->mMaxBytes - transfer.mBody.size();
    if (length > room) {
        // Keep what fits and end the transfer: a short count makes curl stop.
        transfer.mBody.append(data, room);
        transfer.mTooLarge = true;
        return room;
    }
    transfer.mBody.append(data, length);
    return length;
}

// Loopback addresses never go through a proxy; the user's own exceptions in
// no_proxy still count.
std::string NoProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            list += ",";
            list += value;
            break;
        }
    }
    return list;
}

struct tWake {
    CURLM* mMulti = nullptr;
    std::atomic<bool> mCancelled{false};
};

void SetOptions(CURL* easy, const tRequest& request, tTransfer& transfer, char* errorBuffer,
                const std::string& noProxy) {
    curl_easy_setopt(easy, CURLOPT_URL, request.mUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request.mAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.mConnectTimeoutMs > 0 ? request.mConnectTimeoutMs : 0L);
    if (request.mIdleTimeoutMs > 0) {
        // Less than one byte a second for the whole idle time ends the transfer.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (request.mIdleTimeoutMs + 999) / 1000);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    // Peer and host verification stay at curl's defaults (on); only where
    // the trusted certificates are read from differs.
    nCurlTrust::Apply(easy);
}

// Runs the transfer until it ends, the token is cancelled, the overall
// limit (0 for none) has passed, or the body's limit (0 for none) has passed
// since the answer's headers arrived. Returns false when the multi interface
// itself failed. The limits are kept here rather than by curl, whose
// time-out error would not tell them from the connect and idle ones.
bool RunTransfer(CURLM* multi, const tWake& wake, const tTransfer& transfer, CURLcode& code, bool& timedOut,
                 bool& bodyTimedOut) {
    using tClock = std::chrono::steady_clock;
    const long totalMs = transfer.mRequest->mTotalTimeoutMs;
    const long bodyMs = transfer.mRequest->mReadBody ? transfer.mRequest->mBodyTimeoutMs : 0;
    const tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(totalMs);
    tClock::time_point bodyDeadline;
    bool headersSeen = false;
    code = CURLE_OK;
    timedOut = false;
    bodyTimedOut = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
        if (wake.mCancelled.load()) return true;
        if (running == 0) break;
        int waitMs = kPollMs;
        const tClock::time_point now = tClock::now();
        if (totalMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            if (left <= 0) {
                timedOut = true;
                return true;
            }
            waitMs = static_cast<int>(std::min<long long>(waitMs, left));
        }
        if (bodyMs > 0 && transfer.mFinalHeaders) {
            if (!headersSeen) {
                headersSeen = true;
                bodyDeadline = now + std::chrono::milliseconds(bodyMs);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bodyDeadline - now).count();
            if (left <= 0) {
                bodyTimedOut = true;
                return true;
            }
            waitMs = static_cast<int>(std::min<long long>(waitMs, left));
        }
        if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) return false;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    }
    return true;
}

// How a transfer ended, whoever ran it.
struct tOutcome {
    bool mStarted = true;     // false: the token was cancelled before it began
    bool mCancelled = false;  // the token was cancelled while it ran
    bool mRan = true;         // false: the multi interface itself failed
    bool mClosed = false;     // its pool was closed under it
    bool mTimedOut = false;
    bool mBodyTimedOut = false;
    CURLcode mCode = CURLE_OK;
};

// The answer of a transfer that has ended (its easy handle out of any multi
// handle): its status, its body and the result its ending makes.
void Conclude(CURL* easy, tTransfer& transfer, const tOutcome& outcome, const char* errorBuffer, tResponse& response) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.mStatus = static_cast<int>(status);
    response.mBody = std::move(transfer.mBody);
    const CURLcode code = outcome.mCode;

    if (!outcome.mStarted || outcome.mCancelled) {
        response.mResult = kResultCancelled;
        response.mError = "The request was cancelled";
    } else if (!outcome.mRan) {
        response.mResult = kResultOpenFailed;
        response.mError = "The HTTP transfer could not be run";
    } else if (outcome.mClosed) {
        response.mResult = transfer.mFinalHeaders ? kResultReadFailed : kResultOpenFailed;
        response.mError = "The connection was closed with its pool";
    } else if (outcome.mTimedOut) {
        response.mResult = kResultTimedOut;
        response.mError = "The answer took longer than allowed";
        response.mBody.clear();
    } else if (outcome.mBodyTimedOut) {
        response.mResult = kResultReadFailed;
        response.mError = "The answer's body took longer than allowed";
    } else if (code == CURLE_OK || transfer.mStoppedAfterHeaders) {
        response.mResult = kResultOk;
    } else if (transfer.mTooLarge) {
        response.mResult = kResultTooLarge;
        response.mError = "The answer is larger than allowed";
    } else {
        response.mResult = transfer.mFinalHeaders ? kResultReadFailed : kResultOpenFailed;
        response.mError = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    }
}

struct tSlot {
    CURL* mEasy = nullptr;
    CURLM* mMulti = nullptr;
    std::string mOrigin;  // scheme, host and port of the connection it keeps
    // A connection opened ahead (Prepare), not yet handed to curl: curl
    // takes it as its next new connection. -1: none.
    int mOpened = -1;
    std::chrono::steady_clock::time_point mOpenedAt;
};

void DestroySlot(tSlot& slot) {
    if (slot.mEasy != nullptr) curl_easy_cleanup(slot.mEasy);
    if (slot.mMulti != nullptr) curl_multi_cleanup(slot.mMulti);
    if (slot.mOpened >= 0) close(slot.mOpened);
    slot.mEasy = nullptr;
    slot.mMulti = nullptr;
    slot.mOpened = -1;
}

// Idle slots kept at most; the least recently used goes first.
constexpr size_t kMaxIdleSlots = 8;
// A connection opened ahead and not used within this long is closed rather
// than handed to a request: servers close idle connections.
constexpr auto kOpenedAheadMaxAge = std::chrono::seconds(10);

// Whether a connection opened ahead is still open: an idle connection that
// has anything to read has been closed (or spoken to) by the server.
bool StillOpen(int socket) {
    pollfd poller{};
    poller.fd = socket;
    poller.events = POLLIN;
    return poll(&poller, 1, 0) == 0;
}

// Hands curl the connection opened ahead as its next new connection.
struct tOpenedAhead {
    int mSocket = -1;  // -1 once handed over
    int mHanded = -1;
};

curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    tOpenedAhead& ahead = *static_cast<tOpenedAhead*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN && ahead.mSocket >= 0) {
        ahead.mHanded = ahead.mSocket;
        ahead.mSocket = -1;
        return ahead.mHanded;
    }
    return socket(address->family, address->socktype, address->protocol);
}

int OnSocketOptions(void* user, curl_socket_t socket, curlsocktype) {
    tOpenedAhead& ahead = *static_cast<tOpenedAhead*>(user);
    if (socket != ahead.mHanded) return CURL_SOCKOPT_OK;
    // Once only: after curl closes the handed connection (a redirect), the
    // system may give its number to a new, unconnected socket.
    ahead.mHanded = -1;
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

// A proxy from the environment would be the one to connect to, not the
// host; connections are then not opened ahead.
bool ProxyConfigured() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// One transfer handed to a session: the caller's easy handle and state,
// which the session's thread uses until it marks the job done.
struct tJob {
    CURL* mEasy = nullptr;
    tTransfer* mTransfer = nullptr;
    std::atomic<bool> mCancelled{false};
    // The session thread's until mDone is set (under the session's lock),
    // then the caller's.
    bool mDone = false;
    tOutcome mOutcome;
    std::chrono::steady_clock::time_point mDeadline;
    std::chrono::steady_clock::time_point mBodyDeadline;
    bool mHeadersSeen = false;
};

// How long an idle session sleeps at most; a new job or a stop wakes it.
constexpr int kSessionIdleMs = 1000;

// A connection that carries a pool's requests to one origin side by side
// (HTTP/2): one multi handle, whose connection cache holds it, run by one
// thread of its own, since a multi handle serves one thread at a time.
// Callers hand it their easy handles and wait. A stream that is cancelled,
// fails or runs out of time is taken out of the multi handle alone, which
// resets that stream and leaves the connection to the others; a connection
// that dies is opened again by curl for the next transfer.
class cSession {
public:
    // Takes the multi handle (which holds the connection to the origin) and
    // starts the thread; Runs() is false when that failed.
    cSession(CURLM* multi, std::string origin) : mMulti(multi), mOrigin(std::move(origin)) {
        try {
            mThread = std::thread(&cSession::Run, this);
        } catch (...) {
            // The multi handle stays the caller's.
            mMulti = nullptr;
            mEnded = true;
        }
    }
    ~cSession() { Stop(); }
    cSession(const cSession&) = delete;
    cSession& operator=(const cSession&) = delete;

    // False once it takes no job any more: it has ended, or the origin no
    // longer answers in HTTP/2 (it still finishes the jobs it has).
    bool Runs() {
        std::lock_guard<std::mutex> lock(mMutex);
        return !mEnded && !mRetiring;
    }

    // Hands the job to the thread; false when the session no longer runs
    // (the job is then untouched).
    bool Submit(tJob& job) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mEnded || mStopping || mRetiring) return false;
        mIncoming.push_back(&job);
        curl_multi_wakeup(mMulti);
        return true;
    }

    // Until the session has finished the job (its easy handle out of the
    // multi handle and no longer tied to the pool's share).
    void Wait(tJob& job) {
        std::unique_lock<std::mutex> lock(mMutex);
        mJobDone.wait(lock, [&job] { return job.mDone; });
    }

    // From any thread, a token's abort handler among them: the thread looks
    // at its jobs at once.
    void Wake() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mMulti != nullptr) curl_multi_wakeup(mMulti);
    }

    // Ends the jobs still running (as closed with the pool), joins the
    // thread and closes the connection. Waiting callers return; their easy
    // handles are theirs again, without the pool's share.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
            if (mMulti != nullptr) curl_multi_wakeup(mMulti);
        }
        if (mThread.joinable()) mThread.join();
        std::lock_guard<std::mutex> lock(mMutex);
        if (mMulti != nullptr) curl_multi_cleanup(mMulti);
        mMulti = nullptr;
        mEnded = true;
    }

private:
    using tClock = std::chrono::steady_clock;

    // Gives the job back to its caller; 'added': its handle is in the multi
    // handle.
    void Finish(tJob& job, bool added = true) {
        if (added) curl_multi_remove_handle(mMulti, job.mEasy);
        // The pool (and its share) may be gone by the time the caller
        // cleans up its handle.
        curl_easy_setopt(job.mEasy, CURLOPT_SHARE, nullptr);
        std::lock_guard<std::mutex> lock(mMutex);
        job.mDone = true;
        mJobDone.notify_all();
    }

    // Takes the jobs handed in since the last turn; false once stopping.
    bool TakeIncoming(std::vector<tJob*>& running) {
        std::vector<tJob*> incoming;
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            incoming.swap(mIncoming);
            stopping = mStopping;
        }
        const tClock::time_point now = tClock::now();
        for (tJob* job : incoming) {
            const long totalMs = job->mTransfer->mRequest->mTotalTimeoutMs;
            job->mDeadline = now + std::chrono::milliseconds(totalMs);
            if (curl_multi_add_handle(mMulti, job->mEasy) != CURLM_OK) {
                job->mOutcome.mRan = false;
                Finish(*job, false);
                continue;
            }
            running.push_back(job);
        }
        return !stopping;
    }

    // Ends the jobs whose transfers are over, cancelled or past a limit;
    // returns how long the thread may wait before it must look again.
    int Turn(std::vector<tJob*>& running) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(mMulti, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            auto done = std::find_if(running.begin(), running.end(), [easy](tJob* job) { return job->mEasy == easy; });
            if (done == running.end()) continue;
            tJob* job = *done;
            running.erase(done);
            job->mOutcome.mCode = code;
            if (code == CURLE_OK) RetireUnlessHttp2(easy);
            Finish(*job);
        }
        int waitMs = running.empty() ? kSessionIdleMs : kPollMs;
        const tClock::time_point now = tClock::now();
        for (size_t i = running.size(); i-- > 0;) {
            tJob& job = *running[i];
            const tRequest& request = *job.mTransfer->mRequest;
            bool end = job.mCancelled.load();
            if (!end && request.mTotalTimeoutMs > 0) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(job.mDeadline - now).count();
                if (ms <= 0) job.mOutcome.mTimedOut = end = true;
                else waitMs = static_cast<int>(std::min<long long>(waitMs, ms));
            }
            const long bodyMs = request.mReadBody ? request.mBodyTimeoutMs : 0;
            if (!end && bodyMs > 0 && job.mTransfer->mFinalHeaders) {
                if (!job.mHeadersSeen) {
                    job.mHeadersSeen = true;
                    job.mBodyDeadline = now + std::chrono::milliseconds(bodyMs);
                }
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(job.mBodyDeadline - now).count();
                if (ms <= 0) job.mOutcome.mBodyTimedOut = end = true;
                else waitMs = static_cast<int>(std::min<long long>(waitMs, ms));
            }
            if (!end) continue;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            Finish(job);
        }
        return waitMs;
    }

    // A server that answers its origin's request whole in an older HTTP
    // (it came back without HTTP/2) gets the pool's requests over
    // connections of their own again, as any such server: the session
    // takes no more jobs and ends once its own are done. An answer from
    // another origin (a redirect) says nothing about this one.
    void RetireUnlessHttp2(CURL* easy) {
        long version = 0;
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        if (version == CURL_HTTP_VERSION_2_0 || effective == nullptr || OriginOf(effective) != mOrigin) return;
        std::lock_guard<std::mutex> lock(mMutex);
        mRetiring = true;
    }

    bool Retired(const std::vector<tJob*>& running) {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRetiring && running.empty() && mIncoming.empty();
    }

    void Run() {
        std::vector<tJob*> running;
        bool failed = false;
        while (TakeIncoming(running) && !Retired(running)) {
            int active = 0;
            if (curl_multi_perform(mMulti, &active) != CURLM_OK) {
                failed = true;
                break;
            }
            const int waitMs = Turn(running);
            if (curl_multi_poll(mMulti, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
                failed = true;
                break;
            }
        }
        // No job comes in from here on.
        std::vector<tJob*> left;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEnded = true;
            left.swap(mIncoming);
        }
        for (tJob* job : running) {
            if (failed) job->mOutcome.mRan = false;
            else job->mOutcome.mClosed = true;
            Finish(*job);
        }
        for (tJob* job : left) {
            if (failed) job->mOutcome.mRan = false;
            else job->mOutcome.mClosed = true;
            Finish(*job, false);
        }
    }

    std::mutex mMutex;
    std::condition_variable mJobDone;
    CURLM* mMulti = nullptr;  // null once stopped
    const std::string mOrigin;
    std::vector<tJob*> mIncoming;
    bool mStopping = false;
    bool mRetiring = false;  // no job is taken any more; ends once its own are done
    bool mEnded = false;     // no job is taken any more
    std::thread mThread;
};

}  // namespace

struct cConnectionPool::tImpl {
    std::mutex mMutex;
    std::vector<tSlot> mIdle;              // the most recently used last
    std::map<std::string, size_t> mInUse;  // slots taken, by origin
    // Connections that carry requests side by side, by origin.
    std::map<std::string, std::shared_ptr<cSession>> mSessions;
    CURLSH* mShare = nullptr;
    std::mutex mShareLocks[CURL_LOCK_DATA_LAST];

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<tImpl*>(user)->mShareLocks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<tImpl*>(user)->mShareLocks[data].unlock();
    }

    tImpl() {
        if (!InitCurl()) return;
        mShare = curl_share_init();
        if (mShare == nullptr) return;
        curl_share_setopt(mShare, CURLSHOPT_LOCKFUNC, &tImpl::Lock);
        curl_share_setopt(mShare, CURLSHOPT_UNLOCKFUNC, &tImpl::Unlock);
        curl_share_setopt(mShare, CURLSHOPT_USERDATA, this);
        curl_share_setopt(mShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(mShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    ~tImpl() {
        // Before the share goes: a session's callers get their handles back
        // without it.
        std::map<std::string, std::shared_ptr<cSession>> sessions;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            sessions.swap(mSessions);
        }
        for (auto& session : sessions) session.second->Stop();
        for (tSlot& slot : mIdle) DestroySlot(slot);
        if (mShare != nullptr) curl_share_cleanup(mShare);
    }

    // An idle slot whose connection leads to the origin (one with a live
    // connection first, then one opened ahead), else a new one.
    tSlot Take(const std::string& origin) {
        std::vector<tSlot> stale;
        tSlot slot;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mInUse[origin];
            for (int pass = 0; pass < 2 && !found; ++pass) {
                for (size_t i = mIdle.size(); i-- > 0;) {
                    if (mIdle[i].mOrigin != origin || (mIdle[i].mOpened >= 0) != (pass == 1)) continue;
                    tSlot candidate = mIdle[i];
                    mIdle.erase(mIdle.begin() + static_cast<std::ptrdiff_t>(i));
                    if (candidate.mOpened >= 0 &&
                        (std::chrono::steady_clock::now() - candidate.mOpenedAt > kOpenedAheadMaxAge ||
                         !StillOpen(candidate.mOpened))) {
                        stale.push_back(candidate);
                        continue;
                    }
                    slot = candidate;
                    found = true;
                    break;
                }
            }
        }
        for (tSlot& old : stale) DestroySlot(old);
        if (found) return slot;
        slot.mEasy = curl_easy_init();
        slot.mMulti = curl_multi_init();
        if (slot.mEasy == nullptr || slot.mMulti == nullptr) DestroySlot(slot);
        return slot;
    }

    // Ends a Take: the slot goes back to the idle ones (under its
    // connection's origin) or is destroyed.
    void Release(const std::string& takenFor, tSlot slot, bool keep) {
        tSlot evicted;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto inUse = mInUse.find(takenFor);
            if (inUse != mInUse.end() && --inUse->second == 0) mInUse.erase(inUse);
            if (keep) {
                mIdle.push_back(slot);
                if (mIdle.size() > kMaxIdleSlots) {
                    evicted = mIdle.front();
                    mIdle.erase(mIdle.begin());
                }
            }
        }
        if (!keep) DestroySlot(slot);
        DestroySlot(evicted);
    }

    size_t Connections(const std::string& origin) {
        const bool shared = SessionFor(origin) != nullptr;
        std::lock_guard<std::mutex> lock(mMutex);
        size_t count = shared ? 1 : 0;
        for (const tSlot& slot : mIdle) count += slot.mOrigin == origin;
        auto inUse = mInUse.find(origin);
        return count + (inUse != mInUse.end() ? inUse->second : 0);
    }

    // The running session for the origin, if any; one that has ended is
    // forgotten, and the origin's requests take slots again.
    std::shared_ptr<cSession> SessionFor(const std::string& origin) {
        std::shared_ptr<cSession> ended;
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mSessions.find(origin);
        if (found == mSessions.end()) return nullptr;
        if (found->second->Runs()) return found->second;
        ended = std::move(found->second);
        mSessions.erase(found);
        return nullptr;
    }

    // Ends a Take whose transfer ended whole over a connection that carries
    // requests side by side: the slot's multi handle, which holds that
    // connection, becomes the session for the connection's origin, unless
    // there is one already, when this connection is one too many and closes.
    void Share(const std::string& takenFor, const std::string& origin, tSlot slot) {
        std::vector<tSlot> closing;
        std::shared_ptr<cSession> replaced;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto inUse = mInUse.find(takenFor);
            if (inUse != mInUse.end() && --inUse->second == 0) mInUse.erase(inUse);
            auto found = mSessions.find(origin);
            if (found != mSessions.end() && found->second->Runs()) {
                closing.push_back(slot);
            } else {
                auto session = std::make_shared<cSession>(slot.mMulti, origin);
                if (session->Runs()) {
                    if (found != mSessions.end()) replaced = std::move(found->second);
                    mSessions[origin] = session;
                    slot.mMulti = nullptr;
                    closing.push_back(slot);
                    // The origin's idle slots (connections opened ahead
                    // among them) are not needed any more.
                    for (size_t i = mIdle.size(); i-- > 0;) {
                        if (mIdle[i].mOrigin != origin) continue;
                        closing.push_back(mIdle[i]);
                        mIdle.erase(mIdle.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                } else {
                    // No thread for it: kept as a slot instead.
                    session.reset();
                    mIdle.push_back(slot);
                    if (mIdle.size() > kMaxIdleSlots) {
                        closing.push_back(mIdle.front());
                        mIdle.erase(mIdle.begin());
                    }
                }
            }
        }
        for (tSlot& closed : closing) DestroySlot(closed);
    }
};

cConnectionPool::cConnectionPool() : mImpl(new tImpl) {}
cConnectionPool::~cConnectionPool() = default;

size_t PlatformPoolConnections(cConnectionPool& pool, const std::string& url) {
    return pool.Impl().Connections(OriginOf(url));
}

namespace {

// The transfer over the session's connection: false when the session took
// no job any more (nothing has been sent; the request takes a slot).
bool GetOverSession(const tRequest& request, cConnectionPool::tImpl& pool, cSession& session, tResponse& response) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        response.mResult = kResultOpenFailed;
        response.mError = "Out of memory for the HTTP transfer";
        return true;
    }
    tTransfer transfer;
    transfer.mRequest = &request;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const std::string noProxy = NoProxyList();
    SetOptions(easy, request, transfer, errorBuffer, noProxy);
    // While the shared connection is being opened again, wait for it
    // rather than open one of its own.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    if (pool.mShare != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, pool.mShare);

    tJob job;
    job.mEasy = easy;
    job.mTransfer = &transfer;
    bool started = true;
    uint64_t handler = 0;
    if (request.mCancel != nullptr) {
        // The session outlives the handler: the caller holds it.
        handler = request.mCancel->AddAbortHandler([&job, &session] {
            job.mCancelled.store(true);
            session.Wake();
        });
        started = handler != 0;
    }
    const bool submitted = started && session.Submit(job);
    if (submitted) session.Wait(job);
    if (handler != 0) request.mCancel->RemoveAbortHandler(handler);
    if (started && !submitted) {
        curl_easy_cleanup(easy);
        return false;
    }
    tOutcome outcome = job.mOutcome;
    outcome.mStarted = started;
    outcome.mCancelled = job.mCancelled.load();
    Conclude(easy, transfer, outcome, errorBuffer, response);
    curl_easy_cleanup(easy);
    return true;
}

}  // namespace

bool PlatformPoolMultiplexes(cConnectionPool& pool, const std::string& url) {
    return pool.Impl().SessionFor(OriginOf(url)) != nullptr;
}

tResponse PlatformGet(const tRequest& request) {
    tResponse response;
    if (!InitCurl()) {
        response.mResult = kResultOpenFailed;
        response.mError = "The HTTP library could not be initialised";
        return response;
    }
    cConnectionPool::tImpl* pool = request.mPool != nullptr ? &request.mPool->Impl() : nullptr;
    const bool openOnly = request.mOpenOnly && pool != nullptr;
    if (pool != nullptr) {
        const std::shared_ptr<cSession> session = pool->SessionFor(OriginOf(request.mUrl));
        if (session != nullptr) {
            // The shared connection serves the request that would take a
            // connection opened ahead.
            if (openOnly) {
                response.mResult = kResultOk;
                return response;
            }
            if (GetOverSession(request, *pool, *session, response)) return response;
        }
    }
    if (openOnly && ProxyConfigured()) {
        response.mResult = kResultOpenFailed;
        response.mError = "No connection is opened ahead through a proxy";
        return response;
    }
    const std::string takenFor = pool != nullptr ? OriginOf(request.mUrl) : std::string();
    tSlot slot;
    if (openOnly) {
        slot.mEasy = curl_easy_init();
        slot.mMulti = curl_multi_init();
        std::lock_guard<std::mutex> lock(pool->mMutex);
        ++pool->mInUse[takenFor];
    } else if (pool != nullptr) {
        slot = pool->Take(takenFor);
    } else {
        slot.mEasy = curl_easy_init();
        slot.mMulti = curl_multi_init();
    }
    if (slot.mEasy == nullptr || slot.mMulti == nullptr) {
        if (pool != nullptr) pool->Release(takenFor, slot, false);
        else DestroySlot(slot);
        response.mResult = kResultOpenFailed;
        response.mError = "Out of memory for the HTTP transfer";
        return response;
    }
    CURL* easy = slot.mEasy;
    CURLM* multi = slot.mMulti;
    // A slot's earlier options go; its connection and caches stay.
    if (pool != nullptr) curl_easy_reset(easy);

    tTransfer transfer;
    transfer.mRequest = &request;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const std::string noProxy = NoProxyList();
    tOpenedAhead ahead;
    if (openOnly) {
        // Only the TCP connection: the request that takes it makes its own
        // TLS handshake (resuming the shared session where it can).
        std::string plain = request.mUrl;
        if (StringHelpers::StartsWithNoCase(plain, "https://")) {
            const size_t hostEnd = plain.find_first_of("/?#", 8);
            std::string host = plain.substr(8, hostEnd == std::string::npos ? std::string::npos : hostEnd - 8);
            const size_t bracket = host.rfind(']');
            const size_t colon = host.rfind(':');
            if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) host += ":443";
            plain = "http://" + host + "/";
        }
        tRequest connectOnly = request;
        connectOnly.mUrl = plain;
        SetOptions(easy, connectOnly, transfer, errorBuffer, noProxy);
        curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
    } else {
        SetOptions(easy, request, transfer, errorBuffer, noProxy);
        if (slot.mOpened >= 0) {
            ahead.mSocket = slot.mOpened;
            slot.mOpened = -1;  // curl owns it from here, and closes it
            curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
            curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &ahead);
            curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, OnSocketOptions);
            curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &ahead);
        }
    }
    if (pool != nullptr && pool->mShare != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, pool->mShare);
    curl_multi_add_handle(multi, easy);

    tWake wake;
    wake.mMulti = multi;
    bool started = true;
    uint64_t handler = 0;
    if (request.mCancel != nullptr) {
        // The handler only touches the multi handle, which lives until the
        // handler is removed below.
        handler = request.mCancel->AddAbortHandler([&wake] {
            wake.mCancelled.store(true);
            curl_multi_wakeup(wake.mMulti);
        });
        started = handler != 0;
    }

    CURLcode code = CURLE_OK;
    bool timedOut = false;
    bool bodyTimedOut = false;
    const bool ran = started && RunTransfer(multi, wake, transfer, code, timedOut, bodyTimedOut);
    if (handler != 0) request.mCancel->RemoveAbortHandler(handler);
    // Not handed over (the transfer never opened a connection): still ours.
    if (ahead.mSocket >= 0) close(ahead.mSocket);

    tOutcome outcome;
    outcome.mStarted = started;
    outcome.mCancelled = wake.mCancelled.load();
    outcome.mRan = ran;
    outcome.mTimedOut = timedOut;
    outcome.mBodyTimedOut = bodyTimedOut;
    outcome.mCode = code;
    Conclude(easy, transfer, outcome, errorBuffer, response);

    if (openOnly) {
        // The connection is kept apart from curl (which closes its own
        // handle on it with the slot) for the next request to the host.
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (response.mResult == kResultOk) curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket);
        tSlot opened;
        if (socket != CURL_SOCKET_BAD) opened.mOpened = dup(socket);
        curl_multi_remove_handle(multi, easy);
        const bool keep = opened.mOpened >= 0;
        if (keep) {
            opened.mEasy = curl_easy_init();
            opened.mMulti = curl_multi_init();
            opened.mOrigin = takenFor;
            opened.mOpenedAt = std::chrono::steady_clock::now();
            if (opened.mEasy == nullptr || opened.mMulti == nullptr) DestroySlot(opened);
        }
        DestroySlot(slot);
        pool->Release(takenFor, opened, opened.mOpened >= 0);
        return response;
    }

    // Only a connection whose answer ended whole can carry the next request;
    // anything else may have bytes of this answer still on its way.
    const bool reusable = pool != nullptr && response.mResult == kResultOk && !transfer.mStoppedAfterHeaders;
    std::string origin;
    long version = 0;
    if (reusable) {
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        origin = OriginOf(effective != nullptr ? std::string(effective) : request.mUrl);
        curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    }
    curl_multi_remove_handle(multi, easy);
    if (reusable) {
        // Nothing of this call's stack stays in the handle.
        curl_easy_reset(easy);
        slot.mOrigin = origin;
    }
    if (reusable && version == CURL_HTTP_VERSION_2_0) pool->Share(takenFor, origin, slot);
    else if (pool != nullptr) pool->Release(takenFor, slot, reusable);
    else DestroySlot(slot);
    return response;
}

bool TrustOnlyCertificatesForTests(const std::string& pemFile) {
    nCurlTrust::TrustOnly(pemFile);
    return true;
}

// A cancelled curl transfer ends with its caller: nothing is left behind.
bool EndAbandonedTransfers(int) { return true; }

}  // namespace nHttp
