// A growable text whose every append makes its own room: a compare and a copy
// where the room is there, a move to a larger block out of line where it is not.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace canvas {

class TextBuffer {
public:
    // Room for `bytes` more without moving the text.
    void reserve(std::size_t bytes) { room(bytes); }

    // `pieces` (texts and characters) one after another, their room made
    // once for all of them.
    template <class... Pieces>
    void append(const Pieces&... pieces) {
        const std::size_t length = (lengthOf(pieces) + ... + 0);
        char* at = room(length);
        ((at = copy(at, pieces)), ...);
        size_ += length;
    }

    // What `write(char* at) -> char* end` writes at the end of the text: it may
    // use up to `most` bytes from `at` (as scratch, too), and the text then
    // ends at `end`.
    template <class Write>
    void appendWritten(std::size_t most, Write write) {
        char* at = room(most);
        char* end = write(at);
        assert(end >= at && static_cast<std::size_t>(end - at) <= most);
        size_ += static_cast<std::size_t>(end - at);
    }

    // Writes `text` over the bytes from `at` on, which the text already holds.
    void overwrite(std::size_t at, std::string_view text) {
        assert(at <= size_ && text.size() <= size_ - at);
        std::memcpy(bytes_.get() + at, text.data(), text.size());
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::string_view view() const noexcept { return {bytes_.get(), size_}; }

    // The text, leaving the buffer empty.
    [[nodiscard]] std::unique_ptr<char[]> release() noexcept {
        size_ = capacity_ = 0;
        return std::move(bytes_);
    }

private:
    static std::size_t lengthOf(std::string_view text) noexcept { return text.size(); }
    static std::size_t lengthOf(char) noexcept { return 1; }
    static char* copy(char* at, std::string_view text) noexcept {
        std::memcpy(at, text.data(), text.size());
        return at + text.size();
    }
    static char* copy(char* at, char character) noexcept {
        *at = character;
        return at + 1;
    }

    // Where `bytes` more may be written.
    char* room(std::size_t bytes) {
        if (bytes > capacity_ - size_) grow(bytes);
        return bytes_.get() + size_;
    }

    // Room for `bytes` more: twice the room, or more where that is not enough.
    [[gnu::noinline]] void grow(std::size_t bytes);

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace canvas
