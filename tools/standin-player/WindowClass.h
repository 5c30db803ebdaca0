#pragma once
// The stand-in player's window classes: each a procedure, a name and the
// arrow cursor (which a message-only window never shows).
#include <windows.h>

namespace nWindowClass {

inline bool Register(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, UINT style = 0) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0;
}

}  // namespace nWindowClass
