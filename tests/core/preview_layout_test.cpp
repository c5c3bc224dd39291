// The print preview's arithmetic: the relayout table, zoom clicks, the grid, navigation and the
// texts of the preview and its status window.

#include "common/Cp1251.h"
#include "print/PreviewLayout.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Letter paper (8.5 by 11 inches) at 600 printer pixels per inch.
constexpr PaperMetrics Letter{5100, 6600, 600, 600};

// Fit page at 96 screen pixels per inch on letter paper: the page gets 800 - 20 = 780 pixels of
// height, so zoom is 780 / 96 / 11. The width is 780 × 8.5 / 11 = 602.7, shown as 603. Then (999 -
// 603) / 2 = 198 centres the page, and the second page's left is 198 + 603 + 20 = 821, given even
// when only one page shows.
TEST(PreviewRelayout, PlacesPagesForEachZoomChoice) {
    struct Case {
        const char* name;
        PreviewInput in;
        PreviewPlacement out;
    };
    // clang-format off
    const Case cases[] = {
        {"fit page leaves the page area's height minus 20 for the page",
         {ZoomFitPage, 1.0, false, 1000, 800, 1000, 800, 96, Letter},
         {ZoomFitPage, true, false, false, 780.0 / 96 / 11, 603, 780, 999, 800, 198, 821, 10, false}},
        {"two pages too wide at the page's height shrink until both are whole",
         {ZoomFitPage, 1.0, true, 1000, 800, 1000, 800, 96, Letter},
         {ZoomFitPage, true, false, true, 470.0 / 96 / 8.5, 470, 608, 999, 799, 19, 509, 95, false}},
        {"two fit pages that fit stand side by side in the middle",
         {ZoomFitPage, 1.0, true, 1400, 600, 1400, 600, 96, Letter},
         {ZoomFitPage, true, false, true, 580.0 / 96 / 11, 448, 580, 1399, 600, 241, 709, 10, false}},
        {"fit width from the client width; any zoom but fit page shows one page",
         {ZoomFitWidth, 1.0, true, 1000, 800, 983, 783, 96, Letter},
         {ZoomFitWidth, false, true, false, 963.0 / 96 / 8.5, 963, 1246, 983, 1266, 10, 993, 10, true}},
        {"a small fixed zoom stands in the middle of the area",
         {3, 1.0, false, 1000, 800, 1000, 800, 96, Letter},
         {3, false, false, false, 0.25, 204, 264, 999, 799, 397, 621, 267, false}},
        {"a large fixed zoom starts 10 from the corner and scrolls",
         {6, 1.0, false, 400, 300, 383, 283, 96, Letter},
         {6, false, false, false, 1.0, 816, 1056, 836, 1076, 10, 846, 10, true}},
        {"the custom entry keeps the zoom of the clicks",
         {ZoomCustom, 28.5, false, 1000, 800, 983, 783, 96, {600, 600, 600, 600}},
         {ZoomCustom, false, false, false, 28.5, 2736, 2736, 2756, 2756, 10, 2766, 10, true}},
        {"an index past the list means 100%",
         {12, 3.0, false, 1000, 800, 983, 783, 96, Letter},
         {12, false, false, false, 1.0, 816, 1056, 982, 1076, 83, 919, 10, true}},
        {"no selection selects fit page",
         {-1, 1.0, false, 1000, 800, 1000, 800, 96, Letter},
         {ZoomFitPage, true, false, false, 780.0 / 96 / 11, 603, 780, 999, 800, 198, 821, 10, false}},
        {"page sizes round halves to even (12.5 and 13.5)",
         {3, 1.0, false, 1000, 800, 1000, 800, 96, {25, 27, 48, 48}},
         {3, false, false, false, 0.25, 12, 14, 999, 799, 493, 525, 392, false}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The case name is attached to every failing field below, and each field is compared
        // alone, so a mismatch names both.
        SCOPED_TRACE(c.name);
        const PreviewPlacement got = Relayout(c.in);
        EXPECT_EQ(got.zoomIndex, c.out.zoomIndex);
        EXPECT_EQ(got.fitPageDown, c.out.fitPageDown);
        EXPECT_EQ(got.fitWidthDown, c.out.fitWidthDown);
        EXPECT_EQ(got.twoPages, c.out.twoPages);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so quotients such as 780.0 / 96 /
        // 11 match whatever order Relayout divides in.
        EXPECT_DOUBLE_EQ(got.zoom, c.out.zoom);
        EXPECT_EQ(got.pageWidth, c.out.pageWidth);
        EXPECT_EQ(got.pageHeight, c.out.pageHeight);
        EXPECT_EQ(got.containerWidth, c.out.containerWidth);
        EXPECT_EQ(got.containerHeight, c.out.containerHeight);
        EXPECT_EQ(got.firstLeft, c.out.firstLeft);
        EXPECT_EQ(got.secondLeft, c.out.secondLeft);
        EXPECT_EQ(got.top, c.out.top);
        EXPECT_EQ(got.scrollBars, c.out.scrollBars);
    }
}

// In a 10 by 10 area, fit page would leave 10 - 20 = -10 pixels of height; zoom must still be
// positive and no page size negative.
TEST(PreviewRelayout, TinyAreaGivesNoNegativePage) {
    const PreviewPlacement got = Relayout({ZoomFitPage, 1.0, false, 10, 10, 10, 10, 96, Letter});
    EXPECT_GT(got.zoom, 0);
    EXPECT_GE(got.pageWidth, 0);
    EXPECT_GE(got.pageHeight, 0);
}

// Each click multiplies or divides by 1.5. A click that would pass a limit leaves the zoom
// unchanged: 20 stays 20 because 30 is too large, while 19 reaches 28.5. Likewise 0.1 stays
// because 0.067 is too small, while 0.12 reaches 0.08.
TEST(PreviewZoomClick, StopsAtTheLimitsWithoutClamping) {
    struct Case {
        double zoom;
        bool grow;
        double expected;
    };
    const Case cases[] = {
        {1.0, true, 1.5},    {19.0, true, 28.5}, {28.5, true, 28.5},
        {20.0, true, 20.0},  {1.5, false, 1.0},  {0.12, false, 0.08},
        {0.08, false, 0.08}, {0.1, false, 0.1},  {28.5, false, 19.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ZoomClick(c.zoom, c.grow), c.expected) << c.zoom << ' ' << c.grow;

    double zoom = 1.0;
    int clicks = 0;
    // Growing from 1.0: eight clicks reach 1.5^8, about 25.6, and the ninth would give about 38,
    // so it changes nothing and ends the loop.
    for (double before = 0; zoom != before; ++clicks) {
        before = zoom;
        zoom = ZoomClick(zoom, true);
    }
    EXPECT_GE(zoom, 20);
    EXPECT_LT(zoom, 30);
    EXPECT_EQ(clicks, 9); // eight that grow, one that does nothing
}

TEST(PreviewZoomClick, CentresTheClickedPoint) {
    // The point is scaled by new size over old and half the view is taken off: 100 × 900 / 600 -
    // 500 / 2 = -100. Negative results are returned as they are, and with an old size of 0 the
    // point is not scaled: 40 - 100 / 2 = -10.
    EXPECT_EQ(CentredScroll(100, 600, 900, 500), -100);
    EXPECT_EQ(CentredScroll(300, 600, 900, 500), 200);
    EXPECT_EQ(CentredScroll(101, 2, 3, 300), 2); // 151.5 rounds to 152
    EXPECT_EQ(CentredScroll(40, 0, 900, 100), -10);
}

TEST(PreviewTexts, ZoomPageAndStatusLines) {
    // The label shows zoom × 100, rounded, with the given string as thousands separator: 1234.5678
    // gives 123456.78, shown as "123,457%".
    EXPECT_EQ(ZoomLabelText(1.0, " "), "100%");
    EXPECT_EQ(ZoomLabelText(0.738636, " "), "74%");
    // The literal is split because \xA0 followed by 850 would be read as one longer hex escape.
    EXPECT_EQ(ZoomLabelText(28.5, "\xA0"), "2\xA0"
                                           "850%");
    EXPECT_EQ(ZoomLabelText(1234.5678, ","), "123,457%");
    EXPECT_EQ(ZoomLabelText(0.125, " "), "12%"); // 12.5 to even
    // The page index counts from 0 but is shown from 1.
    EXPECT_EQ(PageLabelText(0, 3), Utf8ToCp1251("Страница 1 из 3"));
    EXPECT_EQ(PassStatusText(0), Utf8ToCp1251("Форматирование"));
    EXPECT_EQ(PassStatusText(7), Utf8ToCp1251("Страница N 7"));
}

TEST(PreviewGrid, CountsLinesPerUnit) {
    struct Case {
        int paper, ppi;
        GridUnits units;
        int lines;
    };
    // Lines are the paper size in inches, or inches × 2.54 in centimetres, rounded half to even:
    // 5100 / 600 × 2.54 = 21.59 gives 22. Zero pixels per inch gives no lines. GridStep is pixels
    // per unit, so 254 per inch makes 100 per centimetre.
    const Case cases[] = {
        {5100, 600, GridUnits::Centimetres, 22}, // 21.59
        {5100, 600, GridUnits::Inches, 8},       // 8.5 to even
        {6600, 600, GridUnits::Inches, 11},      {6600, 600, GridUnits::Centimetres, 28}, // 27.94
        {5100, 0, GridUnits::Inches, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridLineCount(c.paper, c.ppi, c.units), c.lines) << c.paper << ' ' << c.ppi;
    EXPECT_DOUBLE_EQ(GridStep(600, GridUnits::Inches), 600);
    EXPECT_DOUBLE_EQ(GridStep(254, GridUnits::Centimetres), 100);
}

TEST(PreviewNavigation, EnablesButtonsByPosition) {
    struct Case {
        int current, count;
        bool next, previous, goTo;
    };
    // Pages count from 0: next needs a later page, previous an earlier one, and go-to more than
    // one page; zero pages turns all three off.
    const Case cases[] = {
        {0, 1, false, false, false}, // one page: all five off
        {0, 0, false, false, false}, {0, 3, true, false, true},
        {1, 3, true, true, true},    {2, 3, false, true, true},
    };
    for (const Case& c : cases) {
        const NavigationState got = NavigationFor(c.current, c.count);
        EXPECT_EQ(got.next, c.next) << c.current << '/' << c.count;
        EXPECT_EQ(got.previous, c.previous) << c.current << '/' << c.count;
        EXPECT_EQ(got.goTo, c.goTo) << c.current << '/' << c.count;
    }
}

} // namespace
} // namespace qv
