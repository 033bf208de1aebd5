// magicSquareSigil and radialSigil: the code string walked through its grid
// points or its rays, as one path with a ring marker at the start and a bar
// at the end. Every drawing call goes through `svg` and the canvas in the
// order of the Python original, so that a host's canvas sees the same calls
// and the first failure stops the work.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "glyphs/geometry.hpp"
#include "glyphs/host_calls.hpp"
#include "runify/module.hpp"

namespace runify {
namespace {

using host::intern;
using host::invoke;
using host::invokeMethod;
using host::keywordNames;
using host::member;
using pyglue::Ref;

constexpr std::array<std::string_view, 3> sigilParameters{"plusCode", "canvas", "color"};
constexpr pyglue::Signature magicSquareSignature{"magicSquareSigil", sigilParameters, 2};
constexpr pyglue::Signature radialSignature{"radialSigil", sigilParameters, 2};

// The one character of an entry of the code list, if it is one.
std::optional<char32_t> characterOf(PyObject* entry) {
    if (!PyUnicode_Check(entry) || PyUnicode_GET_LENGTH(entry) != 1) return std::nullopt;
    return PyUnicode_READ_CHAR(entry, 0);
}

// A sigil up to its path's commands: the code list already printed, the
// path made with its markers, the canvas not yet touched.
struct Sigil {
    PyObject* canvas;
    Ref codeList;
    Ref path;
    Ref append;  // the interned method name, for the canvas too
};

Ref marker(PyObject* module, PyObject* keywords, double leastX) {
    Ref make = member(module, "svg", "Marker");
    return make ? invoke(make.get(), keywords, leastX, -0.5, 0.5, 0.5, 5, "auto") : Ref{};
}

// container.append(element), unless making the element failed.
bool appendTo(PyObject* container, PyObject* append, const Ref& element) {
    return element && invokeMethod(container, append, element);
}

std::optional<Sigil> beginSigil(const pyglue::Signature& signature, const char* defaultColor,
                                PyObject* module, PyObject* args, PyObject* kwargs) {
    std::array<PyObject*, 3> values{};
    if (!pyglue::bindArguments(signature, args, kwargs, values)) return std::nullopt;
    const auto [plusCode, canvas, givenColor] = values;
    const Ref color = givenColor ? Ref::borrow(givenColor) : host::toPython(defaultColor);
    if (!color) return std::nullopt;

    Ref replace = intern("replace");
    Ref codeText = replace ? invokeMethod(plusCode, replace.get(), "+", "") : Ref{};
    Ref codeList = codeText ? Ref::steal(PySequence_List(codeText.get())) : Ref{};
    if (!codeList) return std::nullopt;
    Ref line = Ref::steal(Py_BuildValue("(sO)", "runifying", codeList.get()));
    if (!line || !pyglue::print(line.get())) return std::nullopt;

    // The shapes' keywords are leading runs of the path's.
    Ref pathKeywords =
        keywordNames({"stroke_width", "stroke", "fill", "marker_start", "marker_end"});
    Ref lineKeywords =
        pathKeywords ? Ref::steal(PyTuple_GetSlice(pathKeywords.get(), 0, 2)) : Ref{};
    Ref circleKeywords =
        lineKeywords ? Ref::steal(PyTuple_GetSlice(pathKeywords.get(), 0, 3)) : Ref{};
    Ref markerKeywords = circleKeywords ? keywordNames({"scale", "orient"}) : Ref{};
    Ref append = markerKeywords ? intern("append") : Ref{};
    if (!append) return std::nullopt;

    Ref endMarker = marker(module, markerKeywords.get(), -0.5);
    Ref makeLine = endMarker ? member(module, "svg", "Line") : Ref{};
    if (!makeLine || !appendTo(endMarker.get(), append.get(),
                               invoke(makeLine.get(), lineKeywords.get(), -0.0, -0.5, 0.0, 0.5,
                                      0.2, color))) {
        return std::nullopt;
    }
    Ref startMarker = marker(module, markerKeywords.get(), -0.8);
    Ref makeCircle = startMarker ? member(module, "svg", "Circle") : Ref{};
    if (!makeCircle || !appendTo(startMarker.get(), append.get(),
                                 invoke(makeCircle.get(), circleKeywords.get(), -0.3, 0.0, 0.3,
                                        0.2, color, "none"))) {
        return std::nullopt;
    }
    Ref makePath = member(module, "svg", "Path");
    Ref path = makePath ? invoke(makePath.get(), pathKeywords.get(), 7, color, "none",
                                 startMarker, endMarker)
                        : Ref{};
    if (!path) return std::nullopt;
    return Sigil{canvas, std::move(codeList), std::move(path), std::move(append)};
}

// The host's `math.cos` or `math.sin` (`math` looked up at each use, by its
// interned name) of an angle, as a double.
std::optional<double> hostTrig(PyObject* module, PyObject* math, PyObject* function,
                               const Ref& angle) {
    Ref callable = member(module, math, function);
    Ref value = callable ? invoke(callable.get(), nullptr, angle) : Ref{};
    if (!value) return std::nullopt;
    const double result = PyFloat_AsDouble(value.get());
    if (result == -1.0 && PyErr_Occurred()) return std::nullopt;
    return result;
}

template <class Number>
using Point = std::pair<Number, Number>;

// Walks the path through the point of each entry of the code list, then
// appends it to the canvas. `pointOf(entry, position)` gives the entry's
// point, or nothing with the error set.
template <class Number, class PointOf>
PyObject* drawPath(const Sigil& sigil, PointOf pointOf) {
    Ref move = intern("M");
    Ref line = intern("l");
    if (!move || !line) return nullptr;
    glyphs::PathWalk<Number> walk;
    // Read after the progress line, and each entry bounds-checked: a host's
    // print is handed the list and may change it.
    const Py_ssize_t length = PyList_GET_SIZE(sigil.codeList.get());
    for (Py_ssize_t c = 0; c < length; ++c) {
        Ref entry = Ref::borrow(PyList_GetItem(sigil.codeList.get(), c));
        if (!entry) return nullptr;
        const std::optional<Point<Number>> point = pointOf(entry.get(), c);
        if (!point) return nullptr;
        const auto step = walk.to(point->first, point->second);
        if (!invokeMethod(sigil.path.get(), step.move ? move.get() : line.get(), step.x,
                          step.y)) {
            return nullptr;
        }
    }
    if (!appendTo(sigil.canvas, sigil.append.get(), sigil.path)) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

PyObject* magicSquareSigil(PyObject* module, PyObject* args, PyObject* kwargs) {
    const auto sigil = beginSigil(magicSquareSignature, "white", module, args, kwargs);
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

PyObject* radialSigil(PyObject* module, PyObject* args, PyObject* kwargs) {
    const auto sigil = beginSigil(radialSignature, "red", module, args, kwargs);
    if (!sigil) return nullptr;
    Ref math = intern("math");
    Ref cosine = intern("cos");
    Ref sine = intern("sin");
    if (!math || !cosine || !sine) return nullptr;
    return drawPath<double>(
        *sigil, [&](PyObject* entry, Py_ssize_t c) -> std::optional<Point<double>> {
            const auto character = characterOf(entry);
            const auto place = character ? glyphs::alphabetIndex(*character) : std::nullopt;
            if (!place) {
                PyErr_Format(PyExc_ValueError, "%R is not in list", entry);
                return std::nullopt;
            }
            const glyphs::Ray ray = glyphs::ray(c, *place);
            const Ref angle = host::toPython(ray.angle);
            const auto cos = hostTrig(module, math.get(), cosine.get(), angle);
            const auto sin = cos ? hostTrig(module, math.get(), sine.get(), angle) : std::nullopt;
            if (!sin) return std::nullopt;
            const auto radius = static_cast<double>(ray.radius);
            return Point<double>{radius * *cos, radius * *sin};
        });
}

}  // namespace runify
