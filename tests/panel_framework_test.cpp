/*
 * Checks the sliding display panel and the item that owns it. It covers the placement arithmetic
 * of cDisplayPanel::CalculatePositionFor, offset clamping, how a panel with no window behaves, and
 * cPanelableItem's ownership of the one panel it creates. Test subclasses stand in for real
 * panels: cBarePanel has no window and counts its destructions, cTestItem creates bare panels, and
 * on Windows cWindowPanel creates a real child window and places it from its constructor. The
 * window tests use a 600 by 500 popup parent that is never shown, and read back the child's own
 * style and rectangle to see what the panel did to the window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/PanelFramework.h"

namespace {

// Builds a RECT field by field so each case can be written as one expression.
RECT Rect(long left, long top, long right, long bottom) {
    RECT rect;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    return rect;
}

::testing::AssertionResult SameRect(const RECT& actual, const RECT& expected) {
    // Compares all four edges and, on failure, prints both rectangles so a failing case shows
    // which edge moved.
    if (actual.left == expected.left && actual.top == expected.top && actual.right == expected.right &&
        actual.bottom == expected.bottom) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                         << actual.bottom << "), expected (" << expected.left << ", " << expected.top
                                         << ", " << expected.right << ", " << expected.bottom << ")";
}

// Every case follows one rule, read from the expected values. The left edge is 120 plus the
// magnitude of offset times a travel, with the product truncated. The travel is the panel width
// plus (parent width minus 120 minus panel width) halved toward zero. The top is always 25 and the
// size is the panel's. For example, a 602-wide parent and a 400-wide panel give 400 + 82 / 2 =
// 441, and 0.25 of that is 110.25, so the left is 230.
TEST(PanelPlacement, ArithmeticCases) {
    const struct {
        const char* name;
        int panelWidth, panelHeight;
        RECT parent;
        float offset;
        long left;
    } cases[] = {
        // Parent 600 wide, 480 after the button strip; panel 400 wide: travel 440.
        {"home", 400, 300, Rect(0, 0, 600, 500), 0.0f, 120},
        {"half in", 400, 300, Rect(0, 0, 600, 500), 0.5f, 340},
        {"half out", 400, 300, Rect(0, 0, 600, 500), -0.5f, 340},
        {"right edge", 400, 300, Rect(0, 0, 600, 500), 1.0f, 560},
        {"right edge, outgoing", 400, 300, Rect(0, 0, 600, 500), -1.0f, 560},
        {"product truncated, not rounded", 400, 300, Rect(0, 0, 600, 500), 0.999f, 559},
        {"only the parent's width counts", 400, 300, Rect(-800, 300, -200, 310), 0.5f, 340},
        {"odd distance halves down", 400, 300, Rect(0, 0, 602, 500), 0.25f, 230},  // 441 * 0.25 = 110.25
        {"negative product truncated toward zero", 400, 300, Rect(0, 0, 602, 500), -0.25f, 230},
        // Panel wider than the area: 401 + (-101 / 2) = 351, the halving toward zero.
        {"wider panel", 401, 300, Rect(0, 0, 420, 500), 1.0f, 471},
        // Area narrower than nothing: 400 + (-421 / 2) = 190.
        {"parent narrower than the strip", 400, 300, Rect(0, 0, 99, 500), 1.0f, 310},
        {"offsets beyond 1 are not clamped here", 400, 300, Rect(0, 0, 600, 500), 2.0f, 1000},
        {"empty panel", 0, 0, Rect(0, 0, 600, 500), 1.0f, 120 + 240},
    };
    for (const auto& c : cases) {
        const RECT rect = cDisplayPanel::CalculatePositionFor(c.panelWidth, c.panelHeight, c.parent, c.offset);
        // The expected rectangle is built from the case's left alone, since top 25 and the panel's
        // own size hold in every case.
        EXPECT_TRUE(SameRect(rect, Rect(c.left, 25, c.left + c.panelWidth, 25 + c.panelHeight))) << c.name;
    }
}

// At offset 0 the left edge stays at 120 for every panel and parent width tried here, zero
// included, and the parent's own left and top of 10 and 20 change nothing.
TEST(PanelPlacement, HomeIsFixedWhateverTheSizes) {
    for (int width : {0, 1, 399, 400, 2000}) {
        for (long parentWidth : {0L, 120L, 600L, 5000L}) {
            const RECT rect = cDisplayPanel::CalculatePositionFor(width, 77, Rect(10, 20, 10 + parentWidth, 900), 0.0f);
            EXPECT_EQ(rect.left, 120) << width << " in " << parentWidth;
            EXPECT_EQ(rect.top, 25) << width << " in " << parentWidth;
            EXPECT_EQ(rect.right - rect.left, width);
            EXPECT_EQ(rect.bottom - rect.top, 77);
        }
    }
}

TEST(PanelPlacement, NonsenseInputStaysInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // An offset that is not a number is placed like a hidden panel.
    EXPECT_TRUE(
        SameRect(cDisplayPanel::CalculatePositionFor(400, 300, Rect(0, 0, 600, 500), nan), Rect(560, 25, 960, 325)));
    // Huge values saturate instead of overflowing.
    const RECT distant = cDisplayPanel::CalculatePositionFor(400, 300, Rect(0, 0, 600, 500), inf);
    // An infinite offset times a finite travel pushes both edges to 2147483647 instead of
    // wrapping.
    EXPECT_EQ(distant.left, 2147483647L);
    EXPECT_EQ(distant.right, 2147483647L);
    // The widest parent and panel the types allow: right and bottom would pass the 32-bit range,
    // so they are expected to stop at its top, while the left only has to stay at or beyond home.
    const RECT wide =
        cDisplayPanel::CalculatePositionFor(2147483647, 2147483647, Rect(-2147483647L - 1, 0, 2147483647L, 0), 1.0f);
    EXPECT_EQ(wide.right, 2147483647L);
    EXPECT_EQ(wide.bottom, 2147483647L);
    EXPECT_GE(wide.left, 120);
}

// A panel without a window of its own, as the portable parts see it.
class cBarePanel : public cDisplayPanel {
public:
    // Passes the static null handle because the base constructor takes the parent by reference;
    // the counter, when given, lets a test see when an owner deletes the panel.
    explicit cBarePanel(int* destroyed = nullptr) : cDisplayPanel(sNoParent), mDestroyed(destroyed) {}
    ~cBarePanel() override {
        if (mDestroyed != nullptr) {
            ++*mDestroyed;
        }
    }

private:
    // A named null handle for the base constructor's reference to bind to.
    static HWND sNoParent;
    int* mDestroyed;
};
HWND cBarePanel::sNoParent = nullptr;

// A fresh panel starts at offset 1, the hidden right-hand end of its travel, and holds no window.
TEST(Panel, NewPanelStartsHiddenAtTheRight) {
    cBarePanel panel;
    EXPECT_EQ(panel.GetHorzOffset(), 1.0f);
    EXPECT_EQ(panel.GetHwnd(), nullptr);
}

// Offsets are clamped to the range -1 to 1: infinities go to the nearer end and NaN goes to 1, the
// hidden position.
TEST(Panel, OffsetIsClamped) {
    const struct {
        float set;
        float stored;
    } cases[] = {
        {5.0f, 1.0f},
        {-7.0f, -1.0f},
        {1.0f, 1.0f},
        {-1.0f, -1.0f},
        {0.0f, 0.0f},
        {0.25f, 0.25f},
        {-0.5f, -0.5f},
        {1.0001f, 1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
        {-std::numeric_limits<float>::infinity(), -1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const auto& c : cases) {
        cBarePanel panel;
        // Moving away from the default 1 first means the cases that store 1 prove a write
        // happened, not just the starting value showing through.
        panel.SetHorzOffset(0.5f);
        panel.SetHorzOffset(c.set);
        EXPECT_EQ(panel.GetHorzOffset(), c.stored) << c.set;
    }
}

// With no window, UpdateWindowPosition reports failure and CalculatePosition returns an all-zero
// rectangle whatever the offset.
TEST(Panel, WithoutWindowNothingMoves) {
    cBarePanel panel;
    EXPECT_FALSE(panel.UpdateWindowPosition());
    EXPECT_TRUE(SameRect(panel.CalculatePosition(0.0f), Rect(0, 0, 0, 0)));
    EXPECT_TRUE(SameRect(panel.CalculatePosition(0.5f), Rect(0, 0, 0, 0)));
}

// The base DialogProc returns 0 for these messages even when given a null window.
TEST(Panel, DefaultDialogProcAnswersNothing) {
    EXPECT_EQ(cDisplayPanel::DialogProc(nullptr, 0x0110 /* init dialog */, 0, 0), 0);
    EXPECT_EQ(cDisplayPanel::DialogProc(nullptr, 0x0111 /* command */, 1, 2), 0);
}

