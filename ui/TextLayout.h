#pragma once
// Text runs: one piece of text in one font, flowed into line boxes from a
// start point inside a rectangle, wrapping at blanks. Laid out once; painting
// draws the stored boxes without measuring. Measuring sits behind
// iTextMeasurer, so the layout rules run anywhere and GDI measures on Windows.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/DrawTypes.h"

struct tTextSize {
    long width = 0;
    long height = 0;
};

class iTextMeasurer {
public:
    virtual ~iTextMeasurer() = default;
    // The size of text drawn on one line in font. The text is in drawing form:
    // "&&" prints as one "&".
    virtual tTextSize Measure(HFONT font, const std::wstring& text) = 0;
};

// One line of a run.
class cTextBox {
public:
    cTextBox(const std::wstring& text, const RECT& rect) : mText(text), mRect(rect) {}

    // Where text following this line would start: its right end, on its top.
    POINT GetNextStartPoint() const;
    // Appends rhs's text; the rectangle becomes the union of both.
    cTextBox& operator+=(const cTextBox& rhs);
#ifdef _WIN32
    void Draw(HDC hdc) const;
#endif

    std::wstring mText;  // every "&" doubled
    RECT mRect;
};

class cTextDisplay {
public:
    cTextDisplay(iTextMeasurer& measurer, HFONT font, const std::wstring& text, const RECT& displayRect,
                 const POINT& startPoint);
#ifdef _WIN32
    // Measures with the fonts as drawn in hdc.
    cTextDisplay(HDC hdc, HFONT font, const std::wstring& text, const RECT& displayRect, const POINT& startPoint);
    void Draw(HDC hdc) const;
#endif

    // The right end of the last line, on its top. A run without any box hands
    // on its own start point, so that one empty piece does not stop the
    // pieces after it.
    POINT GetNextStartPoint() const;
    const RECT& GetRect() const { return mRect; }
    HFONT GetFont() const { return mFont; }
    const std::vector<cTextBox>& GetTextBoxes() const { return mTextBoxes; }
    bool HasBoxes() const { return !mTextBoxes.empty(); }
    // False when words were dropped because they fell below the rectangle.
    bool IsComplete() const { return mComplete; }

private:
    void Layout(iTextMeasurer& measurer, const std::wstring& text, const RECT& displayRect);

    HFONT mFont;
    std::vector<cTextBox> mTextBoxes;
    RECT mRect;
    POINT mStartPoint;
    bool mComplete = true;
};

// "&" doubled, so the platform's drawing prints it instead of underlining
// the next letter.
std::wstring DoubleAmpersands(const std::wstring& text);

#ifdef _WIN32
// Measures as DrawText does on one line, in hdc.
class cGdiTextMeasurer : public iTextMeasurer {
public:
    explicit cGdiTextMeasurer(HDC hdc) : mHdc(hdc) {}
    tTextSize Measure(HFONT font, const std::wstring& text) override;

private:
    HDC mHdc;
};
#endif
