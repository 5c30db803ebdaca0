#include "core/HttpClient.h"

#include <algorithm>
#include <cctype>

#include "core/HttpClientPlatform.h"
#include "core/StringHelpers.h"

bool cCancelToken::IsCancelled() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCancelled;
}

void cCancelToken::Cancel() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCancelled) return;
    mCancelled = true;
    // Run under the lock so that ClearAbortHandler, once it returns, guarantees
    // that the handler is neither running nor going to run.
    if (mAbort) {
        std::function<void()> abort = std::move(mAbort);
        mAbort = nullptr;
        abort();
    }
    std::map<uint64_t, std::function<void()>> handlers;
    handlers.swap(mHandlers);
    for (auto& handler : handlers) handler.second();
}

uint64_t cCancelToken::AddAbortHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCancelled) return 0;
    const uint64_t id = ++mLastHandler;
    mHandlers.emplace(id, std::move(handler));
    return id;
}

void cCancelToken::RemoveAbortHandler(uint64_t id) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHandlers.erase(id);
}

bool cCancelToken::SetAbortHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCancelled) return false;
    mAbort = std::move(handler);
    return true;
}

void cCancelToken::ClearAbortHandler() {
    std::lock_guard<std::mutex> lock(mMutex);
    mAbort = nullptr;
}

namespace nHttp {

namespace {

// Only absolute http and https addresses of printable ASCII go out: the
// platform clients would otherwise also open files or other protocols, and a
// line break in an address could smuggle a header into the request.
bool IsAcceptableUrl(const std::string& url) {
    const size_t schemeLength = StringHelpers::StartsWithNoCase(url, "http://")    ? 7
                                : StringHelpers::StartsWithNoCase(url, "https://") ? 8
                                                                                   : 0;
    if (schemeLength == 0 || url.size() == schemeLength) return false;
    for (char c : url) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) return false;
    }
    return true;
}

}  // namespace

tResponse Get(const tRequest& request) {
    tResponse response;
    if (request.mCancel != nullptr && request.mCancel->IsCancelled()) {
        response.mResult = kResultCancelled;
        response.mError = "The request was cancelled";
        return response;
    }
    if (!IsAcceptableUrl(request.mUrl)) {
        response.mResult = kResultOpenFailed;
        response.mError = "Not an http or https address";
        return response;
    }
    return PlatformGet(request);
}

std::string OriginOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::string();
    const size_t end = url.find_first_of("/?#", scheme + 3);
    std::string authority = url.substr(scheme + 3, end == std::string::npos ? std::string::npos : end - scheme - 3);
    // Whoever the address names as its user, the server is the same.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string origin = url.substr(0, scheme + 3);
    for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The port as curl and WinINet read it: written out or not, with leading
    // zeros or not, one port is one key.
    const size_t bracket = authority.rfind(']');
    size_t colon = authority.rfind(':');
    if (colon != std::string::npos && bracket != std::string::npos && colon < bracket) colon = std::string::npos;
    std::string host = authority.substr(0, colon);
    std::string port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
    const bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
    } else if (port.empty()) {
        port = origin == "https://" ? "443" : origin == "http://" ? "80" : "";
    }
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    origin += host;
    if (!port.empty()) origin += ":" + port;
    return origin;
}

size_t cConnectionPool::Connections(const std::string& url) { return PlatformPoolConnections(*this, url); }

bool cConnectionPool::Multiplexes(const std::string& url) { return PlatformPoolMultiplexes(*this, url); }

}  // namespace nHttp
