/*
 * Captures a window's client area into a top-down 32-bit DIB section and writes it as a PNG with
 * WIC. Capture first copies the window's on-screen pixels. When that copy fails or comes out as
 * one colour, it repaints the bitmap by sending WM_PRINT to the window and each visible descendant
 * in turn. CaptureAndReport runs Capture on the user-interface thread and turns its result into a
 * "screenshot" event.
 */
#include "Screenshot.h"

#include "EventLog.h"
#include "Player.h"

#include <windows.h>
#include <wincodec.h>

#include <vector>

namespace nScreenshot {
namespace {

// Asks window and then its children, bottom of the z-order first, to paint
// their client areas into dc, each at its place relative to origin (the
// top-left corner of the captured client area, in screen coordinates).
void PrintTree(HWND window, HDC dc, POINT origin) {
    // Shifts the viewport so this window's client (0,0) lands at its place in the bitmap. A client
    // corner at screen (120,80) with origin (100,50) paints at (20,30); the old origin is restored
    // before recursing.
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    POINT old;
    SetViewportOrgEx(dc, corner.x - origin.x, corner.y - origin.y, &old);
    SendMessageW(window, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
    HWND child = GetWindow(window, GW_CHILD);
    if (!child) return;
    // Siblings are walked from GW_HWNDLAST back to the first, so windows higher in the z-order
    // paint later, over lower ones; a hidden window is skipped with its whole subtree.
    for (HWND last = GetWindow(child, GW_HWNDLAST); last; last = GetWindow(last, GW_HWNDPREV)) {
        if (IsWindowVisible(last)) PrintTree(last, dc, origin);
    }
}

// Compares only the low 24 bits, the colour, ignoring the unused fourth byte of each pixel; a
// count of 0 or 1 counts as uniform.
bool Uniform(const DWORD* pixels, int count) {
    for (int i = 1; i < count; ++i) {
        if ((pixels[i] & 0xFFFFFF) != (pixels[0] & 0xFFFFFF)) return false;
    }
    return true;
}

bool WritePng(const std::wstring& file, const void* pixels, int width, int height, std::wstring& reason) {
    // CoUninitialize runs only when this call succeeded, S_FALSE for an already initialised thread
    // included, which it balances; a failure such as a different apartment mode leaves COM as it
    // was.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    // 32bppBGR matches the DIB layout: blue, green, red and one unused byte per pixel.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(&factory));
    // Each step runs only if all before it succeeded, so hr ends as the first failure's code, and
    // the releases below free whatever was created.
    if (SUCCEEDED(hr)) hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, nullptr);
    if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height));
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    if (SUCCEEDED(hr)) {
        // The stride is width*4 with no padding, since 32-bit rows are always 4-byte aligned; the
        // buffer size is stride times height.
        hr = frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width) * 4,
                                static_cast<UINT>(width * height * 4), static_cast<BYTE*>(const_cast<void*>(pixels)));
    }
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    if (SUCCEEDED(init)) CoUninitialize();
    if (FAILED(hr)) {
        wchar_t text[32];
        swprintf(text, 32, L"WIC error %08lx", static_cast<unsigned long>(hr));
        reason = text;
        return false;
    }
    return true;
}

}  // namespace

bool Capture(HWND window, const std::wstring& file, int& width, int& height, std::wstring& reason) {
    if (!IsWindow(window)) {
        reason = L"no window";
        return false;
    }
    // Forces a synchronous repaint of the window, its frame and all children before pixels are
    // read.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The client area: the frame is the window manager's under Wine.
    RECT rect;
    GetClientRect(window, &rect);
    // The client rectangle in screen coordinates; its top-left is the origin PrintTree measures
    // children against.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) {
        reason = L"empty window";
        return false;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top row, the order WritePixels
    // takes.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The screen DC is only needed to create the compatible DC and the DIB section, so it is
    // released at once.
    ReleaseDC(nullptr, screen);
    if (!dc || !bitmap) {
        if (dc) DeleteDC(dc);
        reason = L"no bitmap";
        return false;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The window's own surface, as painted (children included). When that
    // cannot be read (a window off the screen, no surface), each window is
    // asked to paint itself: PrintWindow asks only the window itself under
    // Wine, so the children are asked one by one.
    HDC windowDc = GetDC(window);
    bool copied = windowDc && BitBlt(dc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
    if (windowDc) ReleaseDC(window, windowDc);
    // Flushes batched GDI drawing, so bits hold the copied pixels before Uniform reads them.
    GdiFlush();
    // A single-colour result is taken as an unpainted surface and redrawn by the WM_PRINT path.
    if (!copied || Uniform(static_cast<const DWORD*>(bits), width * height)) {
        PrintTree(window, dc, POINT{rect.left, rect.top});
        GdiFlush();
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    // The DIB's pixel memory stays valid after its DC is deleted and lasts until DeleteObject, so
    // the PNG is written in between.
    bool ok = WritePng(file, bits, width, height, reason);
    DeleteObject(bitmap);
    return ok;
}

void CaptureAndReport(HWND window, const std::wstring& file) {
    bool ok = false;
    int width = 0, height = 0;
    std::wstring reason;
    // Capture must run on the user-interface thread; the lambda leaves its results in these locals
    // for the event, whose third argument is "ok" or "failed".
    nPlayer::RunOnUiThread([&] { ok = Capture(window, file, width, height, reason); });
    Events().Emit("screenshot",
                  nText::cJsonObject()
                      .Add("file", file)
                      .Add("ok", ok)
                      .Add("width", width)
                      .Add("height", height)
                      .Add("reason", reason),
                  ok ? "ok" : "failed");
}

}  // namespace nScreenshot
