#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "GdiFixture.h"
#include "core/Show.h"
#include "ui/ShowPanelLayout.h"
#ifdef _WIN32
#include "ui/ShowPanel.h"
#include "ui/ShowPanelIds.h"
#endif

namespace {

using nWindowsHelpers::MakeRect;

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// A ticket picture; the buffer goes when the last copy of the record goes.
tImageData Picture(int width, int height, const std::vector<uint32_t>& pixels) {
    uint32_t* buffer = new uint32_t[static_cast<size_t>(width) * height];
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) buffer[i] = pixels[i % pixels.size()];
    return tImageData::Adopt(width, height, buffer, [](uint32_t* p) { delete[] p; });
}

cShow::tTrack Track(cShow::eSet set, int num, const std::wstring& title, bool segue = false) {
    cShow::tTrack track;
    track.mSet = set;
    track.mTrackNum = num;
    track.mTitle = title;
    track.mSegue = segue;
    track.mMinutes = 7;
    track.mSeconds = 30;
    return track;
}

cShow MakeShow() {
    cShow show;
    show.mVenue = L"The Velvet Barn & Annex";
    show.mArtist = L"Velvet Orchard";
    show.mDate = tDate(5, 8, 1977);
    show.mIdentifier = L"vo1977-05-08.sbd";
    show.mTaper = L"Ann Taper";
    show.mTransferer = L"Tom Transfer";
    show.mNumReviews = 12;
    show.mAvgRating = 3.5f;
    show.mTracks = {Track(cShow::kSet1, 1, L"Morning Dew", true),     Track(cShow::kSet1, 2, L"Cold Rain & Snow"),
                    Track(cShow::kSet1, 3, L"Tennessee Jed"),         Track(cShow::kSet2, 4, L"Scarlet Lane", true),
                    Track(cShow::kSet2, 5, L"Fire on the Hill"),      Track(cShow::kSet2, 6, L"Estimated Partner"),
                    Track(cShow::kSetEncore, 7, L"One More Saturday")};
    return show;
}

// --- The layout rules, with stand-in fonts ---

enum : uintptr_t { kTitle = 1, kDate, kCredit, kStars, kLabel, kSetlist };
HFONT Font(uintptr_t id) { return reinterpret_cast<HFONT>(id); }

nShowPanelLayout::tFonts FakeFonts() {
    nShowPanelLayout::tFonts fonts;
    fonts.mTitle = Font(kTitle);
    fonts.mDate = Font(kDate);
    fonts.mTapingCredit = Font(kCredit);
    fonts.mStars = Font(kStars);
    fonts.mSetLabel = Font(kLabel);
    fonts.mSetlist = Font(kSetlist);
    return fonts;
}

// Five pixels a character (twelve for stars); each font its own height.
class cFakeMeasurer : public iTextMeasurer {
public:
    tTextSize Measure(HFONT font, const std::wstring& text) override {
        const uintptr_t id = reinterpret_cast<uintptr_t>(font);
        tTextSize size;
        size.width = static_cast<long>(text.size()) * (id == kStars ? 12 : 5);
        const long heights[] = {0, 14, 11, 11, 13, 12, 10};
        size.height = heights[id];
        return size;
    }
};

TEST(ShowPanelLayout, TicketAreas) {
    EXPECT_EQ(Describe(nShowPanelLayout::TicketArea(600, 384, 0)), "(360,40,550,314)");
    EXPECT_EQ(Describe(nShowPanelLayout::TicketArea(600, 384, 1)), "(450,40,550,314)");
    EXPECT_EQ(Describe(nShowPanelLayout::TicketArea(600, 384, 2)), "(550,40,550,314)");
    EXPECT_EQ(Describe(nShowPanelLayout::TicketArea(601, 384, 0)), "(360,40,551,314)");  // 360.6 truncated
}

