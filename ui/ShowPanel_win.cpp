/*
 * Implements the Windows show panel: a dialog that draws a show's venue, date, stars, taping
 * credits, setlist and ticket image over tinted artwork, with an owner-drawn archive link and like
 * button. The constructor creates fonts, asks the host whether the show is liked and creates the
 * dialog. WM_INITDIALOG, sent during that creation, ties the window to the panel through
 * DWLP_USER, sizes it to the artwork, computes the layout and subclasses the buttons. Player
 * queries all go through a static host pointer. Paints copy a cached frame redrawn only when its
 * key changes, while artwork and the tinted background are static and shared by every panel until
 * FreeSharedBitmaps.
 */
#include "ui/ShowPanel.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/ShowPanelFactory.h"
#include "ui/ShowPanelIds.h"
#include "ui/ShowPanelTemplate.h"
#include "ui/WindowsHelpers.h"
#include "xml/Log.h"

using namespace nWindowsHelpers;
using nShowPanelLayout::kRightMargin;

// Shared by all panels. Each is loaded on first need and released only by FreeSharedBitmaps.
HBITMAP cShow::cShowPanel::sBmpBackground = nullptr;
HBITMAP cShow::cShowPanel::sBmpLikeOn = nullptr;
HBITMAP cShow::cShowPanel::sBmpLikeOff = nullptr;
HBITMAP cShow::cShowPanel::sBmpLikeHighlight = nullptr;
// The buttons' own procedures, saved when they are first subclassed. There is one slot per button
// kind, not one per panel.
WNDPROC cShow::cShowPanel::sArchiveLinkOriginalWndProc = nullptr;
WNDPROC cShow::cShowPanel::sLikeButtonOriginalWndProc = nullptr;
// Whether a TME_LEAVE request is pending. One flag serves the like buttons of every panel.
bool cShow::cShowPanel::sTrackingLeaveEvent = false;

