#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/Date.h"
#include "host/ImageData.h"

class cCancelToken;

// Builds the address of every request sent to the archive and to the
// ticket-image site, and fetches them. Holds no state of its own but the
// cancel token of the search it serves, so that cancelling a search ends
// its blocking downloads soon.
class ArchiveSearch {
public:
    ArchiveSearch() = default;
    explicit ArchiveSearch(std::shared_ptr<cCancelToken> cancel) : mCancel(std::move(cancel)) {}

    // The token of the search served, or null; the readers look at it
    // between steps and in long loops.
    const cCancelToken* CancelToken() const { return mCancel.get(); }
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
    bool CanConnectToArchive() const;

    static constexpr size_t kImageBufferSize = 4194304;

private:
    std::shared_ptr<cCancelToken> mCancel;
};
