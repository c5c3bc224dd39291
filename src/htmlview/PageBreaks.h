#pragma once
// Splitting a laid-out page into printed pages. The layout reports the vertical extents that must
// not be cut (text lines, table rows, images); a page ends at the last place above its bottom that
// cuts none of them. A single extent taller than a page is cut where the page ends.

#include <optional>
#include <vector>

namespace qv {

struct VerticalExtent {
    double top = 0;
    double bottom = 0;
};

// A band printed again at the top of every page that begins below it and above the end of what
// it heads: a table's header row over the rest of the table.
struct RepeatedBand {
    VerticalExtent band;
    double regionBottom = 0;
};

struct PrintedSlice {
    double top = 0;
    double bottom = 0;                  // the content height of the last page at most
    std::optional<VerticalExtent> band; // drawn above the slice on its page
};

class PageBreaker final {
public:
    // Extents in any order; they may overlap.
    explicit PageBreaker(std::vector<VerticalExtent> extents, std::vector<RepeatedBand> bands = {});

    // The slice of the content on each page, for content of the given height. A page with a
    // repeated band above it holds that much less; a band taller than a quarter of the page is
    // not repeated.
    [[nodiscard]] std::vector<PrintedSlice> Slices(double contentHeight, double pageHeight) const;
    // The top of each page, the first at 0.
    [[nodiscard]] std::vector<double> PageTops(double contentHeight, double pageHeight) const;

private:
    // The extent strictly containing y (top < y < bottom), or nullptr.
    [[nodiscard]] const VerticalExtent* ExtentAround(double y) const;
    [[nodiscard]] std::optional<VerticalExtent> BandOver(double pageTop, double pageHeight) const;

    std::vector<VerticalExtent> merged_; // disjoint, sorted by top
    std::vector<RepeatedBand> bands_;
};

} // namespace qv
