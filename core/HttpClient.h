#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Lets one thread end another thread's blocking transfers soon: Cancel sets
// the flag and aborts the transfer that is registered at that moment (it
// wakes the transfer's wait, and the blocked Get returns kResultCancelled at
// once). Shared by a search and its worker; every transfer of the worker
// registers itself while it runs. Once cancelled, a token stays cancelled: a
// new search takes a new token.
class cCancelToken {
public:
    bool IsCancelled() const;
    void Cancel();

    // Used by the HTTP back ends around one blocking transfer. The handler
    // runs at most once, on the cancelling thread, under the token's lock, so
    // once ClearAbortHandler has returned it neither runs nor is running; if
    // the token is already cancelled SetAbortHandler returns false and the
    // transfer must not start.
    bool SetAbortHandler(std::function<void()> handler);
    void ClearAbortHandler();

    // The same for transfers that run side by side on one token: each adds
    // its own handler and removes it by the number returned (0: the token is
    // already cancelled, the transfer must not start). Once
    // RemoveAbortHandler has returned, that handler neither runs nor is
    // running. A handler may cancel other tokens (a group of transfers that
    // is abandoned with its search), never this one.
    uint64_t AddAbortHandler(std::function<void()> handler);
    void RemoveAbortHandler(uint64_t id);

private:
    mutable std::mutex mMutex;
    bool mCancelled = false;
    std::function<void()> mAbort;
    std::map<uint64_t, std::function<void()>> mHandlers;
    uint64_t mLastHandler = 0;
};

namespace nHttp {

enum eResult {
    kResultOk = 0,      // the whole body arrived (whatever the HTTP status)
    kResultOpenFailed,  // could not connect, send or get a response
    kResultReadFailed,  // the body broke off; what arrived is kept
    kResultCancelled,   // the token was cancelled
    kResultTooLarge,    // the body was longer than maxBytes; the first maxBytes are kept
    kResultTimedOut,    // the transfer was not over within mTotalTimeoutMs; nothing is kept
};

struct tResponse {
    eResult mResult = kResultOpenFailed;
    int mStatus = 0;  // the HTTP status when known, else 0; callers do not judge by it
    std::string mBody;
    std::string mError;  // UTF-8: a readable message for the debug log when mResult is not Ok
};

// Connections kept alive between requests: one search's requests, and the
// next search's, go over the connections that earlier requests opened
// instead of opening (and, over https, negotiating) one each. Thread-safe;
// every request that is given the pool takes a connection to its host that
// no other request is using, or opens one. A transfer that does not end
// whole (cancelled, failed, timed out, cut short) leaves its connection
// closed, never in the pool. Shared by whoever holds it; the last holder's
// release closes what is idle. Where the platform speaks HTTP/2, a host
// that answers in it is served over one connection that carries the pool's
// requests to it side by side; cancelling, failing or timing out one of them
// leaves that connection to the others.
class cConnectionPool {
public:
    cConnectionPool();
    ~cConnectionPool();
    cConnectionPool(const cConnectionPool&) = delete;
    cConnectionPool& operator=(const cConnectionPool&) = delete;

    // How many connections it has to the host of the address: idle, in use
    // or opened ahead; one that carries requests side by side counts once.
    size_t Connections(const std::string& url);

    // Whether it has a connection to the host of the address that carries
    // requests side by side (HTTP/2): requests to that host need no
    // connection of their own, nor one opened ahead.
    bool Multiplexes(const std::string& url);

    struct tImpl;  // the platform's
    tImpl& Impl() { return *mImpl; }

private:
    std::unique_ptr<tImpl> mImpl;
};

struct tRequest {
    std::string mUrl;                 // absolute http(s) URL
    std::string mAgent;               // sent as the user agent
    size_t mMaxBytes = 64u << 20;     // nothing is kept beyond this many bytes
    bool mReadBody = true;            // false: only test that a response can be opened
    cCancelToken* mCancel = nullptr;  // may be null
    // Kept-alive connections to take and give back; null: a connection of
    // its own, closed at the end of the transfer.
    cConnectionPool* mPool = nullptr;
    // With a pool: only open a connection to the address's host and leave it
    // in the pool for a later request (the answer is Ok once it is open);
    // nothing is sent. Where the platform opens a connection only to send a
    // request over it (WinINet), a HEAD request of the address opens it (Ok
    // once its answer, of any status, is in). Where the pool multiplexes
    // requests to the host, Ok at once. Where connections cannot be opened
    // ahead, fails.
    bool mOpenOnly = false;
    long mConnectTimeoutMs = 15000;
    long mIdleTimeoutMs = 30000;  // no data for this long ends the transfer
    // The whole transfer, connecting and redirects included, ends after this
    // long however steadily the data trickles in; 0: no limit.
    long mTotalTimeoutMs = 0;
    // Once the answer's headers are in, its body ends within this long or
    // the transfer ends as kResultReadFailed (the status is known; what
    // arrived of the body may be kept); 0: only the other limits.
    long mBodyTimeoutMs = 0;
};

// For the module's shut-down: ends the transfers that were abandoned (their
// callers released by a cancel or a time limit) but still run inside the
// platform's client, and waits up to waitMs for them; true when none is left.
// It may interrupt other transfers to the same servers, so it is only for
// when nothing wants an answer any more; where it cannot tell, it waits.
// Only for the module's shut-down: under Wine, a process that went on using
// sockets after it now and then crashed the Wine server.
bool EndAbandonedTransfers(int waitMs);

// For tests against a loopback https server whose certificate is made at
// test time: every later transfer trusts the certificates in this PEM file
// instead of the system's; empty: the system's again. Certificates are
// verified either way (there is no way to turn that off). Nothing but tests
// calls it. False where the platform's client only trusts the system's store.
bool TrustOnlyCertificatesForTests(const std::string& pemFile);

// "scheme://host:port" of an absolute address, lower-cased, the port always
// written (the scheme's default where the address has none) and without
// leading zeros, any user name left out: the key of the connections that can
// serve it.
std::string OriginOf(const std::string& url);

// One blocking GET on a connection of its own, or on one of the pool's. Redirects are followed; the
// status is not judged. Only http and https addresses of printable ASCII are
// fetched; anything else fails without a connection. A token cancelled before
// the call makes it return at once without connecting. Never throws, never
// logs.
tResponse Get(const tRequest& request);

}  // namespace nHttp
