#include "ui/PanelFramework.h"

// There are no windows outside Windows: handles are only stored, and every
// window operation behaves as it does for a panel without a window.

cDisplayPanel::~cDisplayPanel() { mHwnd = nullptr; }

void cDisplayPanel::SetHwnd(HWND hwnd) { mHwnd = hwnd; }

RECT cDisplayPanel::CalculatePosition(float horzOffsetPercent) const {
    RECT empty = {0, 0, 0, 0};
    return empty;
}

bool cDisplayPanel::UpdateWindowPosition() { return false; }
