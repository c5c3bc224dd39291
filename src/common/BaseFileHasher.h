#pragma once
// The attempt journal's hash of a base file (BaseFileHash) made in steps, so that a pass over the
// file that does more with its bytes hashes them on its way, while they are at hand. Its value is
// kept in journals: the steps must give exactly what BaseFileHash always gave.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv {

class BaseFileHasher final {
public:
    // The bytes a step takes: four words, one to each lane.
    static constexpr std::size_t Stride = 32;

    // Adds Stride bytes. A compiler allowed wide vectors (AVX2) puts the four lanes in one and
    // makes each 64-bit multiplication of three slower ones, the vector units having none: code
    // built for them keeps the lanes in general registers. Where the vector units do multiply
    // 64-bit numbers (AVX-512DQ), the four lanes in one vector still take twice as long on an
    // Intel Xeon: each step waits on one slow multiplication, where general registers run four
    // lanes side by side. Feeding them words multiplied in vectors is slower again.
    template <bool InGeneralRegisters = false> void AddStride(const char* bytes) {
        for (std::size_t i = 0; i < 4; ++i) {
            lanes_[i] = Mixed(lanes_[i], WordAt(bytes + 8 * i));
            if constexpr (InGeneralRegisters)
                asm("" : "+r"(lanes_[i]));
        }
        added_ += Stride;
    }

    // The hash of the bytes added and then of rest, which may be of any length.
    [[nodiscard]] std::uint64_t Finish(std::string_view rest) {
        size_t at = 0;
        for (; at + Stride <= rest.size(); at += Stride)
            AddStride(rest.data() + at);
        // The size tells apart tails that differ in zero bytes.
        std::uint64_t hash = (added_ + rest.size() - at) * Prime3;
        for (const std::uint64_t lane : lanes_)
            hash = Mixed(hash, lane);
        for (; at + 8 <= rest.size(); at += 8)
            hash = Mixed(hash, WordAt(rest.data() + at));
        std::uint64_t tail = 0;
        for (size_t i = 0; at + i < rest.size(); ++i)
            tail |= std::uint64_t{static_cast<unsigned char>(rest[at + i])} << (8 * i);
        hash = Mixed(hash, tail);
        // Every input bit reaches every output bit.
        hash ^= hash >> 33;
        hash *= Prime2;
        hash ^= hash >> 29;
        hash *= Prime3;
        return hash ^ (hash >> 32);
    }

private:
    static constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
    static constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
    static constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ULL;

    // Eight bytes as a little-endian number, so that a journal means the same on any machine.
    static std::uint64_t WordAt(const char* at) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        return word;
    }

    static std::uint64_t Mixed(std::uint64_t lane, std::uint64_t word) {
        return std::rotl(lane + word * Prime2, 31) * Prime1;
    }

    // Four lanes, so that the multiplications of neighbouring words overlap.
    std::uint64_t lanes_[4] = {Prime1, Prime2, Prime3, ~Prime1};
    std::uint64_t added_ = 0;
};

} // namespace qv
