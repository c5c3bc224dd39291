#pragma once
// A font's kerned glyph advances, learnt once per glyph and per pair of glyphs met. The same few
// fonts measure every page's table text, and asking the font engine again for each run costs
// more than looking the figures up.

#include <QRawFont>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

class GlyphAdvances final {
public:
    explicit GlyphAdvances(QRawFont font) : font_(std::move(font)) {}

    // Each glyph's advance, kerned with the next one of the run: what the font's
    // advancesForGlyphIndexes gives with KernedAdvances, to the bit.
    void Measure(const quint32* glyphs, size_t count, float* advances);

private:
    // Kerning by pair of glyphs, in open addressing: a page looks up one pair per character.
    class PairTable {
    public:
        [[nodiscard]] const float* Find(uint64_t pair) const;
        void Put(uint64_t pair, float kerning);

    private:
        static constexpr uint64_t Empty = ~uint64_t{0};
        [[nodiscard]] size_t SlotOf(uint64_t pair) const;
        void Grow();
        std::vector<uint64_t> pairs_;
        std::vector<float> kernings_;
        size_t used_ = 0;
    };

    // Asks the font engine, as Measure answers, and keeps what it says.
    void Learn(const quint32* glyphs, size_t count, float* advances);
    [[nodiscard]] static uint64_t PairOf(quint32 left, quint32 right) {
        return uint64_t{left} << 32 | right;
    }

    QRawFont font_;
    std::vector<float> advances_; // by glyph index; NaN: not yet learnt
    PairTable kernings_;
};

} // namespace qv
