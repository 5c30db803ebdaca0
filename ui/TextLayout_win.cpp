/*
 * Puts text runs on GDI: a measurer asks DrawTextW for one-line sizes while the requested font is
 * selected, a constructor lays out with that measurer, and painting selects the run's font once
 * and draws every stored box.
 */
#include "ui/TextLayout.h"

void cTextBox::Draw(HDC hdc) const {
    // A copy, because DrawTextW takes a writable rectangle and Draw is const.
    RECT rect = mRect;
    DrawTextW(hdc, mText.c_str(), static_cast<int>(mText.size()), &rect, DT_SINGLELINE);
}

cTextDisplay::cTextDisplay(HDC hdc, HFONT font, const std::wstring& text, const RECT& displayRect,
                           const POINT& startPoint)
    : mFont(font), mRect(nWindowsHelpers::MakeRect(0, 0, 0, 0)), mStartPoint(startPoint) {
    cGdiTextMeasurer measurer(hdc);
    Layout(measurer, text, displayRect);
}

void cTextDisplay::Draw(HDC hdc) const {
    // The previous object is put back only if the selection returned one.
    HGDIOBJ old = SelectObject(hdc, mFont);
    for (const cTextBox& box : mTextBoxes) {
        box.Draw(hdc);
    }
    if (old != nullptr) {
        SelectObject(hdc, old);
    }
}

tTextSize cGdiTextMeasurer::Measure(HFONT font, const std::wstring& text) {
    HGDIOBJ old = SelectObject(mHdc, font);
    RECT rect = {0, 0, 0, 0};
    // DT_CALCRECT only sizes the rectangle from its top-left corner; nothing is drawn.
    DrawTextW(mHdc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE);
    if (old != nullptr) {
        SelectObject(mHdc, old);
    }
    tTextSize size;
    size.width = rect.right - rect.left;
    size.height = rect.bottom - rect.top;
    return size;
}
