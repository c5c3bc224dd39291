#pragma once
// Splitting a laid-out page into printed pages. The layout reports the vertical extents that must
// not be cut (text lines, table rows, images); a page ends at the last place above its bottom that
// cuts none of them. A single extent taller than a page is cut where the page ends.

#include <vector>

namespace qv {

struct VerticalExtent {
    double top = 0;
    double bottom = 0;
};

class PageBreaker final {
public:
    // Extents in any order; they may overlap.
    explicit PageBreaker(std::vector<VerticalExtent> extents);

    // The top of each page, the first at 0, for content of the given height.
    [[nodiscard]] std::vector<double> PageTops(double contentHeight, double pageHeight) const;

private:
    // The extent strictly containing y (top < y < bottom), or nullptr.
    [[nodiscard]] const VerticalExtent* ExtentAround(double y) const;

    std::vector<VerticalExtent> merged_; // disjoint, sorted by top
};

} // namespace qv
