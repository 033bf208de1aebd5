/*
 * Checks how angles in degrees become points on the unit circle, and how a pair of angles becomes
 * an arc with a start, an end, a span and a large-arc flag. Points on the axes, starts and copied
 * ends are compared exactly, while the table's ends, worked out here with separate cosines and
 * sines, get a tolerance of 1e-12. The table feeds one test body that uses center 0 and radius 1;
 * the tests after it cover extreme angles and a full circle.
 */
#include "canvas/core/arc.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using canvas::ArcGeometry;
using canvas::ArcLine;
using Span = ArcGeometry::Span;

TEST(CanvasArc, UnitPointsAreExactOnTheAxes) {
    struct Axis {
        double degrees, x, y;
    };
    for (const Axis& axis :
         {Axis{0, 1, 0}, Axis{90, 0, 1}, Axis{180, -1, 0}, Axis{270, 0, -1}, Axis{360, 1, 0},
          Axis{-90, 0, -1}, Axis{450, 0, 1}, Axis{-720, 1, 0}, Axis{1e6 * 360, 1, 0}}) {
        const canvas::Point point = canvas::unitPoint(axis.degrees);
        EXPECT_EQ(point.x, axis.x) << axis.degrees;
        EXPECT_EQ(point.y, axis.y) << axis.degrees;
        // EXPECT_EQ holds -0.0 equal to 0.0, so the sign bit needs its own test.
        EXPECT_FALSE(std::signbit(point.x) && point.x == 0) << axis.degrees;  // no -0
        EXPECT_FALSE(std::signbit(point.y) && point.y == 0) << axis.degrees;
    }
    const canvas::Point point = canvas::unitPoint(30);
    EXPECT_DOUBLE_EQ(point.x, std::sqrt(3.0) / 2);
    EXPECT_DOUBLE_EQ(point.y, 0.5);
}

struct Case {
    double start, end;
    Span span;
    // True when the sweep is over 180 degrees; exactly 180 is not large, and empty and full spans
    // expect false.
    bool largeArc;
    double endX, endY;  // on the unit circle
};

class CanvasArcSweep : public testing::TestWithParam<Case> {};

TEST_P(CanvasArcSweep, RunsCounterClockwiseFromStartToEnd) {
    const Case& c = GetParam();
    const ArcGeometry geometry = canvas::arcGeometry(ArcLine(0, 0, 1, c.start, c.end));
    EXPECT_EQ(geometry.span, c.span);
    EXPECT_EQ(geometry.largeArc, c.largeArc);
    EXPECT_NEAR(geometry.end.x, c.endX, 1e-12);
    EXPECT_NEAR(geometry.end.y, c.endY, 1e-12);
    // Center 0 and radius 1 leave the unit point unchanged, so the start can be compared exactly.
    const canvas::Point start = canvas::unitPoint(c.start);
    EXPECT_EQ(geometry.start.x, start.x);
    EXPECT_EQ(geometry.start.y, start.y);
}

const double half = std::sqrt(0.5);

// The sweep is end minus start modulo 360: 350 to 10 gives -340, hence 20 degrees, and 449.5 to
// 339.5 gives -110, hence 250 and a large arc. Equal angles are empty, but angles a whole turn
// apart either way, such as 90 to -270, are full.
INSTANTIATE_TEST_SUITE_P(
    CanvasArc, CanvasArcSweep,
    testing::Values(Case{0, 90, Span::partial, false, 0, 1},
                    Case{90, 0, Span::partial, true, 1, 0},  // 270 degrees
                    Case{90, -20, Span::partial, true, std::cos(-20 * M_PI / 180),
                         std::sin(-20 * M_PI / 180)},  // 250 degrees
                    Case{449.5, 339.5, Span::partial, true, std::cos(339.5 * M_PI / 180),
                         std::sin(339.5 * M_PI / 180)},
                    Case{-45, 45, Span::partial, false, half, half},
                    Case{0, 180, Span::partial, false, -1, 0},
                    Case{0, 180.5, Span::partial, true, std::cos(180.5 * M_PI / 180),
                         std::sin(180.5 * M_PI / 180)},
                    Case{350, 10, Span::partial, false, std::cos(10 * M_PI / 180),
                         std::sin(10 * M_PI / 180)},
                    Case{720, 765, Span::partial, false, half, half},
                    Case{-1000, -990, Span::partial, false, std::cos(-990 * M_PI / 180),
                         std::sin(-990 * M_PI / 180)},
                    Case{30, 30, Span::empty, false, std::sqrt(3.0) / 2, 0.5},
                    Case{0, 360, Span::full, false, 1, 0}, Case{90, -270, Span::full, false, 0, 1},
                    Case{0.1, 360.1, Span::full, false, std::cos(0.1 * M_PI / 180),
                         std::sin(0.1 * M_PI / 180)}),
    [](const auto& info) {
        using test_names::shortest;
        return test_names::caseName(shortest(info.param.start) + " to " + shortest(info.param.end));
    });

TEST(CanvasArc, AnglesTooFarApartToSubtractStillGiveAnArc) {
    // 1e308 minus -1e308 overflows to infinity, so the end must not depend on that difference.
    const ArcGeometry geometry = canvas::arcGeometry(ArcLine(0, 0, 1, -1e308, 1e308));
    EXPECT_TRUE(std::isfinite(geometry.end.x) && std::isfinite(geometry.end.y));
    const canvas::Point end = canvas::unitPoint(1e308);
    EXPECT_EQ(geometry.end.x, end.x);
    EXPECT_EQ(geometry.end.y, end.y);
}

TEST(CanvasArc, AFullCircleGoesThroughTheOppositePoint) {
    // Start and end coincide after a full turn and cannot fix the circle alone; the opposite point
    // lies across the center, at 20 - 5.
    const ArcGeometry geometry = canvas::arcGeometry(ArcLine(10, 20, 5, 90, 450));
    EXPECT_EQ(geometry.start.x, 10);
    EXPECT_EQ(geometry.start.y, 25);
    EXPECT_EQ(geometry.opposite.x, 10);
    EXPECT_EQ(geometry.opposite.y, 15);
}

}  // namespace
