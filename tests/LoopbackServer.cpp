/*
 * Runs a loopback HTTP server for tests whose answers are scripted per path. The constructor binds
 * an ephemeral port and starts an accept thread, and each accepted connection gets its own thread
 * running Answer. Answer reads the request head, and Respond records it, copies the matching route
 * under the mutex and acts on its behaviour. The stop flag, the mutex and the condition variable
 * are shared by every thread. Stop sets the flag, wakes waiters and joins every thread before the
 * listener closes.
 */
#include "LoopbackServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace nTestUtil {

namespace {

#ifdef _WIN32
using tSocket = SOCKET;
const tSocket kNoSocket = INVALID_SOCKET;
void CloseSocket(tSocket s) { closesocket(s); }
// MSG_NOSIGNAL stops a send to a peer that has gone from raising SIGPIPE, which would end the test
// process. Windows has no such signal, so its flags are 0.
const int kSendFlags = 0;
void StartSockets() {
    static std::once_flag sOnce;
    // call_once means WSAStartup runs once per process, however many servers and ClosedPort calls
    // there are.
    std::call_once(sOnce, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}
#else
using tSocket = int;
const tSocket kNoSocket = -1;
void CloseSocket(tSocket s) { close(s); }
const int kSendFlags = MSG_NOSIGNAL;
void StartSockets() {}
#endif

// How often blocked socket waits look at the stop flag.
constexpr long kTickUs = 20000;

// Respond's switch handles each behaviour.
enum class eBehaviour { kBody, kTruncated, kReset, kNeverAnswer, kDrip, kRedirect };

// Which fields matter depends on the behaviour. kBody uses status, body and content type,
// kTruncated uses body and declared length, kDrip uses body and delay, and kRedirect uses
// location.
struct tRoute {
    eBehaviour mBehaviour = eBehaviour::kBody;
    int mStatus = 200;
    std::string mBody;
    std::string mContentType;
    size_t mDeclaredLength = 0;
    int mDelayMs = 0;
    std::string mLocation;
};

// Waits until the socket is readable (or writable); false on stop or error.
bool WaitReady(tSocket s, bool forWrite, const std::atomic<bool>& stop) {
    // Each select waits at most one tick (20 ms), so a stop is noticed within about that time.
    while (!stop.load()) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tick{0, kTickUs};
        const int ready =
            select(static_cast<int>(s) + 1, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &tick);
        if (ready > 0) return true;
        // A result of 0 is a timed-out tick, so the loop checks the stop flag and waits again.
        if (ready < 0) return false;
    }
    return false;
}

bool SendAll(tSocket s, const char* data, size_t length, const std::atomic<bool>& stop) {
    while (length > 0) {
        if (!WaitReady(s, true, stop)) return false;
        // At most 64 KiB goes out per call, and a partial send moves the pointer on by what was
        // actually sent.
        const int part = static_cast<int>(length < 65536 ? length : 65536);
        const int sent = static_cast<int>(send(s, data, part, kSendFlags));
        // 0 or less means the peer closed or an error occurred, and the rest is dropped.
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool SendAll(tSocket s, const std::string& text, const std::atomic<bool>& stop) {
    return SendAll(s, text.data(), text.size(), stop);
}

// Reads up to the blank line that ends the request's headers.
bool ReadRequestHead(tSocket s, std::string& head, const std::atomic<bool>& stop) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        // The 64 KiB cap ends the read when a client never finishes its headers.
        if (head.size() > 65536 || !WaitReady(s, false, stop)) return false;
        const int got = static_cast<int>(recv(s, buffer, sizeof(buffer), 0));
        if (got <= 0) return false;
        head.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

std::string HeaderValue(const std::string& head, const std::string& lowerName) {
    // The search starts at the end of the request line, so the first line looked at is the first
    // header.
    size_t lineStart = head.find("\r\n");
    while (lineStart != std::string::npos) {
        lineStart += 2;
        const size_t lineEnd = head.find("\r\n", lineStart);
        // An empty line (lineEnd == lineStart) ends the headers, so lines after it are not
        // searched.
        if (lineEnd == std::string::npos || lineEnd == lineStart) break;
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Names are compared in lower case, so lowerName must already be lower case.
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (name == lowerName) {
                size_t valueStart = colon + 1;
                while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
                return line.substr(valueStart);
            }
        }
        lineStart = lineEnd;
    }
    return std::string();
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            // Any other code gets a generic reason phrase.
            return "Status";
    }
}

std::string ResponseHead(int status, size_t length, const std::string& contentType, const std::string& extra = "") {
    // Every response says Connection: close. extra must end with CRLF itself, and the final CRLF
    // ends the header block.
    return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n" + extra + "\r\n";
}

}  // namespace

struct cLoopbackServer::tImpl {
    tSocket mListen = kNoSocket;
    int mPort = 0;
    // Threads read the flag without the lock. Stop sets it under mMutex so that condition waits
    // using it as their predicate cannot miss the change.
    std::atomic<bool> mStop{false};
    std::thread mAcceptThread;

