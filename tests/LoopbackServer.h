#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace nTestUtil {

// A small HTTP/1.1 server on 127.0.0.1 for transport tests. It listens on a
// free port from construction until Stop (or destruction), answers each
// connection on a thread of its own with the behaviour registered for the
// request's path, and records every request. Unregistered paths get a 404.
class cLoopbackServer {
public:
    struct tRecordedRequest {
        std::string mPath;
        std::string mUserAgent;
    };

    cLoopbackServer();
    ~cLoopbackServer();
    cLoopbackServer(const cLoopbackServer&) = delete;
    cLoopbackServer& operator=(const cLoopbackServer&) = delete;

    bool IsRunning() const;
    int Port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path) const;

    // The whole body with a Content-Length, then the connection closes.
    void Serve(const std::string& path, int status, const std::string& body,
               const std::string& contentType = "text/html");
    // Declares declaredLength bytes, sends only 'sent', then closes.
    void ServeTruncated(const std::string& path, size_t declaredLength, const std::string& sent);
    // Reads the request and resets the connection without answering.
    void ServeReset(const std::string& path);
    // Reads the request and answers nothing until the server stops.
    void ServeNeverAnswering(const std::string& path);
    // Sends the headers at once, then the body one byte every delayMs.
    void ServeDrip(const std::string& path, const std::string& body, int delayMs);
    // 302 with the given Location.
    void ServeRedirect(const std::string& path, const std::string& location);

    // Every later connection is closed once its first bytes have arrived,
    // whatever they are (a TLS client's first handshake message, say), with
    // nothing answered; with a reset instead of an orderly close if asked.
    void CloseConnectionsOnFirstBytes(bool reset);

    // Waits until at least 'count' requests have been read; false when
    // timeoutMs passed first. Lets a test act while a request is blocked.
    bool WaitForRequests(size_t count, int timeoutMs) const;
    std::vector<tRecordedRequest> Requests() const;
    // Connections accepted, whether or not a request followed.
    size_t Connections() const;

    // Stops accepting, ends every open connection and waits for the threads.
    void Stop();

    // A port on 127.0.0.1 on which nothing listens (bound once, then freed).
    static int ClosedPort();

    struct tImpl;

private:
    std::unique_ptr<tImpl> mImpl;
};

}  // namespace nTestUtil
