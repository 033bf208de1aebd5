// drawSigil: the whole picture of one run, laid bottom to top on one canvas
// and saved last, so that a failing step writes no file.
#include "runify/module.hpp"

namespace runify {

using pyglue::Ref;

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

// A gradient's stop. Offsets and opacities of whole numbers reach the
// canvas as ints, the others as floats.
template <class Offset, class Opacity>
struct Stop {
    Offset offset;
    PyObject* const ComposeNames::*color;
    Opacity opacity;
};
// Spelled out for clang 14, which deduces no aggregate's arguments itself.
template <class Offset, class Opacity>
Stop(Offset, PyObject* const ComposeNames::*, Opacity) -> Stop<Offset, Opacity>;

// svg.RadialGradient(0, 0, 260), the disc's circle, then addStop for each
// stop in order.
template <class... Stops>
Ref radialGradient(PyObject* module, const Stops&... stops) {
    const ComposeNames& s = *state(module).compose;
    Ref gradient = callMember(module, state(module).shared->svg, s.RadialGradient, 0, 0, 260);
    if (!gradient) return {};
    const bool added =
        (callMethod(gradient.get(), s.addStop, stops.offset, s.*stops.color, stops.opacity) && ...);
    return added ? gradient : Ref{};
}

// d.append(svg.Circle(0, 0, 260, fill=gradient, stroke_width=0))
bool appendDisc(PyObject* module, PyObject* canvas, PyObject* gradient) {
    const ComposeNames& s = *state(module).compose;
    Ref disc = callMember(module, state(module).shared->svg, s.Circle, 0, 0, 260,
                          kw(s.fill, gradient), kw(s.stroke_width, 0));
    return disc && callMethod(canvas, s.append, disc);
}

// The chart gets a list of its own, so its default colours stay untouched.
Ref chartColors(PyObject* paint) {
    constexpr Py_ssize_t rings = 8;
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

    Ref d = callMember(module, g.svg, s.Drawing, 600, 600, kw(s.origin, s.center));
    if (!d) return nullptr;
    Ref gradient = radialGradient(module, Stop{0, &ComposeNames::discCentre, 1},
                                  Stop{1, &ComposeNames::black, 1});
    if (!gradient) return nullptr;
    Ref rusty = radialGradient(module, Stop{0.5, &ComposeNames::rustCentre, 1},
                               Stop{1, &ComposeNames::rustRim, 1});
    if (!rusty) return nullptr;
    Ref silver = radialGradient(module, Stop{0.5, &ComposeNames::white, 0.8},
                                Stop{1, &ComposeNames::grey, 1});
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
