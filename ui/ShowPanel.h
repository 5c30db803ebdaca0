#pragma once
// The show's display panel: a child dialog of the main view that shows the
// show like a souvenir page: title block with date, length, rating stars and
// taping credits; the setlist with the playing track marked; the ticket or
// pass picture; the archive link; the like button; a veil while paused.
#ifdef _WIN32
#include <cstdint>

#include "core/Show.h"
#include "ui/PanelFramework.h"
#include "ui/SetlistLayout.h"
#include "ui/ShowPanelHost.h"
#include "ui/ShowPanelLayout.h"

class cShow::cShowPanel : public cDisplayPanel {
public:
    using cTextDisplay = ::cTextDisplay;

    cShowPanel(cShow& show, const HWND& hwndParent);
    ~cShowPanel() override;

    // The player glue; not owned, must outlive every panel. Null: neutral
    // answers (nothing playing, not paused, plain colours, nothing liked).
    static void SetHost(iShowPanelHost* host);
    // Frees the bitmaps shared by all panels (at the plug-in's end).
    static void FreeSharedBitmaps();
    // Whether any of them is held now.
    static bool HoldsSharedBitmaps();

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static cShowPanel* GetShowPanelFromHwnd(HWND hwnd);

    void MarkAsLiked(bool like);
    bool IsLiked() const { return mLiked; }

    long GetSetlistHeaderHeight(HDC hdc, const RECT& displayRect);
    void InitSetlistDisplay(HWND hwnd, RECT& displayRect);
    void DrawSetlist(HDC hdc);
    void ClearTextDisplayList();

    // The whole panel, its two buttons included, drawn into hdc (also the
    // answer to WM_PRINTCLIENT, which is all PrintWindow gets under Wine).
    void PrintTo(HDC hdc);

    const RECT& GetTicketRect() const { return mTicketRect; }
    const RECT& GetHeaderRect() const { return mHeaderRect; }
    const nSetlistLayout::tSetlist& GetSetlist() const { return mSetlist; }
    int GetLayoutAttempt() const { return mLayoutAttempt; }
    HDC GetTicketDc() const { return mTicketDC; }
    const nShowPanelLayout::tFonts& GetFonts() const { return mFonts; }
    HFONT GetLinkFont() const { return mLinkFont; }
    HFONT GetTitleFont() const { return mTitleFont; }

private:
    INT_PTR OnMsg_InitDialog(HWND hwnd, WPARAM wParam, LPARAM lParam);
    void OnMsg_Paint(WPARAM wParam, LPARAM lParam);
    void OnMsg_DrawItem(HWND hwnd, WPARAM wParam, LPARAM lParam);
    // What the panel's picture depends on besides the show.
    struct tFrameKey {
        int32_t mTrack = 0;
        bool mPaused = false;
        COLORREF mItemBg = 0;
        COLORREF mItemFg = 0;
        COLORREF mWndBg = 0;
        COLORREF mSelBarFg = 0;
        bool operator==(const tFrameKey& other) const {
            return mTrack == other.mTrack && mPaused == other.mPaused && mItemBg == other.mItemBg &&
                   mItemFg == other.mItemFg && mWndBg == other.mWndBg && mSelBarFg == other.mSelBarFg;
        }
    };
    tFrameKey CurrentFrameKey() const;
    void PaintTo(HDC hdc, const RECT& area);
    void DrawFrame(HDC hdc, const tFrameKey& key, const RECT& area);
    void InitWindowSize();
    void InitBackgroundImage(HWND hwnd);
    void InitTicketDisplay(HWND hwnd, RECT& displayRect);
    void PlaceArchiveLink(HWND hwnd);
    void DrawShowTitle(HDC hdc, const RECT& displayRect);
    void DrawArchiveLink(HDC hdc, HWND button, const RECT& itemRect);
    void DrawLikeButton(HDC hdc, HWND button, const RECT& itemRect);
    void DrawPausedVeil(HDC hdc);
    void CreateFonts();
    void DeleteFonts();

    static LRESULT CALLBACK ArchiveLinkSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK LikeButtonSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    cShow* mShow;
    nSetlistLayout::tSetlist mSetlist;  // the runs and the track-to-run table
    HFONT mTitleFont = nullptr;
    HFONT mDateFont = nullptr;
    HFONT mTapingCreditFont = nullptr;
    HFONT mStarsFont = nullptr;
    HFONT mSetLabelFont = nullptr;
    HFONT mSetlistFont = nullptr;
    HFONT mLinkFont = nullptr;
    HFONT mLinkUnderlinedFont = nullptr;
    nShowPanelLayout::tFonts mFonts;
    bool mLiked = false;
    // The panel's picture without its buttons, and what it was drawn for.
    HDC mFrameDC = nullptr;
    HBITMAP mFrameBitmap = nullptr;
    HGDIOBJ mFrameOld = nullptr;
    tFrameKey mFrameKey;
    bool mFrameDrawn = false;
    RECT mTicketRect = {0, 0, 0, 0};
    HDC mTicketDC = nullptr;
    HBITMAP mTicketBitmap = nullptr;
    HGDIOBJ mTicketOld = nullptr;
    RECT mHeaderRect = {0, 0, 0, 0};
    int mLayoutAttempt = 0;
    long mWidth = nShowPanelLayout::kPanelWidth;
    long mHeight = nShowPanelLayout::kPanelHeight;

    static HBITMAP sBmpBackground;
    static HBITMAP sBmpLikeOn;
    static HBITMAP sBmpLikeOff;
    static HBITMAP sBmpLikeHighlight;
    static WNDPROC sArchiveLinkOriginalWndProc;
    static WNDPROC sLikeButtonOriginalWndProc;
    static bool sTrackingLeaveEvent;
};
#endif