TEST(ShowPanelLayout, TicketFitting) {
    const RECT area = MakeRect(360, 40, 550, 314);  // 190 x 274
    const struct {
        const char* name;
        int32_t width, height;
        std::string fitted;
    } cases[] = {
        // 4.75 by width: 190 x 95, centred on 177.
        {"wide image fitted by width, centred", 40, 20, "(360,130,550,224)"},
        // 1.37 by height: 137 x 274, at the right edge.
        {"tall image fitted by height, at the right", 100, 200, "(413,40,550,314)"},
        {"odd drawn height halves down", 190, 273, "(360,41,550,313)"},
        {"no image: zero width at the right", 0, 0, "(550,40,550,314)"},
        {"negative size: no image", -5, 10, "(550,40,550,314)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Describe(nShowPanelLayout::FitTicket(area, c.width, c.height)), c.fitted) << c.name;
    }
    EXPECT_EQ(Describe(nShowPanelLayout::FitTicket(MakeRect(550, 40, 550, 314), 40, 20)), "(550,40,550,314)");
}

TEST(ShowPanelLayout, DarkPixelsBecomeTransparent) {
    const struct {
        const char* name;
        uint32_t in;
        uint32_t out;
    } cases[] = {
        {"near black: transparent and black", Argb(255, 10, 15, 5), Argb(0, 0, 0, 0)},
        {"largest 19", Argb(255, 19, 0, 19), Argb(0, 0, 0, 0)},
        {"largest 20: still transparent", Argb(255, 20, 3, 3), Argb(0, 0, 0, 0)},
        // (30 - 20) / 20 * 255 = 127.5 -> 127; 30 * 127 / 255 = 14, 20 * 127 / 255 = 9.
        {"largest 30: alpha 127, premultiplied", Argb(255, 30, 20, 1), Argb(127, 14, 9, 0)},
        {"largest 39", Argb(255, 0, 39, 0), Argb(242, 0, 37, 0)},
        {"largest 40 and more unchanged", Argb(255, 39, 200, 0), Argb(255, 39, 200, 0)},
        {"exactly 40 unchanged", Argb(255, 40, 0, 0), Argb(255, 40, 0, 0)},
        {"bright and partly transparent: premultiplied for blending", Argb(128, 50, 100, 200), Argb(128, 25, 50, 100)},
    };
    for (const auto& c : cases) {
        uint32_t pixel = c.in;
        nShowPanelLayout::MakeDarkPixelsTransparent(&pixel, 1);
        EXPECT_EQ(pixel, c.out) << c.name;
    }
}

TEST(ShowPanelLayout, StarsWidth) {
    const float nan = std::nanf("");
    const struct {
        int32_t reviews;
        float rating;
        long width;
    } cases[] = {
        {3, 5.0f, 60}, {3, 2.5f, 30}, {3, 3.5f, 42},  {3, 0.0f, 0},
        {0, 5.0f, 0},  {-1, 5.0f, 0}, {1, 4.99f, 59},  // truncated
        {1, 7.0f, 60},                                 // never more than five stars
        {1, -2.0f, 0}, {1, nan, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nShowPanelLayout::StarsWidth(60, c.reviews, c.rating), c.width) << c.reviews << " " << c.rating;
    }
}

TEST(ShowPanelLayout, TitleTexts) {
    cShow show = MakeShow();
    EXPECT_EQ(nShowPanelLayout::DateLineText(show), L"May 8, 1977  \u2219  0:52:30  \u2219  ");
    EXPECT_EQ(nShowPanelLayout::StarsText(show), L"\xAB\xAB\xAB\xAB\xAB");
    show.mNumReviews = 0;
    EXPECT_EQ(nShowPanelLayout::DateLineText(show), L"May 8, 1977  \u2219  0:52:30");
    EXPECT_EQ(nShowPanelLayout::StarsText(show), L"");

    const struct {
        const wchar_t* taper;
        const wchar_t* transferer;
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* combined;
    } cases[] = {
        {L"", L"", L"", L"", L""},
        {L"Ann", L"Ann", L"recorded and transferred by Ann", L"", L"recorded and transferred by Ann"},
        {L"", L"Tom", L"", L"transferred by Tom", L"transferred by Tom"},
        {L"Ann", L"", L"recorded by Ann", L"", L"recorded by Ann"},
        {L"Ann", L"Tom", L"recorded by Ann", L"transferred by Tom", L"recorded by Ann  \u2219  transferred by Tom"},
    };
    for (const auto& c : cases) {
        show.mTaper = c.taper;
        show.mTransferer = c.transferer;
        const nShowPanelLayout::tCredits credits = nShowPanelLayout::MakeCredits(show);
        EXPECT_EQ(credits.mFirst, c.first);
        EXPECT_EQ(credits.mSecond, c.second);
        EXPECT_EQ(credits.Combined(), c.combined);
        EXPECT_EQ(credits.Empty(), std::wstring(c.combined).empty());
    }
}

TEST(ShowPanelLayout, HeaderHeight) {
    cFakeMeasurer measurer;
    const nShowPanelLayout::tFonts fonts = FakeFonts();
    cShow show = MakeShow();
    // Title 14, the larger of date 11 and stars 13, the credits, date 11 again.
    const struct {
        const wchar_t* taper;
        const wchar_t* transferer;
        long blockWidth;
        long height;
    } cases[] = {
        {L"", L"", 500, 38},
        {L"A", L"A", 500, 49},
        {L"", L"B", 500, 49},
        // "recorded by A  .  transferred by B" is 34 characters, 170 pixels.
        {L"A", L"B", 181, 49},  // 11 narrower than the block: one line
        {L"A", L"B", 180, 60},  // exactly 10 narrower: two lines
    };
    for (const auto& c : cases) {
        show.mTaper = c.taper;
        show.mTransferer = c.transferer;
        EXPECT_EQ(nShowPanelLayout::HeaderHeight(measurer, fonts, show, c.blockWidth), c.height) << c.blockWidth;
    }
    EXPECT_TRUE(nShowPanelLayout::CreditsFitOneLine(170, 181));
    EXPECT_FALSE(nShowPanelLayout::CreditsFitOneLine(170, 180));
}

// One track of n words of 30 pixels.
std::vector<cShow::tTrack> LongSetlist(int words) {
    std::wstring title;
    for (int i = 0; i < words; ++i) title += L"xxxxx ";
    return {Track(cShow::kSet1, 1, title)};
}

TEST(ShowPanelLayout, TicketWidthsAreTriedUntilTheSetlistFits) {
    cFakeMeasurer measurer;
    const nShowPanelLayout::tFonts fonts = FakeFonts();
    cShow show = MakeShow();
    show.mTaper.clear();
    show.mTransferer.clear();
    show.mImage = Picture(100, 200, {Argb(255, 200, 200, 200)});
    const struct {
        const char* name;
        std::vector<cShow::tTrack> tracks;
        bool image;
        int attempt;
        std::string ticket;
        std::string header;
    } cases[] = {
        // Header 40 to 78, the setlist one line to 88: used 48 of 279, so both
        // move down by (279 - 48) / 3 = 77.
        {"short setlist: first try, moved down",
         {Track(cShow::kSet1, 1, L"Jam"), Track(cShow::kSet1, 2, L"Song")},
         true,
         0,
         "(413,40,550,314)",
         "(40,117,403,155)"},
        // 300 words: 12 a line at the first width (25 lines, too many), 13 at
        // the second (24 lines, ending at 318 < 319): moved down by 0.
        {"second try", LongSetlist(300), true, 1, "(450,77,550,277)", "(40,40,440,78)"},
        // 500 words do not fit even at full width (32 lines; the last ones are
        // dropped): the third layout stays.
        {"third try", LongSetlist(500), true, 2, "(550,40,550,314)", "(40,40,550,78)"},
        {"no image: the block takes the width",
         {Track(cShow::kSet1, 1, L"Jam")},
         false,
         0,
         "(550,40,550,314)",
         "(40,117,550,155)"},
    };
    for (const auto& c : cases) {
        show.mTracks = c.tracks;
        cShow shown = show;
        if (!c.image) {
            shown.mImage = tImageData();
        }
        const nShowPanelLayout::tLayout layout = nShowPanelLayout::Layout(measurer, fonts, shown, 600, 384);
        EXPECT_EQ(layout.mAttempt, c.attempt) << c.name;
        EXPECT_EQ(Describe(layout.mTicket), c.ticket) << c.name;
        EXPECT_EQ(Describe(layout.mHeader), c.header) << c.name;
        // The setlist sits under the title block, across its width.
        ASSERT_FALSE(layout.mSetlist.mRuns.empty()) << c.name;
        EXPECT_EQ(layout.mSetlist.mRuns[0].GetRect().top, layout.mHeader.bottom) << c.name;
        EXPECT_EQ(layout.mSetlistArea.left, layout.mHeader.left) << c.name;
        EXPECT_EQ(layout.mSetlistArea.right, layout.mHeader.right) << c.name;
        EXPECT_EQ(layout.mSetlist.mComplete, c.attempt < 2) << c.name;
    }
}

#ifdef _WIN32

// --- The panel's window under Wine, with real fonts ---

class cTestHost : public iShowPanelHost {
public:
    int32_t GetCurrentTrackNum() override { return mTrack; }
    bool GetShowPaused() override { return mPaused; }
    COLORREF GetSkinColor(eSkinColor color) override {
        switch (color) {
            case eSkinColorItemBg:
                return RGB(240, 240, 230);
            case eSkinColorItemFg:
                return RGB(30, 60, 90);
            case eSkinColorWndBg:
                return RGB(250, 250, 250);
            case eSkinColorSelBarFg:
                return mSelBarFg;
        }
        return RGB(255, 0, 255);
    }
    int GetSkinFontCharset() override { return DEFAULT_CHARSET; }
    bool IsShowLiked(const cShow& show) override { return mLikedAtStart; }
    void SetShowLiked(const cShow& show, bool liked) override { mLikeCalls.push_back(liked); }
    void OpenUrl(const std::wstring& url) override { mOpened.push_back(url); }
    HINSTANCE GetDllInstance() override { return GetModuleHandleW(nullptr); }

    int32_t mTrack = 0;
    bool mPaused = false;
    COLORREF mSelBarFg = RGB(200, 30, 30);
    bool mLikedAtStart = false;
    std::vector<bool> mLikeCalls;
    std::vector<std::wstring> mOpened;
};

const COLORREF kItemFg = RGB(30, 60, 90);
const COLORREF kSelBarFg = RGB(200, 30, 30);
const COLORREF kWndBg = RGB(250, 250, 250);

long Distance(COLORREF a, COLORREF b) {
    const long dr = static_cast<long>(GetRValue(a)) - GetRValue(b);
    const long dg = static_cast<long>(GetGValue(a)) - GetGValue(b);
    const long db = static_cast<long>(GetBValue(a)) - GetBValue(b);
    return static_cast<long>(std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db)));
}

