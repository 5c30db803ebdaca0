// nHttp::Get and the connection pool with libcurl. One transfer's options,
// callbacks and loop are in CurlTransfer_posix, a pool's slots in
// CurlSlot_posix, the shared HTTP/2 connection in CurlSession_posix.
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
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CurlSession_posix.h"
#include "core/CurlSlot_posix.h"
#include "core/CurlTransfer_posix.h"
#include "core/CurlTrust_posix.h"
#include "core/HttpClientPlatform.h"
#include "core/StringHelpers.h"

namespace nHttp {

using namespace nCurl;

namespace {

// Idle slots kept at most; the least recently used goes first.
constexpr size_t kMaxIdleSlots = 8;
// A connection opened ahead and not used within this long is closed rather
// than handed to a request: servers close idle connections.
constexpr auto kOpenedAheadMaxAge = std::chrono::seconds(10);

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
            if (GetOverSession(request, pool->mShare, *session, response)) return response;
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
