/*
 * Caches a raw font's advance per glyph and kerning per pair of neighbouring glyphs. Measure
 * answers from the caches while every glyph and pair of the run is known. At the first gap it
 * hands the whole run to Learn, which asks the font for plain and kerned advances and records
 * both. PairTable maps a packed pair to its kerning by open addressing with linear probing.
 */
#include "htmlview/ui/GlyphAdvances.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {
// NaN marks a glyph not yet learnt, since any real advance, zero included, is a number.
constexpr float NotLearnt = std::numeric_limits<float>::quiet_NaN();
} // namespace

void GlyphAdvances::Measure(const quint32* glyphs, size_t count, float* advances) {
    // The engine adds each pair's kerning to the first glyph's advance, in 1/64 pixel units that
    // floats hold exactly: the sum here is the engine's.
    for (size_t i = 0; i < count; ++i) {
        // An unknown glyph sends the whole run to Learn, which rewrites every advance already
        // filled in.
        if (glyphs[i] >= advances_.size() || std::isnan(advances_[glyphs[i]]))
            return Learn(glyphs, count, advances);
        advances[i] = advances_[glyphs[i]];
        // The last glyph has no pair after it, so it keeps its plain advance.
        if (i + 1 == count)
            break;
        const float* kerning = kernings_.Find(PairOf(glyphs[i], glyphs[i + 1]));
        if (kerning == nullptr)
            return Learn(glyphs, count, advances);
        advances[i] += *kerning;
    }
}

void GlyphAdvances::Learn(const quint32* glyphs, size_t count, float* advances) {
    // The kerning stored for a pair is kerned minus plain advance of its first glyph: plain 10.0
    // and kerned 9.25 store -0.75.
    const auto n = static_cast<int>(count);
    QVarLengthArray<QPointF, 256> plain(n);
    QVarLengthArray<QPointF, 256> kerned(n);
    font_.advancesForGlyphIndexes(glyphs, plain.data(), n, QRawFont::SeparateAdvances);
    font_.advancesForGlyphIndexes(glyphs, kerned.data(), n, QRawFont::KernedAdvances);
    for (size_t i = 0; i < count; ++i) {
        advances[i] = static_cast<float>(kerned[static_cast<qsizetype>(i)].x());
        if (glyphs[i] >= advances_.size())
            advances_.resize(glyphs[i] + 1, NotLearnt);
        advances_[glyphs[i]] = static_cast<float>(plain[static_cast<qsizetype>(i)].x());
        if (i + 1 < count)
            kernings_.Put(PairOf(glyphs[i], glyphs[i + 1]),
                          static_cast<float>(kerned[static_cast<qsizetype>(i)].x() -
                                             plain[static_cast<qsizetype>(i)].x()));
    }
}

size_t GlyphAdvances::PairTable::SlotOf(uint64_t pair) const {
    const size_t mask = pairs_.size() - 1;
    // The product's bits from 32 up are masked to the table size, a power of two that Grow keeps
    // (64, 128, ...).
    size_t slot = static_cast<size_t>((pair * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    // Ends at the pair's own slot or at the first empty one, which the half-full rule ensures
    // exists.
    while (pairs_[slot] != pair && pairs_[slot] != Empty)
        slot = (slot + 1) & mask;
    return slot;
}

const float* GlyphAdvances::PairTable::Find(uint64_t pair) const {
    if (pairs_.empty())
        return nullptr;
    const size_t slot = SlotOf(pair);
    return pairs_[slot] == pair ? &kernings_[slot] : nullptr;
}

void GlyphAdvances::PairTable::Put(uint64_t pair, float kerning) {
    // A page of many symbols would grow the table for good: past a limit it starts again.
    constexpr size_t MostPairs = size_t{1} << 16;
    // After clearing, pairs_ is empty, so the check below grows it back to 64 slots.
    if (used_ >= MostPairs) {
        pairs_.clear();
        kernings_.clear();
        used_ = 0;
    }
    // Kept at most half full, so that a search ends soon at an empty slot.
    if (2 * (used_ + 1) > pairs_.size())
        Grow();
    const size_t slot = SlotOf(pair);
    // Only a new pair raises the count; a known pair just has its kerning overwritten.
    used_ += pairs_[slot] == Empty ? 1 : 0;
    pairs_[slot] = pair;
    kernings_[slot] = kerning;
}

void GlyphAdvances::PairTable::Grow() {
    std::vector<uint64_t> oldPairs(std::max<size_t>(64, 2 * pairs_.size()), Empty);
    std::vector<float> oldKernings(oldPairs.size());
    // The new arrays are swapped in before reinserting, so SlotOf masks by the new size.
    oldPairs.swap(pairs_);
    oldKernings.swap(kernings_);
    for (size_t i = 0; i < oldPairs.size(); ++i) {
        if (oldPairs[i] == Empty)
            continue;
        const size_t slot = SlotOf(oldPairs[i]);
        pairs_[slot] = oldPairs[i];
        kernings_[slot] = oldKernings[i];
    }
}

} // namespace qv
