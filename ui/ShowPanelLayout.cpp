/*
 * Computes the show panel's layout: the ticket picture at the right, the header block (title, date
 * line, stars, taping credits) to its left and the setlist beneath the header. Layout tries
 * narrower ticket areas in turn, each time measuring the header and flowing the setlist, until the
 * setlist fits; helpers also size the rating stars and make a picture's dark pixels transparent.
 */
#include "ui/ShowPanelLayout.h"

#include <cmath>

#include "ui/WindowsHelpers.h"

namespace nShowPanelLayout {

namespace {

const wchar_t kSeparator[] = L"  \u2219  ";

long LineHeight(iTextMeasurer& measurer, HFONT font) { return measurer.Measure(font, L"W").height; }

bool IsEmpty(const RECT& rect) { return rect.right <= rect.left; }

}  // namespace

// The ticket area starts at 60%, then at 75% of the width, e.g. left 300 then 375 for width 500;
// any later attempt gives an empty area.
RECT TicketArea(long width, long height, int attempt) {
    RECT area = nWindowsHelpers::MakeRect(0, kBlockTop, width - kRightMargin, height - kTicketBottomMargin);
    if (attempt == 0) {
        area.left = static_cast<long>(0.6 * width);
    } else if (attempt == 1) {
        area.left = static_cast<long>(0.75 * width);
    } else {
        area.left = area.right;
    }
    return area;
}

// Scales the image to fit the area keeping its aspect ratio, right-aligned and vertically centred:
// a 400x100 image in a 200x100 area scales by 0.5 to 200x50, starting at right - 200, 25 above and
// below the middle. Bad sizes give an empty width.
RECT FitTicket(const RECT& area, int32_t imageWidth, int32_t imageHeight) {
    RECT fitted = area;
    const long areaWidth = area.right - area.left;
    const long areaHeight = area.bottom - area.top;
    if (imageWidth <= 0 || imageHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) {
        fitted.left = fitted.right;
        return fitted;
    }
    const double scale =
        std::fmin(static_cast<double>(areaWidth) / imageWidth, static_cast<double>(areaHeight) / imageHeight);
    const long drawnWidth = static_cast<long>(imageWidth * scale);
    const long drawnHeight = static_cast<long>(imageHeight * scale);
    const long middle = (area.top + area.bottom) / 2;
    fitted.left = area.right - drawnWidth;
    fitted.top = middle - drawnHeight / 2;
    fitted.bottom = middle + drawnHeight / 2;
    return fitted;
}

void MakeDarkPixelsTransparent(uint32_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = pixels[i];
        const uint32_t red = (pixel >> 16) & 0xFF;
        const uint32_t green = (pixel >> 8) & 0xFF;
        const uint32_t blue = pixel & 0xFF;
        uint32_t m = red > green ? red : green;
        m = blue > m ? blue : m;
        if (m >= 40) {
            // Blending wants premultiplied colours; opaque pixels stay as they are.
            nWindowsHelpers::PremultiplyAlpha(&pixels[i], 1);
            continue;
        }
        // A brightest channel of at most 19 becomes fully transparent and 20 to 39 ramp up, e.g.
        // 30 gives alpha (30-20)*255/20 = 127, with the colours scaled by that alpha.
        const uint32_t alpha = m < 20 ? 0 : (m - 20) * 255 / 20;
        pixels[i] = (alpha << 24) | ((red * alpha / 255) << 16) | ((green * alpha / 255) << 8) | (blue * alpha / 255);
    }
}

// No reviews give no stars; e.g. 100 wide at rating 3.5 gives 70.
long StarsWidth(long fiveStarsWidth, int32_t numReviews, float avgRating) {
    if (numReviews <= 0) {
        return 0;
    }
    double rating = avgRating;
    if (!(rating > 0.0)) {
        rating = 0.0;  // also not-a-number
    } else if (rating > 5.0) {
        rating = 5.0;
    }
    return static_cast<long>(fiveStarsWidth * rating / 5.0);
}

std::wstring DateLineText(const cShow& show) {
    std::wstring text = show.mDate.GetStringLongFormat() + kSeparator + show.GetShowLengthString();
    // The trailing separator and StarsText's text both depend on mNumReviews > 0.
    if (show.mNumReviews > 0) {
        text += kSeparator;
    }
    return text;
}

std::wstring StarsText(const cShow& show) { return show.mNumReviews > 0 ? std::wstring(5, L'\xAB') : std::wstring(); }

