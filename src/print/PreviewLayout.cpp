/*
 * Turns a zoom choice, a page area and the printer paper's pixel metrics into the screen size and
 * position of one or two page panels. Relayout picks the zoom, converts paper sides to screen
 * pixels through FitZoom and ScreenPixels, then centres the content in a container. The remaining
 * functions supply zoom clicks, scroll centring, labels, grid spacing and button states. Nothing
 * is kept between calls; each result comes only from the arguments.
 */
#include "print/PreviewLayout.h"

#include "common/Cp1251.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv {

namespace {

// Margin around a page panel inside the page area.
constexpr int Gap = 20;

// Halves go to the even neighbour (the default rounding mode of the floating-point unit).
int Round(double value) {
    return static_cast<int>(std::nearbyint(value));
}

double UnitsPerInch(GridUnits units) {
    return units == GridUnits::Centimetres ? 2.54 : 1.0;
}

// The zoom that makes a paper side of `paperPixels` fill `available` screen pixels.
double FitZoom(int available, int screenPixelsPerInch, int paperPixels, int printerPixelsPerInch) {
    // Any non-positive metric yields 1.0 rather than dividing by zero.
    if (paperPixels <= 0 || printerPixelsPerInch <= 0 || screenPixelsPerInch <= 0)
        return 1.0;
    // A page area smaller than the margins would give a page of negative size.
    const double pixels = std::max(1, available - Gap);
    // Example: available 500, 96 screen ppi, paper 3300 at 300 ppi (11 in): 480 / 96 / 11 ≈
    // 0.4545.
    return pixels / screenPixelsPerInch / (static_cast<double>(paperPixels) / printerPixelsPerInch);
}

int ScreenPixels(int screenPixelsPerInch, double zoom, int paperPixels, int printerPixelsPerInch) {
    if (printerPixelsPerInch <= 0)
        return 0;
    // Example: 96 × 0.4545 × 3300 / 300 gives 480 screen pixels.
    return std::max(0, Round(screenPixelsPerInch * zoom * paperPixels / printerPixelsPerInch));
}

} // namespace

double FixedZoom(int zoomIndex) {
    static constexpr std::array<double, 9> Fixed = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
    // Index 3 gives 0.25, index 11 gives 4.0.
    if (zoomIndex >= 3 && zoomIndex < 3 + static_cast<int>(Fixed.size()))
        return Fixed[static_cast<size_t>(zoomIndex - 3)];
    return 1.0;
}

PreviewPlacement Relayout(const PreviewInput& in) {
    PreviewPlacement out;
    // No selection (-1) is treated as fit page, so the fit-page button shows as pressed.
    out.zoomIndex = in.zoomIndex < 0 ? ZoomFitPage : in.zoomIndex;
    out.fitPageDown = out.zoomIndex == ZoomFitPage;
    out.fitWidthDown = out.zoomIndex == ZoomFitWidth;
    const PaperMetrics& paper = in.paper;
    const int ppi = in.screenPixelsPerInch;
    switch (out.zoomIndex) {
    case ZoomFitPage:
        out.zoom = FitZoom(in.clientHeight, ppi, paper.height, paper.pixelsPerInchY);
        // Two whole pages: each also fits half the width.
        if (in.twoPages)
            out.zoom = std::min(out.zoom, FitZoom((in.clientWidth - Gap) / 2, ppi, paper.width,
                                                  paper.pixelsPerInchX));
        break;
    case ZoomFitWidth:
        out.zoom = FitZoom(in.clientWidth, ppi, paper.width, paper.pixelsPerInchX);
        break;
    case ZoomCustom:
        out.zoom = in.zoom;
        break;
    default:
        out.zoom = FixedZoom(out.zoomIndex);
    }
    // Two-page layout survives only under fit page.
    out.twoPages = in.twoPages && out.zoomIndex == ZoomFitPage;
    out.pageHeight = ScreenPixels(ppi, out.zoom, paper.height, paper.pixelsPerInchY);
    out.pageWidth = ScreenPixels(ppi, out.zoom, paper.width, paper.pixelsPerInchX);

    const int contentWidth = (out.pageWidth + Gap) * (out.twoPages ? 2 : 1);
    const int contentHeight = out.pageHeight + Gap;
    // Small content gets a container one pixel narrower than the client area; otherwise the
    // container grows to the content.
    out.containerWidth = contentWidth < in.clientWidth ? in.clientWidth - 1 : contentWidth;
    out.containerHeight = contentHeight < in.clientHeight ? in.clientHeight - 1 : contentHeight;
    // Vertically centred when there is room, else a half-gap margin at the top.
    out.top = contentHeight < out.containerHeight ? out.containerHeight / 2 - out.pageHeight / 2
                                                  : Gap / 2;
    // Example: container 999, one page 400 wide: content 420, firstLeft = 499 − 200 = 299.
    out.firstLeft = contentWidth < out.containerWidth
                        ? out.containerWidth / 2 - (contentWidth - Gap) / 2
                        : Gap / 2;
    out.secondLeft = out.firstLeft + out.pageWidth + Gap;
    // The whole content decides, so that the second of two pages can always be scrolled to.
    out.scrollBars = in.areaWidth < contentWidth || in.areaHeight < contentHeight;
    return out;
}

double ZoomClick(double zoom, bool grow) {
    if (grow)
        return zoom >= 20 ? zoom : zoom * 1.5;
    return zoom <= 0.1 ? zoom : zoom / 1.5;
}

int CentredScroll(int clicked, int oldSize, int newSize, int areaSize) {
    const int scaled =
        oldSize > 0 ? Round(static_cast<double>(clicked) * newSize / oldSize) : clicked;
    return Round(scaled - areaSize / 2.0);
}

std::string ZoomLabelText(double zoom, std::string_view thousandsSeparator) {
    // Example: zoom 12.5 gives 1250 and, with "," as separator, "1,250%"; a negative zoom keeps a
    // leading minus.
    const long long percent = std::llrint(zoom * 100);
    const std::string digits = std::to_string(percent < 0 ? -percent : percent);
    std::string text = percent < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before any digit whose remaining digit count is a multiple of three.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += thousandsSeparator;
        text += digits[i];
    }
    return text + "%";
}

double GridStep(int pixelsPerInch, GridUnits units) {
    // Example: 300 ppi in centimetres gives a line every 300 / 2.54 ≈ 118.11 pixels.
    return pixelsPerInch / UnitsPerInch(units);
}

int GridLineCount(int paperPixels, int pixelsPerInch, GridUnits units) {
    if (pixelsPerInch <= 0)
        return 0;
    // Example: 2480 pixels at 300 ppi in centimetres: 8.267 in × 2.54 ≈ 20.997, rounded to 21
    // lines.
    return std::max(0,
                    Round(static_cast<double>(paperPixels) / pixelsPerInch * UnitsPerInch(units)));
}

NavigationState NavigationFor(int currentPage, int pageCount) {
    // With one page or none at page 0, all three are false.
    return {currentPage + 1 < pageCount, currentPage > 0, pageCount > 1};
}

std::string PageLabelText(int currentPage, int pageCount) {
    // currentPage is zero-based and shown one-based.
    return Utf8ToCp1251("Страница ") + std::to_string(currentPage + 1) + Utf8ToCp1251(" из ") +
           std::to_string(pageCount);
}

std::string PassStatusText(int pageNumber) {
    if (pageNumber == 0)
        return Utf8ToCp1251("Форматирование");
    return Utf8ToCp1251("Страница N ") + std::to_string(pageNumber);
}

} // namespace qv
