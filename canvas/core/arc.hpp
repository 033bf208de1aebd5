// The geometry of an ArcLine as SVG's elliptical arc command needs it.
#pragma once

#include "canvas/core/model.hpp"

namespace canvas {

struct Point {
    double x, y;
};

// The point at `degrees` on the unit circle, exact at multiples of 90.
[[nodiscard]] Point unitPoint(double degrees);

// The arc runs counter-clockwise from the start angle to the end angle, over
// (end - start) mod 360 degrees; angles may be any finite numbers. The same
// number twice is an empty arc; two numbers a whole number of turns apart
// make a full circle.
struct ArcGeometry {
    enum class Span { empty, partial, full };
    Span span;
    Point start, end;
    Point opposite;  // of the start, for a full circle (drawn as two halves)
    bool largeArc;   // more than half a turn
};

[[nodiscard]] ArcGeometry arcGeometry(const ArcLine& arc);

}  // namespace canvas
