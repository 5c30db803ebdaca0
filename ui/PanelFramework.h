#pragma once
#include "host/PlatformTypes.h"

class cDisplayPanel;

// The base of everything the main view can display. The item owns its panel.
class cPanelableItem {
public:
    cPanelableItem() = default;
    // Copies start without a panel: a panel belongs to exactly one item.
    cPanelableItem(const cPanelableItem&) : mDisplayPanel(nullptr) {}
    cPanelableItem& operator=(const cPanelableItem&) { return *this; }
    virtual ~cPanelableItem();

    virtual void CreateDisplayPanel(const HWND& hwndParent) = 0;
    virtual void DestroyDisplayPanel();

    cDisplayPanel* GetDisplayPanel() const { return mDisplayPanel; }
    bool HasDisplayPanel() const { return mDisplayPanel != nullptr; }
    void SetDisplayPanel(cDisplayPanel* panel) { mDisplayPanel = panel; }

private:
    cDisplayPanel* mDisplayPanel = nullptr;
};

// The base of every display panel: owns the panel's window and places it by a
// horizontal offset in [-1, 1] (0 home, +-1 hidden).
class cDisplayPanel {
public:
    static constexpr int kLeftSideBuffer = 120;
    static constexpr int kTopBuffer = 25;

    explicit cDisplayPanel(const HWND& hwndParent);
    virtual ~cDisplayPanel();
    cDisplayPanel(const cDisplayPanel&) = delete;
    cDisplayPanel& operator=(const cDisplayPanel&) = delete;

    HWND GetHwnd() const { return mHwnd; }
    HWND GetParentHwnd() const { return mHwndParent; }
    void SetHwnd(HWND hwnd);
    float GetHorzOffset() const { return mHorzOffset; }
    void SetHorzOffset(float set);
    RECT CalculatePosition(float horzOffsetPercent) const;
    bool UpdateWindowPosition();

    static INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // The placement arithmetic alone, for a panel w x h inside a parent whose
    // rectangle is parentRect.
    static RECT CalculatePositionFor(int panelWidth, int panelHeight, const RECT& parentRect, float horzOffsetPercent);

private:
    HWND mHwnd = nullptr;
    // A copy, not the caller's reference: the main view's variable may change
    // while the panel lives.
    HWND mHwndParent = nullptr;
    float mHorzOffset = 1.0f;
};
