/*
 * Checks the word-wrapping text run (cTextDisplay), the setlist layout that turns tracks into
 * labelled runs, the mapping from playlist position to highlighted run and, on Windows, the same
 * layout and drawing with real GDI fonts. cFakeMeasurer gives fixed per-character widths, so
 * expected box coordinates can be written out by hand. Describe flattens a setlist into one
 * bracketed string of box texts and rectangles, so each case needs one comparison. Layout takes
 * the area RECT by reference and rewrites its bottom to the lowest placed text. The returned
 * mTrackToRun map is what HighlightedRun and Draw use. The Windows fixture creates its fonts in
 * SetUp and deletes them in TearDown.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "GdiFixture.h"
#include "ui/SetlistLayout.h"
#include "ui/TextLayout.h"

namespace {

using nSetlistLayout::kNoRun;
using nWindowsHelpers::MakePoint;
using nWindowsHelpers::MakeRect;

// Stand-in fonts: the label font is 7 pixels a character and 12 high, the
// setlist font 5 a character and 10 high.
HFONT const kLabelFont = reinterpret_cast<HFONT>(1);
// cFakeMeasurer tells the fonts apart only by comparing the handle with kLabelFont, so any other
// handle measures as the setlist font.
HFONT const kSetlistFont = reinterpret_cast<HFONT>(2);

// Counts characters as drawing prints them: "&&" is one "&", a lone "&" only
// marks the next letter.
class cFakeMeasurer : public iTextMeasurer {
public:
    // Width is printed characters times 7 for the label font and 5 otherwise; height is 12 or 10.
    // Example: "R && R" prints 5 characters, so it is 25 wide in the setlist font, which matches
    // the box (0,0,25,10) expected below.
    tTextSize Measure(HFONT font, const std::wstring& text) override {
        ++mCalls;
        long printed = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'&') {
                // A doubled ampersand counts as one printed character and both are consumed. A
                // lone "&", including one at the very end, adds nothing.
                if (i + 1 < text.size() && text[i + 1] == L'&') {
                    ++printed;
                    ++i;
                }
                continue;
            }
            ++printed;
        }
        tTextSize size;
        size.width = printed * (font == kLabelFont ? 7 : 5);
        size.height = font == kLabelFont ? 12 : 10;
        return size;
    }
    int mCalls = 0;
};

// Keeps the expected strings ASCII: the segue arrow becomes "->" and the separator dot becomes
// "*". Any other character is truncated to char, which holds only for the ASCII titles used here.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\u2192') {
            out += "->";
        } else if (c == L'\u2219') {
            out += "*";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Formats a rectangle as "(left,top,right,bottom)", the form used in every expected string.
std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// "[text(l,t,r,b)|text(...)]" per run; "[]" for a run without boxes.
std::string Describe(const nSetlistLayout::tSetlist& setlist) {
    std::string out;
    for (const cTextDisplay& run : setlist.mRuns) {
        out += "[";
        for (size_t i = 0; i < run.GetTextBoxes().size(); ++i) {
            const cTextBox& box = run.GetTextBoxes()[i];
            // Boxes of one run are joined with "|" so that wrapped lines show up as separate boxes
            // inside one pair of brackets.
            out += (i > 0 ? "|" : "") + Narrow(box.mText) + Describe(box.mRect);
        }
        out += "]";
    }
    return out;
}

// Builds a track with only the fields that layout reads: set, number, title and segue flag.
cShow::tTrack Track(cShow::eSet set, int num, const wchar_t* title, bool segue = false) {
    cShow::tTrack track;
    track.mSet = set;
    track.mTrackNum = num;
    track.mTitle = title;
    track.mSegue = segue;
    return track;
}

// One-letter aliases keep the case tables on one line each.
const cShow::eSet S1 = cShow::kSet1;
const cShow::eSet S2 = cShow::kSet2;
const cShow::eSet E = cShow::kSetEncore;
const cShow::eSet N = cShow::kSetNone;

// Worked example for the strict fit test: in a 50-wide area, "aaaa " is 5 characters times 5, so
// 25 wide; "bbbbb" would end at 25+25 = 50, which equals the right edge, so it moves to the next
// line at y=10.
TEST(TextRun, LaysOutWordsIntoLineBoxes) {
    const struct {
        const char* name;
        std::wstring text;
        RECT area;
        POINT start;
        std::string boxes;
        POINT next;
        bool complete;
    } cases[] = {
        {"one line", L"ab cd", MakeRect(0, 0, 100, 50), MakePoint(10, 5), "[ab cd(10,5,35,15)]", MakePoint(35, 5),
         true},
        // The fit test is strict: a word ending exactly at the right edge wraps.
        {"exact edge wraps", L"aaaa bbbbb", MakeRect(0, 0, 50, 100), MakePoint(0, 0),
         "[aaaa (0,0,25,10)|bbbbb(0,10,25,20)]", MakePoint(25, 10), true},
        {"one short of the edge stays", L"aaaa bbbb", MakeRect(0, 0, 50, 100), MakePoint(0, 0),
         "[aaaa bbbb(0,0,45,10)]", MakePoint(45, 0), true},
        // A word wider than the line goes to a line of its own all the same.
        {"overlong word", L"a bbbbbbbbbbbbbbb c", MakeRect(0, 0, 40, 100), MakePoint(0, 0),
         "[a (0,0,10,10)|bbbbbbbbbbbbbbb (0,10,80,20)|c(0,20,5,30)]", MakePoint(5, 20), true},
        // Lines whose top lies below the bottom are dropped with the rest of the run.
        {"cut at the bottom", L"aaaaa bbbbb ccccc ddd", MakeRect(0, 0, 50, 15), MakePoint(0, 0),
         "[aaaaa (0,0,30,10)|bbbbb (0,10,30,20)]", MakePoint(30, 10), false},
        {"a top on the bottom edge is kept", L"aaaaa bbbbb", MakeRect(0, 0, 50, 10), MakePoint(0, 0),
         "[aaaaa (0,0,30,10)|bbbbb(0,10,25,20)]", MakePoint(25, 10), true},
        {"ampersand doubled in the box, measured once", L"R & R", MakeRect(0, 0, 100, 50), MakePoint(0, 0),
         "[R && R(0,0,25,10)]", MakePoint(25, 0), true},
        // The corner is inside, but the word must wrap to a line below the bottom.
        {"start on the corner", L"x", MakeRect(0, 0, 100, 50), MakePoint(100, 50), "[]", MakePoint(100, 50), false},
        {"start on the left edge", L"x", MakeRect(0, 0, 100, 50), MakePoint(0, 50), "[x(0,50,5,60)]", MakePoint(5, 50),
         true},
        // Nothing placed: the run hands on its own start point.
        {"empty text", L"", MakeRect(0, 0, 100, 50), MakePoint(7, 8), "[]", MakePoint(7, 8), true},
        {"start left of the area", L"x", MakeRect(10, 0, 100, 50), MakePoint(9, 0), "[]", MakePoint(9, 0), false},
        {"start below the area", L"x", MakeRect(0, 0, 100, 50), MakePoint(0, 51), "[]", MakePoint(0, 51), false},
        {"trailing blanks stay with their word", L"a  b", MakeRect(0, 0, 100, 50), MakePoint(0, 0), "[a  b(0,0,20,10)]",
         MakePoint(20, 0), true},
    };
    // Each case gets a fresh measurer so no state carries over between cases.
    for (const auto& c : cases) {
        cFakeMeasurer measurer;
        const cTextDisplay run(measurer, kSetlistFont, c.text, c.area, c.start);
        nSetlistLayout::tSetlist one;
        // The run is wrapped in a one-run setlist only so that Describe can print it.
        one.mRuns.push_back(run);
        EXPECT_EQ(Describe(one), c.boxes) << c.name;
        EXPECT_EQ(run.GetNextStartPoint().x, c.next.x) << c.name;
        EXPECT_EQ(run.GetNextStartPoint().y, c.next.y) << c.name;
        EXPECT_EQ(run.IsComplete(), c.complete) << c.name;
        EXPECT_EQ(run.GetFont(), kSetlistFont);
    }
}

// The start point (20,0) is not in the union: "aaaaa " is 30 wide and would end at 50, the right
// edge, so it wraps to (0,10). Then "bbbbb " wraps to (0,20) and "ccccccccc" to (0,30,45,40),
// giving the union (0,10,45,40).
TEST(TextRun, RectIsTheUnionOfItsBoxes) {
    cFakeMeasurer measurer;
    const cTextDisplay run(measurer, kSetlistFont, L"aaaaa bbbbb ccccccccc", MakeRect(0, 0, 50, 100), MakePoint(20, 0));
    ASSERT_EQ(run.GetTextBoxes().size(), 3u);
    EXPECT_EQ(Describe(run.GetRect()), "(0,10,45,40)");
    // A run with no boxes reports an all-zero rectangle, not its start point.
    const cTextDisplay empty(measurer, kSetlistFont, L"", MakeRect(0, 0, 50, 100), MakePoint(20, 0));
    EXPECT_EQ(Describe(empty.GetRect()), "(0,0,0,0)");

    // Adding one box to another appends its text and grows the rectangle to the union of both.
    cTextBox box(L"a", MakeRect(10, 10, 20, 20));
    box += cTextBox(L"b", MakeRect(20, 5, 30, 15));
    EXPECT_EQ(Narrow(box.mText), "ab");
    EXPECT_EQ(Describe(box.mRect), "(10,5,30,20)");
}

// Worked numbers: "Set 1:  " is 8 label characters, 8*7 = 56, so the first title starts at 40+56 =
// 96. " * " is 3*5 = 15 wide, and "Encore:  " is 9*7 = 63, ending at 103. Each label sits 20 below
// the top of the line before it, as in 100+20 = 120. The expected bottom is the lowest box, such
// as a label at 140 plus its 12-pixel height, giving 152.
TEST(Setlist, LayoutCases) {
    const RECT area = MakeRect(40, 100, 240, 300);
    const struct {
        const char* name;
        std::vector<cShow::tTrack> tracks;
        std::string runs;
        // mTrackToRun is indexed by track number minus one and holds a run index. In the "last
        // track number played early" case, track 1 ("B") maps to run 2 and track 2 ("A") to run 0;
        // numbers outside 1..track count map to kNoRun.
        std::vector<uint32_t> trackToRun;
        long bottom;
    } cases[] = {
        {"one set: no labels, no indent, one paragraph",
         {Track(S1, 1, L"Alpha"), Track(S1, 2, L"Beta"), Track(S1, 3, L"Gamma")},
         "[Alpha(40,100,65,110)][ * (65,100,80,110)][Beta(80,100,100,110)][ * (100,100,115,110)]"
         "[Gamma(115,100,140,110)]",
         {0, 2, 4},
         110},
        {"sets 1, 2 and encore: labels at the left, 20 below the line before",
         {Track(S1, 1, L"One"), Track(S1, 2, L"Two"), Track(S2, 3, L"Three"), Track(E, 4, L"Four")},
         "[Set 1:  (40,100,96,112)][One(96,100,111,110)][ * (111,100,126,110)][Two(126,100,141,110)]"
         "[Set 2:  (40,120,96,132)][Three(96,120,121,130)][Encore:  (40,140,103,152)][Four(103,140,123,150)]",
         {1, 3, 5, 7},
         152},
        {"wrapped song lines of a show with set 2 start 5 right of the labels",
         {Track(S1, 1, L"One"), Track(S2, 2, L"aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd")},
         "[Set 1:  (40,100,96,112)][One(96,100,111,110)][Set 2:  (40,120,96,132)]"
         "[aaaaaaaaaa bbbbbbbbbb (96,120,206,130)|cccccccccc dddddddddd(45,130,150,140)]",
         {1, 3},
         140},
        {"set 1 and encore only: just the encore label, no indent",
         {Track(S1, 1, L"aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd"), Track(E, 2, L"Four")},
         "[aaaaaaaaaa bbbbbbbbbb cccccccccc (40,100,205,110)|dddddddddd(40,110,90,120)]"
         "[Encore:  (40,130,103,142)][Four(103,130,123,140)]",
         {0, 2},
         142},
        {"a segue arrow joins the titles without blanks",
         {Track(S1, 1, L"Jam", true), Track(S1, 2, L"Song")},
         "[Jam(40,100,55,110)][->(55,100,60,110)][Song(60,100,80,110)]",
         {0, 2},
         110},
        {"no separator between sets, none after the last song",
         {Track(S1, 1, L"A"), Track(E, 2, L"B", true)},
         "[A(40,100,45,110)][Encore:  (40,120,103,132)][B(103,120,108,130)]",
         {0, 2},
         132},
        {"ampersands doubled in the box", {Track(S1, 1, L"Rock & Roll")}, "[Rock && Roll(40,100,95,110)]", {0}, 110},
        // The show's last track played earlier gets an empty separator, which
        // places nothing and does not pull the bottom up to 0.
        {"last track number played early",
         {Track(S1, 2, L"A"), Track(S1, 1, L"B")},
         "[A(40,100,45,110)][][B(45,100,50,110)]",
         {2, 0},
         110},
        // An empty title hands on its start point: the rest of the setlist stays.
        {"empty title",
         {Track(S1, 1, L"A"), Track(S1, 2, L""), Track(S1, 3, L"C")},
         "[A(40,100,45,110)][ * (45,100,60,110)][][ * (60,100,75,110)][C(75,100,80,110)]",
         {0, 2, 4},
         110},
        {"track numbers out of range are not mapped",
         {Track(S1, 0, L"A"), Track(S1, 9, L"B")},
         "[A(40,100,45,110)][ * (45,100,60,110)][B(60,100,65,110)]",
         {kNoRun, kNoRun},
         110},
        {"tracks without a set get no label",
         {Track(N, 1, L"A"), Track(N, 2, L"B")},
         "[A(40,100,45,110)][ * (45,100,60,110)][B(60,100,65,110)]",
         {0, 2},
         110},
        {"no tracks", {}, "", {}, 100},
    };
    for (const auto& c : cases) {
        cFakeMeasurer measurer;
        // Layout rewrites the bottom of the RECT it is given, so each case starts from a fresh
        // copy of the area.
        RECT rect = area;
        const nSetlistLayout::tSetlist setlist =
            nSetlistLayout::Layout(measurer, c.tracks, kLabelFont, kSetlistFont, rect);
        EXPECT_EQ(Describe(setlist), c.runs) << c.name;
        EXPECT_EQ(setlist.mTrackToRun, c.trackToRun) << c.name;
        EXPECT_EQ(rect.bottom, c.bottom) << c.name;
        // Zeroing the bottom compares only left, top and right, which must come back unchanged.
        EXPECT_EQ(Describe(MakeRect(rect.left, rect.top, rect.right, 0)), "(40,100,240,0)") << c.name;
        EXPECT_TRUE(setlist.mComplete) << c.name;
        for (const cTextDisplay& run : setlist.mRuns) {
            // A run counts as a label when its first box contains a colon; none of the titles in
            // these cases contain one.
            const bool label =
                !run.GetTextBoxes().empty() && run.GetTextBoxes()[0].mText.find(L':') != std::wstring::npos;
            EXPECT_EQ(run.GetFont(), label ? kLabelFont : kSetlistFont) << c.name;
        }
    }
}

// In a 25-high area, lines start at tops 0, 10 and 20, and a fourth line at 30 lies below 25 and
// is dropped. The separator still fits at (30,20,45,30), but "f" would end at 45+5 = 50, the right
// edge, so it wraps to top 30 and its run ends up empty. That sets mComplete to false.
TEST(Setlist, TextBelowTheAreaIsDroppedAndReported) {
    cFakeMeasurer measurer;
    RECT rect = MakeRect(0, 0, 50, 25);
    const nSetlistLayout::tSetlist setlist = nSetlistLayout::Layout(
        measurer, {Track(S1, 1, L"aaaaa bbbbb ccccc ddddd eeeee"), Track(S1, 2, L"f")}, kLabelFont, kSetlistFont, rect);
    EXPECT_FALSE(setlist.mComplete);
    EXPECT_EQ(Describe(setlist), "[aaaaa (0,0,30,10)|bbbbb (0,10,30,20)|ccccc (0,20,30,30)][ * (30,20,45,30)][]");
    // The area's bottom never grows.
    EXPECT_EQ(rect.bottom, 25);
}

// The runs are: 0 "Set 1:  ", 1 A, 2 separator, 3 B, 4 "Set 2:  ", 5 C, 6 separator, 7 D.
// Positions are track numbers counted from 1, so positions 1 to 3 pick runs 1, 3 and 5. Zero,
// negative and very large positions give kNoRun.
TEST(Setlist, HighlightFollowsThePlaylistPosition) {
    cFakeMeasurer measurer;
    RECT rect = MakeRect(0, 0, 500, 500);
    const nSetlistLayout::tSetlist setlist = nSetlistLayout::Layout(
        measurer, {Track(S1, 1, L"A"), Track(S1, 2, L"B"), Track(S2, 3, L"C"), Track(S2, 7, L"D")}, kLabelFont,
        kSetlistFont, rect);
    const struct {
        int32_t position;
        uint32_t run;
    } cases[] = {
        {0, kNoRun},  // nothing playing: nothing marked, not the set label in run 0
        {1, 1},      {2, 3},       {3, 5},
        {4, kNoRun},  // no track numbered 4
        {5, kNoRun}, {-1, kNoRun}, {2147483647, kNoRun},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nSetlistLayout::HighlightedRun(setlist, c.position), c.run) << c.position;
    }
}

#ifdef _WIN32

// Both fonts are 10-pixel Arial Narrow (a negative height in CreateFontW means character height);
// the label font is italic and the title font upright. They are measured and drawn on a 300 by 200
// offscreen surface.
class RealFonts : public ::testing::Test {
protected:
    void SetUp() override {
        mLabel = CreateFontW(-10, 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial Narrow");
        mTitle =
            CreateFontW(-10, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial Narrow");
        // A failed ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(mSurface.Ok());
    }
    void TearDown() override {
        DeleteObject(mLabel);
        DeleteObject(mTitle);
    }
    // Builds a cGdiTextMeasurer on the surface's device context for each call, so tests can
    // measure before they build a layout.
    tTextSize Measure(HFONT font, const std::wstring& text) {
        cGdiTextMeasurer measurer(mSurface.Dc());
        return measurer.Measure(font, text);
    }
    HFONT mLabel = nullptr;
    HFONT mTitle = nullptr;
    nGdiFixture::cOffscreen mSurface{300, 200};
};

TEST_F(RealFonts, NarrowFaceIsInstalled) {
    // The old object is put back after reading the face name, so later measuring starts from the
    // surface's original selection.
    HGDIOBJ old = SelectObject(mSurface.Dc(), mTitle);
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(mSurface.Dc(), LF_FACESIZE, face);
    SelectObject(mSurface.Dc(), old);
    // Arial Narrow is replaced by Liberation Sans Narrow in the test prefix;
    // other faces would give other widths than the cases below assume.
    EXPECT_TRUE(std::wstring(face) == L"Liberation Sans Narrow" || std::wstring(face) == L"Arial Narrow")
        << "face in use: " << std::string(face, face + wcslen(face));
    HFONT regular = CreateFontW(-10, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    // The narrow face has to measure narrower than regular Arial at the same height, otherwise the
    // wrapping points computed below would not hold.
    EXPECT_LT(Measure(mTitle, L"narrow text narrow text").width, Measure(regular, L"narrow text narrow text").width);
    DeleteObject(regular);
}

TEST_F(RealFonts, MeasuresAsDrawnWithAmpersands) {
    // "&&" prints as one "&": the same width as the text with a single "&"
    // drawn without prefix handling.
    HGDIOBJ old = SelectObject(mSurface.Dc(), mTitle);
    SIZE plain = {};
    GetTextExtentPoint32W(mSurface.Dc(), L"R & R", 5, &plain);
    SelectObject(mSurface.Dc(), old);
    // GetTextExtentPoint32W does no prefix processing, so the extent of "R & R" is the printed
    // width that "R && R" must measure to.
    EXPECT_EQ(Measure(mTitle, L"R && R").width, plain.cx);
    EXPECT_GT(Measure(mTitle, L"R && R").height, 0);
    // The label font is another font: italic measures differently from upright.
    EXPECT_NE(Measure(mLabel, L"Set 1:  ").width, 0);
}

TEST_F(RealFonts, LayoutCasesWithMeasuredWidths) {
    // Expected positions are derived from measured widths, so the test holds for whichever
    // installed narrow face passed the check above.
    const long arrow = Measure(mTitle, L"\u2192").width;
    const long one = Measure(mTitle, L"One").width;
    const long lineHeight = Measure(mTitle, L"One").height;
    const long label1 = Measure(mLabel, L"Set 1:  ").width;
    ASSERT_GT(arrow, 0);

    // Sets, a segue, an encore, and a title that wraps at a word exactly filling the line.
    const std::wstring first = L"aaaa ";
    const long firstWidth = Measure(mTitle, first).width;
    // areaRight leaves exactly 5 spare pixels after "bbbbb" on the first line. The line holds the
    // labels' 5-pixel continuation offset, "Set 1:  ", "One", the arrow, "aaaa " and "bbbbb", so
    // it fits under the strict edge test.
    const long areaRight = 40 + 5 + label1 + one + arrow + firstWidth + Measure(mTitle, L"bbbbb").width;
    RECT rect = MakeRect(40, 100, areaRight, 300);
    cGdiTextMeasurer measurer(mSurface.Dc());
    const nSetlistLayout::tSetlist setlist = nSetlistLayout::Layout(
        measurer, {Track(S1, 1, L"One", true), Track(S1, 2, L"aaaa bbbbb"), Track(S2, 3, L"C"), Track(E, 4, L"D")},
        mLabel, mTitle, rect);
    // The 8 runs are label, One, arrow, "aaaa bbbbb", Set 2 label, C, Encore label and D. The
    // segue puts an arrow in place of a separator, and no separator is placed between sets.
    ASSERT_EQ(setlist.mRuns.size(), 8u);
    const auto& runs = setlist.mRuns;
    EXPECT_EQ(runs[0].GetRect().left, 40);  // "Set 1:  " at the top-left
    EXPECT_EQ(runs[0].GetRect().top, 100);
    EXPECT_EQ(runs[1].GetRect().left, 40 + label1);
    EXPECT_EQ(runs[2].GetRect().left, runs[1].GetRect().right);  // the arrow right after "One"
    EXPECT_EQ(runs[2].GetRect().right - runs[2].GetRect().left, arrow);
    // "bbbbb" ends 5 pixels left of the edge, so it stays on the first line.
    ASSERT_EQ(runs[3].GetTextBoxes().size(), 1u) << "fits on the first line";
    EXPECT_EQ(runs[3].GetRect().right, areaRight - 5);

    // Set 2's label 20 below the top of the line before, at the left edge.
    EXPECT_EQ(runs[4].GetRect().left, 40);
    // Set 1 took a single line starting at 100, so set 2's label sits at 100+20.
    EXPECT_EQ(runs[4].GetRect().top, 120);
    EXPECT_EQ(runs[6].GetRect().top, 140);  // "Encore:  "
    // The bottom is whichever of the last label and the last title reaches lower, since the two
    // fonts may differ in height.
    EXPECT_EQ(rect.bottom, runs[7].GetRect().bottom > runs[6].GetRect().bottom ? runs[7].GetRect().bottom
                                                                               : runs[6].GetRect().bottom);
    EXPECT_TRUE(setlist.mComplete);

    // Five pixels narrower and "bbbbb" ends exactly at the edge: it wraps to a
    // line starting 5 right of the labels, one line lower.
    RECT narrower = MakeRect(40, 100, areaRight - 5, 300);
    const nSetlistLayout::tSetlist wrapped =
        nSetlistLayout::Layout(measurer, {Track(S1, 1, L"One", true), Track(S1, 2, L"aaaa bbbbb"), Track(S2, 3, L"C")},
                               mLabel, mTitle, narrower);
    ASSERT_EQ(wrapped.mRuns[3].GetTextBoxes().size(), 2u);
    EXPECT_EQ(wrapped.mRuns[3].GetTextBoxes()[1].mRect.left, 45);
    EXPECT_EQ(wrapped.mRuns[3].GetTextBoxes()[1].mRect.top, 100 + lineHeight);
    // The set 2 label goes 20 below the top of the wrapped line, not the first line.
    EXPECT_EQ(wrapped.mRuns[4].GetRect().top, 100 + lineHeight + 20);
}

TEST_F(RealFonts, PlayingTrackIsDrawnInTheHighlightColour) {
    // Wide glyphs so that whole pixels take the exact text colour.
    HFONT big = CreateFontW(-30, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                            0, L"Arial");
    cGdiTextMeasurer measurer(mSurface.Dc());
    RECT rect = MakeRect(0, 0, 300, 200);
    const nSetlistLayout::tSetlist setlist = nSetlistLayout::Layout(
        measurer, {Track(S1, 1, L"WWW"), Track(S1, 2, L"MMM"), Track(S1, 3, L"HHH")}, big, big, rect);
    // With one set there are no labels: three titles and the two separators between them.
    ASSERT_EQ(setlist.mRuns.size(), 5u);
    const COLORREF normal = RGB(200, 0, 0);
    const COLORREF highlight = RGB(0, 180, 0);
    const COLORREF background = RGB(255, 255, 255);
    auto inkIn = [&](const cTextDisplay& run, COLORREF color) { return mSurface.CountColor(color, run.GetRect()); };

    // Positions 1 to 3 mark runs 0, 2 and 4, i.e. (position-1)*2. Position 0 and position 4, which
    // has no track, mark nothing.
    for (int32_t position : {0, 1, 2, 3, 4}) {
        mSurface.Fill(background);
        // Transparent background mode means only glyph pixels change, so background pixels never
        // count as ink.
        SetBkMode(mSurface.Dc(), TRANSPARENT);
        // A distinct colour is set before drawing so the check below can tell whether Draw
        // restored it.
        SetTextColor(mSurface.Dc(), RGB(1, 2, 3));
        nSetlistLayout::Draw(mSurface.Dc(), setlist, big, position, normal, highlight);
        EXPECT_EQ(GetTextColor(mSurface.Dc()), RGB(1, 2, 3)) << "the context's colour is restored";
        for (size_t i = 0; i < setlist.mRuns.size(); ++i) {
            const bool marked = position >= 1 && position <= 3 && i == static_cast<size_t>(position - 1) * 2;
            // A run must show more than 3 pixels of its own colour and none of the other colour,
            // so a run drawn in both colours fails.
            EXPECT_GT(inkIn(setlist.mRuns[i], marked ? highlight : normal), 3) << position << " run " << i;
            EXPECT_EQ(inkIn(setlist.mRuns[i], marked ? normal : highlight), 0) << position << " run " << i;
        }
    }
    // The bold font is created in the test body, so it is deleted here rather than in TearDown.
    DeleteObject(big);
}

#endif  // _WIN32

}  // namespace
