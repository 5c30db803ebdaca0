/*
 * Plain arithmetic on rectangles, packed pixels and colours, with no window calls, so it builds on
 * every platform. The Windows helpers use it to lay out link buttons, to prepare bitmaps for alpha
 * blending and to mix colours.
 */
#include "ui/WindowsHelpers.h"

namespace nWindowsHelpers {

bool RectsMeet(const RECT& area, const RECT& rect) {
    // Every comparison is inclusive, so two rectangles that share only an edge meet.
    return rect.bottom >= area.top && rect.top <= area.bottom && rect.right >= area.left && rect.left <= area.right;
}

void ConvertRectToLocalSpace(RECT& rect) {
    rect.right -= rect.left;
    rect.bottom -= rect.top;
    rect.left = 0;
    rect.top = 0;
}

void CenterChildRect(const RECT& parentRect, RECT& childRect) {
    const long childWidth = childRect.right - childRect.left;
    const long childHeight = childRect.bottom - childRect.top;
    // Example: a parent spanning 0..100 and a child 30 wide give left 35. A child 120 wide gives
    // (100 - 120) / 2 = -10, so it spans -10..110.
    childRect.left = parentRect.left + (parentRect.right - parentRect.left - childWidth) / 2;
    childRect.top = parentRect.top + (parentRect.bottom - parentRect.top - childHeight) / 2;
    childRect.right = childRect.left + childWidth;
    childRect.bottom = childRect.top + childHeight;
}

RECT ShrinkAroundCentre(const RECT& rect, long textWidth, long textHeight) {
    RECT shrunk;
    // Example: a rect spanning 0..100 with text 41 wide gives left (100 - 41) / 2 = 29 and right
    // 70.
    shrunk.left = rect.left + (rect.right - rect.left - textWidth) / 2;
    shrunk.top = rect.top + (rect.bottom - rect.top - textHeight) / 2;
    shrunk.right = shrunk.left + textWidth;
    shrunk.bottom = shrunk.top + textHeight;
    return shrunk;
}

RECT WidenForImage(const RECT& rect, long imageWidth, long imageHeight) {
    const long extra = imageWidth + 5;  // the gap between image and text
    const long height = rect.bottom - rect.top;
    // Example: a rect of 100..200 by 10..30 and a 16 x 24 image give extra 21 and newHeight 26, so
    // the result is 90..211 by 7..33.
    const long newHeight = (height > imageHeight ? height : imageHeight) + 2;
    RECT widened;
    widened.left = rect.left - extra / 2;
    widened.right = widened.left + (rect.right - rect.left) + extra;
    widened.top = rect.top - (newHeight - height) / 2;
    widened.bottom = widened.top + newHeight;
    return widened;
}

namespace {

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

}  // namespace

void PremultiplyAlpha(uint32_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = pixels[i];
        // Alpha is the top byte; a fully opaque pixel already equals its premultiplied form.
        const uint32_t alpha = pixel >> 24;
        if (alpha == 255) {
            continue;
        }
        // Exact integer truncation of value * alpha / 255.
        const uint32_t red = Channel(pixel, 16) * alpha / 255;
        const uint32_t green = Channel(pixel, 8) * alpha / 255;
        const uint32_t blue = Channel(pixel, 0) * alpha / 255;
        // Example: 0x80FF4000 has alpha 128, red 255 * 128 / 255 = 128 and green 64 * 128 / 255 =
        // 32, so it becomes 0x80802000. An alpha of 0 clears the colour.
        pixels[i] = (alpha << 24) | (red << 16) | (green << 8) | blue;
    }
}

void MultiplyColorIn(uint32_t* pixels, size_t count, COLORREF color) {
    const uint32_t tintRed = ColorRed(color);
    const uint32_t tintGreen = ColorGreen(color);
    const uint32_t tintBlue = ColorBlue(color);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = pixels[i];
        const uint32_t red = Channel(pixel, 16) * tintRed / 255;
        const uint32_t green = Channel(pixel, 8) * tintGreen / 255;
        const uint32_t blue = Channel(pixel, 0) * tintBlue / 255;
        // The mask carries the pixel's own alpha byte over unchanged.
        pixels[i] = (pixel & 0xFF000000u) | (red << 16) | (green << 8) | blue;
    }
}

namespace {

unsigned MixChannel(unsigned a, double weightA, unsigned b, double weightB) {
    const double value = weightA * a + weightB * b;
    // Written as a negated test so that a NaN sum maps to 0, as negative sums do.
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 255.0) {
        return 255;
    }
    // Example: weights 0.5 and 0.5 on 255 and 0 give 127.5, which truncates to 127.
    return static_cast<unsigned>(value);
}

}  // namespace

COLORREF MixColors(COLORREF a, double weightA, COLORREF b, double weightB) {
    return MakeColor(MixChannel(ColorRed(a), weightA, ColorRed(b), weightB),
                     MixChannel(ColorGreen(a), weightA, ColorGreen(b), weightB),
                     MixChannel(ColorBlue(a), weightA, ColorBlue(b), weightB));
}

}  // namespace nWindowsHelpers
