#include "canvas/core/arc.hpp"

#include <cmath>
#include <numbers>

namespace canvas {
namespace {

// `degrees` reduced to [0, 360). fmod is exact and returns an angle within a turn unchanged, so
// such angles, most of them, skip the call.
double turnAngle(double degrees) {
    double reduced = std::fabs(degrees) < 360.0 ? degrees : std::fmod(degrees, 360.0);
    if (reduced < 0) reduced += 360.0;
    return reduced >= 360.0 ? 0.0 : reduced;  // a tiny negative angle rounds up to 360
}

}  // namespace

Point unitPoint(double degrees) {
    const double reduced = turnAngle(degrees);
    const int quadrant = static_cast<int>(reduced / 90.0);  // 0..3
    const double rest = reduced - 90.0 * quadrant;          // exact, in [0, 90)
    const double radians = rest * (std::numbers::pi / 180.0);
    const Point first = rest == 0 ? Point{1.0, 0.0} : Point{std::cos(radians), std::sin(radians)};
    switch (quadrant) {
    case 0: return first;
    case 1: return {0.0 - first.y, first.x};
    case 2: return {0.0 - first.x, 0.0 - first.y};
    default: return {first.y, 0.0 - first.x};
    }
}

ArcGeometry arcGeometry(const ArcLine& arc) {
    // The difference first: angles a whole number of turns apart (0.1 and
    // 360.1) then come out as a full circle even where each reduced on its own
    // would not.
    const double difference = arc.endDeg - arc.startDeg;
    const double sweep = std::isfinite(difference)
                             ? turnAngle(difference)
                             : turnAngle(turnAngle(arc.endDeg) - turnAngle(arc.startDeg));

    auto onCircle = [&](double degrees) {
        const Point unit = unitPoint(degrees);
        return Point{arc.cx + arc.r * unit.x, arc.cy + arc.r * unit.y};
    };
    ArcGeometry geometry{};
    geometry.start = onCircle(arc.startDeg);
    geometry.end = onCircle(arc.endDeg);
    if (sweep == 0) {
        geometry.span =
            arc.startDeg == arc.endDeg ? ArcGeometry::Span::empty : ArcGeometry::Span::full;
        geometry.end = geometry.start;
        geometry.opposite = onCircle(turnAngle(arc.startDeg) + 180.0);
        geometry.largeArc = false;
    } else {
        geometry.span = ArcGeometry::Span::partial;
        geometry.largeArc = sweep > 180.0;
    }
    return geometry;
}

}  // namespace canvas
