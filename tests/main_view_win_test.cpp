// The main view as a real dialog: its buttons, the status messages, the
// slides of shows in and out, and its life across destruction and skin
// changes. Timers are driven by sending their WM_TIMER ticks, so nothing
// here depends on the clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/MainView.h"
#include "ui/MainViewLogic.h"
#include "ui/PanelFramework.h"

using namespace nShowDisplayDialog;

namespace {

// A panel that is a plain child window of a fixed size.
class cFakePanel : public cDisplayPanel {
public:
    explicit cFakePanel(const HWND& parent) : cDisplayPanel(parent) {
        SetHwnd(CreateWindowExW(0, L"STATIC", L"panel", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr));
        UpdateWindowPosition();
    }
};

int sLiveItems = 0;

class cFakeItem : public cPanelableItem {
public:
    explicit cFakeItem(std::string name) : mName(std::move(name)) { ++sLiveItems; }
    ~cFakeItem() override { --sLiveItems; }
    void CreateDisplayPanel(const HWND& parent) override {
        if (!HasDisplayPanel()) SetDisplayPanel(new cFakePanel(parent));
    }
    std::string mName;
};

class cFakeHost : public iMainViewHost {
public:
    void StreamNewShow() override {
        ++mStreamNewShow;
        mStreaming = true;
    }
    void StopStreamingShows() override {
        ++mStopStreaming;
        mStreaming = false;
    }
    bool IsStreamingShow() override { return mStreaming; }
    bool WarnUserAboutTapehoundsEffectOnPlaylist() override {
        ++mWarnings;
        return mAcceptWarning;
    }
    void OpenConfigDialog() override { ++mConfigOpened; }
    void UpdateWinampColors() override { ++mColorUpdates; }
    COLORREF GetItemBgColor() override { return RGB(250, 240, 220); }
    COLORREF GetItemFgColor() override { return RGB(20, 20, 60); }
    int GetSkinCharset() override { return DEFAULT_CHARSET; }
    cPanelableItem* GetCurrentItem() override { return mCurrent.get(); }
    cPanelableItem* GetNextItem() override { return mNext.get(); }
    void UpdateCurrentItem() override {
        ++mUpdates;
        mCurrent = std::move(mNext);
    }
    HINSTANCE GetResourceInstance() override { return GetModuleHandleW(nullptr); }

