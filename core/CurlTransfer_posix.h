#pragma once
#include <curl/curl.h>

#include <atomic>
#include <string>

#include "core/HttpClient.h"

// One curl transfer of nHttp::Get: its options, its callbacks, the loop that
// runs it in a multi handle and the result its ending makes. Shared by the
// transfers that run on a slot of their own and those over a pool's shared
// connection.
namespace nHttp {
namespace nCurl {

// How long the transfer loop sleeps at most between checks of its state; a
// wake-up from Cancel ends the sleep early anyway.
constexpr int kPollMs = 100;

bool InitCurl();

struct tTransfer {
    const tRequest* mRequest = nullptr;
    std::string mBody;
    bool mTooLarge = false;
    bool mStoppedAfterHeaders = false;  // a no-body request ended on purpose
    bool mFinalHeaders = false;         // the headers of the answer itself have arrived
    long mBlockStatus = 0;              // status of the header block being read
    bool mBlockHasLocation = false;
};

// Loopback addresses never go through a proxy; the user's own exceptions in
// no_proxy still count.
std::string NoProxyList();

struct tWake {
    CURLM* mMulti = nullptr;
    std::atomic<bool> mCancelled{false};
};

void SetOptions(CURL* easy, const tRequest& request, tTransfer& transfer, char* errorBuffer,
                const std::string& noProxy);

// Runs the transfer until it ends, the token is cancelled, the overall
// limit (0 for none) has passed, or the body's limit (0 for none) has passed
// since the answer's headers arrived. Returns false when the multi interface
// itself failed. The limits are kept here rather than by curl, whose
// time-out error would not tell them from the connect and idle ones.
bool RunTransfer(CURLM* multi, const tWake& wake, const tTransfer& transfer, CURLcode& code, bool& timedOut,
                 bool& bodyTimedOut);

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
void Conclude(CURL* easy, tTransfer& transfer, const tOutcome& outcome, const char* errorBuffer, tResponse& response);

}  // namespace nCurl
}  // namespace nHttp