namespace {

// Also used by GetDllInstance as an address inside this module.
const wchar_t kPausedText[] = L"show paused";
// Per-pixel alpha over the target. BlendStretched overwrites the constant alpha on each call.
const BLENDFUNCTION kPerPixelAlpha = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// Answers for a panel without player glue: nothing plays, nothing is liked.
class cNeutralHost : public iShowPanelHost {
public:
    int32_t GetCurrentTrackNum() override { return 0; }
    bool GetShowPaused() override { return false; }
    // The item foreground is black and the selection bar foreground dark blue. Every other colour,
    // the backgrounds included, is white.
    COLORREF GetSkinColor(eSkinColor color) override {
        switch (color) {
            case eSkinColorItemFg:
                return RGB(0, 0, 0);
            case eSkinColorSelBarFg:
                return RGB(0, 0, 160);
            default:
                return RGB(255, 255, 255);
        }
    }
    int GetSkinFontCharset() override { return DEFAULT_CHARSET; }
    bool IsShowLiked(const cShow&) override { return false; }
    void SetShowLiked(const cShow&, bool) override {}
    void OpenUrl(const std::wstring&) override {}
    HINSTANCE GetDllInstance() override {
        HMODULE module = nullptr;
        // Looks up the module that contains kPausedText, without adding a reference, so nothing
        // needs freeing. If the call fails, module stays null.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&kPausedText), &module);
        return module;
    }
};

// sHost is never null: SetHost swaps null for this neutral host.
cNeutralHost sNeutralHost;
iShowPanelHost* sHost = &sNeutralHost;

// The colour is asked of the host on every call and is never cached here.
COLORREF Skin(iShowPanelHost::eSkinColor color) { return sHost->GetSkinColor(color); }

// A negative height asks for that character height in logical units, not cell height.
HFONT MakeFont(int charset, int height, int weight, bool italic, bool underline, const wchar_t* face) {
    return CreateFontW(height, 0, 0, 0, weight, italic ? TRUE : FALSE, underline ? TRUE : FALSE, FALSE,
                       static_cast<BYTE>(charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

// The charset is the skin's, asked of the player once for all of a panel's fonts.
HFONT CreateShowTitleFont(int charset) { return MakeFont(charset, -12, FW_BOLD, false, false, L"Arial"); }
HFONT CreateShowDateFont(int charset) { return MakeFont(charset, -10, FW_NORMAL, false, false, L"Arial"); }
HFONT CreateShowTapingCreditFont(int charset) { return MakeFont(charset, -10, FW_NORMAL, true, false, L"Arial"); }
HFONT CreateShowStarsFont(int charset) { return MakeFont(charset, -12, FW_NORMAL, false, false, L"Wingdings"); }
HFONT CreateSetLabelFont(int charset) { return MakeFont(charset, -10, FW_NORMAL, true, false, L"Arial Narrow"); }
HFONT CreateSetlistFont(int charset) { return MakeFont(charset, -10, FW_NORMAL, false, false, L"Arial Narrow"); }
HFONT CreateShowLinkFont(int charset) { return MakeFont(charset, -11, FW_NORMAL, false, false, L"Arial Narrow"); }
HFONT CreateShowLinkUnderlinedFont(int charset) {
    return MakeFont(charset, -11, FW_NORMAL, false, true, L"Arial Narrow");
}

// Compares the screen cursor with the window's screen rectangle. It is false for a null window or
// when either lookup fails.
bool CursorIsOver(HWND hwnd) {
    POINT cursor;
    RECT rect;
    return hwnd != nullptr && GetCursorPos(&cursor) && GetWindowRect(hwnd, &rect) && PtInRect(&rect, cursor);
}

// A memory context holding a fresh 32-bit bitmap filled with color.
HDC MakeFilledDc(HDC compatible, int width, int height, COLORREF color, HBITMAP& bitmap, HGDIOBJ& old) {
    HDC dc = CreateCompatibleDC(compatible);
    bitmap = Create32BitDib(dc, width > 0 ? width : 1, height > 0 ? height : 1, nullptr);
    old = SelectObject(dc, bitmap);
    RECT all = {0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    return dc;
}

// The old object is selected back before DeleteDC so the bitmap is no longer selected when it is
// deleted. Handles are nulled, so a second call does nothing.
void FreeDc(HDC& dc, HBITMAP& bitmap, HGDIOBJ old) {
    if (dc != nullptr) {
        SelectObject(dc, old);
        DeleteDC(dc);
        dc = nullptr;
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
}

// Stretches the whole bitmap onto to, using per-pixel alpha scaled by constantAlpha: 255 keeps the
// pixels' own alpha, and 128 halves it. A top-down DIB reports a negative height, which is made
// positive. A null or unreadable bitmap draws nothing.
void BlendStretched(HDC hdc, const RECT& to, HBITMAP bitmap, BYTE constantAlpha) {
    BITMAP info = {};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) {
        return;
    }
    HDC source = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(source, bitmap);
    BLENDFUNCTION blend = kPerPixelAlpha;
    blend.SourceConstantAlpha = constantAlpha;
    GdiAlphaBlend(hdc, to.left, to.top, to.right - to.left, to.bottom - to.top, source, 0, 0, info.bmWidth,
                  info.bmHeight < 0 ? -info.bmHeight : info.bmHeight, blend);
    SelectObject(source, old);
    DeleteDC(source);
}

// The artwork tinted with the window colour, and the panel background made
// of it over the item colour: the same for every panel of a skin, so made
// once per pair of colours instead of for every panel and every paused paint.
struct tSharedBackground {
    // These inputs form the cache key. Get rebuilds whenever any of them differs or no context
    // exists yet.
    COLORREF mItemBg = CLR_INVALID;
    COLORREF mWndBg = CLR_INVALID;
    HBITMAP mArtwork = nullptr;  // what they were made of
    long mWidth = 0;
    long mHeight = 0;
    HBITMAP mTinted = nullptr;
    HDC mDc = nullptr;  // holds the background
    HBITMAP mBitmap = nullptr;
    HGDIOBJ mOld = nullptr;

    // Resets mArtwork so the next Get rebuilds. It does not delete the artwork, which
    // sBmpBackground holds.
    void Free() {
        FreeDc(mDc, mBitmap, mOld);
        if (mTinted != nullptr) {
            DeleteObject(mTinted);
            mTinted = nullptr;
        }
        mArtwork = nullptr;
    }
    // The background's context for these colours, or null.
    HDC Get(HWND hwnd, HBITMAP artwork, long width, long height, COLORREF itemBg, COLORREF wndBg) {
        // Example: a skin switch changes itemBg, so the next Get frees the old pair and builds a
        // new one. Equal inputs return the existing context at no cost.
        if (mDc != nullptr && artwork == mArtwork && width == mWidth && height == mHeight && itemBg == mItemBg &&
            wndBg == mWndBg) {
            return mDc;
        }
        Free();
        HDC hdc = GetDC(hwnd);
        // The item colour is filled first, so it shows through wherever the tinted artwork is
        // transparent.
        mDc = MakeFilledDc(hdc, width, height, itemBg, mBitmap, mOld);
        // Without artwork there is no tinted copy, and the background is the plain item colour.
        mTinted = artwork != nullptr ? CreateDibWithColorMultipliedIn(hdc, artwork, wndBg) : nullptr;
        ReleaseDC(hwnd, hdc);
        // The tinted copy is stretched over the panel's size at full constant alpha.
        if (mTinted != nullptr) BlendStretched(mDc, MakeRect(0, 0, width, height), mTinted, 255);
        mArtwork = artwork;
        mWidth = width;
        mHeight = height;
        mItemBg = itemBg;
        mWndBg = wndBg;
        return mDc;
    }
};
// One cache for the whole process. Panels with the same artwork, size and colours reuse one
// context.
tSharedBackground sSharedBackground;

// Loads only into an empty slot, so every panel after the first reuses the handle. A failed load
// leaves null and is tried again on the next call.
void LoadShared(HBITMAP& slot, int id) {
    if (slot != nullptr) {
        return;
    }
    HDC screen = GetDC(nullptr);
    slot = LoadBmpFromResource(sHost->GetDllInstance(), screen, id);
    ReleaseDC(nullptr, screen);
}

tTextSize MeasureLine(HDC hdc, HFONT font, const std::wstring& text) {
    cGdiTextMeasurer measurer(hdc);
    return measurer.Measure(font, text);
}

// Window messages to a subclassed button go on to its own procedure.
LRESULT PassOn(WNDPROC original, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // With no saved procedure, the message falls back to default window handling.
    if (original == nullptr) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return CallWindowProcWithUnicodeTest(original, hwnd, msg, wParam, lParam);
}

}  // namespace

// Returns a heap-allocated panel, and the caller takes the pointer. The dialog is created inside
// the constructor.
cDisplayPanel* nShowPanelFactory::CreateShowPanel(cShow& show, const HWND& hwndParent) {
    return new cShow::cShowPanel(show, hwndParent);
}

// Null restores the neutral host. The host is global, so every panel asks the new one from then
// on, but fonts already created keep their old charset.
void cShow::cShowPanel::SetHost(iShowPanelHost* host) { sHost = host != nullptr ? host : &sNeutralHost; }

// The slots are reset to null, so the next panel's LoadShared and Get load everything again.
void cShow::cShowPanel::FreeSharedBitmaps() {
    sSharedBackground.Free();
    for (HBITMAP* slot : {&sBmpBackground, &sBmpLikeOn, &sBmpLikeOff, &sBmpLikeHighlight}) {
        if (*slot != nullptr) {
            DeleteObject(*slot);
            *slot = nullptr;
        }
    }
}

// True while any shared bitmap or the shared background still exists.
bool cShow::cShowPanel::HoldsSharedBitmaps() {
    return sSharedBackground.mDc != nullptr || sSharedBackground.mTinted != nullptr || sBmpBackground != nullptr ||
           sBmpLikeOn != nullptr || sBmpLikeOff != nullptr || sBmpLikeHighlight != nullptr;
}

cShow::cShowPanel::cShowPanel(cShow& show, const HWND& hwndParent) : cDisplayPanel(hwndParent), mShow(&show) {
    // Fonts and mLiked are set before the dialog exists, because WM_INITDIALOG, sent during
    // creation, measures text with the fonts and the like button first paints from mLiked.
    CreateFonts();
    mLiked = sHost->IsShowLiked(show);
    // The panel pointer travels as the init parameter. The returned HWND is not needed here,
    // because OnMsg_InitDialog stores it through SetHwnd.
    nShowPanelTemplate::CreatePanelDialog(sHost->GetDllInstance(), hwndParent, &cShowPanel::DialogProc,
                                          reinterpret_cast<LPARAM>(this));
    UpdateWindowPosition();
}

cShow::cShowPanel::~cShowPanel() {
    // The window outlives this part of the panel (the base destroys it): its
    // last messages must not reach a half-destroyed panel.
    if (GetHwnd() != nullptr) {
        SetWindowLongPtrW(GetHwnd(), DWLP_USER, 0);
    }
    // Releases only this panel's setlist runs, fonts and cached frame and ticket contexts. Shared
    // bitmaps stay for other panels.
    ClearTextDisplayList();
    DeleteFonts();
    FreeDc(mFrameDC, mFrameBitmap, mFrameOld);
    FreeDc(mTicketDC, mTicketBitmap, mTicketOld);
}

// The charset is asked of the host once, for all eight fonts. mFonts gets only the six fonts the
// layout code measures with, as borrowed handles; the link fonts stay private to this file.
void cShow::cShowPanel::CreateFonts() {
    const int charset = sHost->GetSkinFontCharset();
    mTitleFont = CreateShowTitleFont(charset);
    mDateFont = CreateShowDateFont(charset);
    mTapingCreditFont = CreateShowTapingCreditFont(charset);
    mStarsFont = CreateShowStarsFont(charset);
    mSetLabelFont = CreateSetLabelFont(charset);
    mSetlistFont = CreateSetlistFont(charset);
    mLinkFont = CreateShowLinkFont(charset);
    mLinkUnderlinedFont = CreateShowLinkUnderlinedFont(charset);
    mFonts.mTitle = mTitleFont;
    mFonts.mDate = mDateFont;
    mFonts.mTapingCredit = mTapingCreditFont;
    mFonts.mStars = mStarsFont;
    mFonts.mSetLabel = mSetLabelFont;
    mFonts.mSetlist = mSetlistFont;
}

void cShow::cShowPanel::DeleteFonts() {
    for (HFONT* font : {&mTitleFont, &mDateFont, &mTapingCreditFont, &mStarsFont, &mSetLabelFont, &mSetlistFont,
                        &mLinkFont, &mLinkUnderlinedFont}) {
        if (*font != nullptr) {
            DeleteObject(*font);
            *font = nullptr;
        }
    }
    // Clears the borrowed copies so mFonts holds no deleted handles.
    mFonts = nShowPanelLayout::tFonts();
}

// Null before OnMsg_InitDialog stores the pointer and after the destructor clears it.
cShow::cShowPanel* cShow::cShowPanel::GetShowPanelFromHwnd(HWND hwnd) {
    return reinterpret_cast<cShowPanel*>(GetWindowLongPtrW(hwnd, DWLP_USER));
}

// WM_INITDIALOG finds the panel in lParam, and later messages find it through DWLP_USER. Every
// message except WM_ERASEBKGND still reaches the base DialogProc.
INT_PTR CALLBACK cShow::cShowPanel::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        cShowPanel* panel = reinterpret_cast<cShowPanel*>(lParam);
        if (panel != nullptr) {
            panel->OnMsg_InitDialog(hwnd, wParam, lParam);
        }
        return cDisplayPanel::DialogProc(hwnd, msg, wParam, lParam);
    }
    cShowPanel* panel = GetShowPanelFromHwnd(hwnd);
    if (panel == nullptr) {
        return cDisplayPanel::DialogProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_PAINT:
            panel->OnMsg_Paint(wParam, lParam);
            break;
        case WM_PRINTCLIENT:
            panel->PrintTo(reinterpret_cast<HDC>(wParam));
            break;
        case WM_ERASEBKGND:
            // Erases with the item background, the same colour the shared background starts from.
            // TRUE reports the background as erased.
            FillWindowWithColor(hwnd, reinterpret_cast<HDC>(wParam), Skin(iShowPanelHost::eSkinColorItemBg));
            return TRUE;
        case WM_COMMAND:
            // A high word of 0 is BN_CLICKED. The link opens the show's page through the host, and
            // the like button toggles the liked state.
            if (HIWORD(wParam) == 0 && LOWORD(wParam) == kIdcArchiveLink) {
                sHost->OpenUrl(panel->mShow->GetWebpageUrl());
            } else if (HIWORD(wParam) == 0 && LOWORD(wParam) == kIdcLikeButton) {
                panel->MarkAsLiked(!panel->mLiked);
            }
            break;
        case WM_DRAWITEM:
            panel->OnMsg_DrawItem(hwnd, wParam, lParam);
            break;
        default:
            break;
    }
    return cDisplayPanel::DialogProc(hwnd, msg, wParam, lParam);
}

// The order matters. The window pointer is stored first so later messages find the panel, and
// InitBackgroundImage sets mWidth and mHeight before InitWindowSize and PlaceArchiveLink use them.
INT_PTR cShow::cShowPanel::OnMsg_InitDialog(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    SetHwnd(hwnd);
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
    InitBackgroundImage(hwnd);
    InitWindowSize();
    PlaceArchiveLink(hwnd);

    // One original procedure per button kind serves every panel: all are
    // buttons of the same class.
    HWND link = GetDlgItem(hwnd, kIdcArchiveLink);
    HWND like = GetDlgItem(hwnd, kIdcLikeButton);
    if (link != nullptr) {
        const LONG_PTR original = SetWindowLongPtrWithUnicodeTest(
            link, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&cShowPanel::ArchiveLinkSubclassProc));
        // Keeps this file's own procedure out of the saved slot, because PassOn calling it would
        // call itself without end.
        if (reinterpret_cast<WNDPROC>(original) != &cShowPanel::ArchiveLinkSubclassProc) {
            sArchiveLinkOriginalWndProc = reinterpret_cast<WNDPROC>(original);
        }
    }
    if (like != nullptr) {
        const LONG_PTR original = SetWindowLongPtrWithUnicodeTest(
            like, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&cShowPanel::LikeButtonSubclassProc));
        if (reinterpret_cast<WNDPROC>(original) != &cShowPanel::LikeButtonSubclassProc) {
            sLikeButtonOriginalWndProc = reinterpret_cast<WNDPROC>(original);
        }
    }