// Builds the base class directly from a null handle and reads the stored copy back.
TEST(Panel, KeepsACopyOfTheParentHandle) {
    HWND parent = nullptr;
    cDisplayPanel panel(parent);
    EXPECT_EQ(panel.GetParentHwnd(), nullptr);
}

#ifndef _WIN32
// Off Windows a non-null handle is stored and returned, but the panel still neither moves nor
// measures; offsets are kept as usual.
TEST(Panel, HandlesAreOnlyStoredWithoutWindows) {
    // No window system here: a handle is remembered but never used.
    HWND fake = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    cBarePanel panel;
    panel.SetHwnd(fake);
    EXPECT_EQ(panel.GetHwnd(), fake);
    EXPECT_FALSE(panel.UpdateWindowPosition());
    EXPECT_TRUE(SameRect(panel.CalculatePosition(0.0f), Rect(0, 0, 0, 0)));
    panel.SetHorzOffset(0.0f);
    EXPECT_EQ(panel.GetHorzOffset(), 0.0f);
    // Clears the fake handle so the panel holds none when it is destroyed.
    panel.SetHwnd(nullptr);
}
#endif

// An item that makes a bare panel the way derived items do.
class cTestItem : public cPanelableItem {
public:
    explicit cTestItem(int* destroyed) : mDestroyed(destroyed) {}
    // Follows the guard derived items use: a call while a panel exists returns early, so mCreated
    // counts real creations and the held panel is never replaced.
    void CreateDisplayPanel(const HWND& hwndParent) override {
        if (HasDisplayPanel()) {
            return;
        }
        ++mCreated;
        // SetDisplayPanel hands the panel to the item, which deletes it later; the shared counter
        // records that deletion.
        SetDisplayPanel(new cBarePanel(mDestroyed));
    }
    // Public so tests can check how many panels were made.
    int mCreated = 0;

private:
    int* mDestroyed;
};

