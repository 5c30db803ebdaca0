#include "core/CurlSession_posix.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace nHttp {
namespace nCurl {

namespace {

// How long an idle session sleeps at most; a new job or a stop wakes it.
constexpr int kSessionIdleMs = 1000;

}  // namespace

cSession::cSession(CURLM* multi, std::string origin) : mMulti(multi), mOrigin(std::move(origin)) {
    try {
        mThread = std::thread(&cSession::Run, this);
    } catch (...) {
        // The multi handle stays the caller's.
        mMulti = nullptr;
        mEnded = true;
    }
}

bool cSession::Runs() {
    std::lock_guard<std::mutex> lock(mMutex);
    return !mEnded && !mRetiring;
}

bool cSession::Submit(tJob& job) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mEnded || mStopping || mRetiring) return false;
    mIncoming.push_back(&job);
    curl_multi_wakeup(mMulti);
    return true;
}

void cSession::Wait(tJob& job) {
    std::unique_lock<std::mutex> lock(mMutex);
    mJobDone.wait(lock, [&job] { return job.mDone; });
}

void cSession::Wake() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mMulti != nullptr) curl_multi_wakeup(mMulti);
}

void cSession::Stop() {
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

// Gives the job back to its caller; 'added': its handle is in the multi
// handle.
void cSession::Finish(tJob& job, bool added) {
    if (added) curl_multi_remove_handle(mMulti, job.mEasy);
    // The pool (and its share) may be gone by the time the caller
    // cleans up its handle.
    curl_easy_setopt(job.mEasy, CURLOPT_SHARE, nullptr);
    std::lock_guard<std::mutex> lock(mMutex);
    job.mDone = true;
    mJobDone.notify_all();
}

// Takes the jobs handed in since the last turn; false once stopping.
bool cSession::TakeIncoming(std::vector<tJob*>& running) {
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
int cSession::Turn(std::vector<tJob*>& running) {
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
void cSession::RetireUnlessHttp2(CURL* easy) {
    long version = 0;
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (version == CURL_HTTP_VERSION_2_0 || effective == nullptr || OriginOf(effective) != mOrigin) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mRetiring = true;
}

bool cSession::Retired(const std::vector<tJob*>& running) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRetiring && running.empty() && mIncoming.empty();
}

void cSession::Run() {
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

bool GetOverSession(const tRequest& request, CURLSH* share, cSession& session, tResponse& response) {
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
    if (share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share);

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

}  // namespace nCurl
}  // namespace nHttp
