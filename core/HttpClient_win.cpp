// HTTP transfers with WinINet.
//
// A blocking WinINet call cannot be interrupted reliably from another thread:
// closing its handle unblocks it on some systems and not on others, and a
// handle closed under a thread that is about to use it may already name a new
// object by the time it does. So every transfer runs on a thread of its own
// that alone opens, uses and closes its handles, while the calling thread
// waits for either the transfer's end, a cancellation or the request's
// overall limit. A cancelled or timed-out call returns at once; its transfer
// thread stops at its next chunk or when the time-outs end the blocked call,
// and then releases everything itself. The thread holds a reference on this
// module so that unloading the plug-in while it winds down cannot pull its
// code away; and the module's shut-down (EndAbandonedTransfers) ends such a
// thread at once by cancelling the I/O of its socket.
//
// Connections are kept alive by WinINet itself, for every session of the
// process: a request whose answer is read to its end leaves its connection
// for the next request to the same server, and WinINet resumes TLS sessions.
// WinINet opens a connection only to send a request over it, so a connection
// is opened ahead with a HEAD request, whose answer has no body to wait for.
// It also holds back every request to a server beyond a number of
// connections per server, two by default for the whole process (older
// browsers' rule); the limit is raised to the requests a search sends at once.
// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/HttpClientPlatform.h"
#include "core/StringHelpers.h"

namespace nHttp {

namespace {

constexpr DWORD kChunkBytes = 16384;
// The requests to one server a search sends at once: WinINet's limit of
// connections per server is raised to this where it is lower.
constexpr DWORD kConnectionsPerServer = 4;
// The handle values tried when looking for a transfer's socket: far more
// than the handles a player process holds.
constexpr UINT_PTR kSocketHandleValues = 0x10000;

// The platform's message for a WinINet or system error code, as UTF-8.
std::string ErrorText(DWORD code) {
    std::wstring text;
    if (code == ERROR_INTERNET_EXTENDED_ERROR) {
        DWORD detail = 0;
        DWORD length = 0;
        InternetGetLastResponseInfoW(&detail, nullptr, &length);
        if (length > 0) {
            text.resize(length + 1);
            if (InternetGetLastResponseInfoW(&detail, &text[0], &length)) text.resize(length);
            else text.clear();
        }
    }
    if (text.empty()) {
        wchar_t* buffer = nullptr;
        const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                            FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE;
        const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"wininet.dll"), code, 0,
                                            reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (length > 0 && buffer != nullptr) text.assign(buffer, length);
        if (buffer != nullptr) LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return StringHelpers::Format("WinINet error %lu", static_cast<unsigned long>(code));
    return StringHelpers::WideToUtf8(text);
}

// What the calling thread and the transfer thread share. The transfer thread
// writes mResponse and then sets mDone; the caller reads mResponse only after
// seeing mDone, and never after it has given up on a cancelled transfer.
struct tShared {
    tRequest mRequest;
    tResponse mResponse;
    HANDLE mDone = nullptr;       // manual reset: the transfer has ended
    HANDLE mCancelled = nullptr;  // manual reset: the caller has been released
    // Manual reset: the answer's headers are in (mResponse.mStatus is set and
    // no longer changes); only made for a request with a body limit.
    HANDLE mHeaders = nullptr;
    std::atomic<bool> mStop{false};