// Text pixels in area, told apart by which of the two text colours they are
// nearer (smoothed edges included, faint ones ignored).
struct tInk {
    int normal = 0;
    int highlight = 0;
};
tInk InkIn(const nGdiFixture::cOffscreen& surface, const RECT& area) {
    tInk ink;
    for (long y = area.top; y < area.bottom; ++y) {
        for (long x = area.left; x < area.right; ++x) {
            const COLORREF color = surface.Color(x, y);
            if (Distance(color, kWndBg) < 100) continue;
            (Distance(color, kItemFg) < Distance(color, kSelBarFg) ? ink.normal : ink.highlight)++;
        }
    }
    return ink;
}

class ShowPanelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        mParent = nGdiFixture::MakeTopWindow(0, 0, 800, 500);
        if (mParent == nullptr) {
            GTEST_SKIP() << "no window could be created here; the window tests need a display";
        }
        cShow::cShowPanel::SetHost(&mHost);
        // Keep the mouse off every button.
        SetCursorPos(1020, 760);
    }
    void TearDown() override {
        cShow::cShowPanel::SetHost(nullptr);
        if (mParent != nullptr) DestroyWindow(mParent);
    }
    cShow::cShowPanel* Panel(cShow& show) {
        show.CreateDisplayPanel(mParent);
        return static_cast<cShow::cShowPanel*>(show.GetDisplayPanel());
    }
    // The panel as PrintWindow would show it.
    void Render(cShow::cShowPanel* panel, nGdiFixture::cOffscreen& surface) {
        surface.Fill(RGB(255, 0, 255));
        panel->PrintTo(surface.Dc());
    }
    RECT ButtonRect(cShow::cShowPanel* panel, int id) {
        RECT rect = {0, 0, 0, 0};
        GetWindowRect(GetDlgItem(panel->GetHwnd(), id), &rect);
        MapWindowPoints(HWND_DESKTOP, panel->GetHwnd(), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    long LineHeight(HFONT font) {
        nGdiFixture::cOffscreen scratch(4, 4);
        cGdiTextMeasurer measurer(scratch.Dc());
        return measurer.Measure(font, L"W").height;
    }
    HWND mParent = nullptr;
    cTestHost mHost;
};

TEST_F(ShowPanelWindow, CreatedHiddenAtItsArtworkSizeWithItsButtons) {
    cShow show = MakeShow();
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->GetHwnd(), nullptr);
    EXPECT_EQ(cShow::cShowPanel::GetShowPanelFromHwnd(panel->GetHwnd()), panel);
    EXPECT_FALSE(IsWindowVisible(panel->GetHwnd()));
    EXPECT_EQ(panel->GetHorzOffset(), 1.0f);
    RECT rect;
    GetWindowRect(panel->GetHwnd(), &rect);
    EXPECT_EQ(rect.right - rect.left, 600);
    EXPECT_EQ(rect.bottom - rect.top, 384);
    EXPECT_NE(GetWindowLongW(panel->GetHwnd(), GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);

    // The archive link is the address's size, its right edge at W - 50.
    const RECT link = ButtonRect(panel, kIdcArchiveLink);
    nGdiFixture::cOffscreen scratch(4, 4);
    cGdiTextMeasurer measurer(scratch.Dc());
    const tTextSize size = measurer.Measure(panel->GetLinkFont(), show.GetWebpageUrl());
    EXPECT_EQ(link.right, 550);
    EXPECT_EQ(link.right - link.left, size.width);
    EXPECT_EQ(link.bottom - link.top, size.height);
    EXPECT_NE(GetDlgItem(panel->GetHwnd(), kIdcLikeButton), nullptr);

    // Sliding in shows it at the home position.
    panel->SetHorzOffset(0.0f);
    EXPECT_TRUE(IsWindowVisible(panel->GetHwnd()) || !IsWindowVisible(mParent));
    show.DestroyDisplayPanel();
    EXPECT_FALSE(show.HasDisplayPanel());
}

TEST_F(ShowPanelWindow, LayoutWithRealFonts) {
    cShow show = MakeShow();
    show.mImage = Picture(100, 200, {Argb(255, 200, 180, 160)});
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetLayoutAttempt(), 0);
    EXPECT_EQ(Describe(panel->GetTicketRect()), "(413,40,550,314)");
    const RECT header = panel->GetHeaderRect();
    EXPECT_EQ(header.left, 40);
    EXPECT_EQ(header.right, 403);
    // Moved down by a third of the room left under the setlist.
    const auto& runs = panel->GetSetlist().mRuns;
    ASSERT_EQ(runs.size(), 14u);  // 3 labels, 7 titles, 4 separators
    long bottom = 0;
    for (const auto& run : runs) bottom = run.GetRect().bottom > bottom ? run.GetRect().bottom : bottom;
    // The move keeps the setlist's shape, so the height used is the same
    // before and after it.
    const long used = bottom - header.top;
    const long available = 319 - 40;
    EXPECT_EQ(header.top, 40 + (available - used) / 3);
    EXPECT_EQ(runs[0].GetRect().top, header.bottom);

    // The header's height is the reserved one for the block's width.
    nGdiFixture::cOffscreen scratch(4, 4);
    cGdiTextMeasurer measurer(scratch.Dc());
    EXPECT_EQ(header.bottom - header.top,
              nShowPanelLayout::HeaderHeight(measurer, panel->GetFonts(), show, header.right - header.left));
    EXPECT_EQ(panel->GetSetlistHeaderHeight(scratch.Dc(), header), header.bottom - header.top);

    // The ticket area is the artwork's: no image, no ticket.
    cShow bare = MakeShow();
    cShow::cShowPanel* barePanel = Panel(bare);
    ASSERT_NE(barePanel, nullptr);
    EXPECT_EQ(Describe(barePanel->GetTicketRect()), "(550,40,550,314)");
    EXPECT_EQ(barePanel->GetHeaderRect().right, 550);
    EXPECT_EQ(barePanel->GetTicketDc(), nullptr);
}

