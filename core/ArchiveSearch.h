#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Date.h"
#include "core/SearchInputs.h"
#include "host/ImageData.h"

class cCancelToken;
namespace nHttp {
class cConnectionPool;
}

// However slowly a server trickles its answer, a request ends after the
// limit of its kind and the whole search after the search's: once that has
// passed, every further request fails at once without connecting.
struct tArchiveTimeLimits {
    long mArchiveMs = 30000;  // each answer of the archive, and the reachability test
    long mImageMs = 10000;    // each picture address: a hung picture site must not hold up the show
    long mSearchMs = 60000;   // every request of the search together
};

// Builds the address of every request sent to the archive and to the
// ticket-image site, and fetches them. Holds no state of its own but the
// cancel token of the search it serves, so that cancelling a search ends
// its blocking downloads soon, the time limits of that search, counted
// from its construction, the inputs the search took when it started, and
// the pool of kept-alive connections its requests go over. Its operations
// may run on several threads at once (a search's requests side by side).
// Without inputs (the forms that take none) every address and the bitrate
// come from the settings as they are at each call.
class ArchiveSearch {
public:
    using tTimeLimits = tArchiveTimeLimits;

    ArchiveSearch() = default;
    explicit ArchiveSearch(std::shared_ptr<cCancelToken> cancel, tTimeLimits limits = tTimeLimits())
        : mCancel(std::move(cancel)), mLimits(limits) {}
    ArchiveSearch(std::shared_ptr<cCancelToken> cancel, tSearchInputs inputs, tTimeLimits limits = tTimeLimits())
        : mCancel(std::move(cancel)),
          mLimits(limits),
          mInputs(std::make_shared<const tSearchInputs>(std::move(inputs))) {}

    // Kept-alive connections for this search's requests (shared with the
    // searches before and after it); without a pool every request opens a
    // connection of its own.
    void UsePool(std::shared_ptr<nHttp::cConnectionPool> pool) { mPool = std::move(pool); }
    // The same search (inputs, pool, time limits counted from the same
    // start) whose requests answer to another token: a group of requests
    // that can be abandoned on its own.
    ArchiveSearch WithCancel(std::shared_ptr<cCancelToken> cancel) const {
        ArchiveSearch copy(*this);
        copy.mCancel = std::move(cancel);
        return copy;
    }

    // What this search asks for: its own inputs, or the current settings
    // and player's answers when it was given none.
    tSearchInputs Inputs() const { return mInputs ? *mInputs : tSearchInputs::Current(); }

    // The token of the search served, or null; the readers look at it
    // between steps and in long loops.
    const cCancelToken* CancelToken() const { return mCancel.get(); }
    const std::shared_ptr<cCancelToken>& SharedCancelToken() const { return mCancel; }
    bool IsCancelled() const;

    // Addresses.
    std::string GetSearchURL(int32_t rowCount, int32_t pageNum) const;
    std::string GetSearchURL(const std::wstring& identifier) const;
    std::string GetSetlistURL(const std::string& showIdentifier) const;
    std::string GetMetadataURL(const std::string& showIdentifier) const;
    std::string GetTicketImageURL(const tDate& showDate) const;
    std::string GetAlternateTicketImageURL(const tDate& showDate) const;
    std::string GetBackstagePassImageURL(const tDate& showDate) const;
    std::string GetAlternateBackstagePassImageURL(const tDate& showDate) const;

    // Downloads. Failures come back as an empty text or an image without
    // pixels, and are logged.
    std::string DownloadXML(const std::string& url) const;
    tImageData DownloadImage(const std::string& url) const;
    // The undecoded bytes of an image: true only when the whole body, at
    // most kImageBufferSize bytes and at least one, arrived. DownloadImage
    // decodes them.
    bool DownloadImageData(const std::string& url, std::string& data) const;

    std::string GetXmlForShowCount() const;
    std::string GetXmlForShow(int32_t showNum) const;
    std::string GetXmlForShow(const std::wstring& identifier) const;
    std::string GetXmlForSetlist(const std::string& showIdentifier) const;
    std::string GetXmlForMetadata(const std::string& showIdentifier) const;
    tImageData GetShowTicketImage(const tDate& showDate) const;
    tImageData GetBackstagePassImage(const tDate& showDate) const;

    static bool CanConnectToInternet();
    // Whether the archive's base address opens. With a pool, the answer's
    // body (at most kReachBodyBytes) is read too, so that its connection can
    // carry the next request; an answer that opened counts however its body
    // ends.
    bool CanConnectToArchive() const;
    static constexpr size_t kReachBodyBytes = 64 * 1024;
    // How long that body may take once the answer opened: the search waits
    // for the test, and a trickling home page says nothing against the archive.
    static constexpr long kReachBodyMs = 1000;

    // Connections for requests to come: how many more the pool needs to
    // have 'wanted' to the host of 'url' (0 without a pool), and opening
    // one of them ahead (blocking until it is open or has failed; where the
    // platform cannot open one ahead, it does nothing).
    size_t ConnectionsToOpen(const std::string& url, size_t wanted) const;
    void OpenConnectionAhead(const std::string& url) const;
    // Whether requests to the host of 'url' go side by side over one kept
    // connection (HTTP/2), so that asking more at once costs no connection.
    bool Multiplexes(const std::string& url) const;

    static constexpr size_t kImageBufferSize = 4194304;

private:
    // The overall limit for a request of the kind given (kindMs), shortened
    // to what is left of the search's time; false when nothing is left.
    bool TimeForRequest(long kindMs, long& limitMs) const;

    std::shared_ptr<cCancelToken> mCancel;
    tTimeLimits mLimits;
    std::shared_ptr<const tSearchInputs> mInputs;   // null: the settings at each call
    std::shared_ptr<nHttp::cConnectionPool> mPool;  // null: a connection per request
    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
};
