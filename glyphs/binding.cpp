// magicSquareSigil and radialSigil: the code string walked through its grid
// points or its rays, as one path with a ring marker at the start and a bar
// at the end. Every drawing call goes through `svg` and the canvas in one
// fixed order, so that a host's canvas sees the same calls every time and
// the first failure stops the work.
#include <optional>
#include <utility>

#include "glyphs/binding.hpp"
#include "glyphs/geometry.hpp"
#include "runify/module.hpp"

namespace runify {

using pyglue::Ref;

// The numbers of the markers and the path, as their calls pass them.
constexpr long sigilInts[] = {5, 7};
constexpr double sigilFloats[] = {-0.8, -0.5, -0.3, -0.0, 0.0, 0.2, 0.3, 0.5};

struct SigilNames {
    Texts texts;
    PyObject* const progressWords = texts(glyphs::progressWords);
    PyObject* const replace = texts("replace");
    PyObject* const plus = texts("+");
    PyObject* const empty = texts("");
    PyObject* const Marker = texts("Marker");
    PyObject* const Line = texts("Line");
    PyObject* const Circle = texts("Circle");
    PyObject* const Path = texts("Path");
    PyObject* const M = texts("M");
    PyObject* const l = texts("l");
    PyObject* const append = texts("append");
    PyObject* const cos = texts("cos");
    PyObject* const sin = texts("sin");
    PyObject* const scale = texts("scale");
    PyObject* const orient = texts("orient");
    PyObject* const stroke = texts("stroke");
    PyObject* const stroke_width = texts("stroke_width");
    PyObject* const fill = texts("fill");
    PyObject* const marker_start = texts("marker_start");
    PyObject* const marker_end = texts("marker_end");
    PyObject* const none = texts("none");
    PyObject* const autoOrient = texts("auto");
    // The default paints of the two sigils.
    PyObject* const magicSquarePaint = texts(glyphs::magicSquarePaint);
    PyObject* const radialPaint = texts(glyphs::radialPaint);
    const Literals<sigilInts, sigilFloats> n{texts};
};

template <>
SigilNames* makeNames<SigilNames>() {
    return makeOwned<SigilNames>();
}
template <>
void releaseNames(SigilNames* names) {
    delete names;
}

namespace {

using pyglue::callMethod;
using pyglue::kw;

// The one character of an entry of the code list, if it is one.
std::optional<char32_t> characterOf(PyObject* entry) {
    if (!PyUnicode_Check(entry) || PyUnicode_GET_LENGTH(entry) != 1) return std::nullopt;
    return PyUnicode_READ_CHAR(entry, 0);
}

// A sigil up to its path's commands: the code list already printed and its
// length taken, the path made with its markers, the canvas not yet touched.
struct Sigil {
    PyObject* module;
    PyObject* canvas;
    Ref codeList;
    Py_ssize_t length;
    Ref path;
};

// svg.Marker(leastX, -0.5, 0.5, 0.5, scale=5, orient="auto")
Ref newMarker(PyObject* module, const SigilNames& s, PyObject* leastX) {
    return callMember(module, state(module).shared->svg, s.Marker, leastX, s.n[-0.5], s.n[0.5],
                      s.n[0.5], kw(s.scale, s.n[5]), kw(s.orient, s.autoOrient));
}

// container.append(element), unless making the element failed.
bool appendTo(PyObject* container, const SigilNames& s, const Ref& element) {
    return element && callMethod(container, s.append, element);
}

std::optional<Sigil> beginSigil(PyObject* module, const pyglue::Arguments& arguments,
                                PyObject* defaultColor) {
    PyObject* plusCode = arguments[0];
    PyObject* canvas = arguments[1];
    const SigilNames& s = *state(module).sigils;
    PyObject* svg = state(module).shared->svg;
    const Ref color = Ref::borrow(arguments[2] ? arguments[2] : defaultColor);

    Ref codeText = callMethod(plusCode, s.replace, s.plus, s.empty);
    Ref codeList = codeText ? Ref::steal(PySequence_List(codeText.get())) : Ref{};
    if (!codeList || !printProgress(module, s.progressWords, codeList.get())) return std::nullopt;
    // Taken once, before anything else runs: a host's print is handed the
    // list and may keep and change it.
    const Py_ssize_t length = PyList_GET_SIZE(codeList.get());

    const auto& n = s.n;
    Ref endMarker = newMarker(module, s, n[-0.5]);
    if (!endMarker || !appendTo(endMarker.get(), s,
                                callMember(module, svg, s.Line, n[-0.0], n[-0.5], n[0.0], n[0.5],
                                           kw(s.stroke_width, n[0.2]), kw(s.stroke, color)))) {
        return std::nullopt;
    }
    Ref startMarker = newMarker(module, s, n[-0.8]);
    if (!startMarker || !appendTo(startMarker.get(), s,
                                  callMember(module, svg, s.Circle, n[-0.3], n[0.0], n[0.3],
                                             kw(s.stroke_width, n[0.2]), kw(s.stroke, color),
                                             kw(s.fill, s.none)))) {
        return std::nullopt;
    }
    Ref path = callMember(module, svg, s.Path, kw(s.stroke_width, n[7]), kw(s.stroke, color),
                          kw(s.fill, s.none), kw(s.marker_start, startMarker),
                          kw(s.marker_end, endMarker));
    if (!path) return std::nullopt;
    return Sigil{module, canvas, std::move(codeList), length, std::move(path)};
}

template <class Number>
using Point = std::pair<Number, Number>;

// Walks the path through the point of each entry of the code list, then
// appends it to the canvas. `pointOf(entry, position)` gives the entry's
// point, or nothing with the error set.
template <class Number, class PointOf>
PyObject* drawPath(const Sigil& sigil, PointOf pointOf) {
    const SigilNames& s = *state(sigil.module).sigils;
    glyphs::PathWalk<Number> walk;
    // Each entry bounds-checked: the list may have changed since.
    for (Py_ssize_t c = 0; c < sigil.length; ++c) {
        Ref entry = Ref::borrow(PyList_GetItem(sigil.codeList.get(), c));
        if (!entry) return nullptr;
        const std::optional<Point<Number>> point = pointOf(entry.get(), c);
        if (!point) return nullptr;
        const auto step = walk.to(point->first, point->second);
        if (!callMethod(sigil.path.get(), step.move ? s.M : s.l, step.x, step.y)) return nullptr;
    }
    if (!appendTo(sigil.canvas, s, sigil.path)) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

PyObject* magicSquareSigil(PyObject* module, const pyglue::Arguments& arguments) {
    const auto sigil = beginSigil(module, arguments, state(module).sigils->magicSquarePaint);
    if (!sigil) return nullptr;
    return drawPath<long>(*sigil, [](PyObject* entry, Py_ssize_t) -> std::optional<Point<long>> {
        const auto character = characterOf(entry);
        if (const auto point = character ? glyphs::gridPoint(*character) : std::nullopt) {
            return Point<long>{point->x, point->y};
        }
        // A 1-tuple, so that KeyError's argument is the entry itself.
        Ref key = Ref::steal(PyTuple_Pack(1, entry));
        if (key) PyErr_SetObject(PyExc_KeyError, key.get());
        return std::nullopt;
    });
}

PyObject* radialSigil(PyObject* module, const pyglue::Arguments& arguments) {
    const SigilNames& s = *state(module).sigils;
    PyObject* math = state(module).shared->math;
    const auto sigil = beginSigil(module, arguments, s.radialPaint);
    if (!sigil) return nullptr;
    return drawPath<double>(
        *sigil, [&](PyObject* entry, Py_ssize_t c) -> std::optional<Point<double>> {
            const auto character = characterOf(entry);
            const auto place = character ? glyphs::alphabetIndex(*character) : std::nullopt;
            if (!place) {
                PyErr_Format(PyExc_ValueError, "%R is not in list", entry);
                return std::nullopt;
            }
            const glyphs::Ray ray = glyphs::ray(c, *place);
            const Ref angle = pyglue::toPython(ray.angle);
            if (!angle) return std::nullopt;
            // The host's math.cos and math.sin, `math` looked up for each.
            const auto cos = pyglue::asDouble(callMember(module, math, s.cos, angle));
            const auto sin =
                cos ? pyglue::asDouble(callMember(module, math, s.sin, angle)) : std::nullopt;
            if (!sin) return std::nullopt;
            const auto radius = static_cast<double>(ray.radius);
            return Point<double>{radius * *cos, radius * *sin};
        });
}

}  // namespace runify