TEST_F(ShowPanelWindow, TicketDarkSurroundIsTransparent) {
    cShow show = MakeShow();
    // 40 x 20: the left half near black (largest channel 15), the right half bright.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) pixels.push_back(x < 20 ? Argb(255, 15, 10, 5) : Argb(255, 200, 100, 50));
    show.mImage = Picture(40, 20, pixels);
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(Describe(panel->GetTicketRect()), "(360,130,550,224)");

    nGdiFixture::cOffscreen surface(600, 384);
    Render(panel, surface);
    // The dark half shows the window background, the bright half itself.
    EXPECT_EQ(surface.Color(360 + 20, 177), kWndBg);
    EXPECT_EQ(surface.Color(360 + 170, 177), RGB(200, 100, 50));
    EXPECT_EQ(surface.Color(360 + 20, 131), kWndBg);
}

TEST_F(ShowPanelWindow, StarsShowTheRating) {
    // Our Wingdings stand-in has a star one em wide: five are 60 pixels at 12.
    nGdiFixture::cOffscreen scratch(4, 4);
    cShow show = MakeShow();
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    HGDIOBJ old = SelectObject(scratch.Dc(), panel->GetFonts().mStars);
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(scratch.Dc(), LF_FACESIZE, face);
    SelectObject(scratch.Dc(), old);
    ASSERT_STREQ(face, L"Wingdings") << "the test prefix's star font is missing";
    // Arial is Liberation Sans here; another face would change every width.
    SelectObject(scratch.Dc(), panel->GetTitleFont());
    GetTextFaceW(scratch.Dc(), LF_FACESIZE, face);
    SelectObject(scratch.Dc(), old);
    EXPECT_TRUE(std::wstring(face) == L"Liberation Sans" || std::wstring(face) == L"Arial")
        << std::string(face, face + wcslen(face));
    cGdiTextMeasurer measurer(scratch.Dc());
    ASSERT_EQ(measurer.Measure(panel->GetFonts().mStars, L"\xAB\xAB\xAB\xAB\xAB").width, 60);
    const long h1 = LineHeight(panel->GetTitleFont());
    const long h2 = LineHeight(panel->GetFonts().mDate);
    show.DestroyDisplayPanel();

    // The width of the date line's ink, stars included.
    auto inkWidth = [&](int32_t reviews, float rating, long& left) {
        cShow rated = MakeShow();
        rated.mNumReviews = reviews;
        rated.mAvgRating = rating;
        cShow::cShowPanel* ratedPanel = Panel(rated);
        nGdiFixture::cOffscreen surface(600, 384);
        Render(ratedPanel, surface);
        const RECT header = ratedPanel->GetHeaderRect();
        long first = -1, last = -1;
        for (long x = header.left; x < header.right; ++x) {
            for (long y = header.top + h1; y < header.top + h1 + h2; ++y) {
                if (Distance(surface.Color(x, y), kSelBarFg) < 60) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
        }
        left = first;
        return last - first + 1;
    };
    long left5 = 0, left25 = 0, left0 = 0;
    const long full = inkWidth(3, 5.0f, left5);
    const long half = inkWidth(3, 2.5f, left25);
    const long none = inkWidth(0, 5.0f, left0);
    // Half the rating cuts the stars to 30 of 60 pixels, through the thick
    // middle of the third star; five whole stars end in the fifth star's thin
    // right tip, whose smoothed last pixel or two are too faint to count.
    EXPECT_NEAR(full - half, 28, 2) << full << " " << half;
    // Line and stars stay centred together: half the cut moves the start.
    EXPECT_NEAR(left25 - left5, 15, 1);
    // Without reviews: no stars and no separator after the length.
    const long separatorAndStars = full - none;
    EXPECT_GT(separatorAndStars, 60);
}

TEST_F(ShowPanelWindow, PlayingTrackIsHighlighted) {
    cShow show = MakeShow();
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    const auto& setlist = panel->GetSetlist();
    nGdiFixture::cOffscreen surface(600, 384);
    for (int32_t position : {0, 2, 7, 8}) {
        mHost.mTrack = position;
        Render(panel, surface);
        for (int32_t track = 1; track <= 7; ++track) {
            const RECT rect = setlist.mRuns[setlist.mTrackToRun[track - 1]].GetRect();
            const tInk ink = InkIn(surface, rect);
            if (track == position) {
                EXPECT_GT(ink.highlight, 10) << position << " track " << track;
                EXPECT_EQ(ink.normal, 0) << position << " track " << track;
            } else {
                EXPECT_GT(ink.normal, 10) << position << " track " << track;
                EXPECT_EQ(ink.highlight, 0) << position << " track " << track;
            }
        }
        // The separator after the playing track is normal text again.
        const tInk after = InkIn(surface, setlist.mRuns[setlist.mTrackToRun[1] + 1].GetRect());
        EXPECT_EQ(after.highlight, 0) << position;
        // With nothing playing the set label in run 0 is not marked either.
        EXPECT_EQ(InkIn(surface, setlist.mRuns[0].GetRect()).highlight, 0) << position;
    }
}

TEST_F(ShowPanelWindow, PausedVeil) {
    cShow show = MakeShow();
    show.mImage = Picture(40, 20, {Argb(255, 0, 0, 255)});
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    nGdiFixture::cOffscreen playing(600, 384);
    Render(panel, playing);
    mHost.mPaused = true;
    nGdiFixture::cOffscreen paused(600, 384);
    Render(panel, paused);

    // The ticket is veiled: mostly the tinted artwork (200 * 250 / 255 = 196) over it.
    const COLORREF ticket = playing.Color(455, 177);
    EXPECT_EQ(ticket, RGB(0, 0, 255));
    const COLORREF veiled = paused.Color(455, 177);
    EXPECT_NEAR(GetRValue(veiled), 196 * 220 / 255, 3);
    EXPECT_NEAR(GetBValue(veiled), (196 * 220 + 255 * 35) / 255, 3);
    // "show paused" in the item text colour across the middle.
    const tInk words = InkIn(paused, MakeRect(250, 180, 350, 204));
    EXPECT_GT(words.normal, 20);
    mHost.mPaused = false;
    Render(panel, paused);
    EXPECT_EQ(paused.Color(455, 177), RGB(0, 0, 255)) << "the veil follows the state at every paint";
}

TEST_F(ShowPanelWindow, PictureFollowsTheSkinColoursBetweenPaints) {
    // The panel keeps its picture between paints; a colour the skin changes
    // under a live panel must still reach the next paint.
    cShow show = MakeShow();
    mHost.mTrack = 2;
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    const auto& setlist = panel->GetSetlist();
    const RECT playing = setlist.mRuns[setlist.mTrackToRun[1]].GetRect();
    nGdiFixture::cOffscreen surface(600, 384);
    Render(panel, surface);
    EXPECT_GT(InkIn(surface, playing).highlight, 10);
    mHost.mSelBarFg = kItemFg;
    Render(panel, surface);
    EXPECT_EQ(InkIn(surface, playing).highlight, 0);
    EXPECT_GT(InkIn(surface, playing).normal, 10);
}

TEST_F(ShowPanelWindow, LikeButtonAndArchiveLink) {
    cShow show = MakeShow();
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->IsLiked());
    const RECT like = ButtonRect(panel, kIdcLikeButton);
    const POINT middle = {(like.left + like.right) / 2, (like.top + like.bottom) / 2};
    nGdiFixture::cOffscreen surface(600, 384);
    Render(panel, surface);
    // Not liked: the red mark at half strength over the window background.
    const COLORREF off = surface.Color(middle.x, middle.y);
    EXPECT_NEAR(GetRValue(off), 252, 2);
    EXPECT_NEAR(GetGValue(off), 125, 2);

    SendMessageW(panel->GetHwnd(), WM_COMMAND, MAKEWPARAM(kIdcLikeButton, 0), 0);
    EXPECT_TRUE(panel->IsLiked());
    Render(panel, surface);
    EXPECT_EQ(surface.Color(middle.x, middle.y), RGB(0, 255, 0));
    SendMessageW(panel->GetHwnd(), WM_COMMAND, MAKEWPARAM(kIdcLikeButton, 0), 0);
    EXPECT_FALSE(panel->IsLiked());
    EXPECT_EQ(mHost.mLikeCalls, (std::vector<bool>{true, false}));
    panel->MarkAsLiked(false);  // already so: the history is not touched
    EXPECT_EQ(mHost.mLikeCalls.size(), 2u);

    // Other notifications of the buttons do nothing.
    SendMessageW(panel->GetHwnd(), WM_COMMAND, MAKEWPARAM(kIdcLikeButton, 5), 0);
    EXPECT_EQ(mHost.mLikeCalls.size(), 2u);

    SendMessageW(panel->GetHwnd(), WM_COMMAND, MAKEWPARAM(kIdcArchiveLink, 0), 0);
    ASSERT_EQ(mHost.mOpened.size(), 1u);
    EXPECT_EQ(mHost.mOpened[0], show.GetWebpageUrl());
    EXPECT_EQ(mHost.mOpened[0], L"http://tapevault.example/details/vo1977-05-08.sbd");

    // A show liked in the history starts liked.
    mHost.mLikedAtStart = true;
    cShow liked = MakeShow();
    EXPECT_TRUE(Panel(liked)->IsLiked());
}

