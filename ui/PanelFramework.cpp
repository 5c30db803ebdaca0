#include "ui/PanelFramework.h"

#include <cmath>
#include <cstdint>

namespace {

// Window coordinates are 32-bit on Windows; out-of-range arithmetic from odd
// sizes or offsets saturates rather than wrapping.
long ClampToCoordinate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<long>(value);
}

}  // namespace

cPanelableItem::~cPanelableItem() { cPanelableItem::DestroyDisplayPanel(); }

void cPanelableItem::DestroyDisplayPanel() {
    // Cleared before the delete so the item never points at a dying panel.
    cDisplayPanel* panel = mDisplayPanel;
    mDisplayPanel = nullptr;
    delete panel;
}

cDisplayPanel::cDisplayPanel(const HWND& hwndParent) : mHwndParent(hwndParent) {}

void cDisplayPanel::SetHorzOffset(float set) {
    if (std::isnan(set)) {
        // No position to derive from it; park the panel hidden at the right.
        set = 1.0f;
    } else if (set < -1.0f) {
        set = -1.0f;
    } else if (set > 1.0f) {
        set = 1.0f;
    }
    mHorzOffset = set;
    UpdateWindowPosition();
}

RECT cDisplayPanel::CalculatePositionFor(int panelWidth, int panelHeight, const RECT& parentRect,
                                         float horzOffsetPercent) {
    // Panels live to the right of the button strip.
    const int64_t parentWidth = static_cast<int64_t>(parentRect.right) - parentRect.left - kLeftSideBuffer;
    // Integer division truncates toward zero, also for a panel wider than the area.
    const int64_t travel = panelWidth + (parentWidth - panelWidth) / 2;

    float offset = std::fabs(horzOffsetPercent);
    if (std::isnan(offset)) {
        offset = 1.0f;
    }
    // A float product, truncated toward zero.
    float shift = std::trunc(offset * static_cast<float>(travel));
    if (std::isnan(shift)) {
        shift = 0.0f;  // an infinite offset times a zero distance
    }

    const double left = static_cast<double>(kLeftSideBuffer) + shift;
    RECT rect;
    rect.left = ClampToCoordinate(left);
    rect.top = kTopBuffer;
    rect.right = ClampToCoordinate(static_cast<double>(rect.left) + panelWidth);
    rect.bottom = ClampToCoordinate(static_cast<double>(kTopBuffer) + panelHeight);
    return rect;
}

INT_PTR cDisplayPanel::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return 0; }
