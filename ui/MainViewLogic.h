#pragma once
// The main view's arithmetic and texts, kept apart from its window so that
// the animation steps, the button layout and the messages are checked on
// every platform.
#include <cstdint>

namespace nMainViewLogic {

constexpr float kSlideoutTime = 0.5f;            // seconds a panel takes to cross its whole travel
constexpr float kMessageFadeTime = 5.0f;         // seconds an error text would take to fade to nothing
constexpr float kMessageFadeMinOpacity = 0.15f;  // the fade stops here; the text stays readable
constexpr double kAnimationTick = 0.033;         // what each 33 ms timer tick stands for
constexpr int kSearchDotCount = 5;

// Per-tick changes, in double precision from the float constants.
constexpr double kSlideStep = kAnimationTick / kSlideoutTime;    // 0.066
constexpr double kFadeStep = kAnimationTick / kMessageFadeTime;  // 0.0066

// The text shown for a failed search's status, empty for anything else.
const wchar_t* SearchMessageText(int status);

// 0, 1, 2, 3, 4, 5, 0, ... filled squares.
int NextSearchDots(int dots);
// Five squares separated by blanks, the first `dots` of them filled.
void SearchDotsText(int dots, wchar_t (&text)[2 * kSearchDotCount]);

struct tSlideStep {
    float offset;   // the panel's new offset
    bool finished;  // the slide has reached its end on this tick
};
// One tick of a panel sliding in from the right: offset toward 0, never below.
tSlideStep SlideInStep(float offset);
// One tick of a panel sliding out to the left: finished once past -1.
tSlideStep SlideOutStep(float offset);

struct tFadeStep {
    float opacity;
    bool finished;  // reached the floor on this tick; the timer stops
};
tFadeStep FadeStep(float opacity);

// Where the four buttons go: x 10, each as tall as its image.
struct tButtonLayout {
    int x;
    int startY, nextY, quitY, configY;
};
// quitY is only meaningful while streaming (Quit is hidden otherwise).
tButtonLayout LayoutButtons(bool streaming, int nextHeight, int quitHeight);

// The drawn height of a button image scaled to the button's width.
int ScaledImageHeight(int imageWidth, int imageHeight, int buttonWidth);

// Constant alpha of a button image: full when hovered, 180 at rest, 64 disabled.
uint8_t ButtonImageAlpha(bool enabled, bool hovered);

// A message rectangle's right edge clipped to a panel's left edge, never left of its own left.
long ClipRightToPanel(long left, long right, long panelLeft);

}  // namespace nMainViewLogic