TEST_F(ShowPanelWindow, HoverForms) {
    cShow show = MakeShow();
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    panel->SetHorzOffset(0.0f);  // at home, well inside the screen
    RECT link;
    RECT like;
    GetWindowRect(GetDlgItem(panel->GetHwnd(), kIdcArchiveLink), &link);
    GetWindowRect(GetDlgItem(panel->GetHwnd(), kIdcLikeButton), &like);
    const RECT linkInPanel = ButtonRect(panel, kIdcArchiveLink);
    const RECT likeInPanel = ButtonRect(panel, kIdcLikeButton);
    const POINT likeMiddle = {(likeInPanel.left + likeInPanel.right) / 2, (likeInPanel.top + likeInPanel.bottom) / 2};
    nGdiFixture::cOffscreen surface(600, 384);

    // Away: the address faint (0.2 text + 0.8 background), the mark at half strength.
    Render(panel, surface);
    const COLORREF faint = nWindowsHelpers::MixColors(kItemFg, 0.2, kWndBg, 0.8);
    EXPECT_GT(surface.CountColor(faint, linkInPanel), 10);
    EXPECT_EQ(InkIn(surface, linkInPanel).normal, 0);
    // Over the link: the address in the item text colour, underlined (one
    // long run of text colour under the address).
    if (!SetCursorPos((link.left + link.right) / 2, (link.top + link.bottom) / 2)) {
        GTEST_SKIP() << "the cursor cannot be moved here";
    }
    Render(panel, surface);
    EXPECT_EQ(surface.CountColor(faint, linkInPanel), 0);
    EXPECT_GT(InkIn(surface, linkInPanel).normal, 10);
    int longest = 0;
    for (long y = linkInPanel.top; y < linkInPanel.bottom; ++y) {
        int run = 0;
        for (long x = linkInPanel.left; x < linkInPanel.right; ++x) {
            run = Distance(surface.Color(x, y), kItemFg) < 60 ? run + 1 : 0;
            longest = run > longest ? run : longest;
        }
    }
    EXPECT_GT(longest, (linkInPanel.right - linkInPanel.left) * 8 / 10);

    // Over the like button: the highlight under the mark, both at full strength.
    SetCursorPos((like.left + like.right) / 2, (like.top + like.bottom) / 2);
    Render(panel, surface);
    EXPECT_EQ(surface.Color(likeMiddle.x, likeMiddle.y), RGB(255, 0, 0));
    SetCursorPos(1020, 760);
}

