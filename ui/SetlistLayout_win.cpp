/*
 * Paints the runs laid out by Layout, switching the text colour to the highlight at the playing
 * track's run and back to normal at the run after it, then restoring the context's colour and
 * font.
 */
#include "ui/SetlistLayout.h"

namespace nSetlistLayout {

void Draw(HDC hdc, const tSetlist& setlist, HFONT setlistFont, int32_t currentTrackNum, COLORREF normalColor,
          COLORREF highlightColor) {
    const COLORREF oldColor = SetTextColor(hdc, normalColor);
    HGDIOBJ oldFont = SelectObject(hdc, setlistFont);
    const uint32_t highlighted = HighlightedRun(setlist, currentTrackNum);
    for (size_t i = 0; i < setlist.mRuns.size(); ++i) {
        if (i == highlighted) {
            SetTextColor(hdc, highlightColor);
        } else if (highlighted != kNoRun && i == static_cast<size_t>(highlighted) + 1) {
            SetTextColor(hdc, normalColor);
        }
        setlist.mRuns[i].Draw(hdc);
    }
    SetTextColor(hdc, oldColor);
    if (oldFont != nullptr) {
        SelectObject(hdc, oldFont);
    }
}

}  // namespace nSetlistLayout
