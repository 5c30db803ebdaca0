/*
 * Pure decisions behind the player-window hooks: they take the player's numbers and texts and give
 * back the answer to return, with no player calls of their own. NextEntry and PreviousEntry turn
 * the 1-based current position into the 0-based entry index the player expects. AnswerTrackField
 * and CopyCut together fill the player's metadata buffers. The remaining functions are single
 * checks the hooks use to decide when to refuse a message or read the play state again.
 */
#include "host/PlayerAnswers.h"

#include <algorithm>
#include <limits>

namespace nPlayerAnswers {

bool IsLastEntry(int32_t current, int32_t total) { return current == total; }

// Example with 10 entries: current 3 gives 3, the 0-based index of entry 4. A current above total
// is clamped to total, which is already past the last index.
intptr_t NextEntry(int32_t current, int32_t total, bool fullStop) {
    if (IsLastEntry(current, total)) {
        // An index past the end: nothing of this playlist plays any more.
        return fullStop ? total : -1;
    }
    // The 1-based current position is the 0-based index of the next entry.
    return std::min(current, total);
}

intptr_t PreviousEntry(int32_t current) {
    if (current == 1) return -1;
    // Current 5 gives 3, the 0-based index of entry 4. A current of 0 or below gives 0, and the
    // 64-bit subtraction cannot overflow.
    return std::max<int64_t>(static_cast<int64_t>(current) - 2, 0);
}

bool MiscNoticeChangesPlayState(uintptr_t notice) {
    // 0 title, 2 status, 7 paused, 8 unpaused.
    return notice == 0 || notice == 2 || notice == 7 || notice == 8;
}

bool PausedAfterPlayingAnswer(intptr_t answer, bool pausedBefore) {
    if (answer == 1) return false;
    if (answer == 0 || answer == 3) return true;
    return pausedBefore;
}

// The high word of wParam is the notification code and the low word is the command id.
bool IsRefusedEditorCommand(uintptr_t wParam) {
    static const unsigned kRefused[] = {1032, 1034, 1035, 1036, 1039, 40029, 40185, 40213, 40214, 40222, 40255};
    // Only commands from an accelerator key (notification 1).
    if (((wParam >> 16) & 0xFFFF) != 1) return false;
    const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
    return std::find(std::begin(kRefused), std::end(kRefused), id) != std::end(kRefused);
}

bool PressIsLeftOfScrollBar(int32_t x, int32_t windowWidth, int32_t scrollBarWidth) {
    // The subtraction is done in 64 bits so it cannot overflow. With a width of 300 and a scroll
    // bar 17 wide, x up to 283 counts as left of the bar.
    return static_cast<int64_t>(x) <= static_cast<int64_t>(windowWidth) - scrollBarWidth;
}

int32_t TrackSeconds(const cShow::tTrack& track) {
    // Four minutes and five seconds give 245; negative results clamp to 0 and very large ones to
    // INT32_MAX.
    const int64_t seconds = static_cast<int64_t>(track.mMinutes) * 60 + track.mSeconds;
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, std::numeric_limits<int32_t>::max()));
}

eFieldAnswer AnswerTrackField(const cShow& show, const cShow::tTrack& track, const std::wstring& field,
                              std::wstring& value) {
    // Cleared first, so a declined or unknown field leaves value empty.
    value.clear();
    if (field == L"title") {
        value = track.mTitle;
    } else if (field == L"album") {
        // The venue is appended as text, never used as a format.
        value = std::to_wstring(show.mDate.mMonth) + L"/" + std::to_wstring(show.mDate.mDay) + L"/" +
                std::to_wstring(show.mDate.mYear) + L" - " + show.mVenue;
    } else if (field == L"artist") {
        value = show.mArtist;
    } else if (field == L"year") {
        value = std::to_wstring(show.mDate.mYear);
    } else if (field == L"length") {
        // The player expects milliseconds here: 245 seconds give "245000".
        value = std::to_wstring(static_cast<int64_t>(TrackSeconds(track)) * 1000);
    } else if (field == L"streamname") {
        value = L"stream name";
    } else if (field == L"streamtype") {
        value = L"stream type";
    } else if (field == L"albumartist" || field == L"track") {
        // Answered empty, so that the player shows no stale text.
    } else if (field == L"ispodcast" || field == L"genre" || field == L"disc" || field == L"composer" ||
               field == L"publisher") {
        return eFieldDeclined;
    } else {
        return eFieldUnknown;
    }
    // Reached by every answered branch, including the empty albumartist and track answers.
    return eFieldAnswered;
}

void CopyCut(const std::wstring& value, wchar_t* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    // With a capacity of 5 and "abcdefg", four characters are copied and the NUL goes to index 4.
    const size_t count = std::min(value.size(), capacity - 1);
    std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    buffer[count] = L'\0';
}

}  // namespace nPlayerAnswers
