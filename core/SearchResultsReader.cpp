#include <cmath>
#include <limits>

#include "core/Bands.h"
#include "core/CancelCheck.h"
#include "core/HttpClient.h"
#include "core/ParallelJobs.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "core/TextNumbers.h"
#include "host/AppMain.h"
#include "xml/Log.h"
#include "xml/XmlReader.h"

// Reading the archive's advanced-search answers: the number of matching
// shows, and one show record's search fields.
namespace {

// The archive titles the first band's shows "<name> Live at <venue> on <date>".
const std::wstring& VenuePrefix() {
    static const std::wstring sPrefix =
        std::wstring(nBands::kBands[nBands::eVelvetOrchard].mDisplayName) + L" Live at ";
    return sPrefix;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// A number beyond what a float holds is no rating: it reads as none rather
// than as an infinity that the stars and the history would have to draw.
float RatingFromText(const std::wstring& text) {
    const double rating = nTextNumbers::ParseLeadingDecimal(text);
    return std::fabs(rating) <= std::numeric_limits<float>::max() ? static_cast<float>(rating) : 0.0f;
}

}  // namespace

int32_t cShowFinder::ReadShowCountFromXML(const std::string& xml) {
    if (xml.empty()) return -1;
    cXmlReader reader(xml);
    if (!reader.MoveToElementWithName(L"response")) return -1;
    // Without numFound the reader stays on the name attribute ("response"),
    // which reads as 0.
    reader.MoveToAttributeByName(L"numFound");
    std::wstring value;
    if (!reader.GetValue(value)) return -1;
    return nTextNumbers::ParseLeadingInt(value);
}

int32_t cShowFinder::GetShowCount(const ArchiveSearch& search) {
    return ReadShowCountFromXML(search.GetXmlForShowCount());
}

cShow cShowFinder::GetShow(const ArchiveSearch& search, int32_t showNum) {
    return GetShowFromXML(search, search.GetXmlForShow(showNum));
}

cShow cShowFinder::GetShow(const ArchiveSearch& search, const std::wstring& identifier) {
    return GetShowFromXML(search, search.GetXmlForShow(identifier));
}

namespace {

// A token cancelled with its search's, or on its own: the pictures still on
// their way once a preferred one has arrived are abandoned with it.
class cLinkedToken {
public:
    explicit cLinkedToken(std::shared_ptr<cCancelToken> parent)
        : mToken(std::make_shared<cCancelToken>()), mParent(std::move(parent)) {
        if (!mParent) return;
        std::shared_ptr<cCancelToken> token = mToken;
        mLink = mParent->AddAbortHandler([token] { token->Cancel(); });
        if (mLink == 0) mToken->Cancel();
    }
    ~cLinkedToken() {
        if (mLink != 0) mParent->RemoveAbortHandler(mLink);
    }
    cLinkedToken(const cLinkedToken&) = delete;
    cLinkedToken& operator=(const cLinkedToken&) = delete;