    HDC hdc = GetDC(hwnd);
    cGdiTextMeasurer measurer(hdc);
    // The layout is computed once here, with the window's context as measurer. Font or host
    // changes after this do not re-lay the panel out.
    nShowPanelLayout::tLayout layout = nShowPanelLayout::Layout(measurer, mFonts, *mShow, mWidth, mHeight);
    ReleaseDC(hwnd, hdc);
    mHeaderRect = layout.mHeader;
    mSetlist = std::move(layout.mSetlist);
    mLayoutAttempt = layout.mAttempt;
    mTicketRect = layout.mTicket;
    // Collapses mTicketRect to zero width when there is no image to show.
    InitTicketDisplay(hwnd, mTicketRect);

    // Until these load, DrawLikeButton blends nothing, because BlendStretched skips a null bitmap.
    LoadShared(sBmpLikeHighlight, kIdbLikeHighlight);
    LoadShared(sBmpLikeOff, kIdbLikeOff);
    LoadShared(sBmpLikeOn, kIdbLikeOn);
    return FALSE;
}

void cShow::cShowPanel::InitWindowSize() {
    RECT rect;
    if (GetHwnd() == nullptr || !GetWindowRect(GetHwnd(), &rect)) {
        return;
    }
    // Converts the screen rectangle to parent client coordinates, so MoveWindow keeps the position
    // and changes only the size. FALSE skips the repaint.
    MapWindowPoints(HWND_DESKTOP, GetParent(GetHwnd()), reinterpret_cast<POINT*>(&rect), 2);
    MoveWindow(GetHwnd(), rect.left, rect.top, mWidth, mHeight, FALSE);
}