    ~tShared() {
        if (mDone != nullptr) CloseHandle(mDone);
        if (mCancelled != nullptr) CloseHandle(mCancelled);
        if (mHeaders != nullptr) CloseHandle(mHeaders);
    }
};

struct tThreadStart {
    std::shared_ptr<tShared> mShared;
    HMODULE mModule = nullptr;
};

// Every transfer thread that runs, so that the module's shut-down can end
// the abandoned ones and wait for them. Never destroyed: a thread may still
// look at it while the process exits.
struct tRunning {
    std::shared_ptr<tShared> mShared;
    HANDLE mThread = nullptr;
};
std::mutex& RunningMutex() {
    static std::mutex* sMutex = new std::mutex;
    return *sMutex;
}
std::vector<tRunning>& Running() {
    static std::vector<tRunning>* sRunning = new std::vector<tRunning>;
    return *sRunning;
}

void Forget(const tShared* shared) {
    std::lock_guard<std::mutex> lock(RunningMutex());
    std::vector<tRunning>& running = Running();
    for (size_t i = 0; i < running.size(); ++i) {
        if (running[i].mShared.get() != shared) continue;
        CloseHandle(running[i].mThread);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void SetTimeout(HINTERNET handle, DWORD option, long milliseconds) {
    if (milliseconds <= 0) return;
    DWORD value = static_cast<DWORD>(milliseconds);
    InternetSetOptionW(handle, option, &value, sizeof(value));
}

// The declared length of the body, or -1 when the answer gives none.
long long ContentLength(HINTERNET file) {
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    DWORD index = 0;
    if (!HttpQueryInfoW(file, HTTP_QUERY_CONTENT_LENGTH, text, &size, &index)) return -1;
    wchar_t* end = nullptr;
    const long long length = std::wcstoll(text, &end, 10);
    return end != text && length >= 0 ? length : -1;
}

void Fail(tResponse& response, eResult result, DWORD code) {
    response.mResult = result;
    response.mError = ErrorText(code);
}

void ReadBody(HINTERNET file, tShared& shared) {
    tResponse& response = shared.mResponse;
    const size_t maxBytes = shared.mRequest.mMaxBytes;
    const long long declared = ContentLength(file);
    std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
    for (;;) {
        if (shared.mStop.load()) {
            response.mResult = kResultCancelled;
            response.mError = "The request was cancelled";
            return;
        }
        DWORD got = 0;
        if (!InternetReadFile(file, chunk.get(), kChunkBytes, &got)) {
            Fail(response, kResultReadFailed, GetLastError());
            return;
        }
        if (got == 0) break;
        const size_t room = maxBytes - response.mBody.size();
        if (got > room) {
            response.mBody.append(chunk.get(), room);
            response.mResult = kResultTooLarge;
            response.mError = "The answer is larger than allowed";
            return;
        }
        response.mBody.append(chunk.get(), got);
    }
    // WinINet reports a connection that closes early as a normal end.
    if (declared >= 0 &&
        static_cast<unsigned long long>(response.mBody.size()) < static_cast<unsigned long long>(declared)) {
        response.mResult = kResultReadFailed;
        response.mError = "The connection closed before the whole answer arrived";
        return;
    }
    response.mResult = kResultOk;
}

struct tTarget {
    std::wstring mHost;
    std::wstring mObject;  // path and query
    INTERNET_PORT mPort = 0;
    bool mSecure = false;
};

bool CrackUrl(const std::string& url, tTarget& target) {
    const std::wstring wide = StringHelpers::Utf8ToWide(url);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    // Non-zero lengths ask for pointers into the address.
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(wide.c_str(), 0, 0, &parts)) return false;
    if (parts.lpszHostName == nullptr || parts.dwHostNameLength == 0) return false;
    target.mHost.assign(parts.lpszHostName, parts.dwHostNameLength);
    if (parts.lpszUrlPath != nullptr) target.mObject.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr) target.mObject.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.mObject.empty()) target.mObject = L"/";
    target.mPort = parts.nPort;
    target.mSecure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

void SetTimeouts(HINTERNET handle, const tRequest& request) {
    SetTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, request.mConnectTimeoutMs);
    SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, request.mIdleTimeoutMs);
    SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, request.mIdleTimeoutMs);
}

