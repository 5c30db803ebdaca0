#pragma once
// Pictures of the player's windows, written as PNG through WIC.
#include <windows.h>

#include <string>

namespace nScreenshot {

// Paints window (with its children) into a bitmap and writes it to file.
// False, with a reason, when it cannot. UI thread only.
bool Capture(HWND window, const std::wstring& file, int& width, int& height, std::wstring& reason);

// Capture on the user-interface thread, from a script's thread, reported as
// a `screenshot` event.
void CaptureAndReport(HWND window, const std::wstring& file);

}  // namespace nScreenshot