    // Guards routes, requests, connection threads and the connection count. It is mutable so const
    // readers can lock it.
    mutable std::mutex mMutex;
    // Wakes WaitForRequests on each recorded request, and wakes the kNeverAnswer and kDrip waits
    // on stop.
    mutable std::condition_variable mChanged;
    std::map<std::string, tRoute> mRoutes;
    std::vector<tRecordedRequest> mRequests;
    std::vector<std::thread> mConnectionThreads;
    size_t mConnections = 0;
    // 0: answer requests; 1: close on the first bytes; 2: reset then.
    std::atomic<int> mCloseOnFirstBytes{0};

    void AcceptLoop() {
        while (!mStop.load()) {
            // After a stop, WaitReady returns false and the loop condition ends the loop.
            if (!WaitReady(mListen, false, mStop)) continue;
            const tSocket client = accept(mListen, nullptr, nullptr);
            if (client == kNoSocket) continue;
            // The lock covers the thread list because Stop walks it after this loop has ended.
            std::lock_guard<std::mutex> lock(mMutex);
            ++mConnections;
            // Threads are joined only in Stop, so the list grows by one per connection until then.
            mConnectionThreads.emplace_back([this, client] { Answer(client); });
        }
    }

    void Answer(tSocket client) {
        // The mode is read once when the connection starts, so a later change affects only later
        // connections.
        const int closeOnFirstBytes = mCloseOnFirstBytes.load();
        if (closeOnFirstBytes != 0) {
            char buffer[4096];
            // If bytes arrive and reset mode is on, linger is set so the close sends a reset. If
            // no bytes arrive because of a stop, an error or a peer close, the socket is just
            // closed.
            if (WaitReady(client, false, mStop) && recv(client, buffer, sizeof(buffer), 0) > 0 &&
                closeOnFirstBytes == 2)
                Linger(client);
            CloseSocket(client);
            return;
        }
        std::string head;
        // When no complete head arrives (stop, error or over 64 KiB), nothing is recorded and the
        // socket is closed.
        if (ReadRequestHead(client, head, mStop)) Respond(client, head);
        CloseSocket(client);
    }

    // A close that resets the connection.
    static void Linger(tSocket client) {
        // SO_LINGER on with a timeout of 0 makes the following close abort the connection with a
        // reset instead of an orderly shutdown.
        linger hard{};
        hard.l_onoff = 1;
        hard.l_linger = 0;
        // The cast suits Winsock's setsockopt, which takes a char pointer.
        setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof(hard));
    }

    void Respond(tSocket client, const std::string& head) {
        // The path lies between the first and second spaces of the request line. "GET /a?b
        // HTTP/1.1" gives "/a?b", so the query is part of the key a route must match.
        const size_t pathStart = head.find(' ');
        const size_t pathEnd = pathStart == std::string::npos ? std::string::npos : head.find(' ', pathStart + 1);
        const std::string path =
            pathEnd == std::string::npos ? std::string() : head.substr(pathStart + 1, pathEnd - pathStart - 1);
        tRoute route;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // The request is recorded before anything is sent, so WaitForRequests can return while
            // a response is still blocked or dripping.
            mRequests.push_back({path, HeaderValue(head, "user-agent")});
            auto found = mRoutes.find(path);
            if (found != mRoutes.end()) {
                // The route is copied so sending happens outside the lock, and a later Serve for
                // this path does not change a response already under way.
                route = found->second;
            } else {
                route.mStatus = 404;
                route.mBody = "<html><body>no such page</body></html>";
                route.mContentType = "text/html";
            }
        }
        mChanged.notify_all();

        switch (route.mBehaviour) {
            case eBehaviour::kBody:
                if (SendAll(client, ResponseHead(route.mStatus, route.mBody.size(), route.mContentType), mStop))
                    SendAll(client, route.mBody, mStop);
                break;
            case eBehaviour::kTruncated:
                // The status and content type are fixed at 200 and text/xml, and the declared
                // length can exceed the body actually sent.
                if (SendAll(client, ResponseHead(200, route.mDeclaredLength, "text/xml"), mStop))
                    SendAll(client, route.mBody, mStop);
                break;
            case eBehaviour::kReset:
                // No bytes are sent. Answer then closes the socket, and the close becomes a reset.
                Linger(client);
                break;
            case eBehaviour::kNeverAnswer: {
                std::unique_lock<std::mutex> lock(mMutex);
                // The wait releases mMutex while it blocks, and it ends only when Stop sets the
                // flag and notifies.
                mChanged.wait(lock, [this] { return mStop.load(); });
                break;
            }
            case eBehaviour::kDrip:
                // Content-Length is the full body size, and the type is always text/plain.
                if (!SendAll(client, ResponseHead(200, route.mBody.size(), "text/plain"), mStop)) break;
                for (char c : route.mBody) {
                    std::unique_lock<std::mutex> lock(mMutex);
                    // The predicate is true only on stop, which aborts the drip. Otherwise the
                    // wait times out after the delay, so "abc" at 100 ms takes about 300 ms.
                    if (mChanged.wait_for(lock, std::chrono::milliseconds(route.mDelayMs),
                                          [this] { return mStop.load(); }))
                        break;
                    // The lock is released before the send so other threads are not blocked by a
                    // slow client.
                    lock.unlock();
                    if (!SendAll(client, &c, 1, mStop)) break;
                }
                break;
            case eBehaviour::kRedirect:
                // The redirect has no body, so it declares a length of 0.
                SendAll(client, ResponseHead(302, 0, "text/html", "Location: " + route.mLocation + "\r\n"), mStop);
                break;
        }
    }

    void AddRoute(const std::string& path, const tRoute& route) {
        std::lock_guard<std::mutex> lock(mMutex);
        // This replaces any earlier route for the same path, for requests read after this call.
        mRoutes[path] = route;
    }
};

