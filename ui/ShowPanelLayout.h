#pragma once
// The show panel's geometry and texts, apart from drawing: where the ticket,
// the title block and the setlist go, what the title block says, how wide the
// stars are, and which ticket pixels are made transparent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Show.h"
#include "ui/SetlistLayout.h"
#include "ui/TextLayout.h"

namespace nShowPanelLayout {

// The panel is the size of its background artwork.
constexpr long kPanelWidth = 600;
constexpr long kPanelHeight = 384;

constexpr long kBlockTop = 40;             // title block and ticket area
constexpr long kBlockLeft = 40;            // title block and setlist
constexpr long kRightMargin = 50;          // ticket area, title block, archive link: W - 50
constexpr long kTicketBottomMargin = 70;   // ticket area bottom: H - 70
constexpr long kSetlistBottomMargin = 65;  // lowest setlist bottom: H - 65
constexpr long kTicketGap = 10;            // between title block and ticket
constexpr long kCreditsSlack = 10;         // credits on one line when narrower than block - 10
constexpr long kCreditsDrop = 2;           // credits start this much lower
constexpr int kLayoutAttempts = 3;

// The ticket area of a layout attempt (0: from 0.6 W, 1: from 0.75 W,
// 2: empty at W - 50).
RECT TicketArea(long width, long height, int attempt);

// The image fitted into area by the smaller scale, at its right edge and
// centred vertically; zero width (left = right) without an image.
RECT FitTicket(const RECT& area, int32_t imageWidth, int32_t imageHeight);

// Near-black surround made transparent: for the largest channel m below 40,
// alpha = 0 below 20, else (m - 20) / 20 * 255, and the colours are
// premultiplied. Pixels 0xAARRGGBB.
void MakeDarkPixelsTransparent(uint32_t* pixels, size_t count);

// The width of the part of five stars shown for the rating (0 to 5).
long StarsWidth(long fiveStarsWidth, int32_t numReviews, float avgRating);

// The date line: long date, length and, with reviews, a separator before the stars.
std::wstring DateLineText(const cShow& show);
// Five 0xAB characters (stars in Wingdings) with reviews, else empty.
std::wstring StarsText(const cShow& show);

struct tCredits {
    std::wstring mFirst;   // "recorded by ..." or "recorded and transferred by ..."
    std::wstring mSecond;  // "transferred by ..."
    bool Empty() const { return mFirst.empty() && mSecond.empty(); }
    std::wstring Combined() const;
};
tCredits MakeCredits(const cShow& show);
// Whether the combined credits go on one line.
bool CreditsFitOneLine(long combinedWidth, long blockWidth);

struct tFonts {
    HFONT mTitle = nullptr;
    HFONT mDate = nullptr;
    HFONT mTapingCredit = nullptr;
    HFONT mStars = nullptr;
    HFONT mSetLabel = nullptr;
    HFONT mSetlist = nullptr;
};

// The height reserved for the title block of a block blockWidth wide.
long HeaderHeight(iTextMeasurer& measurer, const tFonts& fonts, const cShow& show, long blockWidth);

struct tLayout {
    RECT mTicket;  // zero width: no ticket drawn
    RECT mHeader;
    RECT mSetlistArea;
    nSetlistLayout::tSetlist mSetlist;
    int mAttempt = 0;  // the ticket width that was kept
};

// Tries the ticket widths in turn until the setlist fits under the title
// block, then moves both down by a third of the height left over.
tLayout Layout(iTextMeasurer& measurer, const tFonts& fonts, const cShow& show, long width, long height);

}  // namespace nShowPanelLayout
