#include "htmlview/PageBreaks.h"

#include <algorithm>

namespace qv {

PageBreaker::PageBreaker(std::vector<VerticalExtent> extents) {
    std::sort(extents.begin(), extents.end(),
              [](const VerticalExtent& a, const VerticalExtent& b) { return a.top < b.top; });
    for (const VerticalExtent& extent : extents) {
        if (extent.bottom <= extent.top)
            continue;
        if (!merged_.empty() && extent.top < merged_.back().bottom)
            merged_.back().bottom = std::max(merged_.back().bottom, extent.bottom);
        else
            merged_.push_back(extent);
    }
}

const VerticalExtent* PageBreaker::ExtentAround(double y) const {
    auto it = std::upper_bound(merged_.begin(), merged_.end(), y,
                               [](double value, const VerticalExtent& e) { return value < e.top; });
    if (it == merged_.begin())
        return nullptr;
    --it;
    return it->top < y && y < it->bottom ? &*it : nullptr;
}

std::vector<double> PageBreaker::PageTops(double contentHeight, double pageHeight) const {
    std::vector<double> tops{0.0};
    if (pageHeight <= 0)
        return tops;
    double top = 0;
    while (top + pageHeight < contentHeight - 0.5) { // half a pixel is rounding, not content
        double end = top + pageHeight;
        if (const VerticalExtent* cut = ExtentAround(end); cut != nullptr && cut->top > top)
            end = cut->top;
        top = end;
        tops.push_back(top);
    }
    return tops;
}

} // namespace qv
