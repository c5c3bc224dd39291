#include "session/NotableBytes.h"

#include "common/CpuFeatures.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv {
namespace {

bool IsNotable(char c) {
    return static_cast<unsigned char>(c) < 32 || c == '\\';
}

// A bit for each notable byte of the 64 at block.
std::uint64_t NotableBits(const char* block) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i highestControl = _mm_set1_epi8(31);
    const __m128i backslash = _mm_set1_epi8('\\');
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes);
        const __m128i notable = _mm_or_si128(control, _mm_cmpeq_epi8(bytes, backslash));
        bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(notable))} << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i)
        bits |= std::uint64_t{IsNotable(block[i])} << i;
#endif
    return bits;
}

// Marks count whole blocks from first into bits, hashing them on the way when there is a hasher.
// One loop for every way of finding the bits, inlined into each.
template <std::uint64_t (*BitsOf)(const char*), bool WideVectors>
[[gnu::always_inline]] inline void MarkBlocks(const char* first, size_t count, std::uint64_t* bits,
                                              BaseFileHasher* hasher) {
    constexpr size_t BlockSize = 2 * BaseFileHasher::Stride;
    if (hasher == nullptr) {
        for (size_t i = 0; i < count; ++i)
            bits[i] = BitsOf(first + i * BlockSize);
        return;
    }
    // A copy of its own, so that the lanes stay in registers while the bits are stored.
    BaseFileHasher lanes = *hasher;
    for (size_t i = 0; i < count; ++i) {
        const char* block = first + i * BlockSize;
        lanes.AddStride<WideVectors>(block);
        lanes.AddStride<WideVectors>(block + BaseFileHasher::Stride);
        bits[i] = BitsOf(block);
    }
    *hasher = lanes;
}

void MarkBlocksPlainly(const char* first, size_t count, std::uint64_t* bits,
                       BaseFileHasher* hasher) {
    MarkBlocks<NotableBits, false>(first, count, bits, hasher);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same 64 bits, 32 bytes at a time, on a processor that can (most made since 2013).
[[gnu::target("avx2")]] std::uint64_t NotableBitsAvx2(const char* block) {
    const __m256i highestControl = _mm256_set1_epi8(31);
    const __m256i backslash = _mm256_set1_epi8('\\');
    std::uint64_t bits = 0;
    for (int i = 0; i < 2; ++i) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
        const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, highestControl), bytes);
        const __m256i notable = _mm256_or_si256(control, _mm256_cmpeq_epi8(bytes, backslash));
        bits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(notable))}
                << (32 * i);
    }
    return bits;
}

[[gnu::target("avx2")]] void MarkBlocksAvx2(const char* first, size_t count, std::uint64_t* bits,
                                            BaseFileHasher* hasher) {
    MarkBlocks<NotableBitsAvx2, true>(first, count, bits, hasher);
}
#endif

// The bytes after the last whole block, and the text's end.
std::uint64_t TailBits(std::string_view tail) {
    std::uint64_t bits = 0;
    for (size_t i = 0; i < tail.size(); ++i)
        bits |= std::uint64_t{IsNotable(tail[i])} << i;
    return bits | std::uint64_t{1} << tail.size();
}

} // namespace

NotableBytes::NotableBytes(std::string_view text, Hashing hashing, Vectors vectors)
    : text_(text), markBlocks_(MarkBlocksPlainly), lastBlock_(text.size() / BlockSize) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (vectors == Vectors::Widest && HasAvx2())
        markBlocks_ = MarkBlocksAvx2;
#else
    static_cast<void>(vectors);
#endif
    if (hashing == Hashing::FileHash)
        hasher_.emplace();
}

void NotableBytes::MarkWindow() {
    start_ = end_;
    end_ = std::min(start_ + WindowBlocks, lastBlock_ + 1);
    const size_t wholeEnd = std::min(end_, lastBlock_);
    static_assert(BlockSize == 2 * BaseFileHasher::Stride);
    markBlocks_(text_.data() + start_ * BlockSize, wholeEnd - start_, bits_.data(),
                hasher_ ? &*hasher_ : nullptr);
    bits_[end_ - start_] = ~std::uint64_t{0};
    if (end_ <= lastBlock_)
        return;
    const std::string_view tail = text_.substr(lastBlock_ * BlockSize);
    bits_[lastBlock_ - start_] = TailBits(tail);
    // Now, before the reader may change the bytes it has read.
    if (hasher_)
        fileHash_ = hasher_->Finish(tail);
}

std::uint64_t NotableBytes::FileHash() {
    while (end_ <= lastBlock_)
        MarkWindow();
    return fileHash_;
}

} // namespace qv
