/*
 * Pure functions that turn the view's state into texts, next animation values and button
 * positions; each call takes the current value and returns the next one and keeps no state of its
 * own.
 */
#include "ui/MainViewLogic.h"

#include <algorithm>

namespace nMainViewLogic {

const wchar_t* SearchMessageText(int status) {
    switch (status) {
        case 3:
            return L"no internet connection found";
        case 4:
            return L"internet connection disabled in winamp preferences";
        case 5:
            return L"trouble communicating with Tapevault";
        case 6:
            return L"no shows found matching criteria";
        case 7:
            return L"connection error";
        default:
            return L"";
    }
}

// Any value outside 0 to 4, including 5 and negatives, restarts the count at 0.
int NextSearchDots(int dots) { return (dots < 0 || dots >= kSearchDotCount) ? 0 : dots + 1; }

// Five marks and four blanks fill indices 0 to 8, so the terminator lands at index 9 and exactly
// fills the ten-element buffer.
void SearchDotsText(int dots, wchar_t (&text)[2 * kSearchDotCount]) {
    int i = 0;
    for (int square = 0; square < kSearchDotCount; ++square) {
        if (square > 0) text[i++] = L' ';
        text[i++] = square < dots ? L'\x25A0' : L'\x25A1';
    }
    text[i] = L'\0';
}

// From 0.5 one tick gives 0.434; a result below zero snaps to 0 and finishes, but landing exactly
// on 0 finishes only on the following tick.
tSlideStep SlideInStep(float offset) {
    double next = static_cast<double>(offset) - kSlideStep;
    if (next < 0.0) return {0.0f, true};
    return {static_cast<float>(next), false};
}

// From an offset of 0, the 16th tick reaches about -1.056 and finishes.
tSlideStep SlideOutStep(float offset) {
    const float next = static_cast<float>(static_cast<double>(offset) - kSlideStep);
    return {next, next < -1.0f};
}

tFadeStep FadeStep(float opacity) {
    const float next = static_cast<float>(static_cast<double>(opacity) - kFadeStep);
    if (next <= kMessageFadeMinOpacity) return {kMessageFadeMinOpacity, true};
    return {next, false};
}

tButtonLayout LayoutButtons(bool streaming, int nextHeight, int quitHeight) {
    tButtonLayout layout{};
    layout.x = 10;
    layout.startY = 10;
    layout.nextY = 10;
    layout.quitY = 10 + nextHeight + 10;
    // With images 40 and 30 tall, Quit sits at y 60, and Config at 100 while streaming or 70
    // otherwise.
    layout.configY = nextHeight + 20 + (streaming ? quitHeight : 0) + 10;
    return layout;
}

int ScaledImageHeight(int imageWidth, int imageHeight, int buttonWidth) {
    if (imageWidth <= 0) return 0;
    return static_cast<int>(static_cast<double>(imageHeight) * buttonWidth / imageWidth);
}

uint8_t ButtonImageAlpha(bool enabled, bool hovered) {
    if (!enabled) return 64;
    return hovered ? 255 : 180;
}

long ClipRightToPanel(long left, long right, long panelLeft) { return std::max(left, std::min(right, panelLeft)); }

}  // namespace nMainViewLogic
