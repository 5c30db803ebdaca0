/*
 * Windows drawing helpers. Bitmaps are copied into top-down 32-bit DIB sections, the portable
 * alpha and tint routines rework their pixels in place, and the results are drawn with per-pixel
 * alpha blending. Owner-drawn push buttons become links: on the first draw the button is shrunk to
 * its caption (and widened for an image), and its window procedure is replaced by
 * LinkSubclassProc. The old procedure is kept in GWLP_USERDATA; later draws read that nonzero
 * value as a sign that set-up is done, and LinkSubclassProc uses it to pass on messages it does
 * not finish. Window-long and procedure calls pick the wide or narrow entry point to match the
 * window.
 */
#include <string>

#include "ui/WindowsHelpers.h"
#include "xml/Log.h"

namespace nWindowsHelpers {

namespace {

// Source-over with a constant alpha of 255 plus per-pixel alpha, which expects colours that are
// already premultiplied.
const BLENDFUNCTION kPerPixelAlpha = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// The size of bmp when it has 32 bits per pixel (a copy of anything else
// would have no alpha to work with); false when it cannot be read.
bool Read32BitSize(HDC hdc, HBITMAP bmp, int& width, int& height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    // With null bits and a header that is zero except for its size, GetDIBits only fills in the
    // header with the bitmap's format.
    if (bmp == nullptr || GetDIBits(hdc, bmp, 0, 0, nullptr, &info, DIB_RGB_COLORS) == 0) {
        return false;
    }
    if (info.bmiHeader.biBitCount != 32) {
        return false;
    }
    width = info.bmiHeader.biWidth;
    // A negative height marks a top-down bitmap; only the size is wanted here.
    height = info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight;
    return width > 0 && height > 0;
}

// A top-down 32-bit copy of bmp with op applied to its pixels. The pixels are
// read straight into the copy's own memory: the artwork is 600 x 384, and a
// buffer in between cost the user-interface thread as much again.
template <typename tOp>
HBITMAP CopyWith(HDC hdc, HBITMAP bmp, tOp op) {
    int width = 0;
    int height = 0;
    if (!Read32BitSize(hdc, bmp, width, height)) {
        return nullptr;
    }
    uint32_t* bits = nullptr;
    HBITMAP copy = Create32BitDib(hdc, width, height, &bits);
    if (copy == nullptr) {
        return nullptr;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // The negative height asks for rows top-down, the same order as the copy made by
    // Create32BitDib, so the pixels land in place.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Anything short of every row counts as failure, and the copy is freed before null is
    // returned.
    if (GetDIBits(hdc, bmp, 0, static_cast<UINT>(height), bits, &info, DIB_RGB_COLORS) != height) {
        DeleteObject(copy);
        return nullptr;
    }
    // The pixel count is computed in size_t rather than int.
    op(bits, static_cast<size_t>(width) * static_cast<size_t>(height));
    // GdiFlush empties the thread's pending GDI batch before the reworked copy is handed out for
    // drawing.
    GdiFlush();
    return copy;
}

bool CursorIsOver(HWND hwnd) {
    POINT cursor;
    RECT rect;
    // Both sides are in screen coordinates; any failed call counts as not over.
    return GetCursorPos(&cursor) && GetWindowRect(hwnd, &rect) && PtInRect(&rect, cursor);
}

// The button's rectangle in its parent's client area, where MoveWindow wants it.
RECT RectInParent(HWND button) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(button, &rect);
    // A RECT is laid out as two POINTs, so both corners are mapped from the screen into the
    // parent's client coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(button), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void MoveButton(HWND button, const RECT& rect) {
    MoveWindow(button, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    // The whole parent is invalidated with erasing, so the area the button left behind gets
    // repainted.
    InvalidateRect(GetParent(button), nullptr, TRUE);
}

std::wstring WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    // One extra character holds the terminating null that GetWindowTextW writes; the string is
    // then cut to the characters copied, which leaves it empty on failure.
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, &text[0], static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

LRESULT CALLBACK LinkSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The procedure that InitButtonAsLink replaced.
    const WNDPROC previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrWithUnicodeTest(hwnd, GWLP_USERDATA));
    if (HandleLinkHover(hwnd, msg)) return 0;
    // Without a stored procedure, messages go to the default procedure of the window's kind.
    if (previous == nullptr) {
        return IsWindowUnicode(hwnd) ? DefWindowProcW(hwnd, msg, wParam, lParam)
                                     : DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return CallWindowProcWithUnicodeTest(previous, hwnd, msg, wParam, lParam);
}

void DrawLinkText(DRAWITEMSTRUCT& dis, RECT textRect) {
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(dis.hDC, LF_FACESIZE, face);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dis.hDC, &metrics);
    const bool hover = CursorIsOver(dis.hwndItem);
    // Copies the face, height, weight and character set of the context's current font, and
    // underlines only while the cursor is over the button.
    HFONT font =
        CreateFontW(metrics.tmHeight, 0, 0, 0, metrics.tmWeight, FALSE, hover ? TRUE : FALSE, FALSE, metrics.tmCharSet,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    // Bright blue while hovered, dark blue otherwise; the previous colour is put back after
    // drawing.
    const COLORREF oldColor = SetTextColor(dis.hDC, hover ? RGB(0, 0, 255) : RGB(0, 0, 128));
    // If the font could not be made, the text is drawn in the context's current font.
    HGDIOBJ oldFont = font != nullptr ? SelectObject(dis.hDC, font) : nullptr;
    const std::wstring text = WindowText(dis.hwndItem);
    DrawTextW(dis.hDC, text.c_str(), -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dis.hDC, oldColor);
    if (oldFont != nullptr) {
        SelectObject(dis.hDC, oldFont);
    }
    if (font != nullptr) {
        DeleteObject(font);
    }
}

void AlphaBlendBitmap(HDC hdc, HBITMAP bitmap, int x, int y) {
    BITMAP info = {};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) {
        return;
    }
    HDC source = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(source, bitmap);
    // The whole bitmap is blended at its own size, with no stretching.
    GdiAlphaBlend(hdc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth, info.bmHeight, kPerPixelAlpha);
    SelectObject(source, old);
    DeleteDC(source);
}

}  // namespace

