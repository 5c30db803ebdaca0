#pragma once
// What the show panel needs from the player glue, behind one small interface
// so that the panel can be built and tested before, and apart from, the glue.
#include <cstdint>
#include <string>

#include "ui/DrawTypes.h"

class cShow;

class iShowPanelHost {
public:
    // Indexes of the skin's colour table.
    enum eSkinColor {
        eSkinColorItemBg = 0,
        eSkinColorItemFg = 1,
        eSkinColorWndBg = 2,
        eSkinColorSelBarFg = 18,
    };

    virtual ~iShowPanelHost() = default;
    // The player's playlist position, 1-based; 0 when there is none.
    virtual int32_t GetCurrentTrackNum() = 0;
    // The player is paused or stopped.
    virtual bool GetShowPaused() = 0;
    virtual COLORREF GetSkinColor(eSkinColor color) = 0;
    // The character set of the skin's font, for every font the panel makes.
    virtual int GetSkinFontCharset() = 0;
    // Whether the history holds the show marked as liked.
    virtual bool IsShowLiked(const cShow& show) = 0;
    // Marks or unmarks the show in the history and saves it; nothing when the
    // show is not in the history.
    virtual void SetShowLiked(const cShow& show, bool liked) = 0;
    // Asks the player to open a web page.
    virtual void OpenUrl(const std::wstring& url) = 0;
#ifdef _WIN32
    // The module whose resources hold the panel's bitmaps and template.
    virtual HINSTANCE GetDllInstance() = 0;
#endif
};