// Walks the full cycle: create, create again, destroy, destroy again, create once more, then let
// the item leave scope. The destruction counter must read 1 after the explicit destroy and 2 after
// the destructor.
TEST(PanelableItem, OwnsItsPanel) {
    int destroyed = 0;
    HWND parent = nullptr;
    {
        cTestItem item(&destroyed);
        EXPECT_FALSE(item.HasDisplayPanel());
        EXPECT_EQ(item.GetDisplayPanel(), nullptr);

        item.CreateDisplayPanel(parent);
        cDisplayPanel* const first = item.GetDisplayPanel();
        ASSERT_NE(first, nullptr);
        item.CreateDisplayPanel(parent);  // a panel exists: nothing changes
        EXPECT_EQ(item.GetDisplayPanel(), first);
        EXPECT_EQ(item.mCreated, 1);

        item.DestroyDisplayPanel();
        EXPECT_EQ(destroyed, 1);
        EXPECT_FALSE(item.HasDisplayPanel());
        item.DestroyDisplayPanel();  // nothing left to destroy
        EXPECT_EQ(destroyed, 1);

        item.CreateDisplayPanel(parent);
        EXPECT_TRUE(item.HasDisplayPanel());
    }
    EXPECT_EQ(destroyed, 2);  // the item's destructor took the second panel along
}

