#include "htmlview/ui/GlyphBlit.h"

#include "common/CpuFeatures.h"

#include <QImage>
#include <QPaintEngine>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv {

namespace {

std::atomic<GlyphBlending> blending{GlyphBlending::Own};
std::atomic<uint64_t> blendedRuns{0};
std::atomic<uint64_t> runsLeftToQt{0};

// Qt's product of an 8-bit value and a coverage, rounded its way: (t + t / 256 + 128) / 256.
inline uint32_t ByteMul(uint32_t value, uint32_t coverage) {
    const uint32_t t = value * coverage;
    return (t + (t >> 8) + 0x80) >> 8;
}

// An opaque colour over a pixel with a coverage: colour * a + pixel * (255 - a), per channel
// and rounded as Qt does; a == 0 keeps the pixel and a == 255 gives the colour exactly.
inline uint32_t BlendPixel(uint32_t pixel, uint32_t color, uint32_t coverage) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (ByteMul((color >> shift) & 0xff, coverage) +
                ByteMul((pixel >> shift) & 0xff, 255 - coverage))
               << shift;
    return out;
}

// A glyph's coverage, or the part of it inside a clip, over the image's pixels: rows of width
// pixels, the next row a stride further in each.
struct CoverageArea {
    uint32_t* pixels = nullptr;
    qsizetype pixelStride = 0;
    const uint8_t* coverage = nullptr;
    int coverageStride = 0;
    int width = 0;
    int height = 0;
};

void BlendRowScalar(uint32_t* row, const uint8_t* coverage, int count, uint32_t color) {
    for (int i = 0; i < count; ++i)
        row[i] = BlendPixel(row[i], color, coverage[i]);
}

[[maybe_unused]] void BlendAreaScalar(const CoverageArea& area, uint32_t color) {
    for (int y = 0; y < area.height; ++y)
        BlendRowScalar(area.pixels + y * area.pixelStride, area.coverage + y * area.coverageStride,
                       area.width, color);
}

#if defined(__x86_64__)
// The same per channel in 16-bit lanes: (t + (t >> 8) + 0x80) >> 8 of t = x * a.
inline __m128i ByteMul(__m128i value, __m128i coverage) {
    const __m128i t = _mm_mullo_epi16(value, coverage);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

inline __m128i Blend(__m128i pixels, __m128i color, __m128i coverage) {
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), coverage);
    return _mm_add_epi16(ByteMul(color, coverage), ByteMul(pixels, rest));
}

// Four pixels a step, the rest one by one.
void BlendAreaSse2(const CoverageArea& area, uint32_t color) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i color16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color)), zero);
    for (int y = 0; y < area.height; ++y) {
        uint32_t* row = area.pixels + y * area.pixelStride;
        const uint8_t* coverage = area.coverage + y * area.coverageStride;
        int i = 0;
        for (; i + 4 <= area.width; i += 4) {
            int32_t four = 0;
            std::memcpy(&four, coverage + i, 4);
            // Each coverage byte repeated over its pixel's four channels.
            __m128i a = _mm_cvtsi32_si128(four);
            a = _mm_unpacklo_epi8(a, a);
            a = _mm_unpacklo_epi16(a, a);
            auto* at = reinterpret_cast<__m128i*>(row + i);
            const __m128i pixels = _mm_loadu_si128(at);
            const __m128i low =
                Blend(_mm_unpacklo_epi8(pixels, zero), color16, _mm_unpacklo_epi8(a, zero));
            const __m128i high =
                Blend(_mm_unpackhi_epi8(pixels, zero), color16, _mm_unpackhi_epi8(a, zero));
            _mm_storeu_si128(at, _mm_packus_epi16(low, high));
        }
        BlendRowScalar(row + i, coverage + i, area.width - i, color);
    }
}

[[gnu::target("avx2")]] inline __m256i ByteMul256(__m256i value, __m256i coverage) {
    const __m256i t = _mm256_mullo_epi16(value, coverage);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

[[gnu::target("avx2")]] inline __m256i Blend256(__m256i pixels, __m256i color, __m256i coverage) {
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(255), coverage);
    return _mm256_add_epi16(ByteMul256(color, coverage), ByteMul256(pixels, rest));
}

