// The archive requests by purpose: each builds its address and downloads it.
// Images are decoded here, with a second address when the first one yields
// no picture.
#include "core/ArchiveSearch.h"

std::string ArchiveSearch::GetXmlForShowCount() const { return DownloadXML(GetSearchURL(0, 1)); }

std::string ArchiveSearch::GetXmlForShow(int32_t showNum) const { return DownloadXML(GetSearchURL(1, showNum)); }

std::string ArchiveSearch::GetXmlForShow(const std::wstring& identifier) const {
    return DownloadXML(GetSearchURL(identifier));
}

std::string ArchiveSearch::GetXmlForSetlist(const std::string& showIdentifier) const {
    return DownloadXML(GetSetlistURL(showIdentifier));
}

std::string ArchiveSearch::GetXmlForMetadata(const std::string& showIdentifier) const {
    return DownloadXML(GetMetadataURL(showIdentifier));
}

tImageData ArchiveSearch::DownloadImage(const std::string& url) const {
    std::string data;
    if (!DownloadImageData(url, data)) return tImageData();
    // At most kImageBufferSize bytes, so the length fits the loader's int.
    return tImageData::Load(data.data(), static_cast<int>(data.size()));
}

tImageData ArchiveSearch::GetShowTicketImage(const tDate& showDate) const {
    tImageData image = DownloadImage(GetTicketImageURL(showDate));
    if (image.pixels == nullptr) image = DownloadImage(GetAlternateTicketImageURL(showDate));
    return image;
}

tImageData ArchiveSearch::GetBackstagePassImage(const tDate& showDate) const {
    tImageData image = DownloadImage(GetBackstagePassImageURL(showDate));
    if (image.pixels == nullptr) image = DownloadImage(GetAlternateBackstagePassImageURL(showDate));
    return image;
}
