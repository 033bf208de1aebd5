#include "canvas/core/text_buffer.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace canvas {

void TextBuffer::grow(std::size_t bytes) {
    // No text is that long: past it, doubling would wrap.
    if (bytes > std::numeric_limits<std::size_t>::max() / 4 - size_) throw std::bad_alloc();
    const std::size_t capacity = std::max(2 * capacity_, size_ + bytes);
    auto larger = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(larger.get(), bytes_.get(), size_);
    bytes_ = std::move(larger);
    capacity_ = capacity;
}

}  // namespace canvas