// Eight pixels a step, the last step of a row masked: a glyph's rows are mostly shorter than
// eight. (Coverage may be read up to seven bytes past a row: each map is followed by padding.)
[[gnu::target("avx2")]] void BlendAreaAvx2(const CoverageArea& area, uint32_t color) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i color16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(color)), zero);
    // Each coverage byte over its pixel's four channels, so that the lanes unpack as the
    // pixels do.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, //
                                            4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    const __m256i all = _mm256_set1_epi32(-1);
    const int lastStep = (area.width - 1) & ~7;
    const __m256i lastMask = _mm256_cmpgt_epi32(_mm256_set1_epi32(area.width - lastStep),
                                                _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int y = 0; y < area.height; ++y) {
        uint32_t* row = area.pixels + y * area.pixelStride;
        const uint8_t* coverage = area.coverage + y * area.coverageStride;
        for (int i = 0; i < area.width; i += 8) {
            const __m256i mask = i == lastStep ? lastMask : all;
            int64_t eight = 0;
            std::memcpy(&eight, coverage + i, 8);
            const __m256i a = _mm256_shuffle_epi8(_mm256_set1_epi64x(eight), spread);
            auto* at = reinterpret_cast<int*>(row + i);
            const __m256i pixels = _mm256_maskload_epi32(at, mask);
            const __m256i low = Blend256(_mm256_unpacklo_epi8(pixels, zero), color16,
                                         _mm256_unpacklo_epi8(a, zero));
            const __m256i high = Blend256(_mm256_unpackhi_epi8(pixels, zero), color16,
                                          _mm256_unpackhi_epi8(a, zero));
            _mm256_maskstore_epi32(at, mask, _mm256_packus_epi16(low, high));
        }
    }
}
#endif

using BlendAreaFunction = void (*)(const CoverageArea&, uint32_t);

BlendAreaFunction BlendArea() {
#if defined(__x86_64__)
    static const BlendAreaFunction widest = HasAvx2() ? BlendAreaAvx2 : BlendAreaSse2;
    return blending == GlyphBlending::OwnBaseline ? BlendAreaSse2 : widest;
#else
    return BlendAreaScalar;
#endif
}

// Beyond this size Qt fills glyphs as outlines instead of blending cached coverage.
constexpr double LargestCachedPixelSize = 60;
// Coverage kept per font before it starts over: a page's letters take tens of kilobytes, every
// Latin and Cyrillic letter of a large font about one megabyte.
constexpr size_t MostCoverageBytes = size_t{1} << 20;

// Where the painter may draw, in device pixels: the region a window repaints, and the painter's
// own clip when it is one rectangle of whole pixels (any other is left to Qt).
std::optional<QRegion> DeviceClip(QPainter& painter, QPaintEngine& engine, const QRect& image) {
    QRegion clip(image);
    if (const QRegion system = engine.systemClip(); !system.isEmpty())
        clip &= system;
    if (!painter.hasClipping())
        return clip;
    // The clip was set in whole device pixels; the painter may since have been moved by a
    // fraction (a block's top), so it is found in device pixels again.
    const QTransform transform = painter.deviceTransform();
    const QRectF device = painter.clipBoundingRect().translated(transform.dx(), transform.dy());
    const QRect whole = device.toRect();
    constexpr double Slack = 1.0 / 1024;
    const QRectF difference(device.topLeft() - QPointF(whole.topLeft()),
                            device.bottomRight() - QRectF(whole).bottomRight());
    if (std::abs(difference.left()) > Slack || std::abs(difference.top()) > Slack ||
        std::abs(difference.width()) > Slack || std::abs(difference.height()) > Slack ||
        painter.clipRegion().rectCount() != 1)
        return std::nullopt;
    return clip & whole;
}

} // namespace

// As Qt's glyph cache places a glyph: the device point in 26.6 fixed point, cut toward zero;
// across, a phase per quarter pixel after moving on by 1/64; down, rounded to a whole pixel.
// (Qt cuts negative points toward zero too, which is not a floor: those stay with Qt.)
std::optional<GlyphCoverage::Placement> GlyphCoverage::PlacementOf(double x, double y) {
    constexpr double Limit = 1 << 24;
    if (!(x >= 0 && y >= 0 && x < Limit && y < Limit))
        return std::nullopt;
    const int fixedX = static_cast<int>(x * 64) + 1;
    const int fixedY = static_cast<int>(y * 64);
    return Placement{fixedX >> 6, (fixedY + 32) >> 6, (fixedX & 63) >> 4};
}

void SetGlyphBlending(GlyphBlending how) {
    blending = how;
}

uint64_t BlendedGlyphRuns() {
    return blendedRuns;
}

uint64_t GlyphRunsLeftToQt() {
    return runsLeftToQt;
}

void DrawGlyphRunByQt(QPainter& painter, QPointF baseline, const QGlyphRun& run) {
    runsLeftToQt.fetch_add(1, std::memory_order_relaxed);
    painter.drawGlyphRun(baseline, run);
}

