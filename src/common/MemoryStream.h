#pragma once
// An in-memory byte stream: a buffer with a size and a current position. Reads and writes move
// the position; writing past the end grows the buffer.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

class MemoryStream final {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

    [[nodiscard]] size_t Size() const { return bytes_.size(); }
    [[nodiscard]] size_t Position() const { return position_; }
    void Seek(size_t position) { position_ = position; }
    void Clear();

    // Reads up to count bytes at the position; returns how many were read.
    size_t Read(void* buffer, size_t count);
    void Write(const void* buffer, size_t count);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

    [[nodiscard]] const std::string& Bytes() const { return bytes_; }
    [[nodiscard]] std::string TakeBytes();

private:
    std::string bytes_;
    size_t position_ = 0;
};

} // namespace qv