// Opens the address and sends the request; the answer's headers are in when
// it returns a handle. The request is opened step by step rather than with
// InternetOpenUrl so that the time-outs can be set on the request handle
// itself: not every WinINet passes the session's time-outs down to it.
HINTERNET OpenRequest(HINTERNET session, const tRequest& request, HINTERNET& connection, DWORD& error) {
    tTarget target;
    if (!CrackUrl(request.mUrl, target)) {
        error = GetLastError() != 0 ? GetLastError() : static_cast<DWORD>(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    connection =
        InternetConnectW(session, target.mHost.c_str(), target.mPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1);
    if (connection == nullptr) {
        error = GetLastError();
        return nullptr;
    }
    SetTimeouts(connection, request);
    // Every answer comes from the server and none is kept in the platform's
    // cache: a stale count or search result would point at the wrong show.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
    if (target.mSecure) flags |= INTERNET_FLAG_SECURE;
    const wchar_t* verb = request.mOpenOnly ? L"HEAD" : L"GET";
    HINTERNET file = HttpOpenRequestW(connection, verb, target.mObject.c_str(), nullptr, nullptr, nullptr, flags, 1);
    if (file == nullptr) {
        error = GetLastError();
        return nullptr;
    }
    SetTimeouts(file, request);
    // Redirects are followed inside the send.
    if (!HttpSendRequestW(file, nullptr, 0, nullptr, 0)) {
        error = GetLastError();
        InternetCloseHandle(file);
        return nullptr;
    }
    return file;
}

void RunTransfer(tShared& shared) {
    const tRequest& request = shared.mRequest;
    tResponse& response = shared.mResponse;
    HINTERNET session = InternetOpenW(StringHelpers::Utf8ToWide(request.mAgent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                                      nullptr, nullptr, 0);
    if (session == nullptr) {
        Fail(response, kResultOpenFailed, GetLastError());
        return;
    }
    SetTimeouts(session, request);

    HINTERNET connection = nullptr;
    HINTERNET file = nullptr;
    if (!shared.mStop.load()) {
        DWORD error = 0;
        file = OpenRequest(session, request, connection, error);
        if (file == nullptr) Fail(response, kResultOpenFailed, error);
    }
    if (file != nullptr) {
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (HttpQueryInfoW(file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
            response.mStatus = static_cast<int>(status);
        if (response.mStatus == 0) {
            // No status line: some WinINets (Wine's) report a connection
            // reset before any answer as an empty answer. That is no answer.
            response.mResult = kResultOpenFailed;
            response.mError = ErrorText(ERROR_INTERNET_CONNECTION_RESET);
        } else if (request.mReadBody) {
            if (shared.mHeaders != nullptr) SetEvent(shared.mHeaders);
            ReadBody(file, shared);
        } else {
            response.mResult = kResultOk;
        }
        InternetCloseHandle(file);
    }
    if (connection != nullptr) InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

DWORD WINAPI TransferThreadProc(void* parameter) {
    std::unique_ptr<tThreadStart> start(static_cast<tThreadStart*>(parameter));
    const HMODULE module = start->mModule;
    RunTransfer(*start->mShared);
    SetEvent(start->mShared->mDone);
    Forget(start->mShared.get());
    start.reset();
    if (module != nullptr) FreeLibraryAndExitThread(module, 0);
    return 0;
}

tResponse Cancelled() {
    tResponse response;
    response.mResult = kResultCancelled;
    response.mError = "The request was cancelled";
    return response;
}

tResponse TimedOut() {
    tResponse response;
    response.mResult = kResultTimedOut;
    response.mError = "The answer took longer than allowed";
    return response;
}

tResponse NotStarted(DWORD code) {
    tResponse response;
    Fail(response, kResultOpenFailed, code);
    return response;
}

}  // namespace

// WinINet keeps the process's connections alive itself, one pool for every
// session: a request whose answer was read to its end leaves its connection
// there for the next request to the same server. The pool object only marks
// the requests that should be given that chance.
// The pool object marks the requests that should be given that chance, and
// keeps a count of the connections WinINet is likely to hold for each host:
// those in use and those left by answers read to their end.
struct cConnectionPool::tImpl {
    std::mutex mMutex;
    std::map<std::string, size_t> mInUse;
    std::map<std::string, size_t> mIdle;
};

cConnectionPool::cConnectionPool() : mImpl(new tImpl) {}
cConnectionPool::~cConnectionPool() = default;

size_t PlatformPoolConnections(cConnectionPool& pool, const std::string& url) {
    cConnectionPool::tImpl& impl = pool.Impl();
    const std::string origin = OriginOf(url);
    std::lock_guard<std::mutex> lock(impl.mMutex);
    auto inUse = impl.mInUse.find(origin);
    auto idle = impl.mIdle.find(origin);
    return (inUse != impl.mInUse.end() ? inUse->second : 0) + (idle != impl.mIdle.end() ? idle->second : 0);
}

// WinINet's connections carry one request at a time here.
bool PlatformPoolMultiplexes(cConnectionPool&, const std::string&) { return false; }

namespace {

tResponse TransferGet(const tRequest& request);

}  // namespace

// Raises the process's limits of connections per server (HTTP/1.1 and 1.0
// servers) to kConnectionsPerServer where they are lower; never lowers them,
// since the player and other plug-ins share them. Once, before the first
// transfer: WinINet may keep the limit it had for a server it has already
// connected to.
void RaiseConnectionsPerServer() {
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        for (DWORD option : {static_cast<DWORD>(INTERNET_OPTION_MAX_CONNS_PER_SERVER),
                             static_cast<DWORD>(INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER)}) {
            DWORD limit = 0;
            DWORD size = sizeof(limit);
            if (InternetQueryOptionW(nullptr, option, &limit, &size) && limit >= kConnectionsPerServer) continue;
            DWORD raised = kConnectionsPerServer;
            InternetSetOptionW(nullptr, option, &raised, sizeof(raised));
        }
    });
}

tResponse PlatformGet(const tRequest& request) {
    RaiseConnectionsPerServer();
    if (request.mPool == nullptr) {
        if (!request.mOpenOnly) return TransferGet(request);
        tRequest plain = request;  // opening ahead is for a pool only
        plain.mOpenOnly = false;
        return TransferGet(plain);
    }
    cConnectionPool::tImpl& pool = request.mPool->Impl();
    const std::string origin = OriginOf(request.mUrl);
    {
        std::lock_guard<std::mutex> lock(pool.mMutex);
        ++pool.mInUse[origin];
        auto idle = pool.mIdle.find(origin);
        if (idle != pool.mIdle.end() && --idle->second == 0) pool.mIdle.erase(idle);
    }
    tRequest sent = request;
    if (request.mOpenOnly) {
        // A HEAD request opens the connection: its answer (any status) has
        // no body, so its connection is left for the request that follows.
        sent.mReadBody = false;
        sent.mBodyTimeoutMs = 0;
    }
    tResponse response = TransferGet(sent);
    if (request.mOpenOnly) response.mBody.clear();
    std::lock_guard<std::mutex> lock(pool.mMutex);
    if (--pool.mInUse[origin] == 0) pool.mInUse.erase(origin);
    if (response.mResult == kResultOk) ++pool.mIdle[origin];
    return response;
}

namespace {

tResponse TransferGet(const tRequest& request) {
    auto shared = std::make_shared<tShared>();
    shared->mRequest = request;
    shared->mRequest.mCancel = nullptr;  // the transfer thread never sees the token
    shared->mDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shared->mCancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (shared->mDone == nullptr || shared->mCancelled == nullptr) return NotStarted(GetLastError());
    const bool bodyLimit = request.mReadBody && request.mBodyTimeoutMs > 0;
    if (bodyLimit) {
        shared->mHeaders = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (shared->mHeaders == nullptr) return NotStarted(GetLastError());
    }

    cCancelToken* token = request.mCancel;
    uint64_t handler = 0;
    if (token != nullptr) {
        std::shared_ptr<tShared> handlerShared = shared;
        handler = token->AddAbortHandler([handlerShared] {
            handlerShared->mStop.store(true);
            SetEvent(handlerShared->mCancelled);
        });
        if (handler == 0) return Cancelled();
    }

    auto* start = new tThreadStart;
    start->mShared = shared;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&TransferThreadProc),
                            &start->mModule))
        start->mModule = nullptr;
    // Registered before it runs (suspended), so that it is never running
    // unregistered; it forgets itself when its transfer is over.
    HANDLE thread = CreateThread(nullptr, 0, TransferThreadProc, start, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        const DWORD code = GetLastError();
        if (start->mModule != nullptr) FreeLibrary(start->mModule);
        delete start;
        if (handler != 0) token->RemoveAbortHandler(handler);
        return NotStarted(code);
    }
    {
        std::lock_guard<std::mutex> lock(RunningMutex());
        Running().push_back(tRunning{shared, thread});
    }
    ResumeThread(thread);

    // The overall limit is kept here, by the waiting caller: WinINet has no
    // such time-out of its own, only those of each blocking step. So is the
    // body's, counted from the headers' arrival.
    const DWORD limit = request.mTotalTimeoutMs > 0 ? static_cast<DWORD>(request.mTotalTimeoutMs) : INFINITE;
    const DWORD started = GetTickCount();
    HANDLE waits[3] = {shared->mDone, shared->mCancelled, shared->mHeaders};
    const DWORD handles = token != nullptr ? 2 : 1;
    if (token == nullptr) waits[1] = shared->mHeaders;
    DWORD woken = WaitForMultipleObjects(bodyLimit ? handles + 1 : handles, waits, FALSE, limit);
    bool bodyTimedOut = false;
    if (bodyLimit && woken == WAIT_OBJECT_0 + handles) {
        DWORD left = static_cast<DWORD>(request.mBodyTimeoutMs);
        if (limit != INFINITE) {
            const DWORD used = GetTickCount() - started;
            const DWORD total = used < limit ? limit - used : 0;
            bodyTimedOut = static_cast<DWORD>(request.mBodyTimeoutMs) < total;
            left = std::min(left, total);
        } else {
            bodyTimedOut = true;
        }
        woken = WaitForMultipleObjects(handles, waits, FALSE, left);
    }
    if (handler != 0) token->RemoveAbortHandler(handler);
    // A transfer that ended at the same moment as the cancellation still
    // counts: its answer is whole.
    if (woken == WAIT_OBJECT_0) return std::move(shared->mResponse);
    if (woken == WAIT_OBJECT_0 + 1 && token != nullptr) return Cancelled();
    if (woken == WAIT_TIMEOUT && bodyTimedOut) {
        // The answer opened; its body is no longer wanted (the transfer
        // thread stops at its next chunk and closes the connection).
        shared->mStop.store(true);
        tResponse response;
        response.mResult = kResultReadFailed;
        response.mStatus = shared->mResponse.mStatus;
        response.mError = "The answer's body took longer than allowed";
        return response;
    }
    if (woken == WAIT_TIMEOUT) {
        // The transfer thread stops at its next chunk or time-out and then
        // releases everything itself; its answer is no longer wanted.
        shared->mStop.store(true);
        return TimedOut();
    }
    const DWORD code = GetLastError();
    shared->mStop.store(true);
    return NotStarted(code);
}

// Sockets of this process that are connected to one of the addresses,
// found by trying the handle values a process uses (a socket is a handle).
// The blocking call of a WinINet transfer cannot be interrupted through
// WinINet: closing its handles does not end a receive that waits for a
// server that never answers (it ends with the receive time-out, up to half
// a minute later). Cancelling the I/O of its socket ends it at once, without
// closing a handle that WinINet will close itself. Under Wine 8 this is a
// hazard for a process that lives on: a cancelled receive, its socket then
// closed by WinINet and its server's end closing later crashed the Wine
// server (an assertion in its socket code) now and then, which leaves every
// program of the session hanging. Shutting the socket down instead did the
// same. Hence only at the module's shut-down.
bool SamePeer(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(x.sin6_addr)) == 0;
    }
    return false;
}

