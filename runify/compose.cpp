// drawSigil: the whole picture of one run, laid bottom to top on one canvas
// and saved last, so that a failing step writes no file.
#include "runify/module.hpp"

#include <array>

namespace runify {
namespace {

using pyglue::callMethod;
using pyglue::kw;
using pyglue::Ref;

// Each value is a constant of the state, made once at load: integers reach
// the canvas as ints, the rest as floats, as the design has them.
struct Stop {
    PyObject* State::*offset;
    PyObject* State::*color;
    PyObject* State::*opacity;
};
using Stops = std::array<Stop, 2>;

constexpr Stops discStops{{{&State::intZero, &State::discCentre, &State::intOne},
                           {&State::intOne, &State::black, &State::intOne}}};
constexpr Stops rustyStops{{{&State::half, &State::rustCentre, &State::intOne},
                            {&State::intOne, &State::rustRim, &State::intOne}}};
constexpr Stops silverStops{{{&State::half, &State::white, &State::silverOpacity},
                             {&State::intOne, &State::grey, &State::intOne}}};
constexpr int chartRings = 8;

// svg.RadialGradient(0, 0, 260), then addStop for each stop in order; all
// three gradients share the disc's circle.
Ref radialGradient(PyObject* module, const Stops& stops) {
    const State& s = state(module);
    Ref gradient = callMember(module, s.svg, s.RadialGradient, s.intZero, s.intZero, s.discRadius);
    if (!gradient) return {};
    for (const Stop& stop : stops) {
        if (!callMethod(gradient.get(), s.addStop, s.*stop.offset, s.*stop.color,
                        s.*stop.opacity)) {
            return {};
        }
    }
    return gradient;
}

// d.append(svg.Circle(0, 0, 260, fill=gradient, stroke_width=0))
bool appendDisc(PyObject* module, PyObject* canvas, PyObject* gradient) {
    const State& s = state(module);
    Ref disc = callMember(module, s.svg, s.Circle, s.intZero, s.intZero, s.discRadius,
                          kw(s.fill, gradient), kw(s.stroke_width, s.intZero));
    return disc && callMethod(canvas, s.append, disc);
}

// The chart gets a list of its own, so its default colours stay untouched.
Ref chartColors(PyObject* paint) {
    Ref colors = Ref::steal(PyList_New(chartRings));
    if (!colors) return {};
    for (Py_ssize_t i = 0; i < chartRings; ++i) PyList_SET_ITEM(colors.get(), i, Py_NewRef(paint));
    return colors;
}

}  // namespace

PyObject* drawSigil(PyObject* module, const pyglue::Arguments& arguments) {
    PyObject* lat = arguments[0];
    PyObject* lon = arguments[1];
    PyObject* epoch = arguments[2];
    PyObject* squareRunify = arguments[3];
    PyObject* radialRunify = arguments[4];
    PyObject* fileName = arguments[5];
    const State& s = state(module);

    Ref d =
        callMember(module, s.svg, s.Drawing, s.canvasSize, s.canvasSize, kw(s.origin, s.center));
    if (!d) return nullptr;
    Ref gradient = radialGradient(module, discStops);
    if (!gradient) return nullptr;
    Ref rusty = radialGradient(module, rustyStops);
    if (!rusty) return nullptr;
    Ref silver = radialGradient(module, silverStops);
    if (!silver || !appendDisc(module, d.get(), gradient.get())) return nullptr;

    Ref colors = chartColors(rusty.get());
    if (!colors || !callGlobal(module, s.astroChart, lat, lon, epoch, d, colors) ||
        !callGlobal(module, s.radialSigil, radialRunify, d, rusty) ||
        !callGlobal(module, s.magicSquareSigil, squareRunify, d, silver) ||
        !callMethod(d.get(), s.saveSvg, fileName)) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace runify
