// The main view's animation steps, button layout and texts.
#include <gtest/gtest.h>

#include <string>

#include "ui/MainViewLogic.h"

using namespace nMainViewLogic;

TEST(MainViewLogic, FailureTextsAndNothingForOtherStatuses) {
    const struct {
        int status;
        const wchar_t* text;
    } cases[] = {
        {3, L"no internet connection found"},
        {4, L"internet connection disabled in winamp preferences"},
        {5, L"trouble communicating with Tapevault"},
        {6, L"no shows found matching criteria"},
        {7, L"connection error"},
        {0, L""},
        {1, L""},
        {2, L""},
        {8, L""},
        {-1, L""},
    };
    // Statuses 3 to 7 each have a failure text. Statuses 0 to 2, 8 and -1 give an empty string.
    for (const auto& c : cases) EXPECT_EQ(std::wstring(c.text), SearchMessageText(c.status)) << c.status;
}

TEST(MainViewLogic, SquaresCycleFromNoneToFiveAndBack) {
    int dots = 0;
    std::wstring seen;
    // Thirteen steps trace 0 to 5 twice and then wrap back to 0 once more, so the wrap after 5 is
    // seen twice.
    for (int i = 0; i < 13; ++i) {
        seen += static_cast<wchar_t>(L'0' + dots);
        dots = NextSearchDots(dots);
    }
    EXPECT_EQ(L"0123450123450", seen);
    EXPECT_EQ(0, NextSearchDots(-3));  // a damaged count starts over

    // The buffer holds a square plus a following blank or the closing NUL for each position. A
    // count n draws n filled squares (U+25A0) and the rest empty (U+25A1).
    wchar_t text[2 * kSearchDotCount];
    SearchDotsText(0, text);
    EXPECT_EQ(std::wstring(L"\x25A1 \x25A1 \x25A1 \x25A1 \x25A1"), text);
    SearchDotsText(2, text);
    EXPECT_EQ(std::wstring(L"\x25A0 \x25A0 \x25A1 \x25A1 \x25A1"), text);
    SearchDotsText(5, text);
    EXPECT_EQ(std::wstring(L"\x25A0 \x25A0 \x25A0 \x25A0 \x25A0"), text);
}

TEST(MainViewLogic, SlideInTakesSixteenTicksAndEndsAtHome) {
    float offset = 1.0f;
    int ticks = 0;
    bool finished = false;
    // The 100-tick cap keeps a broken step from looping forever. Each step must not raise the
    // offset or go below zero.
    while (!finished && ticks < 100) {
        const tSlideStep step = SlideInStep(offset);
        EXPECT_LE(step.offset, offset);
        EXPECT_GE(step.offset, 0.0f);
        offset = step.offset;
        finished = step.finished;
        ++ticks;
    }
    // Starting from 1.0, the slide must end in exactly 16 ticks and land exactly on 0, not merely
    // near it.
    EXPECT_EQ(16, ticks);
    EXPECT_EQ(0.0f, offset);
}

TEST(MainViewLogic, SlideOutEndsOnlyPastMinusOne) {
    float offset = 0.0f;
    int ticks = 0;
    // The slide-out reports finished only once the offset is below -1. Every unfinished step stays
    // at or above -1.
    for (;;) {
        const tSlideStep step = SlideOutStep(offset);
        ++ticks;
        offset = step.offset;
        if (step.finished) break;
        EXPECT_GE(offset, -1.0f);
        ASSERT_LT(ticks, 100);
    }
    EXPECT_LT(offset, -1.0f);
    // SlideOutStep takes only the current offset, so an interrupted slide resumes. One step from
    // -0.5 reaches about -0.566.
    EXPECT_EQ(16, ticks);
    // A slide cut short (a resize, a new show) goes on from where it stood.
    EXPECT_NEAR(-0.566f, SlideOutStep(-0.5f).offset, 1e-6);
}

TEST(MainViewLogic, ErrorTextFadesInAboutFourSecondsAndStaysReadable) {
    float opacity = 1.0f;
    int ticks = 0;
    // The fade starts at full opacity and stops when FadeStep reports finished. It must end
    // exactly at kMessageFadeMinOpacity.
    for (;;) {
        const tFadeStep step = FadeStep(opacity);
        ++ticks;
        opacity = step.opacity;
        if (step.finished) break;
        ASSERT_LT(ticks, 1000);
    }
    EXPECT_EQ(kMessageFadeMinOpacity, opacity);
    // The tick count times the tick length gives the fade's duration in seconds.
    const double seconds = ticks * kAnimationTick;
    EXPECT_GT(seconds, 4.0);
    EXPECT_LT(seconds, 4.5);
    // A fade restarted below the floor stays at the floor.
    EXPECT_EQ(kMessageFadeMinOpacity, FadeStep(0.1f).opacity);
    EXPECT_TRUE(FadeStep(0.1f).finished);
}

TEST(MainViewLogic, ButtonsStackByTheirImageHeights) {
    // While streaming, Next sits at 10 and Quit at 10 + 125 + 10 = 145, with Config one image plus
    // a gap lower at 280. When stopped there is no Quit, so Config rises to 155.
    const tButtonLayout streaming = LayoutButtons(true, 125, 125);
    EXPECT_EQ(10, streaming.x);
    EXPECT_EQ(10, streaming.nextY);
    EXPECT_EQ(10, streaming.startY);
    EXPECT_EQ(145, streaming.quitY);
    EXPECT_EQ(280, streaming.configY);
    const tButtonLayout stopped = LayoutButtons(false, 125, 125);
    EXPECT_EQ(155, stopped.configY);
    // Other artwork heights follow the same rule.
    EXPECT_EQ(10 + 40 + 10, LayoutButtons(true, 40, 60).quitY);
    // With heights 40 and 60, Config sits at 40 + 20 + 60 + 10 = 130.
    EXPECT_EQ(40 + 20 + 60 + 10, LayoutButtons(true, 40, 60).configY);
}

TEST(MainViewLogic, ButtonImageScaleAndAlpha) {
    // The cases fit the second argument scaled by the third as a percentage and truncated: 125 ×
    // 50 / 100 = 62.5 gives 62. A zero first argument gives 0.
    EXPECT_EQ(125, ScaledImageHeight(100, 125, 100));
    EXPECT_EQ(62, ScaledImageHeight(100, 125, 50));  // 62.5 truncated
    EXPECT_EQ(0, ScaledImageHeight(0, 125, 100));    // no image, nothing drawn
    // Alpha is 255 only when both flags are true and 180 when only the first is. It is 64 whenever
    // the first is false.
    EXPECT_EQ(255, ButtonImageAlpha(true, true));
    EXPECT_EQ(180, ButtonImageAlpha(true, false));
    EXPECT_EQ(64, ButtonImageAlpha(false, true));
    EXPECT_EQ(64, ButtonImageAlpha(false, false));
}

TEST(MainViewLogic, MessageClippedAtThePanelButNeverInsideOut) {
    // The result is the smaller of the right edge and the panel's edge, but never less than the
    // left edge. So (100, 400, 50) gives 100, an empty span rather than a negative width.
    EXPECT_EQ(300, ClipRightToPanel(100, 400, 300));  // a panel covers the right part
    EXPECT_EQ(400, ClipRightToPanel(100, 400, 500));  // a panel further right changes nothing
    EXPECT_EQ(100, ClipRightToPanel(100, 400, 50));   // a panel over the whole text: empty, not negative
}
