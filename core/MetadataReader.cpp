/*
 * Fills a show's taper and transferer credits from the metadata XML fetched for its identifier,
 * and picks a ticket or backstage-pass image for its date. ReadMetadata fetches the XML and passes
 * it to ReadMetadataFromXML, which checks for cancellation before each node. FindTicketImage tries
 * the two image kinds in random order, then turns wide images upright.
 */
#include "core/CancelCheck.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "host/AppMain.h"
#include "xml/Log.h"
#include "xml/XmlReader.h"

// The taper and transferer credits from the item's metadata, and the ticket
// or backstage-pass picture for the concert date.
void cShowFinder::ReadMetadataFromXML(const std::string& xml, cShow& show, const cCancelToken* cancel) {
    cXmlReader reader(xml);
    cCancelCheck check(cancel);
    for (XmlNodeType node; (node = reader.Read()) != XmlNodeType_None;) {
        if (check.Stop()) return;
        std::wstring name;
        if (node == XmlNodeType_EndElement) {
            // Reading stops at the closing metadata tag, so matching elements after it are
            // ignored.
            if (reader.GetLocalName(name) && StringHelpers::LowercaseString(name) == L"metadata") return;
            continue;
        }
        if (node != XmlNodeType_Element || !reader.GetLocalName(name)) continue;
        name = StringHelpers::LowercaseString(name);
        if (name != L"taper" && name != L"transferer") continue;
        std::wstring text;
        // A failed read or "unknown" in any case leaves the field as it was; a later matching
        // element overwrites an earlier one.
        if (!reader.GetThisElementsText(text) || StringHelpers::LowercaseString(text) == L"unknown") continue;
        (name == L"taper" ? show.mTaper : show.mTransferer) = text;
    }
}

bool cShowFinder::ReadMetadata(const ArchiveSearch& search, cShow& show) {
    const std::string xml = search.GetXmlForMetadata(StringHelpers::WideToUtf8(show.mIdentifier));
    // An empty reply counts as failure and leaves the show untouched.
    if (xml.empty()) {
        Log::DebugPrint("Could not get xml for metadata");
        return false;
    }
    ReadMetadataFromXML(xml, show, search.CancelToken());
    return true;
}

bool cShowFinder::FindTicketImage(const ArchiveSearch& search, cShow& show) {
    // A coin flip picks which kind is tried first; the other is fetched only when the first has no
    // pixels.
    const bool passFirst = nAppMain::RandInt(0, 1, search.Inputs().mHost) == 1;
    show.mImage = passFirst ? search.GetBackstagePassImage(show.mDate) : search.GetShowTicketImage(show.mDate);
    if (!show.mImage.pixels)
        show.mImage = passFirst ? search.GetShowTicketImage(show.mDate) : search.GetBackstagePassImage(show.mDate);
    TurnWideImageUpright(show.mImage);
    return show.mImage.pixels != nullptr;
}

void cShowFinder::TurnWideImageUpright(tImageData& image) {
    // Height 100 gives a limit of 120, so width 121 is rotated and width 120 is not.
    const int32_t limit = static_cast<int32_t>(static_cast<float>(image.height) * 1.2f);
    if (image.pixels && image.width > limit) image.RotateClockwise();
}