std::optional<GlyphTarget> GlyphTarget::Of(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (blending == GlyphBlending::Qt || engine == nullptr ||
        engine->type() != QPaintEngine::Raster)
        return std::nullopt;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image)
        return std::nullopt;
    auto& image = *static_cast<QImage*>(device);
    const QTransform transform = painter.deviceTransform();
    if ((image.format() != QImage::Format_RGB32 &&
         image.format() != QImage::Format_ARGB32_Premultiplied) ||
        transform.type() > QTransform::TxTranslate ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.opacity() != 1.0 || !painter.testRenderHint(QPainter::TextAntialiasing))
        return std::nullopt;
    const std::optional<QRegion> clip = DeviceClip(painter, *engine, image.rect());
    if (!clip)
        return std::nullopt;
    GlyphTarget target(image, QPointF(transform.dx(), transform.dy()));
    target.clips_.assign(clip->begin(), clip->end());
    return target;
}

GlyphTarget::GlyphTarget(QImage& image, QPointF translation)
    // The buffer the painter draws into: bits() could detach a shared image from it.
    : bits_(const_cast<uchar*>(image.constBits())), bytesPerLine_(image.bytesPerLine()),
      dx_(translation.x()), dy_(translation.y()), clips_{image.rect()} {}

GlyphCoverage::GlyphCoverage(QRawFont raw) : raw_(std::move(raw)) {}

