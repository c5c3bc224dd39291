#include "session/NotableBytes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// The bytes after the last whole block, and the text's end.
std::uint64_t TailBits(std::string_view tail) {
    std::uint64_t bits = 0;
    for (size_t i = 0; i < tail.size(); ++i)
        bits |= std::uint64_t{IsNotable(tail[i])} << i;
    return bits | std::uint64_t{1} << tail.size();
}

} // namespace

NotableBytes::NotableBytes(std::string_view text, Hashing hashing)
    : text_(text), lastBlock_(text.size() / BlockSize) {
    if (hashing == Hashing::FileHash)
        hasher_.emplace();
}

void NotableBytes::MarkWindow() {
    start_ = end_;
    end_ = std::min(start_ + WindowBlocks, lastBlock_ + 1);
    const size_t wholeEnd = std::min(end_, lastBlock_);
    const char* bytes = text_.data();
    if (hasher_) {
        static_assert(BlockSize == 2 * BaseFileHasher::Stride);
        // A copy of its own, so that the lanes stay in registers while the bits are stored.
        BaseFileHasher hasher = *hasher_;
        for (size_t block = start_; block < wholeEnd; ++block) {
            const char* at = bytes + block * BlockSize;
            hasher.AddStride(at);
            hasher.AddStride(at + BaseFileHasher::Stride);
            bits_[block - start_] = NotableBits(at);
        }
        hasher_ = hasher;
    } else {
        for (size_t block = start_; block < wholeEnd; ++block)
            bits_[block - start_] = NotableBits(bytes + block * BlockSize);
    }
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
