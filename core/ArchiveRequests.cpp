/*
 * Builds every address that ArchiveSearch downloads, from the inputs Inputs() gives at each call:
 * advanced-search queries over the chosen bands' collections, per-show file-list and metadata
 * addresses, and dated picture addresses with an alternate "a" form. The methods only assemble
 * strings; the fetch methods pass them to the downloads. Both search forms share one path and the
 * same fixed fields, sorting and XML format.
 */
#include <cstdio>

#include "core/ArchiveSearch.h"
#include "core/Bands.h"
#include "core/Show.h"  // EncodeIdentifierForUrl
#include "core/StringHelpers.h"

// The addresses of every request sent to the archive and the ticket-image
// site. Only ASCII goes out: identifiers are percent-encoded.
namespace {

const char kSearchPath[] = "/advancedsearch.php?";
const char kFixedParameters[] =
    "&fl%5B%5D=avg_rating&fl%5B%5D=date&fl%5B%5D=description&fl%5B%5D=identifier"
    "&fl%5B%5D=num_reviews&fl%5B%5D=title&fl%5B%5D=creator"
    "&sort%5B%5D=&sort%5B%5D=&sort%5B%5D="
    "&fmt=xml&xmlsearch=Search";

// YYMMDD: the last two digits of the year, month and day with leading zeros.
std::string DateDigits(const tDate& date) {
    char buffer[64];
    // Taking the year modulo 100 twice keeps the two digits in 0..99 even for a negative year,
    // e.g. 1995-06-07 gives "950607" and 2003-01-02 gives "030102".
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", static_cast<int>(((date.mYear % 100) + 100) % 100),
                  static_cast<int>(date.mMonth), static_cast<int>(date.mDay));
    return buffer;
}

std::string ImageURL(const tSearchInputs& inputs, const char* prefix, const tDate& date, const char* suffix) {
    // The prefix has no leading slash and is appended to the base address as it is, e.g.
    // "images/tickets/t" + "950607" + "a.jpg".
    return inputs.mTicketImageUrl + prefix + DateDigits(date) + suffix;
}

}  // namespace

std::string ArchiveSearch::GetSearchURL(int32_t rowCount, int32_t pageNum) const {
    // Copied once, so the whole query is built from one snapshot of the settings.
    const tSearchInputs inputs = Inputs();
    std::string url = inputs.mArchiveUrl + kSearchPath + "q=collection%3A%28";
    bool first = true;
    // Chosen bands are joined with "+OR+" inside the encoded parentheses, in table order, e.g.
    // "collection%3A%28VelvetOrchard+OR+Mudcat%29".
    for (const nBands::tBand& band : nBands::kBands) {
        if (!inputs.mPlay[band.mBand]) continue;
        if (!first) url += "+OR+";
        url += band.mCollection;
        first = false;
    }
    url += "%29";
    // At 64 kbps, stream-only items are excluded and the 64kbps m3u format is required; otherwise
    // the vbr m3u format is.
    if (inputs.mBitrate == nConfig::eBitrate64Kbps)
        url += "+-%2Fmetadata%2Fstream_only%3A%281%29+format%3A%2264kbps+m3u%22";
    else url += "+format%3A%22vbr+m3u%22";
    url += kFixedParameters;
    // GetXmlForShowCount asks for 0 rows of page 1, so only the total comes back; GetXmlForShow(n)
    // asks for page n of one-row pages, which is show n.
    url += "&rows=" + std::to_string(rowCount) + "&page=" + std::to_string(pageNum);
    return url;
}

std::string ArchiveSearch::GetSearchURL(const std::wstring& identifier) const {
    // Encoded like every identifier in an address, so that an identifier read
    // from the history file cannot change the query.
    return Inputs().mArchiveUrl + kSearchPath + "q=identifier%3A%28" + EncodeIdentifierForUrl(identifier) + "%29" +
           kFixedParameters + "&rows=1&page=1";
}

std::string ArchiveSearch::GetSetlistURL(const std::string& showIdentifier) const {
    // Encoded once and used twice, as the folder and the file-name stem.
    const std::string id = StringHelpers::PercentEncode(showIdentifier);
    return Inputs().mArchiveUrl + "/download/" + id + "/" + id + "_files.xml";
}

std::string ArchiveSearch::GetMetadataURL(const std::string& showIdentifier) const {
    const std::string id = StringHelpers::PercentEncode(showIdentifier);
    return Inputs().mArchiveUrl + "/download/" + id + "/" + id + "_meta.xml";
}

std::string ArchiveSearch::GetTicketImageURL(const tDate& showDate) const {
    return ImageURL(Inputs(), "images/tickets/t", showDate, ".jpg");
}

std::string ArchiveSearch::GetAlternateTicketImageURL(const tDate& showDate) const {
    return ImageURL(Inputs(), "images/tickets/t", showDate, "a.jpg");
}

std::string ArchiveSearch::GetBackstagePassImageURL(const tDate& showDate) const {
    return ImageURL(Inputs(), "images/passes/b", showDate, ".jpg");
}

std::string ArchiveSearch::GetAlternateBackstagePassImageURL(const tDate& showDate) const {
    return ImageURL(Inputs(), "images/passes/b", showDate, "a.jpg");
}
