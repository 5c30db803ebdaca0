// The readers of the archive's search answers over arbitrary input: the show
// count and the search fields of the first doc, then the venue cut and the
// archive date on what was read and on the input itself as text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "core/TextNumbers.h"
#include "xml/Log.h"
#include "FuzzCheck.h"

namespace {

const wchar_t kBandPrefix[] = L"Velvet Orchard Live at ";

// The cut only ever takes text away: the band prefix once, then at most a
// trailing date and the word "on" before it.
void CheckVenueCut(const std::wstring& title) {
    const std::wstring venue = cShowFinder::CutVenueFromTitle(title);
    const bool hasPrefix = title.find(kBandPrefix) != std::wstring::npos;
    const size_t withoutPrefix = title.size() - (hasPrefix ? sizeof(kBandPrefix) / sizeof(wchar_t) - 1 : 0);
    Check(venue.size() <= withoutPrefix);
    Check(withoutPrefix - venue.size() == 0 || withoutPrefix - venue.size() == 11 ||
          withoutPrefix - venue.size() == 13);
    if (!hasPrefix) Check(title.compare(0, venue.size(), venue) == 0);
    // A title too short to end in a date keeps every character it has left.
    if (withoutPrefix < 11) Check(venue.size() == withoutPrefix);
}

// Fixed positions, each piece read by the usual integer rule; the date
// formats whatever it holds, and a valid one of four-digit year survives the
// history's short form.
void CheckArchiveDate(const std::wstring& text) {
    const tDate date = cShowFinder::MakeDateFromArchiveText(text);
    auto piece = [&text](size_t start, size_t length) {
        return start < text.size() ? nTextNumbers::ParseLeadingInt(text.substr(start, length)) : 0;
    };
    Check(date.mYear == piece(0, 4));
    Check(date.mMonth == piece(5, 2));
    Check(date.mDay == piece(8, 2));
    Check(date.mYear >= -999 && date.mYear <= 9999);
    Check(date.mMonth >= -9 && date.mMonth <= 99 && date.mDay >= -9 && date.mDay <= 99);
    date.GetStringLongFormat();
    const std::wstring shortForm = date.GetStringShortFormat();
    if (date.IsValid()) {
        Check(!date.GetStringLongFormat().empty());
        if (date.mYear >= 1900) Check(tDate(shortForm) == date);
    }
}

// Formats every log line the readers write, without printing it.
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sSinkSet = (Log::SetSink(Discard), true);
    (void)sSinkSet;
    const std::string xml(reinterpret_cast<const char*>(data), size);

    const int32_t count = cShowFinder::ReadShowCountFromXML(xml);
    if (xml.empty()) Check(count == -1);

    cShow show;
    const bool complete = cShowFinder::ReadShowFieldsFromXML(xml, show);
    // Only the search fields: the later stages add the rest.
    Check(show.mTracks.empty() && show.mTaper.empty() && show.mTransferer.empty() && !show.mImage.pixels);
    Check(std::isfinite(show.mAvgRating));
    if (xml.empty()) Check(!complete);
    show.IsValid();
    show.GetWebpageUrl();
    show.GetVbrUrl();
    show.Get64KbpsUrl();
    EncodeIdentifierForUrl(show.mIdentifier);

    for (const std::wstring* field : {&show.mVenue, &show.mArtist, &show.mDescription, &show.mIdentifier}) {
        CheckVenueCut(*field);
        CheckArchiveDate(*field);
    }
    CheckArchiveDate(show.mDate.GetStringShortFormat());
    const std::wstring asText = StringHelpers::Utf8ToWide(xml);
    CheckVenueCut(asText);
    CheckArchiveDate(asText);
    return 0;
}
