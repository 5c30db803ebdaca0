#pragma once
// The drawing types that portable layout and pixel code share with the
// Windows back ends. On POSIX they are plain stand-ins: the layout and pixel
// rules are tested natively, the drawing itself only happens on Windows.
#include <cstdint>

#include "host/PlatformTypes.h"

#ifndef _WIN32
typedef uint32_t COLORREF;  // 0x00BBGGRR, as on Windows
typedef struct HFONT__* HFONT;
struct POINT {
    long x;
    long y;
};
#endif

namespace nWindowsHelpers {

inline RECT MakeRect(long left, long top, long right, long bottom) {
    RECT rect;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    return rect;
}

inline POINT MakePoint(long x, long y) {
    POINT point;
    point.x = x;
    point.y = y;
    return point;
}

inline COLORREF MakeColor(unsigned red, unsigned green, unsigned blue) {
    return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
inline unsigned ColorRed(COLORREF color) { return color & 0xFF; }
inline unsigned ColorGreen(COLORREF color) { return (color >> 8) & 0xFF; }
inline unsigned ColorBlue(COLORREF color) { return (color >> 16) & 0xFF; }

}  // namespace nWindowsHelpers