std::wstring tCredits::Combined() const {
    if (!mFirst.empty() && !mSecond.empty()) {
        return mFirst + kSeparator + mSecond;
    }
    return mFirst + mSecond;
}

tCredits MakeCredits(const cShow& show) {
    tCredits credits;
    if (show.mTaper.empty() && show.mTransferer.empty()) {
        return credits;
    }
    // Past the check above, equal names are both non-empty and make one combined credit in mFirst.
    if (show.mTaper == show.mTransferer) {
        credits.mFirst = L"recorded and transferred by " + show.mTaper;
        return credits;
    }
    if (!show.mTaper.empty()) {
        credits.mFirst = L"recorded by " + show.mTaper;
    }
    if (!show.mTransferer.empty()) {
        credits.mSecond = L"transferred by " + show.mTransferer;
    }
    return credits;
}

bool CreditsFitOneLine(long combinedWidth, long blockWidth) { return combinedWidth < blockWidth - kCreditsSlack; }

long HeaderHeight(iTextMeasurer& measurer, const tFonts& fonts, const cShow& show, long blockWidth) {
    long height = LineHeight(measurer, fonts.mTitle);
    const long dateHeight = LineHeight(measurer, fonts.mDate);
    const long starsHeight = LineHeight(measurer, fonts.mStars);
    // The date line is as tall as the taller of the date and stars fonts.
    height += dateHeight > starsHeight ? dateHeight : starsHeight;

    const tCredits credits = MakeCredits(show);
    // Two credits take one line when they fit with kCreditsSlack to spare, otherwise two; a single
    // credit takes one line.
    if (!credits.mFirst.empty() && !credits.mSecond.empty()) {
        const tTextSize size = measurer.Measure(fonts.mTapingCredit, DoubleAmpersands(credits.Combined()));
        height += CreditsFitOneLine(size.width, blockWidth) ? size.height : 2 * size.height;
    } else if (!credits.Empty()) {
        height += LineHeight(measurer, fonts.mTapingCredit);
    }
    return height + dateHeight;  // the gap above the setlist
}

tLayout Layout(iTextMeasurer& measurer, const tFonts& fonts, const cShow& show, long width, long height) {
    tLayout layout;
    const long lowest = height - kSetlistBottomMargin;
    for (int attempt = 0; attempt < kLayoutAttempts; ++attempt) {
        layout.mAttempt = attempt;
        layout.mTicket = TicketArea(width, height, attempt);
        // Every attempt but the last fits the picture; the header then ends kTicketGap left of it,
        // or at the ticket area's right edge when there is no picture.
        if (attempt < kLayoutAttempts - 1) {
            layout.mTicket = FitTicket(layout.mTicket, show.mImage.width, show.mImage.height);
        }
        const bool hasTicket = !IsEmpty(layout.mTicket) && show.mImage.pixels != nullptr;
        if (!hasTicket) {
            layout.mTicket.left = layout.mTicket.right;
        }

        RECT& header = layout.mHeader;
        header = nWindowsHelpers::MakeRect(kBlockLeft, kBlockTop, layout.mTicket.left - (hasTicket ? kTicketGap : 0),
                                           kBlockTop);
        header.bottom = header.top + HeaderHeight(measurer, fonts, show, header.right - header.left);

        layout.mSetlistArea = nWindowsHelpers::MakeRect(header.left, header.bottom, header.right, lowest);
        layout.mSetlist =
            nSetlistLayout::Layout(measurer, show.mTracks, fonts.mSetLabel, fonts.mSetlist, layout.mSetlistArea);

        const long used = layout.mSetlistArea.bottom - header.top;
        const long available = lowest - header.top;
        // Text dropped below the area does not fit, whatever height it left.
        if (used < available && layout.mSetlist.mComplete) {
            // A fit moves the block down by a third of the spare height and lays the setlist out
            // again at its new top, e.g. 400 available and 310 used gives a shift of 30. When no
            // attempt fits, the last attempt's layout is returned unshifted.
            const long shift = (available - used) / 3;
            header.top += shift;
            header.bottom += shift;
            layout.mSetlistArea = nWindowsHelpers::MakeRect(header.left, header.bottom, header.right, lowest);
            layout.mSetlist =
                nSetlistLayout::Layout(measurer, show.mTracks, fonts.mSetLabel, fonts.mSetlist, layout.mSetlistArea);
            return layout;
        }
    }
    return layout;
}

}  // namespace nShowPanelLayout
