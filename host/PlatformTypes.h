#pragma once
// The few Windows handle types that portable headers mention. On POSIX they
// are opaque pointers that are only ever null, so the window operations of
// the panel framework compile everywhere but only act in the Windows build.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
typedef struct HWND__* HWND;
typedef unsigned int UINT;
typedef unsigned long WPARAM;
typedef long LPARAM;
typedef long INT_PTR;
struct RECT {
    long left;
    long top;
    long right;
    long bottom;
};
#endif