bool ShouldDrawRect(const PAINTSTRUCT& paintStruct, const RECT& rect) { return RectsMeet(paintStruct.rcPaint, rect); }

void ConvertRectToParentSpace(HWND hwndParent, RECT& rect) {
    RECT parent = {0, 0, 0, 0};
    // On failure rect is left as given.
    if (!GetWindowRect(hwndParent, &parent)) {
        return;
    }
    // These are the parent's window coordinates, which include its frame, so the result is
    // relative to the parent's outer corner.
    rect.left -= parent.left;
    rect.right -= parent.left;
    rect.top -= parent.top;
    rect.bottom -= parent.top;
}

HBITMAP Create32BitDib(HDC hdc, int width, int height, uint32_t** bits) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr) {
        // On failure the caller gets null and bits is set to null as well.
        Log::DebugPrint("CreateDIBSection %dx%d failed, error is %08.8lx", width, height, GetLastError());
        pixels = nullptr;
    }
    if (bits != nullptr) {
        *bits = static_cast<uint32_t*>(pixels);
    }
    return bitmap;
}

HBITMAP CreateDibWithPremultipliedAlpha(HDC hdc, HBITMAP bmp) {
    return CopyWith(hdc, bmp, [](uint32_t* pixels, size_t count) { PremultiplyAlpha(pixels, count); });
}

HBITMAP CreateDibWithColorMultipliedIn(HDC hdc, HBITMAP bmp, COLORREF color) {
    return CopyWith(hdc, bmp, [color](uint32_t* pixels, size_t count) { MultiplyColorIn(pixels, count, color); });
}

HBITMAP LoadBmpFromResource(HINSTANCE appInstance, HDC hdc, int resourceId) {
    // A DIB section keeps the 32-bit pixels and their alpha whatever the
    // screen's depth; not shared, because the loaded bitmap is freed here.
    HBITMAP loaded = static_cast<HBITMAP>(
        LoadImageW(appInstance, MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (loaded == nullptr) {
        Log::DebugPrint("bitmap resource %d not loaded, error is %08.8lx", resourceId, GetLastError());
        return nullptr;
    }
    // A resource without 32 bits cannot be copied and is returned as loaded. Otherwise the loaded
    // bitmap is freed and the premultiplied copy is handed back.
    HBITMAP premultiplied = CreateDibWithPremultipliedAlpha(hdc, loaded);
    if (premultiplied == nullptr) {
        return loaded;
    }
    DeleteObject(loaded);
    return premultiplied;
}

void DrawBmp(HDC hdc, HBITMAP hBitmap, int x, int y) {
    BITMAP info = {};
    if (hBitmap == nullptr || GetObjectW(hBitmap, sizeof(info), &info) == 0) {
        return;
    }
    const int width = info.bmWidth;
    const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    // Blended off-screen, so the destination is touched once.
    HDC work = CreateCompatibleDC(hdc);
    HBITMAP workBitmap = CreateCompatibleBitmap(hdc, width, height);
    HGDIOBJ oldWork = SelectObject(work, workBitmap);
    // The destination area is copied in first so the blend mixes with what is already drawn there;
    // the result goes back in one copy.
    BitBlt(work, 0, 0, width, height, hdc, x, y, SRCCOPY);
    AlphaBlendBitmap(work, hBitmap, 0, 0);
    BitBlt(hdc, x, y, width, height, work, 0, 0, SRCCOPY);
    SelectObject(work, oldWork);
    DeleteObject(workBitmap);
    DeleteDC(work);
}

void FillWindowWithColor(HWND hwnd, HDC hdc, COLORREF color) {
    RECT window = {0, 0, 0, 0};
    GetWindowRect(hwnd, &window);
    // The fill starts at 0,0 in the context's coordinates and covers the whole window rectangle's
    // size, frame included.
    RECT area = {0, 0, window.right - window.left, window.bottom - window.top};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &area, brush);
    DeleteObject(brush);
}

void InitButtonAsLink(DRAWITEMSTRUCT& dis) {
    HWND button = dis.hwndItem;
    // Measured in the context's current font; the text is narrow, as the
    // caption the template gives.
    char text[512] = "";
    // Captions longer than the buffer are measured cut to 511 characters.
    GetWindowTextA(button, text, sizeof(text));
    RECT measured = {0, 0, 0, 0};
    DrawTextA(dis.hDC, text, -1, &measured, DT_CALCRECT | DT_SINGLELINE);
    // Shrinks the button around its old centre to the measured caption, in the parent's client
    // coordinates as MoveWindow expects.
    MoveButton(button, ShrinkAroundCentre(RectInParent(button), measured.right - measured.left,
                                          measured.bottom - measured.top));
    // SetWindowLongPtr returns the procedure it replaces. Storing that procedure in the user data
    // lets LinkSubclassProc pass messages on and also marks the button as set up.
    const LONG_PTR previous =
        SetWindowLongPtrWithUnicodeTest(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LinkSubclassProc));
    SetWindowLongPtrWithUnicodeTest(button, GWLP_USERDATA, previous);
}

