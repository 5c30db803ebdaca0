#pragma once
#include <curl/curl.h>

#include <chrono>
#include <string>

// A connection pool's transfer slot, and the connection a slot may hold
// opened ahead of the request that takes it.
namespace nHttp {
namespace nCurl {

struct tSlot {
    CURL* mEasy = nullptr;
    CURLM* mMulti = nullptr;
    std::string mOrigin;  // scheme, host and port of the connection it keeps
    // A connection opened ahead (Prepare), not yet handed to curl: curl
    // takes it as its next new connection. -1: none.
    int mOpened = -1;
    std::chrono::steady_clock::time_point mOpenedAt;
};

void DestroySlot(tSlot& slot);

// Whether a connection opened ahead is still open: an idle connection that
// has anything to read has been closed (or spoken to) by the server.
bool StillOpen(int socket);

// Hands curl the connection opened ahead as its next new connection.
struct tOpenedAhead {
    int mSocket = -1;  // -1 once handed over
    int mHanded = -1;
};

// The socket callbacks (CURLOPT_OPENSOCKETFUNCTION, CURLOPT_SOCKOPTFUNCTION)
// that hand it over; their user data is the tOpenedAhead.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
int OnSocketOptions(void* user, curl_socket_t socket, curlsocktype);

// A proxy from the environment would be the one to connect to, not the
// host; connections are then not opened ahead.
bool ProxyConfigured();

}  // namespace nCurl
}  // namespace nHttp
