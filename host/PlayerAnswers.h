#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Show.h"

// What the hooks on the player's windows answer, as plain decisions on
// numbers and texts, so that they can be checked without a player.
namespace nPlayerAnswers {

// The player's question "which entry plays next" while a show streams.
// current is the 1-based position, total the number of entries. When the
// last entry is current, fullStop tells whether the player stopped because
// the track ended by itself (then the next show is fetched and nothing more
// of this playlist plays). -1 leaves the choice to the player.
bool IsLastEntry(int32_t current, int32_t total);
intptr_t NextEntry(int32_t current, int32_t total, bool fullStop);
// "Which entry plays before": -1 at the first entry, else the preceding one.
intptr_t PreviousEntry(int32_t current);

// The notifications after which the playing state is read again: the title
// change, the status change (play, stop, pause) and the separate pause and
// unpause notices.
bool MiscNoticeChangesPlayState(uintptr_t notice);
// The paused flag after the player's IPC_ISPLAYING answer: 1 playing, 0
// stopped and 3 paused; anything else leaves the flag as it was.
bool PausedAfterPlayingAnswer(intptr_t answer, bool pausedBefore);

// The accelerator commands of the playlist editor that would change the
// playlist (add, remove, crop, sort, reverse, randomise...).
bool IsRefusedEditorCommand(uintptr_t wParam);
// A left press at x lies left of the vertical scroll bar of a window w wide
// whose scroll bar is s wide.
bool PressIsLeftOfScrollBar(int32_t x, int32_t windowWidth, int32_t scrollBarWidth);

// Answers to the player's extended-information questions about a track of a
// show, by the field's exact name.
enum eFieldAnswer {
    eFieldAnswered,  // value holds the text to give
    eFieldDeclined,  // the player answers it itself, quietly
    eFieldUnknown,   // declined, and worth a line in the log
};
eFieldAnswer AnswerTrackField(const cShow& show, const cShow::tTrack& track, const std::wstring& field,
                              std::wstring& value);
int32_t TrackSeconds(const cShow::tTrack& track);

// Copies value into a buffer of capacity characters, cut to capacity - 1 and
// NUL-terminated; nothing is written when there is no room at all.
void CopyCut(const std::wstring& value, wchar_t* buffer, size_t capacity);

}  // namespace nPlayerAnswers
