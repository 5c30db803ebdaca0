#include "ui/PanelFramework.h"

namespace {

// The panel's placement, or false when either window's rectangle cannot be
// read (no window, or a window already gone).
bool TryCalculatePosition(HWND hwnd, HWND hwndParent, float horzOffsetPercent, RECT& position) {
    if (hwnd == nullptr) {
        return false;
    }
    if (hwndParent == nullptr) {
        hwndParent = GetParent(hwnd);
    }
    RECT panelRect;
    RECT parentRect;
    if (hwndParent == nullptr || !GetWindowRect(hwnd, &panelRect) || !GetWindowRect(hwndParent, &parentRect)) {
        return false;
    }
    position = cDisplayPanel::CalculatePositionFor(panelRect.right - panelRect.left, panelRect.bottom - panelRect.top,
                                                   parentRect, horzOffsetPercent);
    return true;
}

}  // namespace

cDisplayPanel::~cDisplayPanel() {
    if (mHwnd != nullptr) {
        DestroyWindow(mHwnd);
        mHwnd = nullptr;
    }
}

void cDisplayPanel::SetHwnd(HWND hwnd) {
    // Handing in the window already held must not destroy it.
    if (mHwnd != nullptr && mHwnd != hwnd) {
        DestroyWindow(mHwnd);
    }
    mHwnd = hwnd;
}

RECT cDisplayPanel::CalculatePosition(float horzOffsetPercent) const {
    RECT position = {0, 0, 0, 0};
    if (!TryCalculatePosition(mHwnd, mHwndParent, horzOffsetPercent, position)) {
        RECT empty = {0, 0, 0, 0};
        return empty;
    }
    return position;
}

bool cDisplayPanel::UpdateWindowPosition() {
    if (mHwnd == nullptr) {
        return false;
    }
    RECT position;
    // Moving to an empty rectangle would shrink the window to nothing for good,
    // so an unreadable size counts as a failed move and leaves the size alone.
    bool moved = TryCalculatePosition(mHwnd, mHwndParent, mHorzOffset, position);
    if (moved) {
        moved = MoveWindow(mHwnd, position.left, position.top, position.right - position.left,
                           position.bottom - position.top, TRUE) != FALSE;
    }
    const bool visible = moved && mHorzOffset > -1.0f && mHorzOffset < 1.0f;
    ShowWindow(mHwnd, visible ? SW_SHOW : SW_HIDE);
    return moved;
}
