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
    // The canvas's size, the disc's radius, the stops' offsets and
    // opacities: whole numbers reach the canvas as ints, the others as floats.
    PyObject* const canvasSize = texts.number(600);
    PyObject* const discRadius = texts.number(260);
    PyObject* const zero = texts.number(0);
    PyObject* const one = texts.number(1);
    PyObject* const half = texts.number(0.5);
    PyObject* const fourFifths = texts.number(0.8);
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

// A gradient's stop: addStop(offset, colour, opacity).
struct Stop {
    PyObject* const ComposeNames::*offset;
    PyObject* const ComposeNames::*color;
    PyObject* const ComposeNames::*opacity;
};

// svg.RadialGradient(0, 0, 260), the disc's circle, then addStop for each
// stop in order.
Ref radialGradient(PyObject* module, const Stop (&stops)[2]) {
    const ComposeNames& s = *state(module).compose;
    Ref gradient = callMember(module, state(module).shared->svg, s.RadialGradient, s.zero, s.zero,
                              s.discRadius);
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
    const ComposeNames& s = *state(module).compose;
    Ref disc = callMember(module, state(module).shared->svg, s.Circle, s.zero, s.zero, s.discRadius,
                          kw(s.fill, gradient), kw(s.stroke_width, s.zero));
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

    using N = ComposeNames;
    // svg.Drawing(600, 600, origin="center")
    Ref d =
        callMember(module, g.svg, s.Drawing, s.canvasSize, s.canvasSize, kw(s.origin, s.center));
    if (!d) return nullptr;
    Ref gradient = radialGradient(
        module, {{&N::zero, &N::discCentre, &N::one}, {&N::one, &N::black, &N::one}});
    if (!gradient) return nullptr;
    Ref rusty = radialGradient(
        module, {{&N::half, &N::rustCentre, &N::one}, {&N::one, &N::rustRim, &N::one}});
    if (!rusty) return nullptr;
    Ref silver = radialGradient(
        module, {{&N::half, &N::white, &N::fourFifths}, {&N::one, &N::grey, &N::one}});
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
