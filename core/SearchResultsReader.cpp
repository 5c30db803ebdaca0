#include <cmath>
#include <limits>

#include "core/Bands.h"
#include "core/CancelCheck.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "core/TextNumbers.h"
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

cShow cShowFinder::GetShowFromXML(const ArchiveSearch& search, const std::string& xml) {
    cShow show;
    // No complete doc: no tracks, credits or image. A cancelled search goes
    // no further either; its record is never used.
    if (!ReadShowFieldsFromXML(xml, show, search.CancelToken()) || search.IsCancelled()) return show;
    PopulateSetlist(search, show);
    if (search.IsCancelled()) return show;
    ReadMetadata(search, show);
    if (search.IsCancelled()) return show;
    FindTicketImage(search, show);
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