void cShow::cShowPanel::InitBackgroundImage(HWND hwnd) {
    LoadShared(sBmpBackground, kIdbPanelBackground);
    BITMAP info = {};
    // Without readable artwork, mWidth and mHeight keep the values they already had.
    if (sBmpBackground != nullptr && GetObjectW(sBmpBackground, sizeof(info), &info) != 0) {
        // The artwork's size is the panel's size.
        mWidth = info.bmWidth;
        mHeight = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    }
    // Made now, while the panel is being created, rather than at its first paint.
    sSharedBackground.Get(hwnd, sBmpBackground, mWidth, mHeight, Skin(iShowPanelHost::eSkinColorItemBg),
                          Skin(iShowPanelHost::eSkinColorWndBg));
}

// Sizes the link to its URL text and right-aligns it at W - 50, keeping the template's bottom
// edge. Example: W = 600, text 120 x 14 and bottom 340 give left 430, top 326.
void cShow::cShowPanel::PlaceArchiveLink(HWND hwnd) {
    HWND link = GetDlgItem(hwnd, kIdcArchiveLink);
    if (link == nullptr) {
        return;
    }
    HDC hdc = GetDC(hwnd);
    const tTextSize size = MeasureLine(hdc, mLinkFont, mShow->GetWebpageUrl());
    ReleaseDC(hwnd, hdc);
    RECT rect;
    GetWindowRect(link, &rect);
    MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT*>(&rect), 2);
    const long right = mWidth - kRightMargin;
    MoveWindow(link, right - size.width, rect.bottom - size.height, size.width, size.height, TRUE);
}

