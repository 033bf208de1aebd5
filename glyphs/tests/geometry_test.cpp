/*
 * Pins the geometry of both sigils to written-out numbers. One table gives the grid point of each
 * alphabet character, a second suite lists characters that must have none, and plain tests follow
 * the rays and the path offsets. The expected values are literals, so a change to the alphabet's
 * order, the grid spacing or the ray formula fails here. PathWalk remembers its last point, so in
 * the path tests the order of the calls matters and an expected offset depends on the call before
 * it.
 */
#include "glyphs/geometry.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

using runify::glyphs::alphabetIndex;
using runify::glyphs::GridPoint;
using runify::glyphs::gridPoint;
using runify::glyphs::PathWalk;
using runify::glyphs::ray;

struct GridCase {
    char32_t character;
    GridPoint point;
};

class SigilGrid : public testing::TestWithParam<GridCase> {};

TEST_P(SigilGrid, PlacesEachCharacter) {
    // gridPoint returns an optional, and an empty one equals no point, so a character missing from
    // the alphabet fails here without being dereferenced.
    EXPECT_EQ(gridPoint(GetParam().character), GetParam().point);
}

// The grid as drawn: rows from y = 112 down, columns from x = -103 across.
INSTANTIATE_TEST_SUITE_P(Table, SigilGrid,
                         testing::Values(GridCase{U'R', {-103, 112}}, GridCase{U'V', {-35, 112}},
                                         GridCase{U'W', {35, 112}}, GridCase{U'X', {103, 112}},
                                         GridCase{U'J', {-103, 56}}, GridCase{U'M', {-35, 56}},
                                         GridCase{U'P', {35, 56}}, GridCase{U'Q', {103, 56}},
                                         GridCase{U'C', {-103, 0}}, GridCase{U'F', {-35, 0}},
                                         GridCase{U'G', {35, 0}}, GridCase{U'H', {103, 0}},
                                         GridCase{U'6', {-103, -56}}, GridCase{U'7', {-35, -56}},
                                         GridCase{U'8', {35, -56}}, GridCase{U'9', {103, -56}},
                                         GridCase{U'2', {-103, -112}}, GridCase{U'3', {-35, -112}},
                                         GridCase{U'4', {35, -112}}, GridCase{U'5', {103, -112}}),
                         [](const auto& info) {
                             // The character itself names the case. The twenty are ASCII letters
                             // and digits, so the narrowing cast loses nothing and the names are
                             // unique and valid for GoogleTest.
                             return std::string(1, static_cast<char>(info.param.character));
                         });

class OutsideAlphabet : public testing::TestWithParam<char32_t> {};

TEST_P(OutsideAlphabet, HasNoPlace) {
    EXPECT_FALSE(gridPoint(GetParam()));
    EXPECT_FALSE(alphabetIndex(GetParam()));
}

// Near misses as well as plain strangers: lower-case x and c, the terminator that a string_view
// leaves out, the full-width digit two, and U+10032, whose low 16 bits are those of '2', so a
// lookup that narrowed the character would find it.
INSTANTIATE_TEST_SUITE_P(Characters, OutsideAlphabet,
                         testing::Values(U'0', U'1', U'A', U'x', U'c', U' ', U'-', U'+', U'\0',
                                         U'\uFF12', U'\U00010032'),
                         [](const auto& info) {
                             // Space, '-' and '+' are not allowed in a test name, so the code
                             // point is spelled in hex: '+' becomes U002B. At most eight digits,
                             // the U and the terminator fit in 16.
                             char name[16];
                             std::snprintf(name, sizeof name, "U%04X",
                                           static_cast<unsigned>(info.param));
                             return std::string{name};
                         });

TEST(SigilRays, FollowTheAlphabetAndTheCodeString) {
    EXPECT_EQ(std::u32string{runify::glyphs::codeAlphabet}, U"23456789CFGHJMPQRVWX");
    EXPECT_EQ(alphabetIndex(U'2'), 0);
    EXPECT_EQ(alphabetIndex(U'C'), 8);
    EXPECT_EQ(alphabetIndex(U'X'), 19);
    // 19 places of 18 radians, not reduced modulo a full turn.
    EXPECT_EQ(ray(0, 19).angle, 342);
    // Steps of 20 from 145. The sign turns at position 8, where 145 - 160 = -15.
    const long long radii[] = {145, 125, 105, 85, 65, 45, 25, 5, -15, -35};
    for (long long position = 0; position < 10; ++position) {
        EXPECT_EQ(ray(position, 3).radius, radii[position]);
        EXPECT_EQ(ray(position, 3).angle, 54);
    }
    // The radius has no lower bound, however long the code string.
    EXPECT_EQ(ray(100000, 0).radius, 145 - 2000000);
}

TEST(SigilPath, GridOffsetsAreWholeNumbers) {
    // 2X+C without its "+".
    PathWalk<long> walk;
    using Step = PathWalk<long>::Step;
    EXPECT_EQ(walk.to(-103, -112), (Step{true, -103, -112}));
    // From '2' at (-103, -112) to 'X' at (103, 112): 103 + 103 = 206 and 112 + 112 = 224.
    EXPECT_EQ(walk.to(103, 112), (Step{false, 206, 224}));
    EXPECT_EQ(walk.to(-103, 0), (Step{false, -206, -112}));
    EXPECT_EQ(walk.to(-103, 0), (Step{false, 0, 0}));  // a repeat is kept, of length 0
}

TEST(SigilPath, RaysOfTheSameCharacterAreTwentyApart) {
    PathWalk<double> walk;
    const auto point = [](long long position, int place) {
        const auto r = ray(position, place);
        return std::pair{static_cast<double>(r.radius) * std::cos(static_cast<double>(r.angle)),
                         static_cast<double>(r.radius) * std::sin(static_cast<double>(r.angle))};
    };
    // 2X+C: the move, then the two segments as the radial sigil draws them.
    const auto first = walk.to(point(0, 0).first, point(0, 0).second);
    EXPECT_TRUE(first.move);
    // Place 0 has angle 0, whose cosine and sine are exactly 1 and 0, so exact comparison holds
    // here; the later points need a tolerance.
    EXPECT_EQ(first.x, 145.0);
    EXPECT_EQ(first.y, 0.0);
    const auto second = walk.to(point(1, 19).first, point(1, 19).second);
    EXPECT_NEAR(second.x, -258.4324, 1e-4);
    EXPECT_NEAR(second.y, 52.5175, 1e-4);
    const auto third = walk.to(point(2, 8).first, point(2, 8).second);
    EXPECT_NEAR(third.x, 204.9029, 1e-4);
    EXPECT_NEAR(third.y, -104.0747, 1e-4);

    // The eighth and ninth characters both 6: through the centre, 20 long.
    PathWalk<double> repeat;
    // Called for its effect on the walk: it sets the point that the next offset is measured from.
    repeat.to(point(7, 4).first, point(7, 4).second);
    const auto across = repeat.to(point(8, 4).first, point(8, 4).second);
    // The radii are 5 and -15 at the same angle, so the distance is 20 whatever that angle is.
    EXPECT_NEAR(std::hypot(across.x, across.y), 20.0, 1e-12);
}

}  // namespace
