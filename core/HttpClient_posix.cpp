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
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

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
}

// Runs the transfer until it ends, the token is cancelled or the overall
// limit (totalMs, 0 for none) has passed. Returns false when the multi
// interface itself failed. The limit is kept here rather than by curl, whose
// time-out error would not tell it from the connect and idle ones.
bool RunTransfer(CURLM* multi, const tWake& wake, long totalMs, CURLcode& code, bool& timedOut) {
    using tClock = std::chrono::steady_clock;
    const tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(totalMs);
    code = CURLE_OK;
    timedOut = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
        if (wake.mCancelled.load()) return true;
        if (running == 0) break;
        int waitMs = kPollMs;
        if (totalMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - tClock::now()).count();
            if (left <= 0) {
                timedOut = true;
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

struct tSlot {
    CURL* mEasy = nullptr;
    CURLM* mMulti = nullptr;
    std::string mOrigin;  // scheme, host and port of the connection it keeps
};

void DestroySlot(tSlot& slot) {
    if (slot.mEasy != nullptr) curl_easy_cleanup(slot.mEasy);
    if (slot.mMulti != nullptr) curl_multi_cleanup(slot.mMulti);
    slot.mEasy = nullptr;
    slot.mMulti = nullptr;
}

// "scheme://host:port" of an absolute address, lower-cased: the key of the
// connections that can serve it.
std::string OriginOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::string();
    const size_t end = url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, end);
    for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

// Idle slots kept at most; the least recently used goes first.
constexpr size_t kMaxIdleSlots = 8;

}  // namespace

struct cConnectionPool::tImpl {
    std::mutex mMutex;
    std::vector<tSlot> mIdle;  // the most recently used last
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
        for (tSlot& slot : mIdle) DestroySlot(slot);
        if (mShare != nullptr) curl_share_cleanup(mShare);
    }

    // An idle slot whose connection leads to the origin, else a new one.
    tSlot Take(const std::string& origin) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (size_t i = mIdle.size(); i-- > 0;) {
                if (mIdle[i].mOrigin != origin) continue;
                tSlot slot = mIdle[i];
                mIdle.erase(mIdle.begin() + static_cast<std::ptrdiff_t>(i));
                return slot;
            }
        }
        tSlot slot;
        slot.mEasy = curl_easy_init();
        slot.mMulti = curl_multi_init();
        if (slot.mEasy == nullptr || slot.mMulti == nullptr) DestroySlot(slot);
        return slot;
    }

    void GiveBack(tSlot slot) {
        std::lock_guard<std::mutex> lock(mMutex);
        mIdle.push_back(slot);
        if (mIdle.size() > kMaxIdleSlots) {
            DestroySlot(mIdle.front());
            mIdle.erase(mIdle.begin());
        }
    }
};

cConnectionPool::cConnectionPool() : mImpl(new tImpl) {}
cConnectionPool::~cConnectionPool() = default;

tResponse PlatformGet(const tRequest& request) {
    tResponse response;
    if (!InitCurl()) {
        response.mResult = kResultOpenFailed;
        response.mError = "The HTTP library could not be initialised";
        return response;
    }
    cConnectionPool::tImpl* pool = request.mPool != nullptr ? &request.mPool->Impl() : nullptr;
    tSlot slot;
    if (pool != nullptr) {
        slot = pool->Take(OriginOf(request.mUrl));
    } else {
        slot.mEasy = curl_easy_init();
        slot.mMulti = curl_multi_init();
    }
    if (slot.mEasy == nullptr || slot.mMulti == nullptr) {
        DestroySlot(slot);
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
    SetOptions(easy, request, transfer, errorBuffer, noProxy);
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
    const bool ran = started && RunTransfer(multi, wake, request.mTotalTimeoutMs, code, timedOut);
    if (handler != 0) request.mCancel->RemoveAbortHandler(handler);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.mStatus = static_cast<int>(status);
    response.mBody = std::move(transfer.mBody);

    if (!started || wake.mCancelled.load()) {
        response.mResult = kResultCancelled;
        response.mError = "The request was cancelled";
    } else if (!ran) {
        response.mResult = kResultOpenFailed;
        response.mError = "The HTTP transfer could not be run";
    } else if (timedOut) {
        response.mResult = kResultTimedOut;
        response.mError = "The answer took longer than allowed";
        response.mBody.clear();
    } else if (code == CURLE_OK || transfer.mStoppedAfterHeaders) {
        response.mResult = kResultOk;
    } else if (transfer.mTooLarge) {
        response.mResult = kResultTooLarge;
        response.mError = "The answer is larger than allowed";
    } else {
        response.mResult = transfer.mFinalHeaders ? kResultReadFailed : kResultOpenFailed;
        response.mError = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    }

    // Only a connection whose answer ended whole can carry the next request;
    // anything else may have bytes of this answer still on its way.
    const bool reusable = pool != nullptr && response.mResult == kResultOk && !transfer.mStoppedAfterHeaders;
    std::string origin;
    if (reusable) {
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        origin = OriginOf(effective != nullptr ? std::string(effective) : request.mUrl);
    }
    curl_multi_remove_handle(multi, easy);
    if (reusable) {
        // Nothing of this call's stack stays in the handle.
        curl_easy_reset(easy);
        slot.mOrigin = origin;
        pool->GiveBack(slot);
    } else {
        DestroySlot(slot);
    }
    return response;
}

}  // namespace nHttp
