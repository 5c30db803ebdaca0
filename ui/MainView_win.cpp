/*
 * Runs the main view as a Win32 dialog whose state lives in module-level variables shared by every
 * dialog instance. The finder's worker thread reaches it only through the atomic handle: it posts
 * private messages while a dialog exists, or stores the pending message in the atomics for the
 * next dialog's WM_INITDIALOG to pick up. A found show gets a panel that the slide-in timer moves
 * into place, after which the host makes it current; the slide-out timer removes the current panel
 * and then shows either the searching message or the stopped buttons. The four buttons are
 * subclassed to track hover and owner-drawn from alpha-blended bitmaps. SetHost must be called
 * before CreateShowDisplayDialog.
 */
#include "ui/MainView.h"

#include <atomic>

#include "ui/MainViewLogic.h"
#include "ui/PanelFramework.h"
#include "ui/WindowsHelpers.h"
#include "xml/Log.h"

using namespace nWindowsHelpers;
using namespace nMainViewLogic;

namespace nShowDisplayDialog {
namespace {

// While null, the colour and item helpers below return white, black and no items, and
// CreateShowDisplayDialog returns null.
iMainViewHost* sHost = nullptr;

// The dialog, for the user-interface thread; panels keep a reference to it.
HWND mMainTapehoundWnd = nullptr;
// The same handle for the worker, which only posts to it.
std::atomic<HWND> sMainWndShared{nullptr};

// A status message waiting for the next dialog; the worker writes these
// while no dialog exists.
std::atomic<bool> mDisplaySearchMessage{false};
// The type is kept even while the display flag is false; nothing is painted until the flag is set.
std::atomic<int> mSearchMessageType{cShowFinder::kStatusError};
// Touched only on the user-interface thread; 0 means no fade has run yet, which OnInitDialog
// treats as a start at half strength.
float mSearchMessageOpacity = 0.0f;
// Reset to 0 whenever a new search starts, so each search begins with all squares open.
int numSearchDots = 1;
// The rectangle last painted for the message; the dots and fade timers invalidate only this area.
RECT s_searchTextRect = {0, 0, 0, 0};

// Bitmaps are loaded once and shared by every dialog until OnAppExit frees them; originalProc is
// the control's window procedure before subclassing, called for everything the hover logic does
// not handle.
struct tButton {
    int id;
    int normalBmpId;
    int highlightBmpId;
    HBITMAP normal;
    HBITMAP highlight;
    WNDPROC originalProc;
};
tButton sButtons[] = {
    {kNextButtonId, IDB_NEXT, IDB_NEXT_HIGHLIGHT, nullptr, nullptr, nullptr},
    {kStartButtonId, IDB_START, IDB_START_HIGHLIGHT, nullptr, nullptr, nullptr},
    {kQuitButtonId, IDB_QUIT, IDB_QUIT_HIGHLIGHT, nullptr, nullptr, nullptr},
    {kConfigButtonId, IDB_CONFIG, IDB_CONFIG_HIGHLIGHT, nullptr, nullptr, nullptr},
};

// Returns null for ids outside the table, such as other controls' WM_DRAWITEM.
tButton* FindButton(int id) {
    for (tButton& button : sButtons)
        if (button.id == id) return &button;
    return nullptr;
}

COLORREF ItemBg() { return sHost ? sHost->GetItemBgColor() : RGB(255, 255, 255); }
COLORREF ItemFg() { return sHost ? sHost->GetItemFgColor() : RGB(0, 0, 0); }
cPanelableItem* CurrentItem() { return sHost ? sHost->GetCurrentItem() : nullptr; }
cPanelableItem* NextItem() { return sHost ? sHost->GetNextItem() : nullptr; }

// True only while a message is shown and it is the searching one.
bool SearchingMessageOn() {
    return mDisplaySearchMessage.load() && mSearchMessageType.load() == cShowFinder::kStatusSearching;
}

// A null bitmap or a failed GetObjectW gives 0 by 0, which callers treat as nothing to draw or a
// zero-size button.
SIZE BitmapSize(HBITMAP bmp) {
    BITMAP info = {};
    if (!bmp || !GetObjectW(bmp, sizeof info, &info)) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

// Loads only the missing bitmaps, so a later dialog reuses those of an earlier one.
void LoadButtonBitmaps() {
    if (!sHost) return;
    HDC screen = GetDC(nullptr);
    for (tButton& button : sButtons) {
        if (!button.normal)
            button.normal = LoadBmpFromResource(sHost->GetResourceInstance(), screen, button.normalBmpId);
        if (!button.highlight)
            button.highlight = LoadBmpFromResource(sHost->GetResourceInstance(), screen, button.highlightBmpId);
    }
    ReleaseDC(nullptr, screen);
}

// Nulling the fields lets a later LoadButtonBitmaps reload them.
void FreeButtonBitmaps() {
    for (tButton& button : sButtons) {
        if (button.normal) DeleteObject(button.normal);
        if (button.highlight) DeleteObject(button.highlight);
        button.normal = button.highlight = nullptr;
    }
}

// The font is made afresh for each paint in the skin's charset; the caller deletes it after
// drawing.
HFONT CreateMessageFont() {
    LOGFONTW font = {};
    font.lfHeight = -14;
    font.lfCharSet = static_cast<BYTE>(sHost ? sHost->GetSkinCharset() : DEFAULT_CHARSET);
    lstrcpynW(font.lfFaceName, L"Arial", LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

// The message's right edge stops at the left edge of any panel, so the
// animation timers never repaint over a show.
void ClipAgainstPanels(HWND hwnd, RECT& result) {
    // Both the current and the waiting panel are checked; their screen rectangles are mapped into
    // dialog client coordinates before clipping.
    for (cPanelableItem* item : {CurrentItem(), NextItem()}) {
        if (!item || !item->HasDisplayPanel() || !item->GetDisplayPanel()->GetHwnd()) continue;
        RECT panel;
        GetWindowRect(item->GetDisplayPanel()->GetHwnd(), &panel);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&panel), 2);
        result.right = ClipRightToPanel(result.left, result.right, panel.left);
    }
}

// One centred line; returns its rectangle (bottom + 2) and the drawn height.
RECT DrawCentredLine(HWND hwnd, HDC hdc, const wchar_t* text, int* drawnHeight) {
    // The first DrawTextW only measures, with DT_CALCRECT; the rectangle is then grown by 2,
    // centred in the client area and drawn into.
    RECT client;
    GetClientRect(hwnd, &client);
    RECT line = {0, 0, 0, 0};
    DrawTextW(hdc, text, -1, &line, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    line.bottom += 2;
    CenterChildRect(client, line);
    const int height = DrawTextW(hdc, text, -1, &line, DT_SINGLELINE | DT_NOPREFIX);
    if (drawnHeight) *drawnHeight = height;
    return line;
}

RECT DrawSearchMessage(HWND hwnd, HDC hdc, int numDots) {
    // A fixed faint mix, 30 percent foreground and 70 percent background; unlike other messages
    // this one does not fade.
    SetTextColor(hdc, MixColors(ItemFg(), 0.3, ItemBg(), 0.7));
    SetBkColor(hdc, ItemBg());
    HFONT font = CreateMessageFont();
    HGDIOBJ old = SelectObject(hdc, font);
    int height = 0;
    RECT result = DrawCentredLine(hwnd, hdc, L"retrieving show", &height);
    wchar_t squares[2 * kSearchDotCount];
    SearchDotsText(numDots, squares);
    RECT second = result;
    // The squares go one line-height below the text, and the returned rectangle is stretched to
    // cover both lines so the dots timer repaints them.
    OffsetRect(&second, 0, height);
    DrawTextW(hdc, squares, -1, &second, DT_SINGLELINE | DT_CENTER | DT_NOPREFIX);
    result.bottom = second.bottom;
    SelectObject(hdc, old);
    DeleteObject(font);
    ClipAgainstPanels(hwnd, result);
    return result;
}

RECT DrawMessage(HWND hwnd, HDC hdc, const wchar_t* message) {
    const double opacity = mSearchMessageOpacity;
    // Opacity 1.0 draws in pure foreground colour; at the 0.15 floor the text is 15 percent
    // foreground and 85 percent background.
    SetTextColor(hdc, MixColors(ItemFg(), opacity, ItemBg(), 1.0 - opacity));
    SetBkColor(hdc, ItemBg());
    HFONT font = CreateMessageFont();
    HGDIOBJ old = SelectObject(hdc, font);
    RECT result = DrawCentredLine(hwnd, hdc, message, nullptr);
    SelectObject(hdc, old);
    DeleteObject(font);
    ClipAgainstPanels(hwnd, result);
    return result;
}

// Draws the image scaled to the button's width with its aspect kept, combining the bitmap's
// per-pixel alpha with the constant alpha given.
void BlendScaled(HDC dest, HBITMAP bmp, int width, BYTE alpha) {
    const SIZE size = BitmapSize(bmp);
    if (size.cx <= 0 || size.cy <= 0 || width <= 0) return;
    HDC source = CreateCompatibleDC(dest);
    HGDIOBJ old = SelectObject(source, bmp);
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    GdiAlphaBlend(dest, 0, 0, width, ScaledImageHeight(size.cx, size.cy, width), source, 0, 0, size.cx, size.cy, blend);
    SelectObject(source, old);
    DeleteDC(source);
}

// Paints into an off-screen 32-bit bitmap and copies it to the button in one BitBlt; if that
// bitmap cannot be made nothing is drawn.
void DrawItem_OwnerDrawButton(HWND hwnd, HBITMAP buttonBmp, HBITMAP highlightBmp, bool enabled) {
    RECT rect;
    GetClientRect(hwnd, &rect);
    const int width = rect.right, height = rect.bottom;
    if (width <= 0 || height <= 0) return;
    const bool hovered = GetWindowLongPtrWithUnicodeTest(hwnd, GWLP_USERDATA) != 0;
    HDC target = GetDC(hwnd);
    HDC memory = CreateCompatibleDC(target);
    uint32_t* bits = nullptr;
    HBITMAP offscreen = Create32BitDib(target, width, height, &bits);
    if (offscreen) {
        HGDIOBJ old = SelectObject(memory, offscreen);
        HBRUSH brush = CreateSolidBrush(ItemBg());
        FillRect(memory, &rect, brush);
        DeleteObject(brush);
        // When hovered, the highlight image goes under the normal one at full strength, and the
        // normal one is also drawn at 255.
        if (enabled && hovered) BlendScaled(memory, highlightBmp, width, 255);
        BlendScaled(memory, buttonBmp, width, ButtonImageAlpha(enabled, hovered));
        BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(offscreen);
    }
    DeleteDC(memory);
    ReleaseDC(hwnd, target);
}

// Keeps the hover flag in the button's user data; nonzero only when the
// message is fully handled here.
LRESULT HighlightOnOverButtonSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    switch (msg) {
        case WM_SETCURSOR:
            // The first WM_SETCURSOR after the mouse arrives asks for a leave notice; the hover
            // flag is set only if TrackMouseEvent succeeds, so a failed request is retried on the
            // next WM_SETCURSOR.
            if (GetWindowLongPtrWithUnicodeTest(hwnd, GWLP_USERDATA) == 0) {
                TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, hwnd, 0};
                SetWindowLongPtrWithUnicodeTest(hwnd, GWLP_USERDATA, TrackMouseEvent(&track) ? 1 : 0);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            // Returning 0 passes the message on to the original procedure, which still sets the
            // cursor.
            return 0;
        case WM_MOUSELEAVE:
            SetWindowLongPtrWithUnicodeTest(hwnd, GWLP_USERDATA, 0);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_ERASEBKGND: {
            RECT rect;
            GetClientRect(hwnd, &rect);
            HBRUSH brush = CreateSolidBrush(ItemBg());
            FillRect(reinterpret_cast<HDC>(wParam), &rect, brush);
            DeleteObject(brush);
            // Nonzero means the background is done here in the item colour and the original
            // procedure is skipped.
            return 1;
        }
        default:
            return 0;
    }
}

LRESULT ButtonSubclassProc(int id, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT handled = HighlightOnOverButtonSubclassProc(hwnd, msg, wParam, lParam)) return handled;
    tButton* button = FindButton(id);
    WNDPROC original = button ? button->originalProc : nullptr;
    // Falls back to default handling if the control was never subclassed.
    if (!original) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return CallWindowProcWithUnicodeTest(original, hwnd, msg, wParam, lParam);
}

// One procedure per button, since a window procedure carries no button id; each forwards its own
// fixed id.
LRESULT CALLBACK NextButtonSubclassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return ButtonSubclassProc(kNextButtonId, h, m, w, l);
}
LRESULT CALLBACK StartButtonSubclassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return ButtonSubclassProc(kStartButtonId, h, m, w, l);
}
LRESULT CALLBACK QuitButtonSubclassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return ButtonSubclassProc(kQuitButtonId, h, m, w, l);
}
LRESULT CALLBACK ConfigButtonSubclassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return ButtonSubclassProc(kConfigButtonId, h, m, w, l);
}

