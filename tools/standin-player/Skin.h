#pragma once
// The player's skins as a plug-in sees them: the genex colour bitmap that
// IPC_GET_GENSKINBITMAP copies out, and the Media Library's dialog-skinning
// functions (ML_IPC_SKIN_WADLG_GETFUNC), all plain __cdecl functions.
#include "host/PlayerAbi.h"

namespace nSkin {

constexpr int kSkinCount = 2;  // 0: the player's default dark colours; 1: a light skin

// Selects skin index (taken modulo kSkinCount). UI thread only.
void Select(int index);
int Current();

// The dialog colour i (0..23) of the current skin; 0 outside that range.
COLORREF Color(int index);

// Fills rect on dc with the dialog colour i of the current skin.
void Fill(HDC dc, const RECT& rect, int index);

// BeginPaint for a window drawn in the skin: the whole client area
// (returned in client) filled with the dialog colour background, text
// drawn transparently. The caller ends the paint with EndPaint.
HDC StartPaint(HWND hwnd, PAINTSTRUCT& paint, RECT& client, int background);

// A new copy of the current skin's genex bitmap; the caller deletes it.
HBITMAP CopyGenex();

// The answer to ML_IPC_SKIN_WADLG_GETFUNC for one selector, or 0.
INT_PTR WadlgFunction(int selector);

// Answers of IPC_GET_GENSKINBITMAP 1 to 4.
const char* FontName();
int FontCharset();
int FontSize();

}  // namespace nSkin