void CancelSocketIoTo(const std::vector<tTarget>& targets) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    // Each server once: a lookup at quit may wait on the resolver.
    std::vector<std::pair<std::wstring, INTERNET_PORT>> servers;
    for (const tTarget& target : targets) {
        const std::pair<std::wstring, INTERNET_PORT> server(target.mHost, target.mPort);
        if (std::find(servers.begin(), servers.end(), server) == servers.end()) servers.push_back(server);
    }
    std::vector<sockaddr_storage> peers;
    for (const auto& server : servers) {
        addrinfoW hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfoW* found = nullptr;
        if (GetAddrInfoW(server.first.c_str(), std::to_wstring(server.second).c_str(), &hints, &found) != 0) continue;
        for (addrinfoW* a = found; a != nullptr; a = a->ai_next) {
            sockaddr_storage peer{};
            std::memcpy(&peer, a->ai_addr, std::min(sizeof(peer), static_cast<size_t>(a->ai_addrlen)));
            peers.push_back(peer);
        }
        FreeAddrInfoW(found);
    }
    auto matches = [&peers](const sockaddr_storage& peer) {
        return std::any_of(peers.begin(), peers.end(),
                           [&peer](const sockaddr_storage& p) { return SamePeer(p, peer); });
    };
    for (UINT_PTR value = 4; value < kSocketHandleValues && !peers.empty(); value += 4) {
        const SOCKET socket = static_cast<SOCKET>(value);
        int type = 0;
        int length = sizeof(type);
        if (getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0) continue;
        if (type != SOCK_STREAM) continue;
        sockaddr_storage peer{};
        int peerLength = sizeof(peer);
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        if (matches(peer)) CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
    }
    WSACleanup();
}

}  // namespace

