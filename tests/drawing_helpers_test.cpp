/*
 * Tests the drawing helpers: rectangle arithmetic and 32-bit ARGB pixel operations in plain code,
 * and, inside the _WIN32 block, bitmap copies, resource loading, alpha drawing, owner-drawn link
 * buttons and window filling against real GDI objects. The GDI tests draw onto the fixture's
 * offscreen surfaces and read single pixels, colour counts and runs back from them. The
 * LinkButtons fixture gives each test a top-level parent window and a font, and its tests select
 * that font into the surface before drawing so that text extents agree with what the helpers
 * measure. Tests that need a display or a movable cursor skip themselves instead of failing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GdiFixture.h"
#include "ui/WindowsHelpers.h"

namespace {

using nWindowsHelpers::MakeColor;
using nWindowsHelpers::MakeRect;

::testing::AssertionResult SameRect(const RECT& actual, const RECT& expected) {
    // All four edges must match; returning an AssertionResult lets a failure print both rectangles
    // instead of a bare false.
    if (actual.left == expected.left && actual.top == expected.top && actual.right == expected.right &&
        actual.bottom == expected.bottom) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                         << actual.bottom << "), expected (" << expected.left << ", " << expected.top
                                         << ", " << expected.right << ", " << expected.bottom << ")";
}

// Packs alpha into the top byte, then red, green and blue, e.g. Argb(128, 50, 100, 200) is
// 0x803264C8; nothing is masked, so callers keep each part within 0 to 255.
uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// The area spans x 10 to 110 and y 20 to 220; the cases expect a shared edge to count as meeting,
// so a rect whose bottom is 20 meets it and one whose bottom is 19 does not.
TEST(RectArithmetic, MeetingThePaintArea) {
    const RECT area = MakeRect(10, 20, 110, 220);
    const struct {
        const char* name;
        RECT rect;
        bool meets;
    } cases[] = {
        {"inside", MakeRect(20, 30, 40, 50), true},
        {"covering", MakeRect(0, 0, 500, 500), true},
        {"touching the top edge", MakeRect(20, 0, 40, 20), true},
        {"touching the bottom edge", MakeRect(20, 220, 40, 240), true},
        {"touching the left edge", MakeRect(0, 30, 10, 50), true},
        {"touching the right edge", MakeRect(110, 30, 130, 50), true},
        {"one above", MakeRect(20, 0, 40, 19), false},
        {"one below", MakeRect(20, 221, 40, 240), false},
        {"one left", MakeRect(0, 30, 9, 50), false},
        {"one right", MakeRect(111, 30, 130, 50), false},
    };
    // The case name is streamed so that a failure says which edge case broke.
    for (const auto& c : cases) {
        EXPECT_EQ(nWindowsHelpers::RectsMeet(area, c.rect), c.meets) << c.name;
    }
}

TEST(RectArithmetic, LocalSpaceAndCentring) {
    // The rect is moved to the origin and keeps its size: 15 - (-5) gives width 20 and 40 - 7
    // gives height 33.
    RECT rect = MakeRect(-5, 7, 15, 40);
    nWindowsHelpers::ConvertRectToLocalSpace(rect);
    EXPECT_TRUE(SameRect(rect, MakeRect(0, 0, 20, 33)));

    // Spare space is halved with integer division: 10 - 7 leaves 3 and left moves by 1; in the 11
    // by 15 parent a 4 by 4 child leaves 7 and 11, so it lands at 100 + 3 and 200 + 5.
    const struct {
        const char* name;
        RECT parent;
        RECT child;
        RECT centred;
    } cases[] = {
        {"7 wide in 10 wide", MakeRect(0, 0, 10, 10), MakeRect(50, 50, 57, 60), MakeRect(1, 0, 8, 10)},
        {"odd spare space halves down", MakeRect(100, 200, 111, 215), MakeRect(0, 0, 4, 4),
         MakeRect(103, 205, 107, 209)},
        // A larger child sticks out on both sides; -3 / 2 truncates toward zero.
        {"larger child", MakeRect(0, 0, 10, 10), MakeRect(0, 0, 13, 13), MakeRect(-1, -1, 12, 12)},
    };
    for (const auto& c : cases) {
        // CenterChildRect changes its argument in place, so each case works on a copy.
        RECT child = c.child;
        nWindowsHelpers::CenterChildRect(c.parent, child);
        EXPECT_TRUE(SameRect(child, c.centred)) << c.name;
    }
}

// Shrinking 100 x 20 to 61 x 13 leaves 39 and 7 to spare, halved to 19 and 3; in both image cases
// the expected width grows by the image width plus 5, and the height becomes the larger of rect
// and image height plus 2.
TEST(RectArithmetic, LinkButtonShapes) {
    // A 100 x 20 button shrinks to a 61 x 13 text around its centre.
    EXPECT_TRUE(
        SameRect(nWindowsHelpers::ShrinkAroundCentre(MakeRect(10, 10, 110, 30), 61, 13), MakeRect(29, 13, 90, 26)));
    // Text wider than the button grows it on both sides (-21 / 2 = -10).
    EXPECT_TRUE(
        SameRect(nWindowsHelpers::ShrinkAroundCentre(MakeRect(0, 0, 40, 10), 61, 10), MakeRect(-10, 0, 51, 10)));
    // A 16 x 16 image: 21 wider (left moves by 10), 18 high (top moves by 2).
    EXPECT_TRUE(SameRect(nWindowsHelpers::WidenForImage(MakeRect(50, 50, 110, 63), 16, 16), MakeRect(40, 48, 121, 66)));
    // A small image: the height only grows by 2.
    EXPECT_TRUE(SameRect(nWindowsHelpers::WidenForImage(MakeRect(50, 50, 110, 63), 8, 4), MakeRect(44, 49, 117, 64)));
}

// Each colour channel is scaled by alpha / 255 in integers: 50 * 128 / 255 = 25.09 gives 25, and
// with alpha 1 only 255 survives, as 1.
TEST(PixelOperations, Premultiply) {
    const struct {
        const char* name;
        uint32_t in;
        uint32_t out;
    } cases[] = {
        {"half alpha", Argb(128, 50, 100, 200), Argb(128, 25, 50, 100)},
        {"opaque unchanged", Argb(255, 50, 100, 200), Argb(255, 50, 100, 200)},
        {"transparent becomes black", Argb(0, 50, 100, 200), Argb(0, 0, 0, 0)},
        // 255 * 254 / 255 is exactly 254: no floating-point shortfall to 253.
        {"exact products stay exact", Argb(254, 255, 255, 255), Argb(254, 254, 254, 254)},
        {"truncated, not rounded", Argb(1, 254, 128, 255), Argb(1, 0, 0, 1)},
    };
    for (const auto& c : cases) {
        uint32_t pixel = c.in;
        // A count of 1 makes the call touch only this one pixel.
        nWindowsHelpers::PremultiplyAlpha(&pixel, 1);
        EXPECT_EQ(pixel, c.out) << c.name;
    }
}

// Each channel is scaled by the tint's channel over 255 and alpha is kept as it was; a transparent
// pixel keeps its colour under white, so this does not premultiply.
TEST(PixelOperations, Tint) {
    const uint32_t pixels[] = {Argb(200, 10, 128, 255), Argb(0, 1, 2, 3), Argb(255, 255, 255, 255)};
    const struct {
        const char* name;
        COLORREF tint;
        uint32_t out[3];
    } cases[] = {
        {"white keeps colours", MakeColor(255, 255, 255), {pixels[0], pixels[1], pixels[2]}},
        {"black keeps only alpha", MakeColor(0, 0, 0), {Argb(200, 0, 0, 0), Argb(0, 0, 0, 0), Argb(255, 0, 0, 0)}},
        // Red channel by 255, green by 128 / 255, blue by 1 / 255: colour order matters.
        {"per channel", MakeColor(255, 128, 1), {Argb(200, 10, 64, 1), Argb(0, 1, 1, 0), Argb(255, 255, 128, 1)}},
    };
    for (const auto& c : cases) {
        // A fresh copy per case, because MultiplyColorIn overwrites the pixels it is given.
        uint32_t work[3] = {pixels[0], pixels[1], pixels[2]};
        nWindowsHelpers::MultiplyColorIn(work, 3, c.tint);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(work[i], c.out[i]) << c.name << " pixel " << i;
        }
    }
}

TEST(PixelOperations, MixColors) {
    // Channels are weighted sums truncated to integers: green 100 * 0.5 + 51 * 0.5 = 75.5 gives
    // 75, and blue 127.5 gives 127.
    EXPECT_EQ(nWindowsHelpers::MixColors(MakeColor(200, 100, 0), 0.5, MakeColor(0, 51, 255), 0.5),
              MakeColor(100, 75, 127));
    // 255 * 0.2 + 10 * 0.8 = 51 + 8 = 59, and likewise 67 and 75.
    EXPECT_EQ(nWindowsHelpers::MixColors(MakeColor(255, 255, 255), 0.2, MakeColor(10, 20, 30), 0.8),
              MakeColor(59, 67, 75));
    // Out-of-range weights saturate instead of wrapping.
    EXPECT_EQ(nWindowsHelpers::MixColors(MakeColor(200, 0, 10), 2.0, MakeColor(0, 0, 0), 0.0), MakeColor(255, 0, 20));
    // A weight of -1 gives -200 and -10, which clamp to 0, just as 400 clamps to 255 in the case
    // above.
    EXPECT_EQ(nWindowsHelpers::MixColors(MakeColor(200, 0, 10), -1.0, MakeColor(0, 0, 0), 0.0), MakeColor(0, 0, 0));
}

#ifdef _WIN32

using nGdiFixture::cOffscreen;

TEST(Bitmaps, CopiesOf32BitBitmaps) {
    HBITMAP source = nGdiFixture::MakeBitmap(2, 1, {Argb(128, 50, 100, 200), Argb(0, 40, 40, 40)});
    ASSERT_NE(source, nullptr);
    // The screen DC supplies the device context for the copies and is released at the end.
    HDC screen = GetDC(nullptr);

    // The alpha-0 pixel becomes all zero, and 50, 100, 200 at alpha 128 become 25, 50, 100.
    HBITMAP premultiplied = nWindowsHelpers::CreateDibWithPremultipliedAlpha(screen, source);
    ASSERT_NE(premultiplied, nullptr);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = nGdiFixture::ReadBitmap(premultiplied, width, height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{Argb(128, 25, 50, 100), Argb(0, 0, 0, 0)}));

    // The tinted copy is not premultiplied: blue 200 * 128 / 255 gives 100, and the transparent
    // pixel's blue 40 * 128 / 255 gives 20 while its red 40 stays.
    HBITMAP tinted = nWindowsHelpers::CreateDibWithColorMultipliedIn(screen, source, RGB(255, 0, 128));
    ASSERT_NE(tinted, nullptr);
    pixels = nGdiFixture::ReadBitmap(tinted, width, height);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{Argb(128, 50, 0, 100), Argb(0, 40, 0, 20)}));
    // The source is left as it was.
    EXPECT_EQ(nGdiFixture::ReadBitmap(source, width, height)[0], Argb(128, 50, 100, 200));

    // A bitmap without alpha is not copied.
    HBITMAP plain = CreateBitmap(2, 2, 1, 16, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(nWindowsHelpers::CreateDibWithPremultipliedAlpha(screen, plain), nullptr);
    EXPECT_EQ(nWindowsHelpers::CreateDibWithColorMultipliedIn(screen, plain, RGB(1, 2, 3)), nullptr);
    // A null source yields null rather than a bitmap.
    EXPECT_EQ(nWindowsHelpers::CreateDibWithPremultipliedAlpha(screen, nullptr), nullptr);

    // Every handle made here is deleted, the 16-bit one included.
    for (HBITMAP bitmap : {source, premultiplied, tinted, plain}) DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

TEST(Bitmaps, ResourcesAreLoadedPremultiplied) {
    HDC screen = GetDC(nullptr);
    // The bitmaps are resources of the test executable itself, so the module is the process's own.
    const HINSTANCE module = GetModuleHandleW(nullptr);

    // Resource 201 holds alpha; the expected pixels are its colours already multiplied by alpha.
    HBITMAP alpha = nWindowsHelpers::LoadBmpFromResource(module, screen, 201);
    ASSERT_NE(alpha, nullptr) << "the test's bitmap resources are missing";
    int width = 0, height = 0;
    EXPECT_EQ(
        nGdiFixture::ReadBitmap(alpha, width, height),
        (std::vector<uint32_t>{Argb(128, 25, 50, 100), Argb(255, 1, 2, 3), Argb(0, 0, 0, 0), Argb(64, 64, 64, 64)}));

    // 24 bits: returned as loaded.
    HBITMAP plain = nWindowsHelpers::LoadBmpFromResource(module, screen, 202);
    ASSERT_NE(plain, nullptr);
    BITMAP info = {};
    // GetObjectW fills the BITMAP header, which is how the 24-bit depth of the unchanged bitmap is
    // checked.
    GetObjectW(plain, sizeof(info), &info);
    EXPECT_EQ(info.bmBitsPixel, 24);
    std::vector<uint32_t> pixels = nGdiFixture::ReadBitmap(plain, width, height);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x0A141Eu);

    // An identifier with no resource behind it yields null.
    EXPECT_EQ(nWindowsHelpers::LoadBmpFromResource(module, screen, 999), nullptr);
    DeleteObject(alpha);
    DeleteObject(plain);
    ReleaseDC(nullptr, screen);
}

TEST(Bitmaps, DrawBmpBlendsWithItsAlpha) {
    // A 6 by 4 surface with a grey border around the drawn row shows that nothing outside the 3 by
    // 1 image is touched.
    cOffscreen surface(6, 4);
    ASSERT_TRUE(surface.Ok());
    surface.Fill(RGB(200, 200, 200));
    std::vector<uint32_t> image = {Argb(255, 255, 0, 0), Argb(128, 0, 0, 128), Argb(0, 0, 0, 0)};
    HBITMAP bitmap = nGdiFixture::MakeBitmap(3, 1, image);  // premultiplied already
    nWindowsHelpers::DrawBmp(surface.Dc(), bitmap, 2, 1);
    EXPECT_EQ(surface.Color(2, 1), RGB(255, 0, 0));  // opaque
    // Half over grey: 200 * 127 / 255 = 99.6 (blue 128 + 99.6); blending may round either way.
    const COLORREF half = surface.Color(3, 1);
    EXPECT_NEAR(GetRValue(half), 100, 1);
    EXPECT_NEAR(GetGValue(half), 100, 1);
    EXPECT_NEAR(GetBValue(half), 228, 1);
    // A fully transparent pixel leaves the grey as it was.
    EXPECT_EQ(surface.Color(4, 1), RGB(200, 200, 200));  // transparent
    EXPECT_EQ(surface.Color(1, 1), RGB(200, 200, 200));  // outside untouched
    EXPECT_EQ(surface.Color(2, 0), RGB(200, 200, 200));
    EXPECT_EQ(surface.Color(2, 2), RGB(200, 200, 200));
    DeleteObject(bitmap);
}

// Each test gets a fresh 300 by 100 parent and a font, both released in TearDown even when a test
// stops early.
class LinkButtons : public ::testing::Test {
protected:
    void SetUp() override {
        mParent = nGdiFixture::MakeTopWindow(100, 100, 300, 100);
        if (mParent == nullptr) {
            // GTEST_SKIP in SetUp skips the test body; TearDown still runs, hence its null checks.
            GTEST_SKIP() << "no window could be created here; the window tests need a display";
        }
        // A negative height asks GDI for a 14-pixel character height rather than a cell height.
        mFont = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    }
    void TearDown() override {
        if (mParent != nullptr) DestroyWindow(mParent);
        if (mFont != nullptr) DeleteObject(mFont);
    }
    // A wide button is created through the W entry point, a narrow one from the text converted to
    // the ANSI code page through the A entry point; both are owner-drawn children at 20, 20 sized
    // 260 by 60.
    HWND MakeButton(const wchar_t* text, bool wide) {
        if (wide) {
            return CreateWindowExW(0, L"BUTTON", text, WS_CHILD | BS_OWNERDRAW, 20, 20, 260, 60, mParent, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        }
        // Texts longer than the 64-byte buffer are cut by the conversion.
        char narrow[64] = "";
        WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
        return CreateWindowExA(0, "BUTTON", narrow, WS_CHILD | BS_OWNERDRAW, 20, 20, 260, 60, mParent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    RECT InParent(HWND button) {
        RECT rect;
        GetWindowRect(button, &rect);
        // GetWindowRect gives screen coordinates; mapping both corners as two POINTs turns them
        // into the parent's client coordinates.
        MapWindowPoints(HWND_DESKTOP, mParent, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    DRAWITEMSTRUCT Item(HWND button, cOffscreen& surface) {
        // Only the control type, window, DC and item rect are set; the state flags stay zero.
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.hwndItem = button;
        dis.hDC = surface.Dc();
        dis.rcItem = MakeRect(0, 0, surface.Width(), surface.Height());
        return dis;
    }
    HWND mParent = nullptr;
    HFONT mFont = nullptr;
};

TEST_F(LinkButtons, FirstDrawingShrinksAndSubclasses) {
    HWND button = MakeButton(L"visit the page", true);
    ASSERT_NE(button, nullptr);
    const LONG_PTR ownProc = GetWindowLongPtrW(button, GWLP_WNDPROC);
    // Before the first drawing the user data is empty, which is the state the shrink-and-subclass
    // step starts from.
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_USERDATA), 0);

    cOffscreen surface(260, 60);
    ASSERT_TRUE(surface.Ok());
    HGDIOBJ old = SelectObject(surface.Dc(), mFont);
    SIZE text = {};
    // Measured on the same DC with the same font as the drawing, so the expected rect uses the
    // same extents.
    GetTextExtentPoint32W(surface.Dc(), L"visit the page", 14, &text);
    DRAWITEMSTRUCT dis = Item(button, surface);
    nWindowsHelpers::DrawButtonAsLink(dis);

    // Shrunk to the text around the old centre (150, 50).
    EXPECT_TRUE(
        SameRect(InParent(button), nWindowsHelpers::ShrinkAroundCentre(MakeRect(20, 20, 280, 80), text.cx, text.cy)));
    // After the first drawing the user data holds the button's own procedure and a different
    // procedure is installed.
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_USERDATA), ownProc);
    EXPECT_NE(GetWindowLongPtrW(button, GWLP_WNDPROC), ownProc);

    // A second drawing does not shrink or subclass again.
    const RECT once = InParent(button);
    const LONG_PTR linkProc = GetWindowLongPtrW(button, GWLP_WNDPROC);
    nWindowsHelpers::DrawButtonAsLink(dis);
    EXPECT_TRUE(SameRect(InParent(button), once));
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), linkProc);
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_USERDATA), ownProc);
    // The old font is put back before the surface is destroyed.
    SelectObject(surface.Dc(), old);

    // The subclassed button still answers through its own procedure.
    SetWindowTextW(button, L"renamed");
    wchar_t buffer[32] = L"";
    GetWindowTextW(button, buffer, 32);
    // The text round-trips, so the installed procedure passes WM_SETTEXT and WM_GETTEXT on.
    EXPECT_STREQ(buffer, L"renamed");
}

TEST_F(LinkButtons, HoverDrawsPureBlueUnderlined) {
    HWND button = MakeButton(L"WWW WWW", true);
    ASSERT_NE(button, nullptr);
    cOffscreen surface(260, 60);
    ASSERT_TRUE(surface.Ok());
    HGDIOBJ old = SelectObject(surface.Dc(), mFont);
    DRAWITEMSTRUCT dis = Item(button, surface);
    // InitButtonAsLink prepares the button before the drawings that follow.
    nWindowsHelpers::InitButtonAsLink(dis);
    RECT screenRect;
    GetWindowRect(button, &screenRect);

    const COLORREF pure = RGB(0, 0, 255);
    const COLORREF dark = RGB(0, 0, 128);
    // Moving the cursor can fail where there is no interactive desktop, so the test skips.
    if (!SetCursorPos(5, 5)) {
        GTEST_SKIP() << "the cursor cannot be moved here";
    }
    surface.Fill(RGB(255, 255, 255));
    nWindowsHelpers::DrawButtonAsLink(dis);
    EXPECT_GT(surface.CountColor(dark), 20);
    EXPECT_EQ(surface.CountColor(pure), 0);
    // Without hover, the text's dark pixels are broken by the blank between the words, so their
    // longest run stays short.
    const int plainRun = surface.LongestRun(dark);

    // The cursor goes to the middle of the button's screen rect to select the hover form.
    ASSERT_TRUE(SetCursorPos((screenRect.left + screenRect.right) / 2, (screenRect.top + screenRect.bottom) / 2));
    surface.Fill(RGB(255, 255, 255));
    nWindowsHelpers::DrawButtonAsLink(dis);
    EXPECT_GT(surface.CountColor(pure), 20);
    EXPECT_EQ(surface.CountColor(dark), 0);
    // The underline is one run across the blank between the words.
    SIZE text = {};
    GetTextExtentPoint32W(surface.Dc(), L"WWW WWW", 7, &text);
    // Nine tenths of the text width leaves room for an underline a little shorter than the extent.
    EXPECT_GT(surface.LongestRun(pure), text.cx * 9 / 10);
    EXPECT_LT(plainRun, text.cx / 2);
    SelectObject(surface.Dc(), old);
    // The cursor is moved away so that later tests start without hover.
    SetCursorPos(5, 5);
}

TEST_F(LinkButtons, MouseEnteringInvalidatesOnce) {
    HWND button = MakeButton(L"link", true);
    ASSERT_NE(button, nullptr);
    cOffscreen surface(260, 60);
    DRAWITEMSTRUCT dis = Item(button, surface);
    nWindowsHelpers::InitButtonAsLink(dis);
    // Only visible windows collect areas to repaint.
    ShowWindow(mParent, SW_SHOWNOACTIVATE);
    ShowWindow(button, SW_SHOWNOACTIVATE);
    // The update region is cleared so that later GetUpdateRect calls see only what the messages
    // invalidated.
    ValidateRect(button, nullptr);

    HCURSOR hand = LoadCursorW(nullptr, MAKEINTRESOURCEW(32649));
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // the arrow
    RECT update;
    // The client hit-test code means the cursor is over the button's client area.
    EXPECT_EQ(SendMessageW(button, WM_SETCURSOR, reinterpret_cast<WPARAM>(button), HTCLIENT), 0);
    EXPECT_EQ(GetCursor(), hand);
    EXPECT_TRUE(GetUpdateRect(button, &update, FALSE)) << "entering shows the hover form";
    ValidateRect(button, nullptr);

    // Still over it: the hand is already set, nothing to redraw.
    SendMessageW(button, WM_SETCURSOR, reinterpret_cast<WPARAM>(button), HTCLIENT);
    // A second WM_SETCURSOR while still over the button invalidates nothing.
    EXPECT_FALSE(GetUpdateRect(button, &update, FALSE));

    SendMessageW(button, WM_MOUSELEAVE, 0, 0);
    // WM_MOUSELEAVE marks the button for repaint again.
    EXPECT_TRUE(GetUpdateRect(button, &update, FALSE)) << "leaving shows the plain form";
}

TEST_F(LinkButtons, WithImageMakesRoomAndDrawsIt) {
    HWND button = MakeButton(L"WWW", true);
    ASSERT_NE(button, nullptr);
    cOffscreen surface(260, 60);
    ASSERT_TRUE(surface.Ok());
    HGDIOBJ old = SelectObject(surface.Dc(), mFont);
    SIZE text = {};
    GetTextExtentPoint32W(surface.Dc(), L"WWW", 3, &text);
    // An opaque green 16 by 30 image, taller than the text, drives the height change too.
    std::vector<uint32_t> green(16 * 30, Argb(255, 0, 255, 0));
    HBITMAP image = nGdiFixture::MakeBitmap(16, 30, green);
    DRAWITEMSTRUCT dis = Item(button, surface);
    nWindowsHelpers::DrawButtonAsLinkWithImage(dis, image);

    const RECT shrunk = nWindowsHelpers::ShrinkAroundCentre(MakeRect(20, 20, 280, 80), text.cx, text.cy);
    EXPECT_TRUE(SameRect(InParent(button), nWindowsHelpers::WidenForImage(shrunk, 16, 30)));

    // Drawn again at its new size: image at the left, centred vertically, and
    // the text right of it, not under it.
    const RECT now = InParent(button);
    // A surface exactly the button's new size receives the second drawing.
    cOffscreen item(now.right - now.left, now.bottom - now.top);
    SelectObject(item.Dc(), mFont);
    item.Fill(RGB(255, 255, 255));
    // The cursor is placed away from the button so that the plain dark text is drawn; a failed
    // move is not checked here.
    SetCursorPos(5, 5);
    DRAWITEMSTRUCT again = Item(button, item);
    nWindowsHelpers::DrawButtonAsLinkWithImage(again, image);
    // The vertical position that centres the 30-pixel image in the item.
    const int top = (item.Height() - 30) / 2;
    // Exactly 16 * 30 green pixels means the image is drawn whole and unscaled.
    EXPECT_EQ(item.CountColor(RGB(0, 255, 0)), 16 * 30);
    EXPECT_EQ(item.Color(0, top), RGB(0, 255, 0));
    EXPECT_EQ(item.Color(15, top + 29), RGB(0, 255, 0));
    // Columns 0 to 20 hold the 16-pixel image and the gap after it, so no text pixel may fall
    // there.
    EXPECT_EQ(item.CountColor(RGB(0, 0, 128), MakeRect(0, 0, 21, item.Height())), 0);
    EXPECT_GT(item.CountColor(RGB(0, 0, 128), MakeRect(21, 0, item.Width(), item.Height())), 10);
    SelectObject(surface.Dc(), old);
    DeleteObject(image);
}

TEST_F(LinkButtons, NarrowAndWideWindowsGetTheirOwnEntryPoints) {
    for (bool wide : {true, false}) {
        HWND button = MakeButton(L"x", wide);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(IsWindowUnicode(button) != FALSE, wide);
        // Setting returns the previous value, 0 on a new window; the value written is then read
        // back.
        EXPECT_EQ(nWindowsHelpers::SetWindowLongPtrWithUnicodeTest(button, GWLP_USERDATA, 0x5A5A), 0);
        EXPECT_EQ(nWindowsHelpers::GetWindowLongPtrWithUnicodeTest(button, GWLP_USERDATA), 0x5A5A);

        // The procedure read for the window is called in the window's own
        // width: a narrow text reaches a narrow window intact.
        const WNDPROC proc =
            reinterpret_cast<WNDPROC>(nWindowsHelpers::GetWindowLongPtrWithUnicodeTest(button, GWLP_WNDPROC));
        if (wide) {
            nWindowsHelpers::CallWindowProcWithUnicodeTest(proc, button, WM_SETTEXT, 0,
                                                           reinterpret_cast<LPARAM>(L"wide text"));
            wchar_t buffer[32] = L"";
            GetWindowTextW(button, buffer, 32);
            EXPECT_STREQ(buffer, L"wide text");
        } else {
            nWindowsHelpers::CallWindowProcWithUnicodeTest(proc, button, WM_SETTEXT, 0,
                                                           reinterpret_cast<LPARAM>("narrow text"));
            char buffer[32] = "";
            GetWindowTextA(button, buffer, 32);
            EXPECT_STREQ(buffer, "narrow text");
        }
        // Each button is destroyed so that the next one in the loop starts fresh at the same
        // place.
        DestroyWindow(button);
    }
}

TEST(Windows, FillWindowWithColorCoversTheWindow) {
    HWND window = nGdiFixture::MakeTopWindow(0, 0, 7, 5);
    if (window == nullptr) {
        GTEST_SKIP() << "no window could be created here";
    }
    cOffscreen surface(10, 8);
    surface.Fill(RGB(1, 1, 1));
    nWindowsHelpers::FillWindowWithColor(window, surface.Dc(), RGB(10, 20, 30));
    // The fill covers exactly 7 * 5 = 35 pixels from the DC origin, so (6, 4) is the last one
    // filled and (7, 4) and (6, 5) stay grey.
    EXPECT_EQ(surface.CountColor(RGB(10, 20, 30)), 35);
    EXPECT_EQ(surface.Color(6, 4), RGB(10, 20, 30));
    EXPECT_EQ(surface.Color(7, 4), RGB(1, 1, 1));
    EXPECT_EQ(surface.Color(6, 5), RGB(1, 1, 1));

    RECT rect = MakeRect(30, 40, 50, 60);
    // Moving without repainting only changes the window's position to 10, 15.
    MoveWindow(window, 10, 15, 7, 5, FALSE);
    // The expected result has x reduced by 10 and y by 15: 30 becomes 20 and 40 becomes 25.
    nWindowsHelpers::ConvertRectToParentSpace(window, rect);
    EXPECT_TRUE(SameRect(rect, MakeRect(20, 25, 40, 45)));

    PAINTSTRUCT paint = {};
    paint.rcPaint = MakeRect(0, 0, 10, 10);
    // A rect touching the paint area's corner at (10, 10) counts as needing drawing; one starting
    // at x 11 does not.
    EXPECT_TRUE(nWindowsHelpers::ShouldDrawRect(paint, MakeRect(10, 10, 20, 20)));
    EXPECT_FALSE(nWindowsHelpers::ShouldDrawRect(paint, MakeRect(11, 0, 20, 20)));
    DestroyWindow(window);
}

#endif  // _WIN32

}  // namespace