// On any setup failure mListen stays kNoSocket and no accept thread starts, so IsRunning is false
// and Port is 0.
cLoopbackServer::cLoopbackServer() : mImpl(new tImpl) {
    StartSockets();
    tSocket listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == kNoSocket) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname reads back the one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseSocket(listener);
        return;
    }
    mImpl->mListen = listener;
    mImpl->mPort = ntohs(address.sin_port);
    // The raw pointer stays valid because Stop, also called from the destructor, joins this thread
    // before mImpl is freed.
    mImpl->mAcceptThread = std::thread([impl = mImpl.get()] { impl->AcceptLoop(); });
}

cLoopbackServer::~cLoopbackServer() { Stop(); }

bool cLoopbackServer::IsRunning() const { return mImpl->mListen != kNoSocket && !mImpl->mStop.load(); }

int cLoopbackServer::Port() const { return mImpl->mPort; }

std::string cLoopbackServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mImpl->mPort) + path;
}

void cLoopbackServer::Serve(const std::string& path, int status, const std::string& body,
                            const std::string& contentType) {
    tRoute route;
    route.mStatus = status;
    route.mBody = body;
    route.mContentType = contentType;
    mImpl->AddRoute(path, route);
}

void cLoopbackServer::ServeTruncated(const std::string& path, size_t declaredLength, const std::string& sent) {
    tRoute route;
    route.mBehaviour = eBehaviour::kTruncated;
    route.mDeclaredLength = declaredLength;
    route.mBody = sent;
    mImpl->AddRoute(path, route);
}

void cLoopbackServer::ServeReset(const std::string& path) {
    tRoute route;
    route.mBehaviour = eBehaviour::kReset;
    mImpl->AddRoute(path, route);
}

void cLoopbackServer::ServeNeverAnswering(const std::string& path) {
    tRoute route;
    route.mBehaviour = eBehaviour::kNeverAnswer;
    mImpl->AddRoute(path, route);
}

void cLoopbackServer::ServeDrip(const std::string& path, const std::string& body, int delayMs) {
    tRoute route;
    route.mBehaviour = eBehaviour::kDrip;
    route.mBody = body;
    route.mDelayMs = delayMs;
    mImpl->AddRoute(path, route);
}

void cLoopbackServer::ServeRedirect(const std::string& path, const std::string& location) {
    tRoute route;
    route.mBehaviour = eBehaviour::kRedirect;
    route.mLocation = location;
    mImpl->AddRoute(path, route);
}

// 2 means reset and 1 means orderly close, and the mode applies to connections whose Answer starts
// after this call.
void cLoopbackServer::CloseConnectionsOnFirstBytes(bool reset) { mImpl->mCloseOnFirstBytes.store(reset ? 2 : 1); }

bool cLoopbackServer::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mImpl->mMutex);
    // The predicate is checked first, so the call returns true at once if enough requests are
    // already recorded.
    return mImpl->mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this, count] { return mImpl->mRequests.size() >= count; });
}

std::vector<cLoopbackServer::tRecordedRequest> cLoopbackServer::Requests() const {
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    return mImpl->mRequests;
}

size_t cLoopbackServer::Connections() const {
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    return mImpl->mConnections;
}

void cLoopbackServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        // exchange makes a second Stop, such as the destructor's after an explicit Stop, return
        // early. Setting the flag under the lock means no predicate wait can miss it.
        if (mImpl->mStop.exchange(true)) return;
    }
    mImpl->mChanged.notify_all();
    // The accept thread is joined first, so the list below is final and can be walked without the
    // lock.
    if (mImpl->mAcceptThread.joinable()) mImpl->mAcceptThread.join();
    // No thread is added once the accept loop has ended.
    for (std::thread& thread : mImpl->mConnectionThreads) thread.join();
    mImpl->mConnectionThreads.clear();
    // The listener is closed only after every thread has been joined.
    if (mImpl->mListen != kNoSocket) CloseSocket(mImpl->mListen);
    mImpl->mListen = kNoSocket;
}

// Binds port 0 to get a free port, then closes the socket so nothing listens there. It returns 0
// if no socket could be made or bound.
int cLoopbackServer::ClosedPort() {
    StartSockets();
    tSocket probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == kNoSocket) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    CloseSocket(probe);
    return port;
}

}  // namespace nTestUtil
