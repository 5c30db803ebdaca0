/*
 * Flows a string into line boxes. Layout splits it into words that each keep their trailing blank,
 * doubles every ampersand, measures each word through iTextMeasurer, and then either places the
 * word after the previous one or starts a new line at the rectangle's left edge. Words that land
 * on the same top are merged into one cTextBox by union, and mRect grows to cover every box.
 * Layout runs once, from the constructor, and GetNextStartPoint then tells a following run where
 * to begin.
 */
#include "ui/TextLayout.h"

namespace {

// Edges count as inside, so a start point lying on the rectangle's right or bottom edge still gets
// laid out.
bool Inside(const RECT& rect, const POINT& point) {
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

void Unite(RECT& into, const RECT& rect) {
    into.left = rect.left < into.left ? rect.left : into.left;
    into.top = rect.top < into.top ? rect.top : into.top;
    into.right = rect.right > into.right ? rect.right : into.right;
    into.bottom = rect.bottom > into.bottom ? rect.bottom : into.bottom;
}

}  // namespace

std::wstring DoubleAmpersands(const std::wstring& text) {
    std::wstring doubled;
    // The reserve covers the text without ampersands; each ampersand adds one character, so "a&b"
    // becomes "a&&b".
    doubled.reserve(text.size());
    for (wchar_t c : text) {
        doubled += c;
        if (c == L'&') {
            doubled += L'&';
        }
    }
    return doubled;
}

POINT cTextBox::GetNextStartPoint() const { return nWindowsHelpers::MakePoint(mRect.right, mRect.top); }

cTextBox& cTextBox::operator+=(const cTextBox& rhs) {
    mText += rhs.mText;
    Unite(mRect, rhs.mRect);
    return *this;
}

cTextDisplay::cTextDisplay(iTextMeasurer& measurer, HFONT font, const std::wstring& text, const RECT& displayRect,
                           const POINT& startPoint)
    : mFont(font), mRect(nWindowsHelpers::MakeRect(0, 0, 0, 0)), mStartPoint(startPoint) {
    Layout(measurer, text, displayRect);
}

void cTextDisplay::Layout(iTextMeasurer& measurer, const std::wstring& text, const RECT& displayRect) {
    // Empty text is complete with no boxes. Non-empty text whose start point lies outside
    // displayRect is incomplete and has no boxes, so GetNextStartPoint hands on mStartPoint.
    if (text.empty() || !Inside(displayRect, mStartPoint)) {
        mComplete = text.empty();
        return;
    }
    RECT current = displayRect;
    current.left = mStartPoint.x;
    current.top = mStartPoint.y;

    size_t start = 0;
    while (start < text.size()) {
        // A word runs up to and including the next blank.
        size_t end = text.find(L' ', start);
        // Example: in "ab cd" the first word is "ab " (end 3); the next search from 3 finds no
        // blank, so "cd" runs to the end.
        end = end == std::wstring::npos ? text.size() : end + 1;
        const std::wstring word = DoubleAmpersands(text.substr(start, end - start));
        start = end;

        const tTextSize size = measurer.Measure(mFont, word);
        RECT box;
        // The test is strict: with the right edge at 100, a word starting at 60 that is 40 wide
        // goes to a new line.
        if (current.left + size.width < displayRect.right) {
            box = nWindowsHelpers::MakeRect(current.left, current.top, current.left + size.width,
                                            current.top + size.height);
        } else {
            // A new line, even for a word wider than the whole line.
            box.top = current.top + size.height;
            box.bottom = box.top + size.height;
            box.left = displayRect.left;
            box.right = box.left + size.width;
            if (box.top > displayRect.bottom) {
                mComplete = false;
                return;
            }
        }
        current = box;
        if (mTextBoxes.empty()) {
            mRect = box;
        } else {
            Unite(mRect, box);
        }
        // The same top means the same line, so each line ends up as one box.
        if (!mTextBoxes.empty() && mTextBoxes.back().mRect.top == box.top) {
            mTextBoxes.back() += cTextBox(word, box);
        } else {
            mTextBoxes.emplace_back(word, box);
        }
        current.left += size.width;
    }
}

POINT cTextDisplay::GetNextStartPoint() const {
    if (mTextBoxes.empty()) {
        return mStartPoint;
    }
    return mTextBoxes.back().GetNextStartPoint();
}