TEST_F(ShowPanelWindow, ButtonsAskForRepaintsWhenTheMouseComesAndGoes) {
    cShow show = MakeShow();
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    ShowWindow(mParent, SW_SHOWNOACTIVATE);
    panel->SetHorzOffset(0.0f);  // only visible windows collect areas to repaint
    for (int id : {kIdcArchiveLink, kIdcLikeButton}) {
        HWND button = GetDlgItem(panel->GetHwnd(), id);
        ASSERT_NE(button, nullptr);
        RECT update;
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // the arrow
        ValidateRect(button, nullptr);
        EXPECT_EQ(SendMessageW(button, WM_SETCURSOR, reinterpret_cast<WPARAM>(button), HTCLIENT), 0) << id;
        EXPECT_TRUE(GetUpdateRect(button, &update, FALSE)) << id << ": the mouse came";
        ValidateRect(button, nullptr);
        SendMessageW(button, WM_SETCURSOR, reinterpret_cast<WPARAM>(button), HTCLIENT);
        EXPECT_FALSE(GetUpdateRect(button, &update, FALSE)) << id << ": still over it";
        SendMessageW(button, WM_MOUSELEAVE, 0, 0);
        EXPECT_TRUE(GetUpdateRect(button, &update, FALSE)) << id << ": the mouse went";
        ValidateRect(button, nullptr);
    }
    // The link shows the hand; the like button leaves the cursor alone.
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    SendMessageW(GetDlgItem(panel->GetHwnd(), kIdcLikeButton), WM_SETCURSOR, 0, HTCLIENT);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    SendMessageW(GetDlgItem(panel->GetHwnd(), kIdcArchiveLink), WM_SETCURSOR, 0, HTCLIENT);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));
    // The buttons' own procedures still answer.
    SetWindowTextW(GetDlgItem(panel->GetHwnd(), kIdcLikeButton), L"like");
    wchar_t text[16] = L"";
    GetWindowTextW(GetDlgItem(panel->GetHwnd(), kIdcLikeButton), text, 16);
    EXPECT_STREQ(text, L"like");
}

