/*
 * Keeps one byte buffer and one position shared by Read and Write, so each continues where the
 * last call stopped unless Seek moves it. Seek may pass the end: Read there returns 0, while Write
 * first grows the buffer, filling the gap with zero bytes.
 */
#include "common/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace qv {

void MemoryStream::Clear() {
    bytes_.clear();
    position_ = 0;
}

size_t MemoryStream::Read(void* buffer, size_t count) {
    if (position_ >= bytes_.size())
        return 0;
    const size_t n = std::min(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

void MemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0)
        return;
    if (position_ + count > bytes_.size())
        bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
}

// Hands over the buffer and leaves the stream empty at position zero, as Clear does.
std::string MemoryStream::TakeBytes() {
    position_ = 0;
    return std::exchange(bytes_, {});
}

} // namespace qv
