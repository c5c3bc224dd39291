#pragma once
// The print preview's arithmetic, apart from its widgets: the zoom of each zoom choice, the sizes
// and places of the page panels, when the page area scrolls, zoom clicks, the grid and which
// navigation buttons are enabled. Sizes are in screen pixels unless they say printer pixels.

#include <string>
#include <string_view>

namespace qv {

// Indices of the zoom list.
inline constexpr int ZoomFitPage = 0;
inline constexpr int ZoomFitWidth = 1;
inline constexpr int ZoomCustom = 2;
inline constexpr int ZoomChoiceCount = 12;

// The zoom of a fixed entry (indices 3 to 11); 1.0 for any other index.
[[nodiscard]] double FixedZoom(int zoomIndex);

// The paper of the page recorder, in printer device pixels.
struct PaperMetrics {
    int width = 0;
    int height = 0;
    int pixelsPerInchX = 0;
    int pixelsPerInchY = 0;
};

struct PreviewInput {
    int zoomIndex = ZoomFitPage; // -1 when no entry is selected
    double zoom = 1.0;           // the current zoom, kept by ZoomCustom
    bool twoPages = false;       // the two-page button is down
    int areaWidth = 0;           // the page area, frame and scroll bars included
    int areaHeight = 0;
    int clientWidth = 0; // the page area without frame and scroll bars
    int clientHeight = 0;
    int screenPixelsPerInch = 96;
    PaperMetrics paper;
};

struct PreviewPlacement {
    int zoomIndex = ZoomFitPage; // ZoomFitPage when none was selected
    bool fitPageDown = false;
    bool fitWidthDown = false;
    bool twoPages = false; // any zoom but fit page presses the one-page button
    double zoom = 1.0;
    int pageWidth = 0;
    int pageHeight = 0;
    int containerWidth = 0;
    int containerHeight = 0;
    int firstLeft = 0;
    int secondLeft = 0; // meaningful in two-page mode only
    int top = 0;        // both pages
    bool scrollBars = false;
};

// Where the pages go for a zoom choice and a page area.
[[nodiscard]] PreviewPlacement Relayout(const PreviewInput& in);

// A zoom tool click: a left click grows the zoom by half unless it is 20 or more already, a right
// click shrinks it by a third unless it is 0.1 or less; neither clamps.
[[nodiscard]] double ZoomClick(double zoom, bool grow);

// The scroll position that brings a point clicked on a page of oldSize to the middle of an area
// after the page became newSize.
[[nodiscard]] int CentredScroll(int clicked, int oldSize, int newSize, int areaSize);

// The zoom label: the zoom in whole percent with thousands grouped, then "%".
[[nodiscard]] std::string ZoomLabelText(double zoom, std::string_view thousandsSeparator);

enum class GridUnits { Inches, Centimetres };

// The grid over a page: lines every inch or centimetre, counted from the paper's corner.
[[nodiscard]] double GridStep(int pixelsPerInch, GridUnits units);
[[nodiscard]] int GridLineCount(int paperPixels, int pixelsPerInch, GridUnits units);

struct NavigationState {
    bool next = false;     // the tool bar's and the status bar's next and last buttons
    bool previous = false; // previous and first
    bool goTo = false;
};

[[nodiscard]] NavigationState NavigationFor(int currentPage, int pageCount);

// Texts of the windows (windows-1251): the page label, and the status window's line for a page
// number reported by a pass (0 while formatting starts).
[[nodiscard]] std::string PageLabelText(int currentPage, int pageCount);
[[nodiscard]] std::string PassStatusText(int pageNumber);

} // namespace qv
