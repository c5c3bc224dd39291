#pragma once
// Where a base text's line reader must look: every control character (a line end, Ctrl+Z, a tab,
// a character 0) and every backslash, found in one pass over the text as a bit per byte. Reading
// the lines afterwards jumps from one such byte to the next and never looks at the others, which
// are most of a base.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

class NotableBytes final {
public:
    [[nodiscard]] static NotableBytes Of(std::string_view text);
    // The same, and the file's hash for the attempt journal (BaseFileHash of the text) made in the
    // same pass, so that a plain base file's bytes are gone over once.
    [[nodiscard]] static NotableBytes Of(std::string_view text, std::uint64_t& fileHash);

    // The first notable byte at or after from (at most the text's size); the text's size when
    // there is none.
    [[nodiscard]] std::size_t NextFrom(std::size_t from) const {
        std::size_t block = from / BlockSize;
        std::uint64_t bits = bits_[block] & (~std::uint64_t{0} << (from % BlockSize));
        // The text's end is marked too, so the search stops there.
        while (bits == 0)
            bits = bits_[++block];
        return block * BlockSize + static_cast<std::size_t>(__builtin_ctzll(bits));
    }

private:
    static constexpr std::size_t BlockSize = 64;

    explicit NotableBytes(std::size_t size) { bits_.reserve(size / BlockSize + 1); }
    void MarkTail(std::string_view text);

    std::vector<std::uint64_t> bits_; // bit i of entry n: byte 64 n + i
};

} // namespace qv
