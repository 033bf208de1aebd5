/*
 * Pins the chart arithmetic with exact comparisons of doubles, so regrouping a sum can fail here
 * even where the algebra agrees. Ring cases run through one parameterized test; separate tests
 * cover the radius step and the hour sum.
 */
#include "chart/rings.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using runify::chart::dayHours;
using runify::chart::ring;

struct RingCase {
    int index;
    double degree;
    long radius;
    double startArc;
    double endArc;
};

class ChartRings : public testing::TestWithParam<RingCase> {};

TEST_P(ChartRings, LieAboutTheAngleDrawn) {
    const RingCase& c = GetParam();
    const auto r = ring(c.index, c.degree);
    EXPECT_EQ(r.radius, c.radius);
    EXPECT_EQ(r.startArc, c.startArc);
    // For ring 1 at 359.5 this is 249.5 + 90 = 339.5, which is 110 degrees short of the start at
    // 449.5.
    EXPECT_EQ(r.endArc, c.endArc);
}

// No angle is reduced to one turn.
INSTANTIATE_TEST_SUITE_P(
    Angles, ChartRings,
    testing::Values(RingCase{0, 0.0, 180, 90.0, -20.0}, RingCase{1, 359.5, 190, 449.5, 339.5},
                    RingCase{2, 190.25, 200, 280.25, 170.25}, RingCase{3, -10.0, 210, 80.0, -30.0},
                    // Subtract 110, then add 90: not d - 20.
                    RingCase{7, 0.1, 250, 90.1, -19.900000000000006}),
    [](const auto& info) { return "ring" + std::to_string(info.param.index); });

TEST(ChartRings, RadiiStepByTen) {
    for (int i = 0; i < runify::chart::ringCount; ++i) EXPECT_EQ(ring(i, 0).radius, 180 + 10 * i);
}

TEST(ChartHours, SumInTheOrderGiven) {
    EXPECT_EQ(dayHours(0, 0, 0), 0.0);
    EXPECT_EQ(dayHours(0, 3, 20), 3.0 / 60 + 20.0 / 3600);
    EXPECT_EQ(dayHours(23, 59, 59), (23 + 59.0 / 60) + 59.0 / 3600);
    // 23:59:59 gives about 23.9997, so rounding must not carry it into the next day.
    EXPECT_LT(dayHours(23, 59, 59), 24.0);
}

}  // namespace
