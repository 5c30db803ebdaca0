#pragma once
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CurlTransfer_posix.h"
#include "core/HttpClient.h"

namespace nHttp {
namespace nCurl {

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
    cSession(CURLM* multi, std::string origin);
    ~cSession() { Stop(); }
    cSession(const cSession&) = delete;
    cSession& operator=(const cSession&) = delete;

    // False once it takes no job any more: it has ended, or the origin no
    // longer answers in HTTP/2 (it still finishes the jobs it has).
    bool Runs();

    // Hands the job to the thread; false when the session no longer runs
    // (the job is then untouched).
    bool Submit(tJob& job);

    // Until the session has finished the job (its easy handle out of the
    // multi handle and no longer tied to the pool's share).
    void Wait(tJob& job);

    // From any thread, a token's abort handler among them: the thread looks
    // at its jobs at once.
    void Wake();

    // Ends the jobs still running (as closed with the pool), joins the
    // thread and closes the connection. Waiting callers return; their easy
    // handles are theirs again, without the pool's share.
    void Stop();

private:
    using tClock = std::chrono::steady_clock;

    void Finish(tJob& job, bool added = true);
    bool TakeIncoming(std::vector<tJob*>& running);
    int Turn(std::vector<tJob*>& running);
    void RetireUnlessHttp2(CURL* easy);
    bool Retired(const std::vector<tJob*>& running);
    void Run();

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

// The transfer over the session's connection: false when the session took
// no job any more (nothing has been sent; the request takes a slot).
// The pool's share (may be null) serves the transfer while it runs.
bool GetOverSession(const tRequest& request, CURLSH* share, cSession& session, tResponse& response);

}  // namespace nCurl
}  // namespace nHttp
