// drawSigil: the whole picture of one run, laid bottom to top on one canvas
// and saved last, so that a failing step writes no file.
#include "runify/module.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <variant>

namespace runify {
namespace {

using pyglue::Ref;

constexpr std::array<std::string_view, 6> parameters{
    "lat", "lon", "epoch", "squareRunify", "radialRunify", "fileName"};
constexpr pyglue::Signature signature{"drawSigil", parameters, parameters.size()};

// Integers reach the canvas as ints, the rest as floats, as the design has them.
using Number = std::variant<int, double>;

struct Stop {
    Number offset;
    const char* color;
    Number opacity;
};
using Stops = std::array<Stop, 2>;

// All three gradients share the disc's circle.
constexpr int discRadius = 260;
constexpr Stops discStops{{{0, "#211d05", 1}, {1, "black", 1}}};
constexpr Stops rustyStops{{{0.5, "#d17b0a", 1}, {1, "#453905", 1}}};
constexpr Stops silverStops{{{0.5, "white", 0.8}, {1, "grey", 1}}};
constexpr int canvasSize = 600;
constexpr int chartRings = 8;

Ref toPython(Number number) {
    if (const int* integer = std::get_if<int>(&number)) {
        return Ref::steal(PyLong_FromLong(*integer));
    }
    return Ref::steal(PyFloat_FromDouble(std::get<double>(number)));
}

Ref text(const char* value) { return Ref::steal(PyUnicode_InternFromString(value)); }

// object.name(arguments...), the last ones passed by the names in
// `keywordNames` (a tuple, or nullptr for none). On a module this is the
// attribute's call, as `svg.Circle(...)` is.
template <class... Args>
Ref invoke(PyObject* object, const char* name, PyObject* keywordNames, Args... arguments) {
    Ref method = text(name);
    if (!method) return {};
    PyObject* stack[] = {object, arguments...};
    const std::size_t keywords =
        keywordNames == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(keywordNames));
    return Ref::steal(PyObject_VectorcallMethod(
        method.get(), stack, (1 + sizeof...(Args) - keywords) | PY_VECTORCALL_ARGUMENTS_OFFSET,
        keywordNames));
}

Ref keywordNames(std::initializer_list<const char*> names) {
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
    if (!tuple) return {};
    Py_ssize_t i = 0;
    for (const char* name : names) {
        PyObject* key = PyUnicode_InternFromString(name);
        if (key == nullptr) return {};
        PyTuple_SET_ITEM(tuple.get(), i++, key);
    }
    return tuple;
}

// svg.Drawing(600, 600, origin="center")
Ref drawing(PyObject* module) {
    Ref svg = global(module, "svg");
    if (!svg) return {};
    Ref size = Ref::steal(PyLong_FromLong(canvasSize));
    Ref center = text("center");
    Ref names = keywordNames({"origin"});
    if (!size || !center || !names) return {};
    return invoke(svg.get(), "Drawing", names.get(), size.get(), size.get(), center.get());
}

// svg.RadialGradient(0, 0, 260), then addStop for each stop in order.
Ref radialGradient(PyObject* module, const Stops& stops) {
    Ref svg = global(module, "svg");
    if (!svg) return {};
    Ref zero = Ref::steal(PyLong_FromLong(0));
    Ref radius = Ref::steal(PyLong_FromLong(discRadius));
    if (!zero || !radius) return {};
    Ref gradient =
        invoke(svg.get(), "RadialGradient", nullptr, zero.get(), zero.get(), radius.get());
    if (!gradient) return {};
    for (const Stop& stop : stops) {
        Ref offset = toPython(stop.offset);
        Ref color = Ref::steal(PyUnicode_FromString(stop.color));
        Ref opacity = toPython(stop.opacity);
        if (!offset || !color || !opacity ||
            !invoke(gradient.get(), "addStop", nullptr, offset.get(), color.get(), opacity.get())) {
            return {};
        }
    }
    return gradient;
}

// d.append(svg.Circle(0, 0, 260, fill=gradient, stroke_width=0))
bool appendDisc(PyObject* module, PyObject* canvas, PyObject* gradient) {
    Ref svg = global(module, "svg");
    if (!svg) return false;
    Ref zero = Ref::steal(PyLong_FromLong(0));
    Ref radius = Ref::steal(PyLong_FromLong(discRadius));
    Ref names = keywordNames({"fill", "stroke_width"});
    if (!zero || !radius || !names) return false;
    Ref disc = invoke(svg.get(), "Circle", names.get(), zero.get(), zero.get(), radius.get(),
                      gradient, zero.get());
    return disc && invoke(canvas, "append", nullptr, disc.get());
}

// The chart gets a list of its own, so its default colours stay untouched.
Ref chartColors(PyObject* paint) {
    Ref colors = Ref::steal(PyList_New(chartRings));
    if (!colors) return {};
    for (Py_ssize_t i = 0; i < chartRings; ++i) PyList_SET_ITEM(colors.get(), i, Py_NewRef(paint));
    return colors;
}

}  // namespace

PyObject* drawSigil(PyObject* module, PyObject* args, PyObject* kwargs) {
    std::array<PyObject*, parameters.size()> values{};
    if (!pyglue::bindArguments(signature, args, kwargs, values)) return nullptr;
    const auto [lat, lon, epoch, squareRunify, radialRunify, fileName] = values;

    Ref d = drawing(module);
    if (!d) return nullptr;
    Ref gradient = radialGradient(module, discStops);
    if (!gradient) return nullptr;
    Ref rusty = radialGradient(module, rustyStops);
    if (!rusty) return nullptr;
    Ref silver = radialGradient(module, silverStops);
    if (!silver || !appendDisc(module, d.get(), gradient.get())) return nullptr;

    Ref astroChart = global(module, "astroChart");
    if (!astroChart) return nullptr;
    Ref colors = chartColors(rusty.get());
    if (!colors || !pyglue::call(astroChart.get(), lat, lon, epoch, d.get(), colors.get())) {
        return nullptr;
    }
    Ref radialSigil = global(module, "radialSigil");
    if (!radialSigil || !pyglue::call(radialSigil.get(), radialRunify, d.get(), rusty.get())) {
        return nullptr;
    }
    Ref magicSquareSigil = global(module, "magicSquareSigil");
    if (!magicSquareSigil ||
        !pyglue::call(magicSquareSigil.get(), squareRunify, d.get(), silver.get())) {
        return nullptr;
    }
    if (!invoke(d.get(), "saveSvg", nullptr, fileName)) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace runify