    std::unique_ptr<cFakeItem> mCurrent, mNext;
    bool mStreaming = false;
    bool mAcceptWarning = true;
    int mStreamNewShow = 0, mStopStreaming = 0, mWarnings = 0, mConfigOpened = 0, mColorUpdates = 0, mUpdates = 0;
};

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Real timer ticks are left out: the tests send their own.
        if (msg.message == WM_TIMER) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class MainView : public ::testing::Test {
protected:
    void SetUp() override {
        ResetForTests();
        SetHost(&mHost);
        mParent = CreateWindowExW(0, L"STATIC", L"library", WS_OVERLAPPEDWINDOW, 0, 0, 900, 600, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, mParent);
    }
    void TearDown() override {
        OnAppExit();
        DestroyWindow(mParent);
        Pump();
        mHost.mCurrent.reset();
        mHost.mNext.reset();
        SetHost(nullptr);
    }
    HWND Open() {
        HWND dlg = CreateShowDisplayDialog(mParent);
        EXPECT_NE(nullptr, dlg);
        if (dlg) {
            MoveWindow(dlg, 0, 0, 880, 560, TRUE);
            Pump();
        }
        return dlg;
    }
    // The button's own visibility: the test's windows are never shown on screen.
    static bool Visible(HWND dlg, int id) { return (GetWindowLongW(GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0; }
    static bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }
    static RECT PlaceOf(HWND dlg, int id) {
        RECT rect;
        GetWindowRect(GetDlgItem(dlg, id), &rect);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    static void Click(HWND dlg, int id) {
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        Pump();
    }
    static void Tick(HWND dlg, UINT_PTR timer, int times = 1) {
        for (int i = 0; i < times; ++i) {
            SendMessageW(dlg, WM_TIMER, timer, 0);
            Pump();
        }
    }
    static float OffsetOf(cPanelableItem* item) {
        return item && item->HasDisplayPanel() ? item->GetDisplayPanel()->GetHorzOffset() : -99.0f;
    }

    cFakeHost mHost;
    HWND mParent = nullptr;
};

TEST_F(MainView, StartDeclinedChangesNothingAcceptedStreams) {
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    EXPECT_TRUE(Visible(dlg, kStartButtonId));
    EXPECT_FALSE(Visible(dlg, kNextButtonId));
    EXPECT_FALSE(Visible(dlg, kQuitButtonId));
    EXPECT_TRUE(Visible(dlg, kConfigButtonId));

    mHost.mAcceptWarning = false;
    Click(dlg, kStartButtonId);
    EXPECT_EQ(1, mHost.mWarnings);
    EXPECT_EQ(0, mHost.mStreamNewShow);
    EXPECT_TRUE(Visible(dlg, kStartButtonId));
    EXPECT_FALSE(Visible(dlg, kNextButtonId));

    mHost.mAcceptWarning = true;
    Click(dlg, kStartButtonId);
    EXPECT_EQ(1, mHost.mStreamNewShow);
    EXPECT_FALSE(Visible(dlg, kStartButtonId));
    EXPECT_TRUE(Visible(dlg, kNextButtonId));
    EXPECT_TRUE(Visible(dlg, kQuitButtonId));

    // Start while streaming does nothing, not even the warning.
    Click(dlg, kStartButtonId);
    EXPECT_EQ(2, mHost.mWarnings);
    EXPECT_EQ(1, mHost.mStreamNewShow);

    Click(dlg, kNextButtonId);
    EXPECT_EQ(2, mHost.mStreamNewShow);
    Click(dlg, kConfigButtonId);
    EXPECT_EQ(1, mHost.mConfigOpened);
    Click(dlg, kQuitButtonId);
    EXPECT_EQ(1, mHost.mStopStreaming);
    EXPECT_TRUE(Visible(dlg, kStartButtonId));
    EXPECT_FALSE(Visible(dlg, kQuitButtonId));
}

TEST_F(MainView, ButtonsAreStackedByTheirImages) {
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    const RECT start = PlaceOf(dlg, kStartButtonId);
    const RECT config = PlaceOf(dlg, kConfigButtonId);
    EXPECT_EQ(10, start.left);
    EXPECT_EQ(10, start.top);
    EXPECT_EQ(100, start.right - start.left);  // the artwork is 100 x 125
    EXPECT_EQ(125, start.bottom - start.top);
    EXPECT_EQ(155, config.top);

    mHost.StreamNewShow();
    SendMessageW(dlg, WM_MAINVIEW_STREAMING, 0, 0);
    EXPECT_EQ(10, PlaceOf(dlg, kNextButtonId).top);
    EXPECT_EQ(145, PlaceOf(dlg, kQuitButtonId).top);
    EXPECT_EQ(280, PlaceOf(dlg, kConfigButtonId).top);

    // A failed search puts the buttons back before streaming has stopped
    // (the stop follows from the finder's thread): the stopped arrangement
    // still closes the gap where Quit was.
    SendMessageW(dlg, WM_MAINVIEW_STOPPED, 0, 0);
    EXPECT_EQ(10, PlaceOf(dlg, kStartButtonId).top);
    EXPECT_EQ(155, PlaceOf(dlg, kConfigButtonId).top);
}

// Streaming can end without the Quit button (the user edits the playlist):
// the display is cleared, and the buttons go back once nothing is shown, also
// when there was nothing to slide out yet.
TEST_F(MainView, StreamingEndedElsewherePutsStartBack) {
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    auto start = [&] {
        mHost.StreamNewShow();
        SendMessageW(dlg, WM_MAINVIEW_STREAMING, 0, 0);
        OnShowFinderStatusUpdate(cShowFinder::kStatusSearching);
        Pump();
    };
    auto stop = [&] {
        mHost.StopStreamingShows();
        ClearShowDisplay();
        Pump();
    };

    // Ended while searching: no show at all.
    start();
    stop();
    OnShowFinderStatusUpdate(cShowFinder::kStatusIdle);  // the search is cancelled
    Pump();
    EXPECT_TRUE(Visible(dlg, kStartButtonId));
    EXPECT_FALSE(Visible(dlg, kNextButtonId));
    EXPECT_FALSE(Visible(dlg, kQuitButtonId));

    // Ended while the found show slides in: it arrives, then leaves again.
    start();
    mHost.mNext = std::make_unique<cFakeItem>("new");
    OnShowFinderStatusUpdate(cShowFinder::kStatusShowFound);
    Pump();
    Tick(dlg, kTimerSlideIn, 5);
    stop();
    Tick(dlg, kTimerSlideIn, 11);
    ASSERT_NE(nullptr, mHost.mCurrent);
    // Its slide-out has started (the ticks below are the test's own).
    EXPECT_TRUE(KillTimer(dlg, kTimerSlideOut));
    Tick(dlg, kTimerSlideOut, 17);
    EXPECT_EQ(nullptr, mHost.mCurrent);
    EXPECT_EQ(0, sLiveItems);
    EXPECT_TRUE(Visible(dlg, kStartButtonId));
    EXPECT_FALSE(Visible(dlg, kNextButtonId));
    EXPECT_FALSE(Visible(dlg, kQuitButtonId));
}

TEST_F(MainView, SearchingSlidesTheOldShowOutAndTheNewOneIn) {
    mHost.mCurrent = std::make_unique<cFakeItem>("old");
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    ASSERT_TRUE(mHost.mCurrent->HasDisplayPanel());
    EXPECT_EQ(0.0f, OffsetOf(mHost.mCurrent.get()));  // shown at home without sliding

    mHost.StreamNewShow();
    OnShowFinderStatusUpdate(cShowFinder::kStatusSearching);
    Pump();
    tMessageState state = GetMessageState();
    EXPECT_TRUE(state.display);
    EXPECT_EQ(cShowFinder::kStatusSearching, state.type);
    EXPECT_EQ(0, state.dots);
    EXPECT_FALSE(Enabled(dlg, kNextButtonId));
    EXPECT_TRUE(Enabled(dlg, kQuitButtonId));

    Tick(dlg, kTimerSearchDots, 2);
    EXPECT_EQ(2, GetMessageState().dots);
    // A second report of the same search restarts neither the squares nor the slide.
    Tick(dlg, kTimerSlideOut, 3);
    const float midway = OffsetOf(mHost.mCurrent.get());
    OnShowFinderStatusUpdate(cShowFinder::kStatusSearching);
    Pump();
    EXPECT_EQ(2, GetMessageState().dots);
    EXPECT_EQ(midway, OffsetOf(mHost.mCurrent.get()));

    // The old show leaves: its panel goes past -1, then the item is dropped.
    Tick(dlg, kTimerSlideOut, 13);
    EXPECT_FALSE(mHost.mCurrent->HasDisplayPanel());
    Tick(dlg, kTimerSlideOut);
    EXPECT_EQ(nullptr, mHost.mCurrent);
    EXPECT_EQ(1, mHost.mUpdates);
    EXPECT_EQ(0, sLiveItems);
    EXPECT_TRUE(GetMessageState().display);  // still searching

    // Found: the message goes, the new show slides in over 16 ticks.
    mHost.mNext = std::make_unique<cFakeItem>("new");
    OnShowFinderStatusUpdate(cShowFinder::kStatusShowFound);
    Pump();
    EXPECT_FALSE(GetMessageState().display);
    ASSERT_TRUE(mHost.mNext && mHost.mNext->HasDisplayPanel());
    EXPECT_EQ(1.0f, OffsetOf(mHost.mNext.get()));
    EXPECT_FALSE(Enabled(dlg, kNextButtonId));
    EXPECT_FALSE(Enabled(dlg, kQuitButtonId));
    Tick(dlg, kTimerSlideIn, 15);
    EXPECT_NE(nullptr, mHost.mNext);
    Tick(dlg, kTimerSlideIn);
    EXPECT_EQ(nullptr, mHost.mNext);
    ASSERT_NE(nullptr, mHost.mCurrent);
    EXPECT_EQ("new", mHost.mCurrent->mName);
    EXPECT_EQ(0.0f, OffsetOf(mHost.mCurrent.get()));
    EXPECT_TRUE(Enabled(dlg, kNextButtonId));
    EXPECT_TRUE(Enabled(dlg, kQuitButtonId));
}

TEST_F(MainView, AShowFoundWhileTheOldOneLeavesIsNotDroppedWithIt) {
    mHost.mCurrent = std::make_unique<cFakeItem>("old");
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    mHost.StreamNewShow();
    OnShowFinderStatusUpdate(cShowFinder::kStatusSearching);
    Pump();
    Tick(dlg, kTimerSlideOut, 16);  // the old panel is gone
    // The new show is stored, and the slide-out's last tick runs before
    // the dialog has heard of it.
    mHost.mNext = std::make_unique<cFakeItem>("new");
    Tick(dlg, kTimerSlideOut);
    ASSERT_NE(nullptr, mHost.mNext);
    EXPECT_EQ("new", mHost.mNext->mName);
    OnShowFinderStatusUpdate(cShowFinder::kStatusShowFound);
    Pump();
    Tick(dlg, kTimerSlideIn, 16);
    ASSERT_NE(nullptr, mHost.mCurrent);
    EXPECT_EQ("new", mHost.mCurrent->mName);
    EXPECT_TRUE(mHost.mCurrent->HasDisplayPanel());
    EXPECT_FALSE(GetMessageState().display);  // the searching message did not come back
    EXPECT_EQ(1, sLiveItems);
}

TEST_F(MainView, FailureStopsStreamingAndFadesToTheFloor) {
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    mHost.StreamNewShow();
    SendMessageW(dlg, WM_MAINVIEW_STREAMING, 0, 0);
    OnShowFinderStatusUpdate(cShowFinder::kStatusSearching);
    Pump();
    OnShowFinderStatusUpdate(cShowFinder::kStatusArchiveUnreachable);
    Pump();
    EXPECT_EQ(1, mHost.mStopStreaming);
    EXPECT_TRUE(Visible(dlg, kStartButtonId));
    EXPECT_FALSE(Visible(dlg, kNextButtonId));
    tMessageState state = GetMessageState();
    EXPECT_TRUE(state.display);
    EXPECT_EQ(cShowFinder::kStatusArchiveUnreachable, state.type);
    EXPECT_EQ(1.0f, state.opacity);
    Tick(dlg, kTimerMessageFade, 200);
    EXPECT_EQ(nMainViewLogic::kMessageFadeMinOpacity, GetMessageState().opacity);
}

TEST_F(MainView, ReopenedViewShowsThePlayingShowAndThePendingFailure) {
    mHost.mCurrent = std::make_unique<cFakeItem>("previous");
    mHost.mNext = std::make_unique<cFakeItem>("playing");
    // A failure reported while no view exists waits for the next one.
    OnShowFinderStatusUpdate(cShowFinder::kStatusNoShowsFound);
    EXPECT_EQ(1, mHost.mStopStreaming);
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    ASSERT_NE(nullptr, mHost.mCurrent);
    EXPECT_EQ("playing", mHost.mCurrent->mName);
    EXPECT_EQ(nullptr, mHost.mNext);
    EXPECT_EQ(0.0f, OffsetOf(mHost.mCurrent.get()));
    EXPECT_EQ(1, sLiveItems);
    const tMessageState state = GetMessageState();
    EXPECT_TRUE(state.display);
    EXPECT_EQ(cShowFinder::kStatusNoShowsFound, state.type);
    EXPECT_EQ(0.5f, state.opacity);  // readable, not drawn in the background colour

    // Leaving the page keeps the show; destruction drops only the panel.
    DestroyWindow(dlg);
    EXPECT_EQ(nullptr, GetMainWnd());
    ASSERT_NE(nullptr, mHost.mCurrent);
    EXPECT_FALSE(mHost.mCurrent->HasDisplayPanel());
}

TEST_F(MainView, SkinChangeDuringASlideShowsTheNewShowAtHome) {
    mHost.mCurrent = std::make_unique<cFakeItem>("old");
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    mHost.StreamNewShow();
    mHost.mNext = std::make_unique<cFakeItem>("new");
    OnShowFinderStatusUpdate(cShowFinder::kStatusShowFound);
    Pump();
    Tick(dlg, kTimerSlideIn, 5);
    const int colourUpdates = mHost.mColorUpdates;
    SendMessageW(dlg, WM_DISPLAYCHANGE, 32, 0);
    Pump();
    EXPECT_EQ(colourUpdates + 1, mHost.mColorUpdates);
    ASSERT_NE(nullptr, mHost.mCurrent);
    EXPECT_EQ("new", mHost.mCurrent->mName);
    EXPECT_EQ(0.0f, OffsetOf(mHost.mCurrent.get()));
    EXPECT_EQ(1, sLiveItems);
    // The cut-short slide leaves the buttons usable.
    EXPECT_TRUE(Enabled(dlg, kNextButtonId));
    EXPECT_TRUE(Enabled(dlg, kQuitButtonId));
    Tick(dlg, kTimerSlideIn);  // a late tick finds nothing to do
    EXPECT_EQ("new", mHost.mCurrent->mName);
}

TEST_F(MainView, ClearShowDisplayWithoutAViewDropsTheShowAtOnce) {
    mHost.mCurrent = std::make_unique<cFakeItem>("old");
    ClearShowDisplay();
    EXPECT_EQ(nullptr, mHost.mCurrent);
    EXPECT_EQ(0, sLiveItems);
    ClearShowDisplay();  // nothing left: nothing happens
    EXPECT_EQ(1, mHost.mUpdates);
}

DWORD WINAPI ClearFromAnotherThread(void*) {
    ClearShowDisplay();
    return 0;
}

TEST_F(MainView, ClearShowDisplayFromAnotherThreadSlidesOnTheViewsThread) {
    mHost.mCurrent = std::make_unique<cFakeItem>("old");
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    HANDLE thread = CreateThread(nullptr, 0, ClearFromAnotherThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    EXPECT_TRUE(mHost.mCurrent->HasDisplayPanel());  // nothing done on the other thread
    Pump();
    Tick(dlg, kTimerSlideOut, 17);
    EXPECT_EQ(nullptr, mHost.mCurrent);
}

}  // namespace

namespace {

// Paints the dialog into a 32-bit off-screen bitmap and counts the pixels of
// one colour.
int CountPixels(HWND dlg, COLORREF background, COLORREF wanted) {
    RECT client;
    GetClientRect(dlg, &client);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bmp = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bmp);
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(memory, &client, brush);
    DeleteObject(brush);
    SendMessageW(dlg, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    GdiFlush();
    const uint32_t target = (GetRValue(wanted) << 16) | (GetGValue(wanted) << 8) | GetBValue(wanted);
    int count = 0;
    const uint32_t* pixels = static_cast<const uint32_t*>(bits);
    for (long i = 0; i < client.right * client.bottom; ++i)
        if ((pixels[i] & 0xFFFFFF) == target) ++count;
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bmp);
    ReleaseDC(nullptr, screen);
    return count;
}

}  // namespace

TEST_F(MainView, MessagesAreDrawnInTheirMixedColours) {
    HWND dlg = Open();
    ASSERT_NE(nullptr, dlg);
    const COLORREF bg = mHost.GetItemBgColor(), fg = mHost.GetItemFgColor();
    const COLORREF searching = RGB(static_cast<int>(0.3 * GetRValue(fg) + 0.7 * GetRValue(bg)),
                                   static_cast<int>(0.3 * GetGValue(fg) + 0.7 * GetGValue(bg)),
                                   static_cast<int>(0.3 * GetBValue(fg) + 0.7 * GetBValue(bg)));
    EXPECT_EQ(0, CountPixels(dlg, bg, searching));  // nothing to say, nothing drawn

    mHost.StreamNewShow();
    OnShowFinderStatusUpdate(cShowFinder::kStatusSearching);
    Pump();
    EXPECT_GT(CountPixels(dlg, bg, searching), 50);
    EXPECT_EQ(0, CountPixels(dlg, bg, fg));

    OnShowFinderStatusUpdate(cShowFinder::kStatusError);
    Pump();
    EXPECT_GT(CountPixels(dlg, bg, fg), 30);  // full strength at first
    EXPECT_EQ(0, CountPixels(dlg, bg, searching));
}
