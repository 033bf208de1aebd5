// Any text, stored one, two or four bytes to a code point, against the
// stepwise reading of the rules: drop the blanks, then walk the name and at
// each character remove every copy of a vowel, and replace every copy of a
// consonant that has a code character, throughout the working text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "codes/letter_map.hpp"

namespace {

constexpr std::u32string_view vowels = U"AEIOU";
constexpr std::u32string_view keys = U"BDKLNSTZY";
constexpr std::u32string_view values = U"23456789J";

std::vector<char32_t> stepwise(std::vector<char32_t> name) {
    std::erase(name, U' ');
    const std::vector<char32_t> walk = name;
    for (const char32_t x : walk) {
        if (vowels.find(x) != std::u32string_view::npos) std::erase(name, x);
        if (const auto key = keys.find(x); key != std::u32string_view::npos) {
            std::replace(name.begin(), name.end(), x, values[key]);
        }
    }
    return name;
}

template <class CodePoint>
void check(const std::uint8_t* data, std::size_t size) {
    std::vector<CodePoint> name(size / sizeof(CodePoint));
    if (!name.empty()) std::memcpy(name.data(), data, name.size() * sizeof(CodePoint));
    std::vector<char32_t> wide;
    for (CodePoint& c : name) {
        // Code points only, as the interpreter stores them; and the letters
        // and the blank that the rules are about more often than chance.
        c = static_cast<CodePoint>(c % 0x110000);
        if ((c & 0x60) == 0x40) c = static_cast<CodePoint>(U'A' + c % 26);
        if ((c & 0x7F) == 0x20) c = U' ';
        wide.push_back(c);
    }
    const auto code = runify::codes::mapName(std::span<const CodePoint>{name});
    const auto expected = stepwise(std::move(wide));
    if (!std::equal(code.begin(), code.end(), expected.begin(), expected.end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t width = data[0] % 3;
    ++data;
    --size;
    if (width == 0) check<std::uint8_t>(data, size);
    if (width == 1) check<std::uint16_t>(data, size);
    if (width == 2) check<std::uint32_t>(data, size);
    return 0;
}
