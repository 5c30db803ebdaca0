// The metadata reader over arbitrary input: whatever it reads, a credit is
// either left as it was or replaced by a real name, never by "unknown".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "xml/Log.h"
#include "FuzzCheck.h"

namespace {

const wchar_t kEarlierTaper[] = L"Earlier Taper";
const wchar_t kEarlierTransferer[] = L"Earlier Transferer";

void CheckCredit(const std::wstring& credit, const wchar_t* earlier) {
    if (credit == earlier) return;
    Check(!credit.empty());
    Check(StringHelpers::LowercaseString(credit) != L"unknown");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sSinkSet = (Log::SetSink(Discard), true);
    (void)sSinkSet;
    const std::string xml(reinterpret_cast<const char*>(data), size);

    cShow show;
    show.mTaper = kEarlierTaper;
    show.mTransferer = kEarlierTransferer;
    show.mIdentifier = L"id";
    cShowFinder::ReadMetadataFromXML(xml, show);
    CheckCredit(show.mTaper, kEarlierTaper);
    CheckCredit(show.mTransferer, kEarlierTransferer);
    // Nothing but the credits changes.
    Check(show.mIdentifier == L"id" && show.mTracks.empty() && show.mVenue.empty() && show.mArtist.empty());

    // A fresh record: the credits are empty or real names.
    cShow fresh;
    cShowFinder::ReadMetadataFromXML(xml, fresh);
    for (const std::wstring* credit : {&fresh.mTaper, &fresh.mTransferer})
        Check(credit->empty() || StringHelpers::LowercaseString(*credit) != L"unknown");
    // The earlier credits play no part in what is read.
    if (show.mTaper != kEarlierTaper) Check(show.mTaper == fresh.mTaper);
    if (show.mTransferer != kEarlierTransferer) Check(show.mTransferer == fresh.mTransferer);
    return 0;
}
