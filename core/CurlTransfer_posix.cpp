// HTTP transfers with libcurl. The multi interface lets a cancelling thread
// wake the transfer loop at once (curl_multi_wakeup), so a cancelled transfer
// ends without waiting for the network.
#include "core/CurlTransfer_posix.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "core/CurlTrust_posix.h"
#include "core/StringHelpers.h"

namespace nHttp {
namespace nCurl {

namespace {

// Given to CURLOPT_MAXREDIRS: curl ends the transfer with an error once more redirects than this
// would be followed.
constexpr long kMaxRedirects = 10;

// Interim (1xx) answers and redirects that curl will follow are not the
// answer; the header block of anything else is.
bool IsFinalBlock(const tTransfer& transfer) {
    const long status = transfer.mBlockStatus;
    if (status >= 100 && status < 200) return false;
    // A 301 with Location is skipped because curl follows it. A 304, or a 302 without Location, is
    // final because curl follows neither.
    if (status >= 300 && status < 400 && status != 304 && transfer.mBlockHasLocation) return false;
    return true;
}

// curl calls this once per header line of every block, interim answers and redirects included.
// Each status line resets the per-block state that the blank line closing the block then judges.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    tTransfer& transfer = *static_cast<tTransfer*>(user);
    const size_t length = size * count;
    const std::string line(data, length);
    if (line.compare(0, 5, "HTTP/") == 0) {
        const size_t space = line.find(' ');
        // For "HTTP/1.1 200 OK" the space is at 8 and strtol reads 200. A status line without a
        // space gives 0, which IsFinalBlock treats as final.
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
                // Taking fewer bytes than offered makes curl abort with a write error.
                // mStoppedAfterHeaders lets Conclude count that as success.
                return 0;
            }
        }
    }
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    tTransfer& transfer = *static_cast<tTransfer*>(user);
    const size_t length = size * count;
    // Body data reaching a request that reads no body also stops the transfer, reported like the
    // header case.
    if (!transfer.mRequest->mReadBody) {
        transfer.mStoppedAfterHeaders = true;
        return 0;
    }
    // Example: mMaxBytes 1000, body 900, chunk 300 gives room 100. Only 100 is appended and
    // returned, so curl aborts and Conclude reports kResultTooLarge.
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

}  // namespace

bool InitCurl() {
    static std::once_flag sOnce;
    static bool sReady = false;
    // call_once runs the global init once, even with concurrent first callers. The result is kept,
    // so a failed init is not tried again.
    std::call_once(sOnce, [] { sReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return sReady;
}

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

// curl keeps the transfer and errorBuffer pointers, so both must outlive the transfer.
void SetOptions(CURL* easy, const tRequest& request, tTransfer& transfer, char* errorBuffer,
                const std::string& noProxy) {
    curl_easy_setopt(easy, CURLOPT_URL, request.mUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request.mAgent.c_str());
    // Keeps curl from using signals, which a multithreaded process cannot share.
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
    // A zero or negative request value gives 0, which curl takes as its own default.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.mConnectTimeoutMs > 0 ? request.mConnectTimeoutMs : 0L);
    if (request.mIdleTimeoutMs > 0) {
        // Less than one byte a second for the whole idle time ends the transfer.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Rounded up to whole seconds: 1500 ms gives 2 s and 1 ms gives 1 s.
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
        // Each pass drives curl, then checks cancellation, completion and both deadlines before
        // sleeping.
        if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
        // A Cancel's wake-up ends the poll below, so cancellation is seen right after the next
        // perform. code stays CURLE_OK, and the caller tells a cancel apart through its token.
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
        // The body limit starts on the first pass that sees the final headers, so it counts from
        // within kPollMs of their arrival.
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
            // The sleep never passes either deadline: with 40 ms left of the total, the poll waits
            // 40 ms, not kPollMs.
            waitMs = static_cast<int>(std::min<long long>(waitMs, left));
        }
        if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) return false;
    }
    int left = 0;
    // All queued messages are drained. The one easy handle's DONE message gives its result.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    }
    return true;
}

void Conclude(CURL* easy, tTransfer& transfer, const tOutcome& outcome, const char* errorBuffer, tResponse& response) {
    long status = 0;
    // Read even for cancelled or failed transfers; it stays 0 when no answer arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.mStatus = static_cast<int>(status);
    response.mBody = std::move(transfer.mBody);
    const CURLcode code = outcome.mCode;

    // The order sets precedence: cancellation, then a failed multi interface, a closed pool, the
    // two time-outs, and only then curl's own code.
    if (!outcome.mStarted || outcome.mCancelled) {
        response.mResult = kResultCancelled;
        response.mError = "The request was cancelled";
    } else if (!outcome.mRan) {
        response.mResult = kResultOpenFailed;
        response.mError = "The HTTP transfer could not be run";
    } else if (outcome.mClosed) {
        // Once the final headers are in, the request has opened, so a loss counts as a read
        // failure.
        response.mResult = transfer.mFinalHeaders ? kResultReadFailed : kResultOpenFailed;
        response.mError = "The connection was closed with its pool";
    } else if (outcome.mTimedOut) {
        response.mResult = kResultTimedOut;
        response.mError = "The answer took longer than allowed";
        // An overall time-out discards the partial body, while a body time-out keeps what arrived.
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
        // curl's detailed message is preferred. An empty buffer falls back to the generic text for
        // the code.
        response.mError = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    }
}

}  // namespace nCurl
}  // namespace nHttp
