/*
 * Replacement GDI creators and deleters that Intercept writes into a module's import slots. Each
 * creator calls the real function and, when it returns a handle, records the handle with the
 * creator's name in one map behind sLock. DeleteObject and DeleteDC drop a handle once the real
 * call succeeds. Live hands out a copy of that map, and Outstanding counts its handles that GDI
 * still knows. Objects made before Intercept, or through functions not in kHooks, are never
 * recorded.
 */
#include "GdiOwn.h"

#include <mutex>

#include "ImportHooks.h"

namespace nGdiOwn {
namespace {

// Made on the plug-in's threads, asked on the player's.
std::mutex sLock;
// A function-local map, built on first use, so a hook called before any other code of this file
// still finds it.
std::map<HGDIOBJ, std::string>& Objects() {
    static std::map<HGDIOBJ, std::string> objects;
    return objects;
}

template <typename tHandle>
tHandle Made(tHandle handle, const char* by) {
    if (handle != nullptr) {
        std::lock_guard<std::mutex> hold(sLock);
        // This assigns rather than inserts, so a handle number the system reuses after a delete
        // takes the newer creator's name.
        Objects()[reinterpret_cast<HGDIOBJ>(handle)] = by;
    }
    return handle;
}

void Deleted(HGDIOBJ handle) {
    std::lock_guard<std::mutex> hold(sLock);
    // Erasing a handle that was never recorded leaves the map as it is.
    Objects().erase(handle);
}

HFONT WINAPI OwnCreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                            DWORD underline, DWORD strikeOut, DWORD charset, DWORD precision, DWORD clip, DWORD quality,
                            DWORD pitch, LPCWSTR face) {
    return Made(CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charset,
                            precision, clip, quality, pitch, face),
                "CreateFontW");
}
HFONT WINAPI OwnCreateFontIndirectW(const LOGFONTW* font) {
    return Made(CreateFontIndirectW(font), "CreateFontIndirectW");
}
HBRUSH WINAPI OwnCreateSolidBrush(COLORREF color) { return Made(CreateSolidBrush(color), "CreateSolidBrush"); }
HPEN WINAPI OwnCreatePen(int style, int width, COLORREF color) {
    return Made(CreatePen(style, width, color), "CreatePen");
}
HRGN WINAPI OwnCreateRectRgn(int left, int top, int right, int bottom) {
    return Made(CreateRectRgn(left, top, right, bottom), "CreateRectRgn");
}
HDC WINAPI OwnCreateCompatibleDC(HDC dc) { return Made(CreateCompatibleDC(dc), "CreateCompatibleDC"); }
HBITMAP WINAPI OwnCreateCompatibleBitmap(HDC dc, int width, int height) {
    return Made(CreateCompatibleBitmap(dc, width, height), "CreateCompatibleBitmap");
}
HBITMAP WINAPI OwnCreateBitmap(int width, int height, UINT planes, UINT bits, const void* data) {
    return Made(CreateBitmap(width, height, planes, bits, data), "CreateBitmap");
}
HBITMAP WINAPI OwnCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                   DWORD offset) {
    return Made(CreateDIBSection(dc, info, usage, bits, section, offset), "CreateDIBSection");
}
HANDLE WINAPI OwnLoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    HANDLE image = LoadImageW(instance, name, type, width, height, flags);
    // Icons and cursors are the window system's, not GDI objects.
    return type == IMAGE_BITMAP ? Made(image, "LoadImageW") : image;
}
BOOL WINAPI OwnDeleteObject(HGDIOBJ object) {
    const BOOL deleted = DeleteObject(object);
    // A failed delete keeps the entry, since the object may still be alive.
    if (deleted) Deleted(object);
    return deleted;
}
BOOL WINAPI OwnDeleteDC(HDC dc) {
    const BOOL deleted = DeleteDC(dc);
    if (deleted) Deleted(dc);
    return deleted;
}

// LoadImageW is taken from user32's import slot, the rest from gdi32's.
const nImportHooks::tHook kHooks[] = {
    {L"gdi32.dll", "CreateFontW", reinterpret_cast<ULONG_PTR>(&OwnCreateFontW)},
    {L"gdi32.dll", "CreateFontIndirectW", reinterpret_cast<ULONG_PTR>(&OwnCreateFontIndirectW)},
    {L"gdi32.dll", "CreateSolidBrush", reinterpret_cast<ULONG_PTR>(&OwnCreateSolidBrush)},
    {L"gdi32.dll", "CreatePen", reinterpret_cast<ULONG_PTR>(&OwnCreatePen)},
    {L"gdi32.dll", "CreateRectRgn", reinterpret_cast<ULONG_PTR>(&OwnCreateRectRgn)},
    {L"gdi32.dll", "CreateCompatibleDC", reinterpret_cast<ULONG_PTR>(&OwnCreateCompatibleDC)},
    {L"gdi32.dll", "CreateCompatibleBitmap", reinterpret_cast<ULONG_PTR>(&OwnCreateCompatibleBitmap)},
    {L"gdi32.dll", "CreateBitmap", reinterpret_cast<ULONG_PTR>(&OwnCreateBitmap)},
    {L"gdi32.dll", "CreateDIBSection", reinterpret_cast<ULONG_PTR>(&OwnCreateDIBSection)},
    {L"gdi32.dll", "DeleteObject", reinterpret_cast<ULONG_PTR>(&OwnDeleteObject)},
    {L"gdi32.dll", "DeleteDC", reinterpret_cast<ULONG_PTR>(&OwnDeleteDC)},
    {L"user32.dll", "LoadImageW", reinterpret_cast<ULONG_PTR>(&OwnLoadImageW)},
};

}  // namespace

int Intercept(HMODULE module) { return nImportHooks::Redirect(module, kHooks, sizeof kHooks / sizeof kHooks[0]); }

std::map<HGDIOBJ, std::string> Live() {
    std::lock_guard<std::mutex> hold(sLock);
    // Returns a copy, so callers walk it without holding sLock while the hooks go on recording.
    return Objects();
}

size_t Outstanding() {
    size_t alive = 0;
    // Handles freed other than through the hooked deleters stay in the map; GetObjectType
    // answering 0 keeps them out of this count.
    for (const auto& object : Live())
        if (GetObjectType(object.first) != 0) ++alive;
    return alive;
}

}  // namespace nGdiOwn