void DrawButtonAsLink(DRAWITEMSTRUCT& dis) {
    // Zero user data means the button is not subclassed yet, so set-up runs only on its first
    // draw.
    if (GetWindowLongPtrWithUnicodeTest(dis.hwndItem, GWLP_USERDATA) == 0) {
        InitButtonAsLink(dis);
    }
    DrawLinkText(dis, dis.rcItem);
}

void InitButtonAsLinkWithImage(DRAWITEMSTRUCT& dis, HBITMAP hBitmap) {
    // The button is shrunk to the caption first and then widened. With a 16 x 24 image, the final
    // width is the caption width plus 21 and the height is the larger of caption height and 24,
    // plus 2.
    InitButtonAsLink(dis);
    BITMAP info = {};
    if (hBitmap == nullptr || GetObjectW(hBitmap, sizeof(info), &info) == 0) {
        return;
    }
    MoveButton(dis.hwndItem, WidenForImage(RectInParent(dis.hwndItem), info.bmWidth, info.bmHeight));
}

void DrawButtonAsLinkWithImage(DRAWITEMSTRUCT& dis, HBITMAP hBitmap) {
    if (GetWindowLongPtrWithUnicodeTest(dis.hwndItem, GWLP_USERDATA) == 0) {
        InitButtonAsLinkWithImage(dis, hBitmap);
    }
    BITMAP info = {};
    const bool hasImage = hBitmap != nullptr && GetObjectW(hBitmap, sizeof(info), &info) != 0;
    // The text takes the part right of the image and its gap, so the image
    // never covers it.
    RECT textRect = dis.rcItem;
    if (hasImage) {
        // The 5 is the same gap that WidenForImage adds beside the image.
        textRect.left += info.bmWidth + 5;
    }
    DrawLinkText(dis, textRect);
    if (hasImage) {
        const long itemHeight = dis.rcItem.bottom - dis.rcItem.top;
        // The image sits at the item's left edge, centred vertically. With an item 30 high and an
        // image 24 high, it starts 3 below the top.
        AlphaBlendBitmap(dis.hDC, hBitmap, dis.rcItem.left, dis.rcItem.top + (itemHeight - info.bmHeight) / 2);
    }
}

LONG_PTR SetWindowLongPtrWithUnicodeTest(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    // IsWindowUnicode chooses the wide or narrow function, so the call matches the window's
    // character width.
    return IsWindowUnicode(hWnd) ? SetWindowLongPtrW(hWnd, nIndex, dwNewLong)
                                 : SetWindowLongPtrA(hWnd, nIndex, dwNewLong);
}

LONG_PTR GetWindowLongPtrWithUnicodeTest(HWND hWnd, int nIndex) {
    return IsWindowUnicode(hWnd) ? GetWindowLongPtrW(hWnd, nIndex) : GetWindowLongPtrA(hWnd, nIndex);
}

LRESULT CallWindowProcWithUnicodeTest(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return IsWindowUnicode(hWnd) ? CallWindowProcW(lpPrevWndFunc, hWnd, Msg, wParam, lParam)
                                 : CallWindowProcA(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

bool HandleLinkHover(HWND hwnd, UINT msg) {
    switch (msg) {
        case WM_SETCURSOR: {
            HCURSOR hand = LoadCursorW(nullptr, MAKEINTRESOURCEW(32649));  // IDC_HAND
            // SetCursor returns the cursor it replaced, so any other cursor means the mouse has
            // just arrived. TME_LEAVE then asks for a WM_MOUSELEAVE, and the repaint shows the
            // hover form.
            if (SetCursor(hand) != hand) {
                // The mouse has just come over the link: hover form until it leaves.
                TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            // Answered here, so the message does not reach the button's own procedure.
            return true;
        }
        case WM_MOUSELEAVE:
            // The repaint drops the underline and the brighter colour; the message still goes on
            // to the button's own procedure.
            InvalidateRect(hwnd, nullptr, FALSE);
            return false;
        default:
            return false;
    }
}

}  // namespace nWindowsHelpers
