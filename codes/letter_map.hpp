// The letter map that turns an upper-cased name into a code string, one pass
// over its code points: blanks and vowels vanish, nine consonants become code
// characters, everything else stays. Mapping a character at a time gives the
// same text as removing each vowel and replacing each consonant throughout,
// since no replacement is itself a vowel or a consonant that is replaced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace runify::codes {

// What one code point becomes; nothing when it vanishes.
constexpr std::optional<char32_t> mapCodePoint(char32_t c) {
    switch (c) {
    case U' ':
    case U'A':
    case U'E':
    case U'I':
    case U'O':
    case U'U': return std::nullopt;
    case U'B': return U'2';
    case U'D': return U'3';
    case U'K': return U'4';
    case U'L': return U'5';
    case U'N': return U'6';
    case U'S': return U'7';
    case U'T': return U'8';
    case U'Z': return U'9';
    case U'Y': return U'J';
    default: return c;
    }
}

// The map of the ASCII range, where every rule lies: what each code point
// becomes, or -1 when it vanishes.
inline constexpr auto asciiMap = [] {
    std::array<std::int8_t, 128> map{};
    for (char32_t c = 0; c < map.size(); ++c) {
        const auto mapped = mapCodePoint(c);
        map[c] = mapped ? static_cast<std::int8_t>(*mapped) : std::int8_t{-1};
    }
    return map;
}();

// The map over a text of code points stored CodePoint-wide (one, two or
// four bytes each, as the interpreter stores its texts); the result fits the
// same width. Without branches on the letters, which follow no pattern.
template <class CodePoint>
std::vector<CodePoint> mapName(std::span<const CodePoint> upperName) {
    std::vector<CodePoint> code(upperName.size());
    std::size_t length = 0;
    for (const CodePoint c : upperName) {
        const bool ascii = c < asciiMap.size();
        const std::int8_t mapped = asciiMap[ascii ? c : 0];
        code[length] = ascii ? static_cast<CodePoint>(mapped) : c;
        length += !ascii || mapped >= 0;
    }
    code.resize(length);
    return code;
}

}  // namespace runify::codes
