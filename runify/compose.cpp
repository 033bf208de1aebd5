// drawSigil: the whole picture of one run, laid bottom to top on one canvas
// and saved last, so that a failing step writes no file.
#include "runify/module.hpp"  // Python.h before any standard header

#include "chart/rings.hpp"

namespace runify {

using pyglue::Ref;

// The canvas's size, the disc's, and the gradients' stops, as their calls
// pass them.
constexpr long composeInts[] = {0, 1, 260, 600};
constexpr double composeFloats[] = {0.5, 0.8};

struct ComposeNames {
    Texts texts;
    PyObject* const Drawing = texts("Drawing");
    PyObject* const RadialGradient = texts("RadialGradient");
    PyObject* const addStop = texts("addStop");
    PyObject* const Circle = texts("Circle");
    PyObject* const append = texts("append");
    PyObject* const saveSvg = texts("saveSvg");
    PyObject* const origin = texts("origin");
    PyObject* const fill = texts("fill");
    PyObject* const stroke_width = texts("stroke_width");
    PyObject* const center = texts("center");
    // The gradients' stop colours.
    PyObject* const discCentre = texts("#211d05");
    PyObject* const black = texts("black");
    PyObject* const rustCentre = texts("#d17b0a");
    PyObject* const rustRim = texts("#453905");
    PyObject* const white = texts("white");
    PyObject* const grey = texts("grey");
    const Literals<composeInts, composeFloats> n{texts};
};

template <>
ComposeNames* makeNames<ComposeNames>() {
    return makeOwned<ComposeNames>();
}
template <>
void releaseNames(ComposeNames* names) {
    delete names;
}

namespace {

using pyglue::callMethod;
using pyglue::kw;

// A gradient's stop: addStop(offset, color, opacity).
struct Stop {
    PyObject* offset;
    PyObject* color;
    PyObject* opacity;
};

// svg.RadialGradient(0, 0, 260), the disc's circle, with its two stops.
Ref radialGradient(PyObject* module, const Stop& inner, const Stop& outer) {
    const ComposeNames& s = *state(module).compose;
    Ref gradient =
        callMember(module, state(module).shared->svg, s.RadialGradient, s.n[0], s.n[0], s.n[260]);
    const auto add = [&](const Stop& stop) {
        return callMethod(gradient.get(), s.addStop, stop.offset, stop.color, stop.opacity);
    };
    return gradient && add(inner) && add(outer) ? gradient : Ref{};
}

// d.append(svg.Circle(0, 0, 260, fill=gradient, stroke_width=0))
bool appendDisc(PyObject* module, PyObject* canvas, PyObject* gradient) {
    const ComposeNames& s = *state(module).compose;
    Ref disc = callMember(module, state(module).shared->svg, s.Circle, s.n[0], s.n[0], s.n[260],
                          kw(s.fill, gradient), kw(s.stroke_width, s.n[0]));
    return disc && callMethod(canvas, s.append, disc);
}

// The chart gets a list of its own, one paint for each of its rings, so its
// default colours stay untouched.
Ref chartColors(PyObject* paint) {
    constexpr Py_ssize_t rings = chart::ringCount;
    Ref colors = Ref::steal(PyList_New(rings));
    if (!colors) return {};
    for (Py_ssize_t i = 0; i < rings; ++i) PyList_SET_ITEM(colors.get(), i, Py_NewRef(paint));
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
    const SharedNames& g = *state(module).shared;
    const ComposeNames& s = *state(module).compose;

    const auto& n = s.n;
    Ref d = callMember(module, g.svg, s.Drawing, n[600], n[600], kw(s.origin, s.center));
    if (!d) return nullptr;
    Ref gradient = radialGradient(module, {n[0], s.discCentre, n[1]}, {n[1], s.black, n[1]});
    if (!gradient) return nullptr;
    Ref rusty = radialGradient(module, {n[0.5], s.rustCentre, n[1]}, {n[1], s.rustRim, n[1]});
    if (!rusty) return nullptr;
    Ref silver = radialGradient(module, {n[0.5], s.white, n[0.8]}, {n[1], s.grey, n[1]});
    if (!silver || !appendDisc(module, d.get(), gradient.get())) return nullptr;

    Ref colors = chartColors(rusty.get());
    if (!colors || !callGlobal(module, g.astroChart, lat, lon, epoch, d, colors) ||
        !callGlobal(module, g.radialSigil, radialRunify, d, rusty) ||
        !callGlobal(module, g.magicSquareSigil, squareRunify, d, silver) ||
        !callMethod(d.get(), s.saveSvg, fileName)) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace runify