    const std::shared_ptr<cCancelToken>& Token() const { return mToken; }

private:
    std::shared_ptr<cCancelToken> mToken;
    std::shared_ptr<cCancelToken> mParent;
    uint64_t mLink = 0;
};

}  // namespace

cShow cShowFinder::GetShowFromXML(const ArchiveSearch& search, const std::string& xml) {
    cShow show;
    // No complete doc: no tracks, credits or image. A cancelled search goes
    // no further either; its record is never used.
    if (!ReadShowFieldsFromXML(xml, show, search.CancelToken()) || search.IsCancelled()) return show;

    // The files list, the metadata and the pictures of the first kind need
    // nothing from each other: they go out at once, and are read in the
    // order of the sequential reading, so that the record comes out the
    // same: the tracks, then the credits, then the first picture in the
    // order of preference that decodes. The kind tried first is drawn where
    // it was. Over separate connections the second kind is asked for only
    // when neither address of the first gave a picture: asking it at once
    // would need two connections more. Where the picture site carries
    // requests side by side over one connection, all four go out at once,
    // and those after the one chosen are abandoned at no cost.
    const std::string identifier = StringHelpers::WideToUtf8(show.mIdentifier);
    const bool passFirst = nAppMain::RandInt(0, 1, search.Inputs().mHost) == 1;
    const std::string tickets[2] = {search.GetTicketImageURL(show.mDate),
                                    search.GetAlternateTicketImageURL(show.mDate)};
    const std::string passes[2] = {search.GetBackstagePassImageURL(show.mDate),
                                   search.GetAlternateBackstagePassImageURL(show.mDate)};
    const std::string* const firstKind = passFirst ? passes : tickets;
    const std::string* const secondKind = passFirst ? tickets : passes;
    const std::string pictureUrls[4] = {firstKind[0], firstKind[1], secondKind[0], secondKind[1]};

    const bool allPicturesAtOnce = search.Multiplexes(pictureUrls[0]);

    std::string setlistXml, metadataXml;
    std::string pictureData[4];
    bool pictureArrived[4] = {};
    cLinkedToken picturesToken(search.SharedCancelToken());
    const ArchiveSearch pictures = search.WithCancel(picturesToken.Token());
    // Declared last: its end waits for every request still running, all of
    // which use what is declared above.
    cParallelJobs jobs(allPicturesAtOnce ? kRequestsAtOnceShared : kRequestsAtOnce);
    size_t pictureJobs[4] = {};
    auto askForPicture = [&](size_t i) {
        pictureJobs[i] =
            jobs.Add([&, i] { pictureArrived[i] = pictures.DownloadImageData(pictureUrls[i], pictureData[i]); });
    };
    const size_t setlistJob = jobs.Add([&] { setlistXml = search.GetXmlForSetlist(identifier); });
    const size_t metadataJob = jobs.Add([&] { metadataXml = search.GetXmlForMetadata(identifier); });
    for (size_t i = 0; i < (allPicturesAtOnce ? 4u : 2u); ++i) askForPicture(i);

    jobs.Wait(setlistJob);
    if (setlistXml.empty()) Log::DebugPrint("Could not get xml for setlist");
    else PopulateSetlistFromXML(setlistXml, search.Inputs().mBitrate, show, search.CancelToken());
    if (search.IsCancelled()) return show;

    jobs.Wait(metadataJob);
    if (metadataXml.empty()) Log::DebugPrint("Could not get xml for metadata");
    else ReadMetadataFromXML(metadataXml, show, search.CancelToken());
    if (search.IsCancelled()) return show;

    for (size_t i = 0; i < 4; ++i) {
        if (i == 2 && !allPicturesAtOnce) {
            askForPicture(2);
            askForPicture(3);
        }
        jobs.Wait(pictureJobs[i]);
        if (search.IsCancelled()) return show;
        if (!pictureArrived[i]) continue;
        // At most kImageBufferSize bytes, so the length fits the loader's int.
        tImageData image = tImageData::Load(pictureData[i].data(), static_cast<int>(pictureData[i].size()));
        if (image.pixels == nullptr) continue;
        show.mImage = image;
        // The later address of the pair went out together with this one and
        // is most likely answered by now; it is given a moment, so that its
        // kept-alive connection stays usable, and is then abandoned. A
        // shared connection outlives an abandoned request: no moment needed.
        if (allPicturesAtOnce) picturesToken.Token()->Cancel();
        else if (i % 2 == 0 && !jobs.WaitFor(pictureJobs[i + 1], kAbandonGraceMs)) picturesToken.Token()->Cancel();
        break;
    }
    TurnWideImageUpright(show.mImage);
    return show;
}

bool cShowFinder::ReadShowFieldsFromXML(const std::string& xml, cShow& show, const cCancelToken* cancel) {
    cXmlReader reader(xml);
    cCancelCheck check(cancel);
    bool inDoc = false;
    for (;;) {
        if (check.Stop()) return false;
        const XmlNodeType node = reader.Read();
        if (node == XmlNodeType_None) return false;
        if (node == XmlNodeType_EndElement) {
            std::wstring name;
            if (inDoc && reader.GetLocalName(name) && name == L"doc") return true;
            continue;
        }
        if (node != XmlNodeType_Element) continue;
        std::wstring name;
        if (!inDoc && reader.GetLocalName(name) && name == L"doc") {
            inDoc = true;
            continue;
        }
        std::wstring field;
        if (!reader.MoveToAttributeByName(L"name") || !reader.GetValue(field)) continue;
        static const wchar_t* const kFields[] = {L"avg_rating", L"date",        L"creator", L"description",
                                                 L"identifier", L"num_reviews", L"title"};
        bool known = false;
        for (const wchar_t* f : kFields) known = known || field == f;
        std::wstring text;
        if (!known || !reader.GetThisElementsText(text)) continue;
        if (field == L"avg_rating") {
            show.mAvgRating = RatingFromText(text);
        } else if (field == L"date") {
            show.mDate = MakeDateFromArchiveText(text);
        } else if (field == L"creator") {
            show.mArtist = text;
        } else if (field == L"description") {
            show.mDescription = text;
        } else if (field == L"identifier") {
            show.mIdentifier = text;
        } else if (field == L"num_reviews") {
            show.mNumReviews = nTextNumbers::ParseLeadingInt(text);
        } else {
            show.mVenue = CutVenueFromTitle(text);
        }
    }
}

std::wstring cShowFinder::CutVenueFromTitle(const std::wstring& title) {
    std::wstring text = title;
    const size_t prefix = text.find(VenuePrefix());
    if (prefix != std::wstring::npos) text.erase(prefix, VenuePrefix().size());
    if (text.size() < 11) return text;
    const std::wstring tail = text.substr(text.size() - 5);
    if (tail.find_first_of(L"/-") == std::wstring::npos) return text;
    text.erase(text.size() - 11);  // a trailing date such as " 1981-03-14"
    // "on" before the date goes only as a word of its own: "Harbor Hall on"
    // loses it, "Lakeside Arena, Boston" keeps its last letters.
    const size_t n = text.size();
    if (n >= 2 && text.compare(n - 2, 2, L"on") == 0 && (n == 2 || IsBlank(text[n - 3]))) text.erase(n - 2);
    return text;
}

tDate cShowFinder::MakeDateFromArchiveText(const std::wstring& dateText) {
    // YYYY-MM-DD at fixed positions; pieces beyond the end read as 0.
    auto piece = [&dateText](size_t start, size_t length) {
        return start < dateText.size() ? nTextNumbers::ParseLeadingInt(dateText.substr(start, length)) : 0;
    };
    tDate date;
    date.mYear = piece(0, 4);
    date.mMonth = piece(5, 2);
    date.mDay = piece(8, 2);
    return date;
}
