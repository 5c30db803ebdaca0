/*
 * Wraps a memory DC with a 32-bit DIB selected into it and lets tests reach the DIB's bits
 * directly. Tests draw through Dc(), then read pixels back through Pixel, Color, CountColor or
 * LongestRun, each of which flushes GDI before touching memory, or dump the surface with SaveBmp.
 * The free functions build a DIB from given pixels, read any bitmap back as top-down values, and
 * create a bare popup window. All of it compiles only under _WIN32.
 */
#pragma once
// Off-screen 32-bit drawing surfaces for the window tests under Wine: draw
// into one, then probe its pixels.
#ifdef _WIN32
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/WindowsHelpers.h"

namespace nGdiFixture {

// A memory context holding a top-down 32-bit DIB; pixels are 0xAARRGGBB.
class cOffscreen {
public:
    // Check Ok() before drawing or reading, because the other methods use mDc and mBits without
    // checking them.
    cOffscreen(int width, int height) : mWidth(width), mHeight(height) {
        mDc = CreateCompatibleDC(nullptr);
        mBitmap = nWindowsHelpers::Create32BitDib(mDc, width, height, &mBits);
        // SelectObject returns the bitmap that was in the DC before, and mOld keeps it so the
        // destructor can put it back.
        mOld = SelectObject(mDc, mBitmap);
    }
    ~cOffscreen() {
        // The old object goes back in first, because GDI does not delete an object that is still
        // selected into a DC.
        SelectObject(mDc, mOld);
        DeleteObject(mBitmap);
        DeleteDC(mDc);
    }
    cOffscreen(const cOffscreen&) = delete;
    cOffscreen& operator=(const cOffscreen&) = delete;

    bool Ok() const { return mDc != nullptr && mBits != nullptr; }
    HDC Dc() const { return mDc; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    // A brush is created and deleted on each call, and the fill covers the whole surface.
    void Fill(COLORREF color) {
        RECT all = {0, 0, mWidth, mHeight};
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(mDc, &all, brush);
        DeleteObject(brush);
    }
    uint32_t Pixel(int x, int y) const {
        // Pending GDI drawing may not yet be in the bits, and the flush makes it land before
        // memory is read.
        GdiFlush();
        // Rows are stored top-down and one after another. With width 10, for example, pixel (3, 2)
        // is element 23. x and y must lie inside the surface.
        return mBits[static_cast<size_t>(y) * mWidth + x];
    }
    // The pixel as a colour reference (alpha dropped).
    COLORREF Color(int x, int y) const {
        const uint32_t pixel = Pixel(x, y);
        // The DIB keeps red in bits 16 to 23 and blue in bits 0 to 7, while RGB puts red in the
        // low byte. So 0x00FF0000 becomes RGB(255, 0, 0).
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
    // The area is half-open, so right and bottom are excluded, and it must lie inside the surface.
    int CountColor(COLORREF color, const RECT& area) const {
        int count = 0;
        for (long y = area.top; y < area.bottom; ++y) {
            for (long x = area.left; x < area.right; ++x) {
                count += Color(x, y) == color ? 1 : 0;
            }
        }
        return count;
    }
    int CountColor(COLORREF color) const {
        RECT all = {0, 0, mWidth, mHeight};
        return CountColor(color, all);
    }
    // The longest horizontal run of one colour.
    int LongestRun(COLORREF color) const {
        int best = 0;
        for (int y = 0; y < mHeight; ++y) {
            int run = 0;
            for (int x = 0; x < mWidth; ++x) {
                // Any other colour resets the run, and the run starts again on each row, so a run
                // never spans two rows.
                run = Color(x, y) == color ? run + 1 : 0;
                best = run > best ? run : best;
            }
        }
        return best;
    }
    // A 24-bit BMP of the surface (an artefact to look at).
    bool SaveBmp(const std::string& path) const {
        GdiFlush();
        // BMP rows are padded to a multiple of 4 bytes. A width of 5 gives 15 bytes, rounded up to
        // 16.
        const int rowBytes = (mWidth * 3 + 3) & ~3;
        const uint32_t imageBytes = static_cast<uint32_t>(rowBytes) * mHeight;
        // The 54 bytes are the 14-byte file header plus the 40-byte info header. The buffer starts
        // zeroed, so the reserved, compression (BI_RGB), resolution and palette fields stay 0.
        std::vector<unsigned char> file(54 + imageBytes, 0);
        auto put32 = [&file](size_t at, uint32_t value) {
            for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
        };
        file[0] = 'B';
        file[1] = 'M';
        put32(2, static_cast<uint32_t>(file.size()));
        // This is the offset of the pixel data, right after both headers.
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(mWidth));
        // A positive height marks the rows as bottom-up, which is why the loop below flips them.
        put32(22, static_cast<uint32_t>(mHeight));
        file[26] = 1;
        file[28] = 24;
        put32(34, imageBytes);
        for (int y = 0; y < mHeight; ++y) {
            // Row y of the top-down surface goes to file row height - 1 - y.
            unsigned char* row = &file[54 + static_cast<size_t>(mHeight - 1 - y) * rowBytes];
            for (int x = 0; x < mWidth; ++x) {
                const uint32_t pixel = mBits[static_cast<size_t>(y) * mWidth + x];
                // 24-bit BMP stores blue, green and red in that order, and the alpha byte is
                // dropped.
                row[3 * x] = pixel & 0xFF;
                row[3 * x + 1] = (pixel >> 8) & 0xFF;
                row[3 * x + 2] = (pixel >> 16) & 0xFF;
            }
        }
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            return false;
        }
        const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
        // A failure while closing also counts, since buffered data is written out at fclose.
        return std::fclose(out) == 0 && written;
    }

private:
    int mWidth;
    int mHeight;
    HDC mDc = nullptr;
    HBITMAP mBitmap = nullptr;
    HGDIOBJ mOld = nullptr;
    uint32_t* mBits = nullptr;
};

// A 32-bit DIB section with the given pixels, top row first; caller frees.
inline HBITMAP MakeBitmap(int width, int height, const std::vector<uint32_t>& pixels) {
    uint32_t* bits = nullptr;
    // pixels.size() must not exceed width * height, because the copy below writes that many values
    // into the DIB.
    HBITMAP bitmap = nWindowsHelpers::Create32BitDib(nullptr, width, height, &bits);
    if (bitmap != nullptr) {
        for (size_t i = 0; i < pixels.size(); ++i) bits[i] = pixels[i];
        // The flush makes the bits written through memory visible to GDI before the bitmap is
        // used.
        GdiFlush();
    }
    return bitmap;
}

// The pixels of any bitmap as top-down 32-bit values.
inline std::vector<uint32_t> ReadBitmap(HBITMAP bitmap, int& width, int& height) {
    BITMAP info = {};
    // A top-down DIB section reports a negative bmHeight, so only its absolute value is taken.
    GetObjectW(bitmap, sizeof(info), &info);
    width = info.bmWidth;
    height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = width;
    // A negative biHeight asks GetDIBits for top-down rows, whatever order the bitmap itself uses.
    header.bmiHeader.biHeight = -height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    // The vector starts zero-filled and sized width * height, and GetDIBits writes into it
    // directly.
    GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// A top-level window to parent test children; null without a display.
inline HWND MakeTopWindow(int x, int y, int width, int height) {
    // The window uses the built-in STATIC class with WS_POPUP and has no parent.
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, x, y, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace nGdiFixture
#endif