bool GlyphCoverage::Usable() {
    if (checked_)
        return usable_;
    checked_ = true;
    usable_ = raw_.isValid() && raw_.pixelSize() < LargestCachedPixelSize;
    if (!usable_)
        return false;
    // Drawn once both ways over a pattern, every horizontal 1/64 and several vertical ones: a
    // font Qt draws otherwise (subpixel colour, outlines, another phase rule) stays with Qt.
    const QList<quint32> glyphs = raw_.glyphIndexesForString(QStringLiteral("ЖwQgf,"));
    if (glyphs.isEmpty())
        return usable_ = false;
    const int step = static_cast<int>(std::ceil(raw_.averageCharWidth() * 2)) + 2;
    const int lineStep = static_cast<int>(std::ceil(raw_.ascent() + raw_.descent())) + 2;
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (int fraction = 0; fraction < 64; ++fraction) {
        indexes.push_back(glyphs[fraction % glyphs.size()]);
        positions.push_back(QPointF(step * (fraction % 8 + 1) + fraction / 64.0,
                                    lineStep * (fraction / 8 + 1) + fraction * 5 % 64 / 64.0));
    }
    QImage byQt(step * 10, lineStep * 10, QImage::Format_RGB32);
    for (int y = 0; y < byQt.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(byQt.scanLine(y));
        for (int x = 0; x < byQt.width(); ++x)
            row[x] = qRgb(x * 7, y * 5, (x ^ y) * 3);
    }
    QImage byUs = byQt.copy();
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    const QRgb color = qRgb(0x20, 0x90, 0xd0);
    {
        QPainter painter(&byQt);
        painter.setPen(QColor::fromRgba(color));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    usable_ = Blit(GlyphTarget(byUs, QPointF(0, 0)), QPointF(0, 0), run, color) && byQt == byUs;
    return usable_;
}

bool GlyphCoverage::Draw(const GlyphTarget& target, QPointF baseline, const QGlyphRun& run,
                         QRgb color) {
    if (qAlpha(color) != 255 || !Usable() || !Blit(target, baseline, run, color))
        return false;
    blendedRuns.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool GlyphCoverage::Blit(const GlyphTarget& target, QPointF baseline, const QGlyphRun& run,
                         QRgb color) {
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (glyphs.size() != positions.size() || !EnsureMaps(glyphs))
        return false;
    placements_.clear();
    for (const QPointF& position : positions) {
        // Added up as Qt does, to the same rounding.
        const QPointF point = baseline + position;
        const auto placement = PlacementOf(point.x() + target.dx_, point.y() + target.dy_);
        if (!placement)
            return false;
        placements_.push_back(*placement);
    }
    const BlendAreaFunction blendArea = BlendArea();
    const qsizetype pixelStride = target.bytesPerLine_ / qsizetype{sizeof(uint32_t)};
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const Placement& at = placements_[static_cast<size_t>(i)];
        const Map& map = maps_[firstMap_[glyphs[i]] + static_cast<uint32_t>(at.phase)];
        const QRect whole(at.x + map.x, at.y + map.y, map.width, map.height);
        for (const QRect& clip : target.clips_) {
            const QRect part = whole & clip;
            if (part.isEmpty())
                continue;
            blendArea(
                {reinterpret_cast<uint32_t*>(target.bits_) + part.top() * pixelStride + part.left(),
                 pixelStride,
                 coverage_.data() + map.offset + (part.top() - whole.top()) * map.width +
                     (part.left() - whole.left()),
                 map.width, part.width(), part.height()},
                color);
        }
    }
    return true;
}

bool GlyphCoverage::EnsureMaps(const QList<quint32>& glyphs) {
    if (coverage_.size() > MostCoverageBytes) {
        std::fill(firstMap_.begin(), firstMap_.end(), NotYet);
        maps_.clear();
        coverage_.clear();
    }
    std::vector<quint32> missing;
    for (const quint32 glyph : glyphs) {
        if (glyph >= firstMap_.size())
            firstMap_.resize(glyph + 1, NotYet);
        if (firstMap_[glyph] == NotYet) {
            firstMap_[glyph] = Unusable; // until probed; also marks it as asked for once
            missing.push_back(glyph);
        }
    }
    // A page of many letters is probed a bounded image at a time.
    constexpr size_t MostProbed = 64;
    for (size_t from = 0; from < missing.size(); from += MostProbed)
        Probe(std::span(missing).subspan(from, std::min(MostProbed, missing.size() - from)));
    return std::none_of(glyphs.begin(), glyphs.end(),
                        [&](quint32 glyph) { return firstMap_[glyph] == Unusable; });
}

void GlyphCoverage::Probe(std::span<const quint32> glyphs) {
    // Each glyph in every phase in its own cell, wide enough that its ink cannot reach the
    // next; ink touching a cell's edge means the guess was wrong and the glyph stays with Qt.
    QRectF bounds;
    for (const quint32 glyph : glyphs)
        bounds |= raw_.boundingRect(glyph);
    constexpr int Margin = 4;
    const int cellWidth = static_cast<int>(std::ceil(bounds.width())) + 2 * Margin + 2;
    const int cellHeight = static_cast<int>(std::ceil(bounds.height())) + 2 * Margin + 2;
    const int originX = Margin - static_cast<int>(std::floor(bounds.left()));
    const int originY = Margin - static_cast<int>(std::floor(bounds.top()));
    const auto count = static_cast<int>(glyphs.size());
    QImage image(cellWidth * Phases, cellHeight * count, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (int g = 0; g < count; ++g)
        for (int phase = 0; phase < Phases; ++phase) {
            indexes.push_back(glyphs[static_cast<size_t>(g)]);
            positions.push_back(QPointF(phase * cellWidth + originX + phase / double(Phases),
                                        g * cellHeight + originY));
        }
    {
        QGlyphRun run;
        run.setRawFont(raw_);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    for (int g = 0; g < count; ++g) {
        const auto first = static_cast<uint32_t>(maps_.size());
        bool fits = true;
        for (int phase = 0; phase < Phases && fits; ++phase) {
            const QRect cell(phase * cellWidth, g * cellHeight, cellWidth, cellHeight);
            fits = AddMap(image, cell, QPoint(cell.left() + originX, cell.top() + originY));
        }
        if (fits)
            firstMap_[glyphs[static_cast<size_t>(g)]] = first;
        else
            maps_.resize(first);
    }
}

bool GlyphCoverage::AddMap(const QImage& image, const QRect& cell, QPoint origin) {
    int left = cell.right() + 1;
    int right = cell.left() - 1;
    int top = cell.bottom() + 1;
    int bottom = cell.top() - 1;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (row[x] == 0)
                continue;
            // White over nothing: every channel is the coverage, or Qt drew something else.
            if (row[x] != qAlpha(row[x]) * 0x01010101u)
                return false;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const QRect ink = right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    if (!ink.isEmpty() && !cell.adjusted(1, 1, -1, -1).contains(ink))
        return false;
    Map map;
    map.x = static_cast<int16_t>(ink.left() - origin.x());
    map.y = static_cast<int16_t>(ink.top() - origin.y());
    map.width = static_cast<uint16_t>(ink.width());
    map.height = static_cast<uint16_t>(ink.height());
    map.offset = static_cast<uint32_t>(coverage_.size());
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = ink.left(); x <= ink.right(); ++x)
            coverage_.push_back(static_cast<uint8_t>(qAlpha(row[x])));
    }
    coverage_.insert(coverage_.end(), 8, 0);
    maps_.push_back(map);
    return true;
}

} // namespace qv
