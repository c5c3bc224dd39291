#include "session/NotableBytes.h"

#include "session/BaseFileHasher.h"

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

} // namespace

NotableBytes NotableBytes::Of(std::string_view text) {
    NotableBytes notable(text.size());
    size_t at = 0;
    for (; at + BlockSize <= text.size(); at += BlockSize)
        notable.bits_.push_back(NotableBits(text.data() + at));
    notable.MarkTail(text.substr(at));
    return notable;
}

NotableBytes NotableBytes::Of(std::string_view text, std::uint64_t& fileHash) {
    static_assert(BlockSize == 2 * BaseFileHasher::Stride);
    NotableBytes notable(text.size());
    BaseFileHasher hasher;
    size_t at = 0;
    for (; at + BlockSize <= text.size(); at += BlockSize) {
        const char* block = text.data() + at;
        hasher.AddStride(block);
        hasher.AddStride(block + BaseFileHasher::Stride);
        notable.bits_.push_back(NotableBits(block));
    }
    fileHash = hasher.Finish(text.substr(at));
    notable.MarkTail(text.substr(at));
    return notable;
}

// The bytes after the last whole block, and the text's end.
void NotableBytes::MarkTail(std::string_view tail) {
    std::uint64_t bits = 0;
    for (size_t i = 0; i < tail.size(); ++i)
        bits |= std::uint64_t{IsNotable(tail[i])} << i;
    bits_.push_back(bits | std::uint64_t{1} << tail.size());
}

} // namespace qv
