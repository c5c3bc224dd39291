#pragma once
// Glyphs blended into the window's image by our own vector code, with exactly the pixels Qt's
// raster engine gives them: Qt's alpha-map blit is a scalar loop that took a third of a page
// change. Each glyph's coverage is found by letting Qt draw it once in opaque white on a clear
// image (its alpha is then the coverage), per horizontal subpixel phase, and kept per font.
// Only where the result is certain to be Qt's is it used: a raster image with a translation
// only, plain source-over, full opacity and an opaque pen; everything else stays with Qt.

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRect>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv {

// Who blends glyph runs: Qt alone, or this code where it can, with the widest vectors the
// processor has or with the architecture's baseline ones (tests compare all three).
enum class GlyphBlending : uint8_t { Qt, Own, OwnBaseline };
void SetGlyphBlending(GlyphBlending blending);
// How many glyph runs were blended here so far (tests see that it was used).
[[nodiscard]] uint64_t BlendedGlyphRuns();
// A glyph run drawn by Qt where this code was asked first and could not blend it; how many were.
void DrawGlyphRunByQt(QPainter& painter, QPointF baseline, const QGlyphRun& run);
[[nodiscard]] uint64_t GlyphRunsLeftToQt();

// A painter's image as glyphs blended here see it: its pixels, the translation to them and the
// device rectangles the painter may draw into.
class GlyphTarget {
public:
    // None when what the painter draws on, or how, is not blended here.
    [[nodiscard]] static std::optional<GlyphTarget> Of(QPainter& painter);

private:
    friend class GlyphCoverage;
    GlyphTarget(QImage& image, QPointF translation);
    uchar* bits_ = nullptr;
    qsizetype bytesPerLine_ = 0;
    double dx_ = 0;
    double dy_ = 0;
    std::vector<QRect> clips_;
};

// The coverage of one raw font's glyphs as Qt blends them, filled on first use.
class GlyphCoverage {
public:
    explicit GlyphCoverage(QRawFont raw);
    // Blends the run's glyphs with their origin at baseline (logical coordinates) in an opaque
    // colour; false, with nothing drawn, when they are to be drawn by Qt instead.
    bool Draw(const GlyphTarget& target, QPointF baseline, const QGlyphRun& run, QRgb color);

private:
    // Horizontal subpixel phases of Qt's glyph cache: a position in 1/64 pixel, moved on by one,
    // picks the phase by its quarter pixel.
    static constexpr int Phases = 4;
    struct Map {
        int16_t x = 0; // of its top left from the glyph's pixel origin
        int16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint32_t offset = 0; // in coverage_
    };
    static constexpr uint32_t NotYet = ~uint32_t{0};
    static constexpr uint32_t Unusable = NotYet - 1;
    struct Placement {
        int x = 0; // the glyph's pixel origin
        int y = 0;
        int phase = 0;
    };
    [[nodiscard]] static std::optional<Placement> PlacementOf(double x, double y);
    [[nodiscard]] bool Usable();
    bool Blit(const GlyphTarget& target, QPointF baseline, const QGlyphRun& run, QRgb color);
    [[nodiscard]] bool EnsureMaps(const QList<quint32>& glyphs);
    void Probe(std::span<const quint32> glyphs);
    bool AddMap(const QImage& image, const QRect& cell, QPoint origin);

    QRawFont raw_;
    bool usable_ = true;
    bool checked_ = false;
    // Per glyph index: the first of its Phases maps in maps_, or NotYet / Unusable.
    std::vector<uint32_t> firstMap_;
    std::vector<Map> maps_;
    std::vector<uint8_t> coverage_;
    std::vector<Placement> placements_; // of the run being drawn
};

} // namespace qv
