// The arithmetic of the sky chart: the hour of the day from the broken-down
// UTC time, and where each of the eight rings lies.
#pragma once

#include <array>

namespace runify::chart {

// The chart's progress line is the pair (progressWords, epoch).
inline constexpr const char* progressWords = "drawing astro chart for";

// The rings' strokes when astroChart is given no colours, innermost first.
inline constexpr std::array<const char*, 8> defaultColors{
    "violet", "yellow", "white", "orange", "green", "red", "royalblue", "indigo"};

// Ring 0 is the first house cusp, rings 1 to 7 the bodies 0 to 6.
inline constexpr int bodyCount = 7;
inline constexpr int ringCount = bodyCount + 1;
static_assert(defaultColors.size() == ringCount);

// The hour with its fraction, in the order the Julian day expects it summed.
constexpr double dayHours(double hour, double minute, double second) {
    return (hour + minute / 60) + second / 3600;
}

struct Ring {
    long radius;
    double startArc;  // degrees, counter-clockwise from the positive x axis
    double endArc;
};

// A ring's arc: a quarter turn on from the angle drawn back to 20 degrees
// short of it, nothing reduced to one turn; radii 180 to 250, 10 apart.
constexpr Ring ring(int index, double degree) {
    return {180 + 10L * index, degree + 90, (degree - 110) + 90};
}

}  // namespace runify::chart