void SubclassButtons(HWND dlg) {
    const struct {
        int id;
        WNDPROC proc;
    } procs[] = {{kNextButtonId, NextButtonSubclassProc},
                 {kQuitButtonId, QuitButtonSubclassProc},
                 {kStartButtonId, StartButtonSubclassProc},
                 {kConfigButtonId, ConfigButtonSubclassProc}};
    for (const auto& entry : procs) {
        HWND control = GetDlgItem(dlg, entry.id);
        tButton* button = FindButton(entry.id);
        if (!control || !button) continue;
        // Clearing the user data starts each button unhovered; SetWindowLongPtr returns the
        // replaced procedure, which is kept for chaining, so each new dialog overwrites the
        // previous dialog's value.
        SetWindowLongPtrWithUnicodeTest(control, GWLP_USERDATA, 0);
        button->originalProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrWithUnicodeTest(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.proc)));
    }
}

void EnableButton(HWND dlg, int id, bool enable) {
    if (HWND control = GetDlgItem(dlg, id)) EnableWindow(control, enable ? TRUE : FALSE);
}
void ShowButton(HWND dlg, int id, bool show) {
    if (HWND control = GetDlgItem(dlg, id)) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void LayoutButtonsOf(HWND dlg) {
    // Sizes come from the normal bitmaps, which OnInitDialog loads before posting the arrangement
    // message that leads here.
    const SIZE next = BitmapSize(FindButton(kNextButtonId)->normal);
    const SIZE quit = BitmapSize(FindButton(kQuitButtonId)->normal);
    // By the arrangement shown (Quit is visible only in the streaming one),
    // not by the streaming flag: a failed search puts the stopped arrangement
    // up before the finder's thread has stopped streaming.
    HWND quitButton = GetDlgItem(dlg, kQuitButtonId);
    const bool streaming = quitButton && (GetWindowLongPtrW(quitButton, GWL_STYLE) & WS_VISIBLE) != 0;
    const tButtonLayout layout = LayoutButtons(streaming, next.cy, quit.cy);
    const struct {
        int id;
        int y;
        bool move;
    } places[] = {{kNextButtonId, layout.nextY, true},
                  {kStartButtonId, layout.startY, true},
                  {kQuitButtonId, layout.quitY, streaming},
                  {kConfigButtonId, layout.configY, true}};
    for (const auto& place : places) {
        HWND control = GetDlgItem(dlg, place.id);
        // Hidden Quit is not moved, so it keeps its last position until streaming shows it again.
        if (!control || !place.move) continue;
        const SIZE size = BitmapSize(FindButton(place.id)->normal);
        // Each button is made exactly as large as its image, so the scaled drawing fills it
        // without stretching.
        SetWindowPos(control, nullptr, layout.x, place.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Drops a waiting next item's panel and makes it the current item, so the
// dialog shows the show that is playing.
void PromoteWaitingNextItem() {
    // NextItem is null without a host, so sHost is never dereferenced here while null.
    cPanelableItem* next = NextItem();
    if (!next) return;
    next->DestroyDisplayPanel();
    sHost->UpdateCurrentItem();
}

void ShowCurrentItemAtHome() {
    cPanelableItem* current = CurrentItem();
    if (!current) return;
    // An offset of 0 is the panel's resting place, so the show appears without sliding.
    current->CreateDisplayPanel(mMainTapehoundWnd);
    if (current->HasDisplayPanel()) current->GetDisplayPanel()->SetHorzOffset(0.0f);
}

void OnInitDialog(HWND dlg) {
    // Colours are refreshed first, before any panel or message is drawn with them.
    if (sHost) sHost->UpdateWinampColors();
    SubclassButtons(dlg);
    // A show that arrived while no dialog existed is promoted now, since no slide-in timer will
    // run for it.
    if (sHost) PromoteWaitingNextItem();
    if (SearchingMessageOn()) {
        SetTimer(dlg, kTimerSearchDots, 500, nullptr);
    } else {
        ShowCurrentItemAtHome();
    }
    if (mDisplaySearchMessage.load() && mSearchMessageType.load() != cShowFinder::kStatusSearching) {
        // A failure reported while no dialog existed is first drawn half strong
        // and fades from there; one already faded stays at the floor.
        if (mSearchMessageOpacity > kMessageFadeMinOpacity || mSearchMessageOpacity == 0.0f) {
            // Opacity exactly at the 0.15 floor fails the test and stays put; 0 or anything above
            // restarts at 0.5, about 53 ticks from the floor.
            mSearchMessageOpacity = 0.5f;
            SetTimer(dlg, kTimerMessageFade, 33, nullptr);
        }
    }
    LoadButtonBitmaps();
    // Posted, so the buttons are arranged after WM_INITDIALOG returns and after the bitmaps above
    // are loaded.
    PostMessageW(dlg, (sHost && sHost->IsStreamingShow()) ? WM_MAINVIEW_STREAMING : WM_MAINVIEW_STOPPED, 0, 0);
}

void OnDestroy(HWND dlg) {
    if (cPanelableItem* current = CurrentItem()) current->DestroyDisplayPanel();
    if (sHost) PromoteWaitingNextItem();
    // Timer ids 1 to 4 are consecutive, so this loop stops all four.
    for (UINT_PTR timer = kTimerSlideIn; timer <= kTimerMessageFade; ++timer) KillTimer(dlg, timer);
    // Clearing the shared handle makes the worker store later messages instead of posting to a
    // dead window.
    mMainTapehoundWnd = nullptr;
    sMainWndShared.store(nullptr);
}

// Runs on WM_DISPLAYCHANGE: rebuilds the current panel with the new colours at its resting place,
// after promoting any show waiting to slide in.
void OnSkinChange(HWND dlg) {
    if (!sHost) return;
    sHost->UpdateWinampColors();
    if (cPanelableItem* current = CurrentItem()) current->DestroyDisplayPanel();
    PromoteWaitingNextItem();
    // The slide-in is cut short: its end would have enabled the buttons.
    if (KillTimer(dlg, kTimerSlideIn)) {
        EnableButton(dlg, kNextButtonId, true);
        EnableButton(dlg, kQuitButtonId, true);
    }
    ShowCurrentItemAtHome();
    InvalidateRect(dlg, nullptr, TRUE);
}

void OnSize(HWND dlg) {
    for (cPanelableItem* item : {CurrentItem(), NextItem()})
        if (item && item->HasDisplayPanel()) item->GetDisplayPanel()->UpdateWindowPosition();
    // Sent, not posted, so the buttons are laid out before this handler returns.
    SendMessageW(dlg, WM_MAINVIEW_LAYOUT_BUTTONS, 0, 0);
}

void OnCommand(HWND dlg, int id) {
    if (!sHost) return;
    switch (id) {
        case kNextButtonId:
            // Next keeps the streaming arrangement; the new show arrives later through the
            // finder's messages.
            sHost->StreamNewShow();
            break;
        case kStartButtonId:
            // Start acts only when not already streaming and the user accepts the warning about
            // the playlist.
            if (!sHost->IsStreamingShow() && sHost->WarnUserAboutTapehoundsEffectOnPlaylist()) {
                sHost->StreamNewShow();
                SendMessageW(dlg, WM_MAINVIEW_STREAMING, 0, 0);
            }
            break;
        case kQuitButtonId:
            sHost->StopStreamingShows();
            SendMessageW(dlg, WM_MAINVIEW_STOPPED, 0, 0);
            break;
        case kConfigButtonId:
            sHost->OpenConfigDialog();
            break;
        default:
            break;
    }
}

void OnSearchMessage(HWND dlg, bool show, int type) {
    // A search start is acted on only once: a repeated searching message does not reset the dots
    // or restart the timers.
    if (show && type == cShowFinder::kStatusSearching && !SearchingMessageOn()) {
        numSearchDots = 0;
        cPanelableItem* current = CurrentItem();
        if (current && current->HasDisplayPanel()) SetTimer(dlg, kTimerSlideOut, 33, nullptr);
        SetTimer(dlg, kTimerSearchDots, 500, nullptr);
        // Next stays disabled during the search and until the new show's slide-in ends; Quit stays
        // usable.
        EnableButton(dlg, kNextButtonId, false);
        EnableButton(dlg, kQuitButtonId, true);
    } else if (SearchingMessageOn() && !(show && type == cShowFinder::kStatusSearching)) {
        Log::DebugPrint("killing search dot timer");
        KillTimer(dlg, kTimerSearchDots);
    }
    // Stored only after the checks above, which read the previous state through
    // SearchingMessageOn.
    mDisplaySearchMessage.store(show);
    mSearchMessageType.store(type);
    if (show && type != cShowFinder::kStatusSearching) {
        // A failure message starts at full strength; at 0.0066 per tick it reaches the 0.15 floor
        // after about 129 ticks, roughly 4.3 seconds.
        mSearchMessageOpacity = 1.0f;
        SetTimer(dlg, kTimerMessageFade, 33, nullptr);
    }
    InvalidateRect(dlg, nullptr, TRUE);
}

void OnNextItemReady(HWND dlg) {
    cPanelableItem* next = NextItem();
    if (!next) return;
    next->CreateDisplayPanel(mMainTapehoundWnd);
    // Any slide-out in progress stops, and both buttons stay disabled until the slide-in finishes.
    KillTimer(dlg, kTimerSlideOut);
    SetTimer(dlg, kTimerSlideIn, 33, nullptr);
    EnableButton(dlg, kNextButtonId, false);
    EnableButton(dlg, kQuitButtonId, false);
}

void OnTimer(HWND dlg, UINT_PTR id) {
    switch (id) {
        case kTimerSlideIn: {
            cPanelableItem* next = NextItem();
            if (!next || !next->HasDisplayPanel()) return;
            cDisplayPanel* panel = next->GetDisplayPanel();
            // From an offset of 1.0 the panel arrives on the 16th tick, about half a second.
            const tSlideStep step = SlideInStep(panel->GetHorzOffset());
            panel->SetHorzOffset(step.offset);
            if (step.finished) {
                KillTimer(dlg, kTimerSlideIn);
                // The arrived show becomes current only now, at the end of its slide.
                sHost->UpdateCurrentItem();
                EnableButton(dlg, kNextButtonId, true);
                EnableButton(dlg, kQuitButtonId, true);
                // Streaming ended while it came in (the user edited the
                // playlist): it leaves again, and its slide-out puts Start back.
                if (!sHost->IsStreamingShow()) SetTimer(dlg, kTimerSlideOut, 33, nullptr);
            }
            break;
        }
        case kTimerSlideOut: {
            cPanelableItem* current = CurrentItem();
            if (current && current->HasDisplayPanel()) {
                cDisplayPanel* panel = current->GetDisplayPanel();
                const tSlideStep step = SlideOutStep(panel->GetHorzOffset());
                // The panel is destroyed on the tick it passes -1; the next tick finds no panel
                // and finishes the slide-out below.
                if (step.finished) current->DestroyDisplayPanel();
                else panel->SetHorzOffset(step.offset);
            } else {
                KillTimer(dlg, kTimerSlideOut);
                // A new show already waiting (found while this one left) is
                // promoted by its own slide-in, which also drops this one;
                // dropping here would leave the new show without a panel and
                // bring the searching message back over it.
                if (sHost && !NextItem()) {
                    // While still streaming, the searching message is posted to follow the
                    // departed show; otherwise the stopped buttons return.
                    sHost->UpdateCurrentItem();
                    if (sHost->IsStreamingShow())
                        PostMessageW(dlg, WM_MAINVIEW_SEARCH_MESSAGE, 1, cShowFinder::kStatusSearching);
                    else PostMessageW(dlg, WM_MAINVIEW_STOPPED, 0, 0);
                }
            }
            break;
        }
        case kTimerSearchDots:
            // Every 500 ms; the squares go from 0 to 5 filled and back to 0, so one cycle takes 3
            // seconds.
            numSearchDots = NextSearchDots(numSearchDots);
            InvalidateRect(dlg, &s_searchTextRect, FALSE);
            break;
        case kTimerMessageFade: {
            const tFadeStep step = FadeStep(mSearchMessageOpacity);
            mSearchMessageOpacity = step.opacity;
            // The last tick still repaints, so the text is drawn at the floor opacity.
            if (step.finished) KillTimer(dlg, kTimerMessageFade);
            InvalidateRect(dlg, &s_searchTextRect, FALSE);
            break;
        }
        default:
            break;
    }
}

void PaintMessage(HWND dlg, HDC hdc) {
    const int type = mSearchMessageType.load();
    // The drawn rectangle is recorded for the timers' later invalidations.
    if (type == cShowFinder::kStatusSearching) s_searchTextRect = DrawSearchMessage(dlg, hdc, numSearchDots);
    else s_searchTextRect = DrawMessage(dlg, hdc, SearchMessageText(type));
}

INT_PTR CALLBACK MainTapehoundWndProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            // Both handles are stored before OnInitDialog, whose panel creation uses
            // mMainTapehoundWnd.
            mMainTapehoundWnd = dlg;
            sMainWndShared.store(dlg);
            OnInitDialog(dlg);
            // FALSE from WM_INITDIALOG keeps the dialog manager from setting the default keyboard
            // focus.
            return FALSE;
        case WM_DESTROY:
            OnDestroy(dlg);
            return FALSE;
        case WM_DISPLAYCHANGE:
            OnSkinChange(dlg);
            return FALSE;
        case WM_SIZE:
            // Minimizing leaves the layout alone.
            if (wParam != SIZE_MINIMIZED) OnSize(dlg);
            return FALSE;
        case WM_ERASEBKGND:
            FillWindowWithColor(dlg, reinterpret_cast<HDC>(wParam), ItemBg());
            // TRUE tells the dialog manager the background is already erased.
            return TRUE;
        case WM_COMMAND:
            // Only button clicks reach OnCommand; other notifications are ignored.
            if (HIWORD(wParam) == BN_CLICKED) OnCommand(dlg, LOWORD(wParam));
            return FALSE;
        case WM_MAINVIEW_SEARCH_MESSAGE:
            OnSearchMessage(dlg, wParam == 1, static_cast<int>(lParam));
            return FALSE;
        case WM_MAINVIEW_NEXT_ITEM_READY:
            OnNextItemReady(dlg);
            return FALSE;
        case WM_MAINVIEW_STOPPED:
            // Start shown, Next and Quit hidden; LayoutButtonsOf then reads this arrangement from
            // Quit's visibility.
            ShowButton(dlg, kStartButtonId, true);
            ShowButton(dlg, kNextButtonId, false);
            ShowButton(dlg, kQuitButtonId, false);
            SendMessageW(dlg, WM_MAINVIEW_LAYOUT_BUTTONS, 0, 0);
            return FALSE;
        case WM_MAINVIEW_STREAMING:
            ShowButton(dlg, kStartButtonId, false);
            ShowButton(dlg, kNextButtonId, true);
            ShowButton(dlg, kQuitButtonId, true);
            SendMessageW(dlg, WM_MAINVIEW_LAYOUT_BUTTONS, 0, 0);
            return FALSE;
        case WM_MAINVIEW_LAYOUT_BUTTONS:
            LayoutButtonsOf(dlg);
            return FALSE;
        case WM_MAINVIEW_CLEAR_DISPLAY:
            ClearShowDisplay();
            return FALSE;
        case WM_TIMER:
            OnTimer(dlg, wParam);
            return FALSE;
        case WM_PAINT:
        case WM_PRINTCLIENT: {
            // With no message shown, FALSE leaves painting to the dialog's default handling.
            if (!mDisplaySearchMessage.load()) return FALSE;
            if (msg == WM_PRINTCLIENT) {
                // WM_PRINTCLIENT supplies its own device context in wParam, so BeginPaint is not
                // used.
                PaintMessage(dlg, reinterpret_cast<HDC>(wParam));
                return TRUE;
            }
            PAINTSTRUCT paint;
            HDC hdc = BeginPaint(dlg, &paint);
            PaintMessage(dlg, hdc);
            EndPaint(dlg, &paint);
            return TRUE;
        }
        case WM_DRAWITEM: {
            const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            tButton* button = item ? FindButton(static_cast<int>(item->CtlID)) : nullptr;
            if (!button) return FALSE;
            DrawItem_OwnerDrawButton(item->hwndItem, button->normal, button->highlight,
                                     (item->itemState & ODS_DISABLED) == 0);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

void SetHost(iMainViewHost* host) { sHost = host; }

// Without a host no dialog is made; a failure is only logged, with GetLastError's code.
HWND CreateShowDisplayDialog(HWND hwndParent) {
    if (!sHost) return nullptr;
    HWND dlg = CreateDialogParamW(sHost->GetResourceInstance(), MAKEINTRESOURCEW(kDialogId), hwndParent,
                                  MainTapehoundWndProc, 0);
    if (!dlg) Log::DebugPrint("*** main view: the dialog could not be created, error %lu", GetLastError());
    return dlg;
}

// The user-interface thread's copy of the handle; the worker uses the atomic one.
HWND GetMainWnd() { return mMainTapehoundWnd; }

void OnAppExit() {
    // DestroyWindow runs OnDestroy, which also clears the handles; the bitmaps are freed only
    // after the window is gone.
    if (mMainTapehoundWnd) DestroyWindow(mMainTapehoundWnd);
    mMainTapehoundWnd = nullptr;
    sMainWndShared.store(nullptr);
    FreeButtonBitmaps();
}

// Called from the worker: with a dialog the message is posted; without one it is stored for the
// next WM_INITDIALOG.
void DisplaySearchMessage(bool show, cShowFinder::eStatus msgType) {
    if (HWND dlg = sMainWndShared.load()) {
        PostMessageW(dlg, WM_MAINVIEW_SEARCH_MESSAGE, show ? 1 : 0, msgType);
    } else {
        mDisplaySearchMessage.store(show);
        mSearchMessageType.store(msgType);
    }
}

void OnShowFinderStatusUpdate(cShowFinder::eStatus status) {
    switch (status) {
        case cShowFinder::kStatusIdle:
            DisplaySearchMessage(false, cShowFinder::kStatusSearching);
            break;
        case cShowFinder::kStatusSearching:
            DisplaySearchMessage(true, cShowFinder::kStatusSearching);
            break;
        case cShowFinder::kStatusShowFound:
            DisplaySearchMessage(false, cShowFinder::kStatusSearching);
            // Posted after the hide message, so the dialog handles the hide before the new show.
            if (HWND dlg = sMainWndShared.load()) PostMessageW(dlg, WM_MAINVIEW_NEXT_ITEM_READY, 0, 0);
            break;
        case cShowFinder::kStatusNoInternet:
        case cShowFinder::kStatusInternetDisabled:
        case cShowFinder::kStatusArchiveUnreachable:
        case cShowFinder::kStatusNoShowsFound:
        case cShowFinder::kStatusError:
            // The stopped arrangement is posted before streaming is stopped, which is why
            // LayoutButtonsOf goes by Quit's visibility rather than the streaming flag.
            if (HWND dlg = sMainWndShared.load()) PostMessageW(dlg, WM_MAINVIEW_STOPPED, 0, 0);
            DisplaySearchMessage(true, status);
            if (sHost) sHost->StopStreamingShows();
            break;
        default:
            break;
    }
}

void ClearShowDisplay() {
    HWND dlg = sMainWndShared.load();
    // Called from another thread, it reposts itself and the dialog's thread repeats the call.
    if (dlg && GetWindowThreadProcessId(dlg, nullptr) != GetCurrentThreadId()) {
        PostMessageW(dlg, WM_MAINVIEW_CLEAR_DISPLAY, 0, 0);
        return;
    }
    if (!sHost) return;
    if (!CurrentItem()) {
        // Nothing to slide out, whose end would put Start back: done here
        // (a show still sliding in leaves again when it has arrived).
        if (dlg && !sHost->IsStreamingShow() && !NextItem()) PostMessageW(dlg, WM_MAINVIEW_STOPPED, 0, 0);
        return;
    }
    // With a dialog the slide-out's end makes the update; without one the current item is updated
    // at once.
    if (dlg) SetTimer(dlg, kTimerSlideOut, 33, nullptr);
    else sHost->UpdateCurrentItem();
}

tMessageState GetMessageState() {
    return {mDisplaySearchMessage.load(), mSearchMessageType.load(), mSearchMessageOpacity, numSearchDots};
}

// Window handles and bitmaps are left as they are.
void ResetForTests() {
    mDisplaySearchMessage.store(false);
    mSearchMessageType.store(cShowFinder::kStatusError);
    mSearchMessageOpacity = 0.0f;
    numSearchDots = 1;
    s_searchTextRect = RECT{0, 0, 0, 0};
}

}  // namespace nShowDisplayDialog
