// What the pieces of the runify module share: the module state, the lookup
// of module-level names, and the six functions bound at load.
#pragma once

#include "pyglue/pyglue.hpp"
#include "runify/caller_builtins.hpp"

#include <string_view>
#include <utility>

namespace runify {

// The interned texts of the module state, made once at load and kept for
// the module's life: member and text.
// clang-format off
#define RUNIFY_TEXTS(X)                                                                            \
    /* Names of the module namespace, looked up at each use. */                                    \
    X(sys, "sys") X(timeModule, "time") X(math, "math") X(swe, "swe") X(svg, "svg")                \
    X(olc, "olc") X(astroChart, "astroChart") X(magicSquareSigil, "magicSquareSigil")              \
    X(radialSigil, "radialSigil") X(nameToPlusCode, "nameToPlusCode")                              \
    X(drawSigil, "drawSigil") X(main, "main")                                                      \
    /* Builtins, attributes and methods of the host's objects. */                                  \
    X(print, "print") X(builtinFloat, "float") X(argv, "argv") X(encode, "encode")                 \
    X(upper, "upper") X(replace, "replace") X(cos, "cos") X(sin, "sin")                            \
    X(timeFunction, "time") X(gmtime, "gmtime") X(tm_year, "tm_year") X(tm_mon, "tm_mon")          \
    X(tm_mday, "tm_mday") X(tm_hour, "tm_hour") X(tm_min, "tm_min") X(tm_sec, "tm_sec")            \
    X(julday, "julday") X(deltat, "deltat") X(calc, "calc") X(houses_ex, "houses_ex")              \
    X(Drawing, "Drawing") X(RadialGradient, "RadialGradient") X(addStop, "addStop")                \
    X(Circle, "Circle") X(Line, "Line") X(Marker, "Marker") X(Path, "Path")                        \
    X(ArcLine, "ArcLine") X(M, "M") X(l, "l") X(append, "append") X(saveSvg, "saveSvg")            \
    /* Keyword names of the drawing calls. */                                                      \
    X(origin, "origin") X(fill, "fill") X(stroke, "stroke") X(stroke_width, "stroke_width")        \
    X(scale, "scale") X(orient, "orient") X(marker_start, "marker_start")                          \
    X(marker_end, "marker_end")                                                                    \
    /* Constant texts of the sigils, the chart and the name translation. */                        \
    X(plus, "+") X(space, " ") X(empty, "") X(noPaint, "none") X(autoOrient, "auto")               \
    X(white, "white") X(red, "red") X(runifying, "runifying")                                      \
    X(drawingAstroChartFor, "drawing astro chart for") X(center, "center")                         \
    /* The colours of the gradients' stops. */                                                     \
    X(discCentre, "#211d05") X(black, "black") X(rustCentre, "#d17b0a") X(rustRim, "#453905")      \
    X(grey, "grey")

// The constant numbers of the calls, which would otherwise be made or
// fetched anew at each call: member and value. Each is made once at load, of
// the type the call passes; being immutable, it is shared by every call (a
// small int is the interpreter's own object either way).
#define RUNIFY_NUMBERS(X)                                                                          \
    /* Coordinates and stroke widths, gradient offsets and opacities, flags. */                    \
    X(intZero, 0) X(intOne, 1)                                                                     \
    /* The canvas, and the disc that all three gradients share. */                                 \
    X(canvasSize, 600) X(discRadius, 260)                                                          \
    /* The gradients' stops. */                                                                    \
    X(half, 0.5) X(silverOpacity, 0.8)                                                             \
    /* The width of the chart's rings and of the sigils' paths. */                                 \
    X(lineWidth, 7)                                                                                \
    /* The sigils' markers: their boxes, the bar at the end, the ring at the start. */             \
    X(markerScale, 5) X(minusHalf, -0.5) X(startMarkerLeft, -0.8) X(floatZero, 0.0)               \
    X(minusZero, -0.0) X(markerStrokeWidth, 0.2) X(ringX, -0.3) X(ringRadius, 0.3)
// clang-format on

// What the functions hand the host: the interned texts, the constant
// numbers, and the default colour list of astroChart. module.cpp makes and
// releases every member.
struct State {
#define RUNIFY_MEMBER(member, value) PyObject* member;
    RUNIFY_TEXTS(RUNIFY_MEMBER)
    RUNIFY_NUMBERS(RUNIFY_MEMBER)
#undef RUNIFY_MEMBER
    PyObject* defaultColors;
    // The drawing calls' keyword names, a tuple for each call site's.
    pyglue::KeywordTuples* keywordTuples;
};

inline const State& state(PyObject* module) {
    return *static_cast<const State*>(PyModule_GetState(module));
}

// A name of the module namespace (`svg`, `swe`, `radialSigil`, ...), an
// interned str of the state, looked up at the moment of use so that a
// host's rebinding takes effect. Sets NameError, as the interpreter would,
// when the name is gone.
pyglue::Ref global(PyObject* module, PyObject* name);

// owner.name, `owner` a name of the module namespace, both looked up at the
// moment of use.
pyglue::Ref member(PyObject* module, PyObject* owner, PyObject* name);

// name(arguments...) and owner.name(arguments...), the function or the
// owner a name of the module namespace looked up at the moment of the call;
// arguments as pyglue::call takes them, keywords included. The owners are
// modules (`svg`, `swe`, `math`, ...), so the attribute is fetched and
// called: a method lookup would find the same and cost more.
template <class... Args>
pyglue::Ref callGlobal(PyObject* module, PyObject* name, const Args&... arguments) {
    pyglue::Ref function = global(module, name);
    return function ? pyglue::callOwned(nullptr, std::move(function), arguments...) : pyglue::Ref{};
}

template <class... Args>
pyglue::Ref callMember(PyObject* module, PyObject* owner, PyObject* name,
                       const Args&... arguments) {
    pyglue::Ref function = member(module, owner, name);
    if (!function) return {};
    // Only a call with keywords needs the state's tuples.
    pyglue::KeywordTuples* tuples = nullptr;
    if constexpr (pyglue::hasKeywords<Args...>) tuples = state(module).keywordTuples;
    return pyglue::callOwned(tuples, std::move(function), arguments...);
}

// A progress line: the host's print of the pair (words, value).
inline bool printProgress(const State& s, PyObject* words, PyObject* value) {
    pyglue::Ref line = pyglue::Ref::steal(PyTuple_Pack(2, words, value));
    return line && pyglue::print(s.print, line.get());
}

// The functions with their declarations, in binding order: each body gets
// its arguments bound to its signature.
inline constexpr std::string_view chartParameters[] = {"lat", "lon", "epoch", "canvas", "colors"};
inline constexpr std::string_view chartDefaults[] = {"None"};
inline constexpr pyglue::Signature astroChartSignature{
    .name = "astroChart", .parameters = chartParameters, .required = 4, .defaults = chartDefaults};
PyObject* astroChart(PyObject* module, const pyglue::Arguments& arguments);

inline constexpr std::string_view sigilParameters[] = {"plusCode", "canvas", "color"};
inline constexpr std::string_view magicSquareDefaults[] = {"'white'"};
inline constexpr pyglue::Signature magicSquareSigilSignature{.name = "magicSquareSigil",
                                                             .parameters = sigilParameters,
                                                             .required = 2,
                                                             .defaults = magicSquareDefaults};
PyObject* magicSquareSigil(PyObject* module, const pyglue::Arguments& arguments);
inline constexpr std::string_view radialDefaults[] = {"'red'"};
inline constexpr pyglue::Signature radialSigilSignature{.name = "radialSigil",
                                                        .parameters = sigilParameters,
                                                        .required = 2,
                                                        .defaults = radialDefaults};
PyObject* radialSigil(PyObject* module, const pyglue::Arguments& arguments);

inline constexpr std::string_view nameParameters[] = {"name"};
inline constexpr pyglue::Signature nameToPlusCodeSignature{"nameToPlusCode", nameParameters, 1};
PyObject* nameToPlusCode(PyObject* module, PyObject* name);  // METH_O

inline constexpr std::string_view drawParameters[] = {"lat",          "lon",          "epoch",
                                                      "squareRunify", "radialRunify", "fileName"};
inline constexpr pyglue::Signature drawSigilSignature{"drawSigil", drawParameters, 6};
PyObject* drawSigil(PyObject* module, const pyglue::Arguments& arguments);

inline constexpr pyglue::Signature mainSignature{"main", {}, 0};
PyObject* main(PyObject* module);  // METH_NOARGS

// The module definition, for the extension module and for the program that
// runs it as __main__.
PyModuleDef* moduleDef();

}  // namespace runify