void cShow::cShowPanel::InitTicketDisplay(HWND hwnd, RECT& displayRect) {
    FreeDc(mTicketDC, mTicketBitmap, mTicketOld);
    const tImageData& image = mShow->mImage;
    // With no image or an empty area, left is set to right, which the rest of the panel treats as
    // no ticket.
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || displayRect.right <= displayRect.left ||
        displayRect.bottom <= displayRect.top) {
        displayRect.left = displayRect.right;
        return;
    }
    const int width = displayRect.right - displayRect.left;
    const int height = displayRect.bottom - displayRect.top;
    HDC hdc = GetDC(hwnd);
    // The ticket is composed once here, on the window colour, and DrawFrame later copies it.
    mTicketDC = MakeFilledDc(hdc, width, height, Skin(iShowPanelHost::eSkinColorWndBg), mTicketBitmap, mTicketOld);

    uint32_t* bits = nullptr;
    HBITMAP picture = Create32BitDib(hdc, image.width, image.height, &bits);
    ReleaseDC(hwnd, hdc);
    // If the picture DIB fails, the context stays a plain patch of window colour and the ticket
    // rectangle is kept.
    if (picture == nullptr) {
        return;
    }
    // The count is computed in size_t so large images do not overflow int. image.pixels must hold
    // width x height values.
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::copy(image.pixels, image.pixels + count, bits);
    nShowPanelLayout::MakeDarkPixelsTransparent(bits, count);
    // Flushes pending GDI work, because the pixels were written straight into the DIB bits.
    GdiFlush();
    SetStretchBltMode(mTicketDC, HALFTONE);
    BlendStretched(mTicketDC, MakeRect(0, 0, width, height), picture, 255);
    // Only the scaled copy in mTicketDC remains after this.
    DeleteObject(picture);
}

long cShow::cShowPanel::GetSetlistHeaderHeight(HDC hdc, const RECT& displayRect) {
    cGdiTextMeasurer measurer(hdc);
    // The height depends only on the rectangle's width, not on its height.
    return nShowPanelLayout::HeaderHeight(measurer, mFonts, *mShow, displayRect.right - displayRect.left);
}

void cShow::cShowPanel::InitSetlistDisplay(HWND hwnd, RECT& displayRect) {
    HDC hdc = GetDC(hwnd);
    cGdiTextMeasurer measurer(hdc);
    mSetlist = nSetlistLayout::Layout(measurer, mShow->mTracks, mSetLabelFont, mSetlistFont, displayRect);
    ReleaseDC(hwnd, hdc);
}

void cShow::cShowPanel::DrawSetlist(HDC hdc) {
    // The host's current track is drawn in the selection bar colour and other tracks in the item
    // colour.
    nSetlistLayout::Draw(hdc, mSetlist, mSetlistFont, sHost->GetCurrentTrackNum(),
                         Skin(iShowPanelHost::eSkinColorItemFg), Skin(iShowPanelHost::eSkinColorSelBarFg));
}

void cShow::cShowPanel::ClearTextDisplayList() { mSetlist.mRuns.clear(); }