TEST_F(ShowPanelWindow, PrintWindowDrawsThePanel) {
    cShow show = MakeShow();
    // A ticket on a near-black scan background, which turns transparent.
    std::vector<uint32_t> ticket;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ticket.push_back(x < 6 || x >= 54 || y < 6 || y >= 34 ? Argb(255, 12, 10, 8)
                                                                  : Argb(255, 230 - 2 * y, 180 + x, 60 + 2 * x));
    show.mImage = Picture(60, 40, ticket);
    mHost.mTrack = 3;
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    nGdiFixture::cOffscreen direct(600, 384);
    Render(panel, direct);
    nGdiFixture::cOffscreen printed(600, 384);
    printed.Fill(RGB(255, 0, 255));
    ASSERT_TRUE(PrintWindow(panel->GetHwnd(), printed.Dc(), 0));
    int differing = 0;
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 600; ++x) differing += printed.Color(x, y) != direct.Color(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(printed.CountColor(RGB(255, 0, 255)), 0);

    // The artefact to look at.
    const char* folder = std::getenv("TAPEHOUND_ARTEFACT_DIR");
    const std::string path = std::string(folder != nullptr ? folder : ".") + "/show_panel.png";
    EXPECT_TRUE(printed.SavePng(path)) << path;
}

TEST_F(ShowPanelWindow, WithoutHostOrTracks) {
    // Neutral answers, the shared bitmaps loaded afresh, no setlist: still a panel.
    cShow::cShowPanel::SetHost(nullptr);
    cShow::cShowPanel::FreeSharedBitmaps();
    cShow show = MakeShow();
    show.mTracks.clear();
    cShow::cShowPanel* panel = Panel(show);
    ASSERT_NE(panel, nullptr);
    nGdiFixture::cOffscreen surface(600, 384);
    Render(panel, surface);
    EXPECT_TRUE(panel->GetSetlist().mRuns.empty());
    EXPECT_EQ(surface.CountColor(RGB(255, 0, 255)), 0);

    // No parent: a child dialog cannot be made, and the panel stays without window.
    cShow orphan = MakeShow();
    HWND noParent = nullptr;
    orphan.CreateDisplayPanel(noParent);
    ASSERT_TRUE(orphan.HasDisplayPanel());
    cDisplayPanel* bare = orphan.GetDisplayPanel();
    EXPECT_EQ(bare->GetHwnd(), nullptr);
    EXPECT_FALSE(bare->UpdateWindowPosition());
    static_cast<cShow::cShowPanel*>(bare)->MarkAsLiked(true);  // only the mark changes
    EXPECT_TRUE(static_cast<cShow::cShowPanel*>(bare)->IsLiked());
}

#endif  // _WIN32

}  // namespace