// WinINet trusts the system's certificate store only.
bool TrustOnlyCertificatesForTests(const std::string&) { return false; }

bool EndAbandonedTransfers(int waitMs) {
    std::vector<HANDLE> threads;
    std::vector<tTarget> targets;
    bool allAbandoned = true;
    {
        std::lock_guard<std::mutex> lock(RunningMutex());
        for (const tRunning& running : Running()) {
            if (!running.mShared->mStop.load()) {
                allAbandoned = false;  // someone still waits for its answer
                continue;
            }
            HANDLE copy = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), running.mThread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE,
                                0))
                threads.push_back(copy);
            tTarget target;
            if (CrackUrl(running.mShared->mRequest.mUrl, target)) targets.push_back(target);
        }
    }
    if (threads.empty()) return true;
    // Only when nothing of this process still wants an answer: the sockets
    // are told apart by the server they lead to, not by who opened them.
    if (allAbandoned) CancelSocketIoTo(targets);
    const DWORD start = GetTickCount();
    bool ended = true;
    for (HANDLE thread : threads) {
        const DWORD used = GetTickCount() - start;
        const DWORD left = waitMs > 0 && used < static_cast<DWORD>(waitMs) ? static_cast<DWORD>(waitMs) - used : 0;
        ended = WaitForSingleObject(thread, left) == WAIT_OBJECT_0 && ended;
        CloseHandle(thread);
    }
    return ended;
}

}  // namespace nHttp
