// The archive transfers that need nothing but the HTTP client: text answers,
// image bytes and the reachability test.
#include <algorithm>
#include <utility>

#include "core/ArchiveSearch.h"
#include "core/HttpClient.h"
#include "core/StringHelpers.h"
#include "xml/Log.h"

namespace {

const char kSearchAgent[] = "Search Session";
const char kTestAgent[] = "Test Session";

// Transport messages are UTF-8; the wide log call keeps them readable on
// every platform, and the precision keeps a log line short.
void LogTransportError(const std::string& error) {
    Log::DebugPrint(L"%.63s", StringHelpers::Utf8ToWide(error).c_str());
}

const char kOutOfTime[] = "The search has run out of time";

}  // namespace

bool ArchiveSearch::TimeForRequest(long kindMs, long& limitMs) const {
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mStart);
    const long long left = static_cast<long long>(mLimits.mSearchMs) - used.count();
    if (left <= 0) return false;
    limitMs = static_cast<long>(std::min<long long>(kindMs, left));
    return true;
}

std::string ArchiveSearch::DownloadXML(const std::string& url) const {
    nHttp::tRequest request;
    request.mUrl = url;
    request.mAgent = kSearchAgent;
    request.mCancel = mCancel.get();
    request.mPool = mPool.get();
    if (!TimeForRequest(mLimits.mArchiveMs, request.mTotalTimeoutMs)) {
        LogTransportError(kOutOfTime);
        return std::string();
    }
    nHttp::tResponse response = nHttp::Get(request);
    // A body that broke off is still returned: the readers take a missing
    // end as the end of the document.
    if (response.mResult != nHttp::kResultOk) LogTransportError(response.mError);
    return std::move(response.mBody);
}

bool ArchiveSearch::DownloadImageData(const std::string& url, std::string& data) const {
    data.clear();
    nHttp::tRequest request;
    request.mUrl = url;
    request.mAgent = kSearchAgent;
    request.mCancel = mCancel.get();
    request.mPool = mPool.get();
    // A larger picture is refused whole rather than cut off: half an image
    // would decode into garbage at best.
    request.mMaxBytes = kImageBufferSize;
    if (!TimeForRequest(mLimits.mImageMs, request.mTotalTimeoutMs)) {
        LogTransportError(kOutOfTime);
        return false;
    }
    nHttp::tResponse response = nHttp::Get(request);
    if (response.mResult != nHttp::kResultOk) {
        // A picture abandoned because a preferred one arrived is no failure.
        if (response.mResult != nHttp::kResultCancelled) LogTransportError(response.mError);
        return false;
    }
    if (response.mBody.empty()) return false;
    data = std::move(response.mBody);
    return true;
}

bool ArchiveSearch::IsCancelled() const { return mCancel && mCancel->IsCancelled(); }

bool ArchiveSearch::CanConnectToInternet() {
    // Whether the user allows the player to go online is asked of the player.
    return true;
}

bool ArchiveSearch::CanConnectToArchive() const {
    nHttp::tRequest request;
    request.mUrl = Inputs().mArchiveUrl;
    request.mAgent = kTestAgent;
    request.mReadBody = false;
    request.mCancel = mCancel.get();
    if (!TimeForRequest(mLimits.mArchiveMs, request.mTotalTimeoutMs)) return false;
    if (!mPool) return nHttp::Get(request).mResult == nHttp::kResultOk;
    // A connection left in the middle of an answer cannot be reused, so the
    // (small) home page is read to its end. What counts is still only that
    // an answer opened: a body that breaks off, is too long to keep or is
    // too slow does not make the archive unreachable.
    request.mReadBody = true;
    request.mMaxBytes = kReachBodyBytes;
    request.mBodyTimeoutMs = kReachBodyMs;
    request.mPool = mPool.get();
    const nHttp::eResult result = nHttp::Get(request).mResult;
    return result == nHttp::kResultOk || result == nHttp::kResultReadFailed || result == nHttp::kResultTooLarge;
}

size_t ArchiveSearch::ConnectionsToOpen(const std::string& url, size_t wanted) const {
    // One connection that carries requests side by side needs no other.
    if (!mPool || mPool->Multiplexes(url)) return 0;
    const size_t have = mPool->Connections(url);
    return have < wanted ? wanted - have : 0;
}

bool ArchiveSearch::Multiplexes(const std::string& url) const { return mPool && mPool->Multiplexes(url); }

void ArchiveSearch::OpenConnectionAhead(const std::string& url) const {
    if (!mPool) return;
    nHttp::tRequest request;
    request.mUrl = url;
    request.mAgent = kSearchAgent;
    request.mCancel = mCancel.get();
    request.mPool = mPool.get();
    request.mOpenOnly = true;
    if (!TimeForRequest(mLimits.mImageMs, request.mTotalTimeoutMs)) return;
    // A connection that could not be opened ahead is opened by its request.
    nHttp::Get(request);
}
