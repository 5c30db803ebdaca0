#pragma once
// Free helpers shared by every window of the plug-in: rectangle arithmetic,
// 32-bit bitmaps with per-pixel alpha, resource bitmaps, push buttons drawn as
// web links, and window-procedure calls that match the window's character
// width. No state of their own; user-interface thread only.
#include <cstddef>
#include <cstdint>

#include "ui/DrawTypes.h"

namespace nWindowsHelpers {

// --- Portable arithmetic (the Windows functions below are built on it) ---

// Whether rect meets area; edges that touch count as meeting.
bool RectsMeet(const RECT& area, const RECT& rect);

// Moves rect to the origin, keeping its size.
void ConvertRectToLocalSpace(RECT& rect);

// Centres childRect on parentRect keeping its size; the halving truncates
// toward zero, so a larger child sticks out on both sides.
void CenterChildRect(const RECT& parentRect, RECT& childRect);

// A link button shrunk to its text: textWidth x textHeight around its old
// centre (halvings truncated).
RECT ShrinkAroundCentre(const RECT& rect, long textWidth, long textHeight);

// A link button widened for an image at its left: wider by imageWidth + 5 and
// at least as high as the image plus 2, keeping its centre.
RECT WidenForImage(const RECT& rect, long imageWidth, long imageHeight);

// Pixels are 32-bit values 0xAARRGGBB (bytes blue, green, red, alpha).
// Premultiplies colours by alpha (truncated); opaque pixels stay as they are.
void PremultiplyAlpha(uint32_t* pixels, size_t count);
// Multiplies each channel by the colour's channel / 255 (truncated); alpha kept.
void MultiplyColorIn(uint32_t* pixels, size_t count, COLORREF color);

// Per channel weightA * a + weightB * b, truncated to 0..255.
COLORREF MixColors(COLORREF a, double weightA, COLORREF b, double weightB);

}  // namespace nWindowsHelpers

#ifdef _WIN32
namespace nWindowsHelpers {

bool ShouldDrawRect(const PAINTSTRUCT& paintStruct, const RECT& rect);

// A screen rectangle made relative to the parent window's top-left corner.
void ConvertRectToParentSpace(HWND hwndParent, RECT& rect);

// A top-down 32-bit DIB section; bits receives its pixels. Null on failure.
HBITMAP Create32BitDib(HDC hdc, int width, int height, uint32_t** bits);

// 32-bit copies of bmp, or null when bmp does not have 32 bits per pixel.
// The copies belong to the caller.
HBITMAP CreateDibWithPremultipliedAlpha(HDC hdc, HBITMAP bmp);
HBITMAP CreateDibWithColorMultipliedIn(HDC hdc, HBITMAP bmp, COLORREF color);

// A bitmap resource of the module, premultiplied when it has 32 bits; null
// when there is no such resource. Belongs to the caller.
HBITMAP LoadBmpFromResource(HINSTANCE appInstance, HDC hdc, int resourceId);

// Draws a premultiplied bitmap with its transparency at (x, y).
void DrawBmp(HDC hdc, HBITMAP hBitmap, int x, int y);

void FillWindowWithColor(HWND hwnd, HDC hdc, COLORREF color);

void InitButtonAsLink(DRAWITEMSTRUCT& dis);
void DrawButtonAsLink(DRAWITEMSTRUCT& dis);
void InitButtonAsLinkWithImage(DRAWITEMSTRUCT& dis, HBITMAP hBitmap);
void DrawButtonAsLinkWithImage(DRAWITEMSTRUCT& dis, HBITMAP hBitmap);

// The wide entry points for wide windows, the narrow ones otherwise: the
// host's windows may be of either kind. Values are pointer-sized so that
// window procedures survive the 64-bit build.
// The hover rule of every link-like button: the hand cursor, and a repaint
// when the mouse comes over it or leaves it. True when the message is fully
// handled (the caller answers 0); otherwise it goes on to the button's own
// procedure.
bool HandleLinkHover(HWND hwnd, UINT msg);

LONG_PTR SetWindowLongPtrWithUnicodeTest(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR GetWindowLongPtrWithUnicodeTest(HWND hWnd, int nIndex);
LRESULT CallWindowProcWithUnicodeTest(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

}  // namespace nWindowsHelpers
#endif