void cShow::cShowPanel::MarkAsLiked(bool like) {
    // Returns when unchanged, so the host is not told twice. Only the like button is repainted,
    // not the frame.
    if (like == mLiked) {
        return;
    }
    mLiked = like;
    sHost->SetShowLiked(*mShow, like);
    HWND button = GetHwnd() != nullptr ? GetDlgItem(GetHwnd(), kIdcLikeButton) : nullptr;
    if (button != nullptr) {
        InvalidateRect(button, nullptr, FALSE);
    }
}

void cShow::cShowPanel::DrawShowTitle(HDC hdc, const RECT& displayRect) {
    const COLORREF oldColor = SetTextColor(hdc, Skin(iShowPanelHost::eSkinColorSelBarFg));
    HGDIOBJ oldFont = SelectObject(hdc, mTitleFont);
    const long blockWidth = displayRect.right - displayRect.left;

    // Venue.
    RECT venue = displayRect;
    // The bottom is set 1000 units below the top, so a single line is never clipped. DrawTextW's
    // returned height is what stacks the next line.
    venue.bottom = displayRect.top + 1000;
    const long h1 =
        DrawTextW(hdc, mShow->mVenue.c_str(), -1, &venue, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

    // Date line and stars, centred together.
    const std::wstring dateLine = nShowPanelLayout::DateLineText(*mShow);
    const std::wstring stars = nShowPanelLayout::StarsText(*mShow);
    const long dw = MeasureLine(hdc, mDateFont, DoubleAmpersands(dateLine)).width;
    long sw = stars.empty() ? 0 : MeasureLine(hdc, mStarsFont, stars).width;
    sw = nShowPanelLayout::StarsWidth(sw, mShow->mNumReviews, mShow->mAvgRating);
    // The date and stars are centred as one unit. Example: blockWidth 300, dw 180 and sw 60 give x
    // = left + 30, with the stars starting at left + 210.
    const long x = displayRect.left + (blockWidth - (dw + sw)) / 2;
    const long dateTop = displayRect.top + h1;
    SelectObject(hdc, mDateFont);
    RECT date = MakeRect(x, dateTop, x + dw, dateTop + 1000);
    const long h2 = DrawTextW(hdc, dateLine.c_str(), -1, &date, DT_SINGLELINE | DT_NOPREFIX);
    // sw is zero without reviews, so no stars are drawn and the date alone is centred.
    if (sw > 0) {
        SelectObject(hdc, mStarsFont);
        // The part of the five stars beyond the rating is cut off.
        RECT starsRect = MakeRect(x + dw, dateTop, x + dw + sw, dateTop + 1000);
        DrawTextW(hdc, stars.c_str(), -1, &starsRect, DT_SINGLELINE | DT_NOPREFIX);
    }

    // Taping credits.
    const nShowPanelLayout::tCredits credits = nShowPanelLayout::MakeCredits(*mShow);
    if (!credits.Empty()) {
        SelectObject(hdc, mTapingCreditFont);
        // The credits colour lies halfway between the title colour and the window background.
        SetTextColor(
            hdc, MixColors(Skin(iShowPanelHost::eSkinColorSelBarFg), 0.5, Skin(iShowPanelHost::eSkinColorWndBg), 0.5));
        const long creditsTop = dateTop + h2 + nShowPanelLayout::kCreditsDrop;
        const std::wstring combined = credits.Combined();
        RECT line = MakeRect(displayRect.left, creditsTop, displayRect.right, creditsTop + 1000);
        // One line is used when CreditsFitOneLine accepts the measured width. Otherwise each
        // non-empty part gets its own line, cut with an ellipsis if too long.
        if (nShowPanelLayout::CreditsFitOneLine(MeasureLine(hdc, mTapingCreditFont, DoubleAmpersands(combined)).width,
                                                blockWidth)) {
            DrawTextW(hdc, combined.c_str(), -1, &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        } else {
            for (const std::wstring* text : {&credits.mFirst, &credits.mSecond}) {
                if (text->empty()) {
                    continue;
                }
                // Moves the rectangle's top down by each drawn line's height.
                line.top +=
                    DrawTextW(hdc, text->c_str(), -1, &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            }
        }
    }
    // Restores the context's font and colour as they came in.
    SelectObject(hdc, oldFont);
    SetTextColor(hdc, oldColor);
}

void cShow::cShowPanel::OnMsg_Paint(WPARAM wParam, LPARAM lParam) {
    PAINTSTRUCT paint;
    HDC hdc = BeginPaint(GetHwnd(), &paint);
    if (hdc != nullptr) {
        PaintTo(hdc, paint.rcPaint);
    }
    // EndPaint runs even when BeginPaint returned null, which keeps the paint calls paired.
    EndPaint(GetHwnd(), &paint);
}

cShow::cShowPanel::tFrameKey cShow::cShowPanel::CurrentFrameKey() const {
    // Only these fields decide whether the cached frame is drawn again.
    tFrameKey key;
    key.mTrack = sHost->GetCurrentTrackNum();
    key.mPaused = sHost->GetShowPaused();
    key.mItemBg = Skin(iShowPanelHost::eSkinColorItemBg);
    key.mItemFg = Skin(iShowPanelHost::eSkinColorItemFg);
    key.mWndBg = Skin(iShowPanelHost::eSkinColorWndBg);
    key.mSelBarFg = Skin(iShowPanelHost::eSkinColorSelBarFg);
    return key;
}

// A paint copies the panel's picture, drawn again only when what it shows
// changes (the playing track, the pause, the skin): a slide step or an
// uncovered part costs one copy instead of the setlist's text again.
void cShow::cShowPanel::PaintTo(HDC hdc, const RECT& area) {
    const tFrameKey key = CurrentFrameKey();
    // The frame context is made lazily at the first paint, against the target. mFrameDrawn false
    // forces a full draw.
    if (mFrameDC == nullptr) {
        mFrameDC = MakeFilledDc(hdc, mWidth, mHeight, key.mWndBg, mFrameBitmap, mFrameOld);
        mFrameDrawn = false;
    }
    // Reached when MakeFilledDc could not make the DIB. The context is dropped, so the next paint
    // tries again.
    if (mFrameBitmap == nullptr) {
        // No memory for the picture: drawn straight onto the target.
        FreeDc(mFrameDC, mFrameBitmap, mFrameOld);
        DrawFrame(hdc, key, area);
        return;
    }
    // Example: the track changes from 3 to 4, so the whole frame is redrawn once. Later paints
    // with the same key only copy from it.
    if (!mFrameDrawn || !(key == mFrameKey)) {
        DrawFrame(mFrameDC, key, MakeRect(0, 0, mWidth, mHeight));
        mFrameKey = key;
        mFrameDrawn = true;
    }
    // Only the requested area is copied, at the same coordinates in both contexts.
    BitBlt(hdc, area.left, area.top, area.right - area.left, area.bottom - area.top, mFrameDC, area.left, area.top,
           SRCCOPY);
}

void cShow::cShowPanel::DrawFrame(HDC hdc, const tFrameKey& key, const RECT& area) {
    // Text drawn on this context gets opaque cells in the window colour.
    const COLORREF oldBk = SetBkColor(hdc, key.mWndBg);
    const int oldMode = SetBkMode(hdc, OPAQUE);
    HDC background = sSharedBackground.Get(GetHwnd(), sBmpBackground, mWidth, mHeight, key.mItemBg, key.mWndBg);
    if (background != nullptr) {
        // The background is copied in full whatever the area. The title block and ticket are
        // skipped when they do not meet the area, while the setlist is always drawn.
        BitBlt(hdc, 0, 0, mWidth, mHeight, background, 0, 0, SRCCOPY);
    }
    if (RectsMeet(area, mHeaderRect)) {
        DrawShowTitle(hdc, mHeaderRect);
    }
    nSetlistLayout::Draw(hdc, mSetlist, mSetlistFont, key.mTrack, key.mItemFg, key.mSelBarFg);
    if (mTicketDC != nullptr && mTicketRect.right > mTicketRect.left && RectsMeet(area, mTicketRect)) {
        BitBlt(hdc, mTicketRect.left, mTicketRect.top, mTicketRect.right - mTicketRect.left,
               mTicketRect.bottom - mTicketRect.top, mTicketDC, 0, 0, SRCCOPY);
    }
    // The veil comes last so it covers the whole frame.
    if (key.mPaused) {
        DrawPausedVeil(hdc);
    }
    SetBkMode(hdc, oldMode);
    SetBkColor(hdc, oldBk);
}

void cShow::cShowPanel::DrawPausedVeil(HDC hdc) {
    // Uses the host's current colours, which may rebuild the shared cache. The tinted artwork is
    // then laid over everything at 220 of 255.
    sSharedBackground.Get(GetHwnd(), sBmpBackground, mWidth, mHeight, Skin(iShowPanelHost::eSkinColorItemBg),
                          Skin(iShowPanelHost::eSkinColorWndBg));
    if (sSharedBackground.mTinted != nullptr) {
        BlendStretched(hdc, MakeRect(0, 0, mWidth, mHeight), sSharedBackground.mTinted, 220);
    }
    const COLORREF oldColor = SetTextColor(hdc, Skin(iShowPanelHost::eSkinColorItemFg));
    HGDIOBJ oldFont = SelectObject(hdc, mTitleFont);
    RECT all = MakeRect(0, 0, mWidth, mHeight);
    DrawTextW(hdc, kPausedText, -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(hdc, oldFont);
    SetTextColor(hdc, oldColor);
}

// Draws the frame, then each owner-drawn button, for WM_PRINTCLIENT. The viewport origin is moved
// to the button's place so the button code can draw from 0,0.
void cShow::cShowPanel::PrintTo(HDC hdc) {
    PaintTo(hdc, MakeRect(0, 0, mWidth, mHeight));
    for (int id : {kIdcArchiveLink, kIdcLikeButton}) {
        HWND button = GetHwnd() != nullptr ? GetDlgItem(GetHwnd(), id) : nullptr;
        RECT rect;
        if (button == nullptr || !GetWindowRect(button, &rect)) {
            continue;
        }
        // Converts the button's screen rectangle into panel client coordinates.
        MapWindowPoints(HWND_DESKTOP, GetHwnd(), reinterpret_cast<POINT*>(&rect), 2);
        POINT oldOrigin;
        SetViewportOrgEx(hdc, rect.left, rect.top, &oldOrigin);
        const RECT item = MakeRect(0, 0, rect.right - rect.left, rect.bottom - rect.top);
        if (id == kIdcArchiveLink) {
            DrawArchiveLink(hdc, button, item);
        } else {
            DrawLikeButton(hdc, button, item);
        }
        SetViewportOrgEx(hdc, oldOrigin.x, oldOrigin.y, nullptr);
    }
}

void cShow::cShowPanel::OnMsg_DrawItem(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    const DRAWITEMSTRUCT* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (dis == nullptr) {
        return;
    }
    // Only the two owner-drawn buttons are handled, and other controls are ignored.
    if (dis->CtlID == kIdcLikeButton) {
        DrawLikeButton(dis->hDC, dis->hwndItem, dis->rcItem);
    } else if (dis->CtlID == kIdcArchiveLink) {
        DrawArchiveLink(dis->hDC, dis->hwndItem, dis->rcItem);
    }
}

void cShow::cShowPanel::DrawArchiveLink(HDC hdc, HWND button, const RECT& itemRect) {
    const std::wstring url = mShow->GetWebpageUrl();
    const tTextSize size = MeasureLine(hdc, mLinkFont, url);
    RECT textRect = itemRect;
    // The text band is the line's height plus 2, capped at the item's height.
    textRect.bottom = itemRect.top + size.height + 2;
    if (textRect.bottom > itemRect.bottom) {
        textRect.bottom = itemRect.bottom;
    }
    const bool hover = CursorIsOver(button);
    // On hover the link is drawn in the full item colour and underlined. Otherwise it is 20% item
    // colour mixed with 80% window colour.
    const COLORREF color =
        hover ? Skin(iShowPanelHost::eSkinColorItemFg)
              : MixColors(Skin(iShowPanelHost::eSkinColorItemFg), 0.2, Skin(iShowPanelHost::eSkinColorWndBg), 0.8);
    HBRUSH brush = CreateSolidBrush(Skin(iShowPanelHost::eSkinColorWndBg));
    FillRect(hdc, &itemRect, brush);
    DeleteObject(brush);
    const COLORREF oldColor = SetTextColor(hdc, color);
    const COLORREF oldBk = SetBkColor(hdc, Skin(iShowPanelHost::eSkinColorWndBg));
    HGDIOBJ oldFont = SelectObject(hdc, hover ? mLinkUnderlinedFont : mLinkFont);
    DrawTextW(hdc, url.c_str(), -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, oldFont);
    SetBkColor(hdc, oldBk);
    SetTextColor(hdc, oldColor);
}

void cShow::cShowPanel::DrawLikeButton(HDC hdc, HWND button, const RECT& itemRect) {
    const int width = itemRect.right - itemRect.left;
    const int height = itemRect.bottom - itemRect.top;
    if (width <= 0 || height <= 0) {
        return;
    }
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // Composed off-screen and copied in one BitBlt, so the button changes in a single step.
    HDC work = MakeFilledDc(hdc, width, height, Skin(iShowPanelHost::eSkinColorWndBg), bitmap, old);
    const bool hover = CursorIsOver(button);
    const RECT all = MakeRect(0, 0, width, height);
    // On hover the highlight goes under the icon.
    if (hover) {
        BlendStretched(work, all, sBmpLikeHighlight, 255);
    }
    // The icon is faded to 128 unless the show is liked or the cursor is over it.
    BlendStretched(work, all, mLiked ? sBmpLikeOn : sBmpLikeOff, (mLiked || hover) ? 255 : 128);
    BitBlt(hdc, itemRect.left, itemRect.top, width, height, work, 0, 0, SRCCOPY);
    FreeDc(work, bitmap, old);
}

LRESULT CALLBACK cShow::cShowPanel::ArchiveLinkSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // When HandleLinkHover reports the message handled, it returns 0 and the button's own
    // procedure never sees it.
    if (nWindowsHelpers::HandleLinkHover(hwnd, msg)) return 0;
    return PassOn(sArchiveLinkOriginalWndProc, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK cShow::cShowPanel::LikeButtonSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SETCURSOR:
            // Tracking starts on the first cursor message after entry and repaints to show the
            // hover. Returning 0 keeps the message from the button's own procedure.
            if (!sTrackingLeaveEvent) {
                TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd, 0};
                sTrackingLeaveEvent = TrackMouseEvent(&track) != FALSE;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        // The leave ends tracking and repaints without the hover. The message then goes on to the
        // button's procedure.
        case WM_MOUSELEAVE:
            sTrackingLeaveEvent = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            break;
        default:
            break;
    }
    return PassOn(sLikeButtonOriginalWndProc, hwnd, msg, wParam, lParam);
}