// Copy construction and copy assignment both leave the new item without a panel. Neither copy
// deletes the original's panel when it goes, and the original still holds the same pointer
// afterwards.
TEST(PanelableItem, CopiesStartWithoutPanel) {
    int destroyed = 0;
    HWND parent = nullptr;
    cTestItem item(&destroyed);
    item.CreateDisplayPanel(parent);
    cDisplayPanel* const panel = item.GetDisplayPanel();
    {
        cTestItem copy(item);
        EXPECT_FALSE(copy.HasDisplayPanel());
        cTestItem assigned(&destroyed);
        assigned = item;
        EXPECT_FALSE(assigned.HasDisplayPanel());
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(item.GetDisplayPanel(), panel);
}

#ifdef _WIN32

// Reads WS_VISIBLE from the window's own style rather than calling IsWindowVisible, which also
// looks at ancestors and would report false under a parent that is never shown.
bool OwnVisibleFlag(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

// The window's rectangle in its parent's client coordinates.
RECT PlaceInParent(HWND hwnd) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    // Converts both corners from screen coordinates to the parent's client coordinates, treating
    // the RECT as two POINTs.
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// A bare STATIC child at the parent's origin without WS_VISIBLE, so any later position and
// visibility come from the panel.
HWND MakeChild(HWND parent, int width, int height) {
    return CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, width, height, parent, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

// A panel whose constructor creates its window and places it, as real panels do.
class cWindowPanel : public cDisplayPanel {
public:
    // The window must exist before UpdateWindowPosition can place it; here it is placed at the
    // starting offset 1.
    explicit cWindowPanel(const HWND& hwndParent) : cDisplayPanel(hwndParent) {
        SetHwnd(MakeChild(hwndParent, 400, 300));
        UpdateWindowPosition();
    }
};

class PanelWindows : public ::testing::Test {
protected:
    // The screen position 50, 60 does not matter, since placement reads only the parent's width.
    void SetUp() override {
        // A borderless top-level window, so its window rectangle is exactly 600 x 500.
        mParent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 50, 60, 600, 500, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        if (mParent == nullptr) {
            // GTEST_SKIP in SetUp skips the test body, but TearDown still runs, hence its null
            // check.
            GTEST_SKIP() << "no window could be created here (error " << GetLastError()
                         << "); the window tests need a display";
        }
    }
    void TearDown() override {
        if (mParent != nullptr) {
            DestroyWindow(mParent);
        }
    }
    HWND mParent = nullptr;
};

// At offset 1 a 600-wide parent gives a travel of 440, so the child sits at 560 with its visible
// flag still off.
TEST_F(PanelWindows, NewPanelIsPlacedButHidden) {
    cWindowPanel panel(mParent);
    ASSERT_NE(panel.GetHwnd(), nullptr);
    EXPECT_EQ(panel.GetParentHwnd(), mParent);
    EXPECT_EQ(panel.GetHorzOffset(), 1.0f);
    EXPECT_FALSE(OwnVisibleFlag(panel.GetHwnd()));
    EXPECT_TRUE(SameRect(PlaceInParent(panel.GetHwnd()), Rect(560, 25, 960, 325)));
}

// The steps act on one panel in order, and each checks the stored offset, the visible flag and the
// rectangle. The panel is shown for any offset strictly between -1 and 1 and hidden at either end.
// The step back to 0 before -7 makes the second hiding start from a shown panel.
TEST_F(PanelWindows, OffsetsMoveShowAndHide) {
    cWindowPanel panel(mParent);
    ASSERT_NE(panel.GetHwnd(), nullptr);
    const struct {
        float set;
        float stored;
        long left;
        bool visible;
    } steps[] = {
        {0.0f, 0.0f, 120, true},                                    // home
        {0.5f, 0.5f, 340, true},                                    // sliding in
        {-0.5f, -0.5f, 340, true},                                  // sliding out along the same path
        {5.0f, 1.0f, 560, false},                                   // clamped and hidden
        {0.0f, 0.0f, 120, true},       {-7.0f, -1.0f, 560, false},  // clamped and hidden
        {-0.999f, -0.999f, 559, true},
    };
    for (const auto& step : steps) {
        panel.SetHorzOffset(step.set);
        EXPECT_EQ(panel.GetHorzOffset(), step.stored) << step.set;
        EXPECT_EQ(OwnVisibleFlag(panel.GetHwnd()), step.visible) << step.set;
        EXPECT_TRUE(SameRect(PlaceInParent(panel.GetHwnd()), Rect(step.left, 25, step.left + 400, 325))) << step.set;
    }
}

TEST_F(PanelWindows, CalculatePositionReadsBothWindows) {
    cWindowPanel panel(mParent);
    ASSERT_NE(panel.GetHwnd(), nullptr);
    // Offsets 0.5 and -0.5 land on the same spot, since only the magnitude sets the distance.
    EXPECT_TRUE(SameRect(panel.CalculatePosition(0.0f), Rect(120, 25, 520, 325)));
    EXPECT_TRUE(SameRect(panel.CalculatePosition(0.5f), Rect(340, 25, 740, 325)));
    EXPECT_TRUE(SameRect(panel.CalculatePosition(-0.5f), Rect(340, 25, 740, 325)));
    // A narrower parent shortens the travel: 420 - 120 = 300, 401 wide gives 351.
    ASSERT_TRUE(MoveWindow(mParent, 50, 60, 420, 500, FALSE));
    ASSERT_TRUE(MoveWindow(panel.GetHwnd(), 0, 0, 401, 300, FALSE));
    EXPECT_TRUE(SameRect(panel.CalculatePosition(1.0f), Rect(471, 25, 872, 325)));
}

// The panel keeps its own copy of the parent handle, so clearing the caller's variable after
// construction leaves placement working.
TEST_F(PanelWindows, ParentVariableMayChangeLater) {
    HWND parentVariable = mParent;
    cWindowPanel panel(parentVariable);
    ASSERT_NE(panel.GetHwnd(), nullptr);
    parentVariable = nullptr;
    EXPECT_TRUE(panel.UpdateWindowPosition());
    EXPECT_TRUE(SameRect(panel.CalculatePosition(0.0f), Rect(120, 25, 520, 325)));
}

// Replacing the handle destroys the window held before, while setting the same handle again leaves
// it alive. Placement then uses the new window's own 300 by 200 size.
TEST_F(PanelWindows, SetHwndDestroysTheOldWindow) {
    cWindowPanel panel(mParent);
    const HWND first = panel.GetHwnd();
    ASSERT_NE(first, nullptr);
    const HWND second = MakeChild(mParent, 300, 200);
    ASSERT_NE(second, nullptr);
    panel.SetHwnd(second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second));
    EXPECT_EQ(panel.GetHwnd(), second);

    panel.SetHwnd(second);  // the window already held stays alive
    EXPECT_TRUE(IsWindow(second));

    panel.SetHorzOffset(0.0f);
    EXPECT_TRUE(SameRect(PlaceInParent(second), Rect(120, 25, 420, 225)));
}

// Ending the panel's scope destroys its window.
TEST_F(PanelWindows, DestroyingThePanelDestroysItsWindow) {
    HWND window = nullptr;
    {
        cWindowPanel panel(mParent);
        window = panel.GetHwnd();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(IsWindow(window));
    }
    EXPECT_FALSE(IsWindow(window));
}

// Once the window is gone, UpdateWindowPosition fails and CalculatePosition falls back to the
// all-zero rectangle, just as with no window at all.
TEST_F(PanelWindows, GoneWindowFailsTheMoveWithoutResizing) {
    cWindowPanel panel(mParent);
    const HWND window = panel.GetHwnd();
    ASSERT_NE(window, nullptr);
    DestroyWindow(window);  // destroyed behind the panel's back
    EXPECT_FALSE(panel.UpdateWindowPosition());
    EXPECT_TRUE(SameRect(panel.CalculatePosition(0.0f), Rect(0, 0, 0, 0)));
    // Drops the dead handle so the panel holds none when it is destroyed.
    panel.SetHwnd(nullptr);
}

#endif  // _WIN32

}  // namespace
