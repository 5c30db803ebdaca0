/*
 * Tears down transfer slots and hands a connection opened ahead to curl through two socket
 * callbacks that share one tOpenedAhead. OnOpenSocket gives up the stored socket for curl's first
 * IP connection and records it in mHanded. OnSocketOptions, called next for that socket, then
 * tells curl it is already connected, so curl skips its own connect.
 */
#include "core/CurlSlot_posix.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace nHttp {
namespace nCurl {

void DestroySlot(tSlot& slot) {
    if (slot.mEasy != nullptr) curl_easy_cleanup(slot.mEasy);
    if (slot.mMulti != nullptr) curl_multi_cleanup(slot.mMulti);
    if (slot.mOpened >= 0) close(slot.mOpened);
    slot.mEasy = nullptr;
    slot.mMulti = nullptr;
    slot.mOpened = -1;
}

// A zero timeout makes poll return at once. A result of 0 means nothing is readable and there is
// no hang-up, while any readiness or a poll error (-1) counts as closed.
bool StillOpen(int socket) {
    pollfd poller{};
    poller.fd = socket;
    poller.events = POLLIN;
    return poll(&poller, 1, 0) == 0;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    tOpenedAhead& ahead = *static_cast<tOpenedAhead*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN && ahead.mSocket >= 0) {
        ahead.mHanded = ahead.mSocket;
        ahead.mSocket = -1;
        return ahead.mHanded;
    }
    return socket(address->family, address->socktype, address->protocol);
}

int OnSocketOptions(void* user, curl_socket_t socket, curlsocktype) {
    tOpenedAhead& ahead = *static_cast<tOpenedAhead*>(user);
    if (socket != ahead.mHanded) return CURL_SOCKOPT_OK;
    // Once only: after curl closes the handed connection (a redirect), the
    // system may give its number to a new, unconnected socket.
    ahead.mHanded = -1;
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

bool ProxyConfigured() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace nCurl
}  // namespace nHttp
