// Where the characters of a code string fall in the two sigils: the grid of
// the magic square, the rays of the radial sigil, and the path's commands.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace runify::glyphs {

// A sigil's progress line is the pair (progressWords, its code list).
inline constexpr const char* progressWords = "runifying";

// The paints of the two sigils when the call gives none.
inline constexpr const char* magicSquarePaint = "white";
inline constexpr const char* radialPaint = "red";

// The 20 characters of the Open Location Code, in their standard order.
inline constexpr std::u32string_view codeAlphabet = U"23456789CFGHJMPQRVWX";

constexpr std::optional<int> alphabetIndex(char32_t character) {
    const auto index = codeAlphabet.find(character);
    if (index == std::u32string_view::npos) return std::nullopt;
    return static_cast<int>(index);
}

struct GridPoint {
    long x;
    long y;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// The alphabet fills the grid four to a row, bottom row first. The columns
// are 68, 70 and 68 units apart; the rows 56.
constexpr std::optional<GridPoint> gridPoint(char32_t character) {
    constexpr std::array<long, 4> columns{-103, -35, 35, 103};
    const auto index = alphabetIndex(character);
    if (!index) return std::nullopt;
    return GridPoint{columns[static_cast<std::size_t>(*index % 4)], -112 + 56L * (*index / 4)};
}

// A character's ray in the radial sigil: its distance from the centre comes
// from its place in the code string, its direction from its place in the
// alphabet. The angle is in radians, 18 to an alphabet place, so the rays
// fall unevenly around the centre; from the ninth character on the radius
// is negative and the point lies on the far side.
struct Ray {
    long long radius;
    long angle;
};

constexpr Ray ray(long long position, int alphabetPlace) {
    return {145 - 20 * position, 18L * alphabetPlace};
}

// The commands of a path through successive points: a move to the first,
// then each next point as its offset from the one before.
template <class Number>
class PathWalk {
public:
    struct Step {
        bool move;
        Number x;
        Number y;
        friend bool operator==(const Step&, const Step&) = default;
    };

    Step to(Number x, Number y) {
        const Step step = started_ ? Step{false, x - lastX_, y - lastY_} : Step{true, x, y};
        started_ = true;
        lastX_ = x;
        lastY_ = y;
        return step;
    }

private:
    bool started_ = false;
    Number lastX_{};
    Number lastY_{};
};

}  // namespace runify::glyphs
