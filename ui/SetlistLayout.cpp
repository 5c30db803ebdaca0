/*
 * Flows a show's tracks into text runs and records which run holds each track's title. Layout
 * builds the runs in play order, each starting where the previous run ended, and fills the
 * track-to-run table; HighlightedRun later reads that table to pick the run drawn in the highlight
 * colour.
 */
#include "ui/SetlistLayout.h"

#include <string>

namespace nSetlistLayout {

namespace {

// Any set other than the encore is labelled by its enum value as a number.
std::wstring LabelText(cShow::eSet set) {
    if (set == cShow::kSetEncore) {
        return L"Encore:  ";
    }
    return L"Set " + std::to_wstring(static_cast<int>(set)) + L":  ";
}

}  // namespace

tSetlist Layout(iTextMeasurer& measurer, const std::vector<cShow::tTrack>& tracks, HFONT labelFont, HFONT setlistFont,
                RECT& displayRect) {
    tSetlist setlist;
    setlist.mTrackToRun.assign(tracks.size(), kNoRun);

    bool hasSecondSet = false;
    for (const cShow::tTrack& track : tracks) {
        hasSecondSet = hasSecondSet || track.mSet == cShow::kSet2;
    }
    RECT trackArea = displayRect;
    // Any set-2 track indents every title and separator, while labels keep the full rectangle's
    // left edge.
    if (hasSecondSet) {
        trackArea.left += kSecondSetIndent;
    }

    POINT start = nWindowsHelpers::MakePoint(trackArea.left, trackArea.top);
    cShow::eSet currentSet = cShow::kSetNone;
    auto addRun = [&](HFONT font, const std::wstring& text, const RECT& area) {
        setlist.mRuns.emplace_back(measurer, font, text, area, start);
        start = setlist.mRuns.back().GetNextStartPoint();
        setlist.mComplete = setlist.mComplete && setlist.mRuns.back().IsComplete();
    };

    for (size_t i = 0; i < tracks.size(); ++i) {
        const cShow::tTrack& track = tracks[i];
        // Tracks with kSetNone never start a set or get a label. Labels appear only when there is
        // a set 2 or for the encore, so a one-set show gets no set-1 label; only sets other than
        // set 1 step down by kSetLabelStep before their label.
        if (track.mSet != currentSet && track.mSet != cShow::kSetNone) {
            if (hasSecondSet || track.mSet == cShow::kSetEncore) {
                start.x = displayRect.left;
                if (track.mSet != cShow::kSet1) {
                    start.y += kSetLabelStep;
                }
                addRun(labelFont, LabelText(track.mSet), displayRect);
            }
            currentSet = track.mSet;
        }

        addRun(setlistFont, track.mTitle, trackArea);
        // Track numbers outside 1..tracks.size() get no table entry; a repeated number keeps the
        // later run.
        if (track.mTrackNum >= 1 && static_cast<size_t>(track.mTrackNum) <= tracks.size()) {
            setlist.mTrackToRun[static_cast<size_t>(track.mTrackNum) - 1] =
                static_cast<uint32_t>(setlist.mRuns.size() - 1);
        }

        if (i + 1 < tracks.size() && tracks[i + 1].mSet == track.mSet) {
            std::wstring separator;
            if (track.mSegue) {
                separator = L"\u2192";
            } else if (static_cast<size_t>(track.mTrackNum) != tracks.size()) {
                separator = L" \u2219 ";
            }
            addRun(setlistFont, separator, trackArea);
        }
    }

    // The lowest line placed; a run without boxes (an empty separator, say)
    // has no bottom to give.
    bool placed = false;
    long lowest = displayRect.top;
    for (const cTextDisplay& run : setlist.mRuns) {
        if (run.HasBoxes() && (!placed || run.GetRect().bottom > lowest)) {
            lowest = run.GetRect().bottom;
            placed = true;
        }
    }
    if (lowest < displayRect.bottom) {
        displayRect.bottom = lowest;
    }
    return setlist;
}

uint32_t HighlightedRun(const tSetlist& setlist, int32_t currentTrackNum) {
    if (currentTrackNum < 1 || static_cast<size_t>(currentTrackNum) > setlist.mTrackToRun.size()) {
        return kNoRun;
    }
    return setlist.mTrackToRun[static_cast<size_t>(currentTrackNum) - 1];
}

}  // namespace nSetlistLayout
