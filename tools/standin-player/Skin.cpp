/*
 * Holds the current skin index and builds the skin's genex bitmap, whose top row carries the 24
 * dialog colours. Select swaps the kept bitmap, which GetBitmapFunc hands out, while CopyGenex
 * makes a fresh one for the caller. WadlgFunction hands out plain __cdecl functions for colours,
 * borders, the bitmap, a shared font and child-window resizing. The two resize functions share
 * state through each item's type and rinfo fields, so the init call must come before any resize
 * call.
 */
#include "Skin.h"

namespace nSkin {
namespace {

constexpr int kGenexWidth = 128;
constexpr int kGenexHeight = 16;

// The light skin's colours, in dialog-colour order.
constexpr COLORREF kLightColors[WADLG_NUM_COLORS] = {
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(212, 208, 200), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(128, 128, 128), RGB(49, 106, 197),  RGB(236, 233, 216), RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(172, 168, 153), RGB(113, 111, 100), RGB(236, 233, 216), RGB(200, 200, 200), RGB(240, 240, 240),
    RGB(160, 160, 160), RGB(220, 220, 220), RGB(240, 240, 240), RGB(255, 255, 255), RGB(49, 106, 197),
    RGB(0, 0, 0),       RGB(190, 190, 190), RGB(245, 245, 245), RGB(0, 0, 0),
};

int sSkin = 0;
HBITMAP sGenex = nullptr;  // the current skin's bitmap, kept for getBitmap
HFONT sFont = nullptr;

// Any skin other than 1 uses the default colour table.
const COLORREF* Table(int skin) { return skin == 1 ? kLightColors : kWadlgDefaultColors; }

// A bitmap with the colour row at y = 0 and the "unused" colour
// elsewhere, as a skin's genex.bmp.
HBITMAP MakeGenex(int skin) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kGenexWidth;
    // A negative height makes the DIB top-down, so row 0 is the first row in memory.
    info.bmiHeader.biHeight = -kGenexHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return nullptr;
    auto* pixels = static_cast<DWORD*>(bits);
    // A 32-bit DIB stores blue, green, red and an unused byte, read as the DWORD 0x00RRGGBB;
    // RGB(49, 106, 197) becomes 0x00316AC5.
    auto bgrx = [](COLORREF c) { return DWORD(GetRValue(c)) << 16 | DWORD(GetGValue(c)) << 8 | GetBValue(c); };
    COLORREF unused = skin == 1 ? RGB(255, 0, 255) : RGB(64, 0, 64);
    for (int i = 0; i < kGenexWidth * kGenexHeight; ++i) pixels[i] = bgrx(unused);
    // Row 0 starts at index 0, so the x position from GenexColorX is also the pixel index.
    for (int i = 0; i < WADLG_NUM_COLORS; ++i) pixels[GenexColorX(i)] = bgrx(Table(skin)[i]);
    // The bits were written directly, so pending GDI work is flushed before the bitmap is used.
    GdiFlush();
    return bitmap;
}

// ---- The functions handed out through ML_IPC_SKIN_WADLG_GETFUNC ------------

int __cdecl GetColorFunc(int index) { return static_cast<int>(Color(index)); }

LRESULT __cdecl HandleDialogMsgsFunc(HWND, UINT, WPARAM, LPARAM) { return 0; }

void __cdecl DrawChildWindowBordersFunc(HWND dialog, int* tab, int tabSize) {
    if (!dialog || !tab || tabSize <= 0) return;
    HDC dc = GetDC(dialog);
    if (!dc) return;
    HBRUSH brush = CreateSolidBrush(Color(WADLG_HILITE));
    for (int i = 0; i < tabSize; ++i) {
        // Only the low word of each entry is used as the control ID.
        HWND child = GetDlgItem(dialog, tab[i] & 0xFFFF);
        if (!child || !IsWindowVisible(child)) continue;
        RECT rect;
        GetWindowRect(child, &rect);
        // Converts the child's screen rectangle into dialog coordinates, then widens it by 1 pixel
        // so the frame sits just outside the child.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        InflateRect(&rect, 1, 1);
        FrameRect(dc, &rect, brush);
    }
    DeleteObject(brush);
    ReleaseDC(dialog, dc);
}

HBITMAP __cdecl GetBitmapFunc(void) { return sGenex; }

// Set above the four edge nibbles to mark an item whose rinfo was filled in by
// ChildResizeInitFunc.
constexpr int kInitialisedMark = 0xF0000;

RECT ChildRect(HWND dialog, HWND child) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Each nonzero nibble of type (0xLTRB) keeps that edge at its distance from
// the right or bottom of the client area; rinfo keeps that distance, or the
// absolute coordinate for a zero nibble.
void __cdecl ChildResizeInitFunc(HWND dialog, ChildWndResizeItem* items, int count) {
    if (!dialog || !items) return;
    RECT client;
    GetClientRect(dialog, &client);
    for (int i = 0; i < count; ++i) {
        HWND child = GetDlgItem(dialog, items[i].id);
        if (!child) continue;
        RECT rect = ChildRect(dialog, child);
        int type = items[i].type;
        // With the left nibble set, a client right of 400 and a child left of 300 store 100; after
        // a resize to 500 the left edge moves to 400.
        items[i].rinfo.left = (type & 0xF000) ? client.right - rect.left : rect.left;
        items[i].rinfo.top = (type & 0x0F00) ? client.bottom - rect.top : rect.top;
        items[i].rinfo.right = (type & 0x00F0) ? client.right - rect.right : rect.right;
        items[i].rinfo.bottom = (type & 0x000F) ? client.bottom - rect.bottom : rect.bottom;
        items[i].type = type | kInitialisedMark;
    }
}

void __cdecl ChildResizeResizeFunc(HWND dialog, ChildWndResizeItem* items, int count) {
    if (!dialog || !items) return;
    RECT client;
    GetClientRect(dialog, &client);
    for (int i = 0; i < count; ++i) {
        // Items that ChildResizeInitFunc never filled in are skipped, since their rinfo holds no
        // usable distances.
        if ((items[i].type & kInitialisedMark) != kInitialisedMark) continue;
        HWND child = GetDlgItem(dialog, items[i].id);
        if (!child) continue;
        int type = items[i].type;
        const RECT& r = items[i].rinfo;
        int left = (type & 0xF000) ? client.right - r.left : r.left;
        int top = (type & 0x0F00) ? client.bottom - r.top : r.top;
        int right = (type & 0x00F0) ? client.right - r.right : r.right;
        int bottom = (type & 0x000F) ? client.bottom - r.bottom : r.bottom;
        SetWindowPos(child, nullptr, left, top, right - left, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace

void Select(int index) {
    // Wraps negative values too: -1 becomes ((-1 % 2) + 2) % 2 = 1.
    sSkin = ((index % kSkinCount) + kSkinCount) % kSkinCount;
    HBITMAP old = sGenex;
    // The new bitmap is built before the old one is deleted; if creation fails, sGenex becomes
    // null.
    sGenex = MakeGenex(sSkin);
    if (old) DeleteObject(old);
}

int Current() { return sSkin; }

COLORREF Color(int index) {
    if (index < 0 || index >= WADLG_NUM_COLORS) return 0;
    return Table(sSkin)[index];
}

void Fill(HDC dc, const RECT& rect, int index) {
    HBRUSH brush = CreateSolidBrush(Color(index));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

HDC StartPaint(HWND hwnd, PAINTSTRUCT& paint, RECT& client, int background) {
    HDC dc = BeginPaint(hwnd, &paint);
    GetClientRect(hwnd, &client);
    Fill(dc, client, background);
    SetBkMode(dc, TRANSPARENT);
    return dc;
}

HBITMAP CopyGenex() { return MakeGenex(sSkin); }

INT_PTR WadlgFunction(int selector) {
    switch (selector) {
        case ML_WADLG_GETCOLOR:
            return reinterpret_cast<INT_PTR>(&GetColorFunc);
        case ML_WADLG_HANDLEDIALOGMSGS:
            return reinterpret_cast<INT_PTR>(&HandleDialogMsgsFunc);
        case ML_WADLG_DRAWCHILDWINDOWBORDERS:
            return reinterpret_cast<INT_PTR>(&DrawChildWindowBordersFunc);
        case ML_WADLG_GETBITMAP:
            return reinterpret_cast<INT_PTR>(&GetBitmapFunc);
        case ML_WADLG_CHILDRESIZE_INIT:
            return reinterpret_cast<INT_PTR>(&ChildResizeInitFunc);
        case ML_WADLG_CHILDRESIZE_RESIZE:
            return reinterpret_cast<INT_PTR>(&ChildResizeResizeFunc);
        case ML_WADLG_GETFONT:
            // Made once on first request and kept for later calls, so every caller shares one
            // handle; the negative height asks for a character height of 11 units.
            if (!sFont)
                sFont = CreateFontA(-FontSize(), 0, 0, 0, FW_NORMAL, 0, 0, 0, FontCharset(), 0, 0, 0, 0, FontName());
            return reinterpret_cast<INT_PTR>(sFont);
    }
    // Unknown selectors answer 0.
    return 0;
}

const char* FontName() { return "Arial"; }
int FontCharset() { return DEFAULT_CHARSET; }
int FontSize() { return 11; }

}  // namespace nSkin
