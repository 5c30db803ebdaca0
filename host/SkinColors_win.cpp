// The skin's dialog colours, read from the pixels of its generic bitmap.
#include "host/PluginContext.h"

namespace nAppMain {

void UpdateWinampColors() {
    const HBITMAP skin = reinterpret_cast<HBITMAP>(SendIpc(IPC_GENSKIN_BITMAP, IPC_GET_GENSKINBITMAP));
    // 1 is a player that does not know the question: no bitmap either.
    if (skin == nullptr || reinterpret_cast<LRESULT>(skin) == kIpcUnhandledReply) {
        for (COLORREF& colour : mWinampColorTable) colour = CLR_INVALID;
        return;
    }
    const HDC context = CreateCompatibleDC(nullptr);
    const HGDIOBJ previous = context ? SelectObject(context, skin) : nullptr;
    for (int i = 0; i < kWinampColorCount; ++i) {
        mWinampColorTable[i] = context ? GetPixel(context, GenexColorX(i), 0) : CLR_INVALID;
    }
    if (context) {
        SelectObject(context, previous);
        DeleteDC(context);
    }
    // The player hands out a copy of the bitmap; it is ours to delete.
    DeleteObject(skin);
}

COLORREF GetWinampColor(eWinampSkinColor color) {
    const int index = static_cast<int>(color);
    if (index < 0 || index >= kWinampColorCount) return CLR_INVALID;
    return mWinampColorTable[index];
}

}  // namespace nAppMain
