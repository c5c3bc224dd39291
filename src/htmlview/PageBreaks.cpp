/*
 * The constructor reduces the extents to sorted, disjoint ones, and Slices then walks down the
 * content one page at a time, pulling each page end up to the top of any merged extent it would
 * cut. Repeated bands are looked up for each page and take their height from that page's room.
 * PageTops keeps only the top of each slice.
 */
#include "htmlview/PageBreaks.h"

#include <algorithm>

namespace qv {

PageBreaker::PageBreaker(std::vector<VerticalExtent> extents, std::vector<RepeatedBand> bands)
    : bands_(std::move(bands)) {
    std::sort(extents.begin(), extents.end(),
              [](const VerticalExtent& a, const VerticalExtent& b) { return a.top < b.top; });
    for (const VerticalExtent& extent : extents) {
        if (extent.bottom <= extent.top)
            continue;
        // Empty extents are skipped above, and only strict overlap merges: [10,20], [15,30] and
        // [30,40] become [10,30] and [30,40], since a break exactly at 30 cuts nothing.
        if (!merged_.empty() && extent.top < merged_.back().bottom)
            merged_.back().bottom = std::max(merged_.back().bottom, extent.bottom);
        else
            merged_.push_back(extent);
    }
}

const VerticalExtent* PageBreaker::ExtentAround(double y) const {
    // This finds the first extent starting below y. Only the extent before it can contain y,
    // because merged extents are disjoint.
    auto it = std::upper_bound(merged_.begin(), merged_.end(), y,
                               [](double value, const VerticalExtent& e) { return value < e.top; });
    if (it == merged_.begin())
        return nullptr;
    --it;
    return it->top < y && y < it->bottom ? &*it : nullptr;
}

std::optional<VerticalExtent> PageBreaker::BandOver(double pageTop, double pageHeight) const {
    for (const RepeatedBand& repeated : bands_) {
        const VerticalExtent& band = repeated.band;
        if (band.bottom <= pageTop + 0.5 && pageTop < repeated.regionBottom - 0.5 &&
            band.bottom - band.top <= pageHeight / 4)
            return band;
    }
    return std::nullopt;
}

std::vector<PrintedSlice> PageBreaker::Slices(double contentHeight, double pageHeight) const {
    std::vector<PrintedSlice> slices;
    double top = 0;
    while (true) {
        const std::optional<VerticalExtent> band =
            slices.empty() ? std::nullopt : BandOver(top, pageHeight);
        const double room = pageHeight - (band ? band->bottom - band->top : 0);
        // Half a pixel is rounding, not content.
        if (pageHeight <= 0 || top + room >= contentHeight - 0.5) {
            slices.push_back({top, std::max(top, contentHeight), band});
            return slices;
        }
        double end = top + room;
        // An extent that begins at or above the page top is taller than the room, so the page is
        // cut where the room ends. This also keeps end above top, so the loop always advances.
        if (const VerticalExtent* cut = ExtentAround(end); cut != nullptr && cut->top > top)
            end = cut->top;
        slices.push_back({top, end, band});
        top = end;
    }
}

std::vector<double> PageBreaker::PageTops(double contentHeight, double pageHeight) const {
    std::vector<double> tops;
    for (const PrintedSlice& slice : Slices(contentHeight, pageHeight))
        tops.push_back(slice.top);
    return tops;
}

} // namespace qv
