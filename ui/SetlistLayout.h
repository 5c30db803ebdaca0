#pragma once
// The setlist flowed as text: set labels, song titles and the separators
// between songs, one run each, with the playing track's run found at paint
// time.
#include <cstdint>
#include <vector>

#include "core/Show.h"
#include "ui/TextLayout.h"

namespace nSetlistLayout {

// An entry of the track-to-run table that belongs to no title run.
constexpr uint32_t kNoRun = 0xFFFFFFFFu;
// Wrapped song lines sit this far right of the labels when there is a set 2.
constexpr long kSecondSetIndent = 5;
// From the top of the last line to the top of a new set's label line.
constexpr long kSetLabelStep = 20;

struct tSetlist {
    std::vector<cTextDisplay> mRuns;    // in drawing order
    std::vector<uint32_t> mTrackToRun;  // by track number - 1
    // False when some text fell below the area and was dropped.
    bool mComplete = true;
};

// Lays the tracks (in play order) out inside displayRect and lowers its
// bottom to the bottom of the lowest line placed (to its top when nothing was
// placed).
tSetlist Layout(iTextMeasurer& measurer, const std::vector<cShow::tTrack>& tracks, HFONT labelFont, HFONT setlistFont,
                RECT& displayRect);

// The run drawn in the highlight colour for the player's 1-based playlist
// position, or kNoRun (also for position 0: nothing is playing).
uint32_t HighlightedRun(const tSetlist& setlist, int32_t currentTrackNum);

#ifdef _WIN32
// Draws every run in normalColor, the highlighted one in highlightColor;
// the context's text colour and font are restored.
void Draw(HDC hdc, const tSetlist& setlist, HFONT setlistFont, int32_t currentTrackNum, COLORREF normalColor,
          COLORREF highlightColor);
#endif

}  // namespace nSetlistLayout
