#pragma once
// Where a base text's line reader must look: every control character (a line end, Ctrl+Z, a tab,
// a character 0) and every backslash, found as a bit per byte. Reading the lines jumps from one
// such byte to the next and never looks at the others, which are most of a base. The bits are
// found a window of the text at a time, just ahead of the reader, so the bytes are still at hand
// when the reader comes to them; a plain base file is hashed for the attempt journal in the same
// pass, so its bytes are gone over once.

#include "common/BaseFileHasher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

class NotableBytes final {
public:
    enum class Hashing : std::uint8_t { None, FileHash };
    // The bits are found with the widest vectors the processor has; the baseline way, which
    // every processor of the architecture has, is there so that tests see it give the same.
    enum class Vectors : std::uint8_t { Widest, Baseline };

    NotableBytes(std::string_view text, Hashing hashing, Vectors vectors = Vectors::Widest);

    // The first notable byte at or after from (at most the text's size); the text's size when
    // there is none. The reader goes forward: from is never before the last answer, and at
    // most two bytes past it (a line end of two characters).
    [[nodiscard]] std::size_t NextFrom(std::size_t from) {
        if (from / BlockSize == end_)
            MarkWindow();
        const std::uint64_t* block = &bits_[from / BlockSize - start_];
        std::uint64_t bits = *block & (~std::uint64_t{0} << (from % BlockSize));
        // The text's end is marked, and so is the entry after the window.
        while (bits == 0)
            bits = *++block;
        const std::size_t at =
            (start_ + static_cast<std::size_t>(block - bits_.data())) * BlockSize;
        if (at == end_ * BlockSize)
            return NextFrom(at);
        return at + static_cast<std::size_t>(__builtin_ctzll(bits));
    }

    // BaseFileHash of the text as it was, with Hashing::FileHash. The reader may change the
    // bytes behind the place it asked for last; the rest is hashed when it stopped early.
    [[nodiscard]] std::uint64_t FileHash();

private:
    static constexpr std::size_t BlockSize = 64;
    static constexpr std::size_t WindowBlocks = 256;

    // Marks the blocks of the window that follows the current one.
    void MarkWindow();

    using BlockMarker = void (*)(const char* first, std::size_t count, std::uint64_t* bits,
                                 BaseFileHasher* hasher);

    std::string_view text_;
    BlockMarker markBlocks_;
    std::optional<BaseFileHasher> hasher_; // sees every whole block once, in order
    std::size_t start_ = 0;                // the window's first block
    std::size_t end_ = 0;                  // the block after the window
    std::size_t lastBlock_;                // the block holding the text's end
    std::uint64_t fileHash_ = 0;           // made once the last block is marked
    // Bit i of entry n: byte 64 (start_ + n) + i; the entry after the window has every bit set.
    std::array<std::uint64_t, WindowBlocks + 1> bits_;
};

} // namespace qv
