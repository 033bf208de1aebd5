// drawSvg: the vector canvas as a Python module, a thin binding over the pure
// core in core/. The Python objects own their core objects through shared
// pointers and hold no Python objects, so they need no garbage-collector
// support; the one way shared ownership could form a cycle (a marker that
// contains itself) is refused by the core.
#include "pyglue/pyglue.hpp"  // Python.h before any standard header, as CPython asks

#include <array>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "canvas/core/describe.hpp"
#include "canvas/core/model.hpp"
#include "canvas/core/save.hpp"
#include "canvas/core/writer.hpp"

namespace {

using pyglue::Ref;

struct State {
    PyTypeObject* drawing;
    PyTypeObject* radialGradient;
    PyTypeObject* marker;
    PyTypeObject* circle;
    PyTypeObject* line;
    PyTypeObject* arcLine;
    PyTypeObject* path;
};

State& typeState(PyTypeObject* type) { return *static_cast<State*>(PyType_GetModuleState(type)); }
State& state(PyObject* self) { return typeState(Py_TYPE(self)); }

template <class Core>
struct Object {
    PyObject ob_base;
    Core core;
};
using DrawingObject = Object<canvas::Document>;
using GradientObject = Object<std::shared_ptr<canvas::RadialGradient>>;
using MarkerObject = Object<std::shared_ptr<canvas::Marker>>;
using ElementObject = Object<std::shared_ptr<canvas::Element>>;

template <class O>
auto& core(PyObject* self) {
    return reinterpret_cast<O*>(self)->core;
}

// A new instance of `type` owning `value`, which is fully made before the
// Python object exists, so a failure never leaves a half-built instance.
template <class O, class Core>
PyObject* wrap(PyTypeObject* type, Core&& value) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self != nullptr) new (&core<O>(self)) decltype(O::core){std::forward<Core>(value)};
    return self;
}

template <class O>
void deallocate(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    using Core = decltype(O::core);
    core<O>(self).~Core();
    type->tp_free(self);
    Py_DECREF(type);
}

// Sets the Python exception for the C++ one in flight.
void raiseCurrent() {
    try {
        throw;
    } catch (const canvas::WrongKind& error) {
        PyErr_SetString(PyExc_TypeError, error.what());
    } catch (const canvas::InvalidValue& error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
}

// ---- arguments -------------------------------------------------------------

// A callable's parameters, all positional-or-keyword; the first `required`
// have no default. With `attributes`, other keywords become SVG attributes.
struct Signature {
    const char* function;
    std::span<const std::string_view> parameters;
    std::size_t required;
    bool attributes;
};

std::optional<std::string_view> utf8(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view{data, static_cast<std::size_t>(size)};
}

// The parameter a keyword names, or -1.
Py_ssize_t parameterIndex(const Signature& signature, PyObject* keyword) {
    const auto name = utf8(keyword);
    if (!name) {
        PyErr_Clear();  // a lone surrogate names no parameter
        return -1;
    }
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        if (signature.parameters[i] == *name) return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

std::string quotedList(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) text += "and ";
        text += '\'';
        text += names[i];
        text += '\'';
    }
    return text;
}

// Binds a vectorcall's arguments as the interpreter binds a Python
// function's, with its messages. `values` gets borrowed references, nullptr
// for a parameter left to its default.
bool bind(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          std::span<PyObject*> values) {
    const std::size_t count = signature.parameters.size();
    const auto positional = static_cast<std::size_t>(nargs);
    if (positional > count) {
        std::string takes =
            signature.required == count
                ? std::to_string(count)
                : "from " + std::to_string(signature.required) + " to " + std::to_string(count);
        PyErr_Format(PyExc_TypeError, "%s() takes %s positional argument%s but %zd %s given",
                     signature.function, takes.c_str(), count == 1 ? "" : "s", nargs,
                     nargs == 1 ? "was" : "were");
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) values[i] = i < positional ? args[i] : nullptr;
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        const Py_ssize_t index = parameterIndex(signature, keyword);
        if (index < 0) {
            if (signature.attributes) continue;
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                         signature.function, keyword);
            return false;
        }
        if (values[index] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'",
                         signature.function, keyword);
            return false;
        }
        values[index] = args[nargs + k];
    }
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < signature.required; ++i) {
        if (values[i] == nullptr) missing.push_back(signature.parameters[i]);
    }
    if (!missing.empty()) {
        PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                     signature.function, missing.size(), missing.size() == 1 ? "" : "s",
                     quotedList(missing).c_str());
        return false;
    }
    return true;
}

enum class Conversion { done, wrongType, failed };

// A number for the core: int, float or anything with __float__ or __index__,
// but not bool (True is no coordinate). `failed` leaves the conversion's own
// exception (an int too large: OverflowError); `wrongType` sets none.
Conversion asNumber(PyObject* value, double& out) {
    if (PyFloat_CheckExact(value)) {
        out = PyFloat_AS_DOUBLE(value);
        return Conversion::done;
    }
    if (PyBool_Check(value)) return Conversion::wrongType;
    const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
    if (PyLong_CheckExact(value)) {
        out = PyLong_AsDouble(value);
    } else if (PyFloat_Check(value) || PyLong_Check(value) ||
               (number != nullptr &&
                (number->nb_float != nullptr || number->nb_index != nullptr))) {
        out = PyFloat_AsDouble(value);
    } else {
        return Conversion::wrongType;
    }
    return out == -1.0 && PyErr_Occurred() ? Conversion::failed : Conversion::done;
}

// The number an argument holds; false with TypeError (or the conversion's
// own error) set.
bool numberArgument(const Signature& signature, std::string_view parameter, PyObject* value,
                    double& out) {
    const Conversion conversion = asNumber(value, out);
    if (conversion == Conversion::wrongType) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a number, not %.200s",
                     signature.function, std::string{parameter}.c_str(), Py_TYPE(value)->tp_name);
    }
    return conversion == Conversion::done;
}

// All the numbers of `values`, named by `signature`, into `out`.
bool numberArguments(const Signature& signature, std::span<PyObject* const> values,
                     std::span<double> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!numberArgument(signature, signature.parameters[i], values[i], out[i])) return false;
    }
    return true;
}

bool textArgument(const Signature& signature, std::string_view parameter, PyObject* value,
                  std::string& out) {
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %.200s",
                     signature.function, std::string{parameter}.c_str(), Py_TYPE(value)->tp_name);
        return false;
    }
    const auto text = utf8(value);
    if (!text) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError,
                     "%s() argument '%s' value %R is no XML text: it holds a lone surrogate",
                     signature.function, std::string{parameter}.c_str(), value);
        return false;
    }
    out.assign(*text);
    return true;
}

// The keywords of a call that name no parameter, as attributes in call
// order; None leaves an attribute out. Definitions and the drawing
// (`onElement` false) take texts and numbers only.
bool attributeArguments(const Signature& signature, const State& state, PyObject* const* args,
                        Py_ssize_t nargs, PyObject* kwnames, bool onElement,
                        std::vector<canvas::Attribute>& out) {
    if (kwnames == nullptr) return true;
    const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
    out.reserve(static_cast<std::size_t>(keywords));
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        if (parameterIndex(signature, keyword) >= 0) continue;
        PyObject* value = args[nargs + k];
        if (value == Py_None) continue;
        const auto name = utf8(keyword);
        if (!name) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
            PyErr_Clear();
            PyErr_Format(PyExc_ValueError, "%s() keyword %R is not an attribute name XML can hold",
                         signature.function, keyword);
            return false;
        }
        canvas::Value converted;
        double number = 0;
        Conversion conversion = Conversion::wrongType;
        if (PyUnicode_Check(value)) {
            const auto text = utf8(value);
            if (!text) {
                if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
                PyErr_Clear();
                PyErr_Format(
                    PyExc_ValueError,
                    "%s() attribute '%U' value %R is no XML text: it holds a lone surrogate",
                    signature.function, keyword, value);
                return false;
            }
            converted = std::string{*text};
        } else if (Py_IS_TYPE(value, state.radialGradient)) {
            converted = core<GradientObject>(value);
        } else if (Py_IS_TYPE(value, state.marker)) {
            converted = core<MarkerObject>(value);
        } else if ((conversion = asNumber(value, number)) == Conversion::done) {
            converted = number;
        } else if (conversion == Conversion::failed) {
            return false;
        } else {
            PyErr_Format(PyExc_TypeError,
                         "%s() attribute '%U' must be a text, a number, a RadialGradient or a "
                         "Marker, not %.200s",
                         signature.function, keyword, Py_TYPE(value)->tp_name);
            return false;
        }
        try {
            out.push_back(
                canvas::makeAttribute(signature.function, *name, std::move(converted), onElement));
        } catch (...) {
            raiseCurrent();
            return false;
        }
    }
    return true;
}

// ---- elements --------------------------------------------------------------

// The vectorcall of an element class: N numbers, then attributes.
template <std::size_t N, class Shape>
PyObject* newElement(PyObject* type, const Signature& signature, PyObject* const* args,
                     size_t nargsf, PyObject* kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    std::array<PyObject*, N> values{};
    std::array<double, N> numbers{};
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    if (!bind(signature, args, nargs, kwnames, values) ||
        !numberArguments(signature, values, numbers) ||
        !attributeArguments(signature, typeState(cls), args, nargs, kwnames, true, attributes)) {
        return nullptr;
    }
    try {
        auto element = std::make_shared<canvas::Element>(
            std::apply([](auto... n) { return Shape{n...}; }, numbers), std::move(attributes));
        return wrap<ElementObject>(cls, std::move(element));
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
}

constexpr std::string_view circleParameters[] = {"cx", "cy", "r"};
constexpr Signature circleSignature{"Circle", circleParameters, 3, true};
PyObject* newCircle(PyObject* type, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return newElement<3, canvas::Circle>(type, circleSignature, args, nargsf, kwnames);
}

constexpr std::string_view lineParameters[] = {"sx", "sy", "ex", "ey"};
constexpr Signature lineSignature{"Line", lineParameters, 4, true};
PyObject* newLine(PyObject* type, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return newElement<4, canvas::Line>(type, lineSignature, args, nargsf, kwnames);
}

constexpr std::string_view arcParameters[] = {"cx", "cy", "r", "startDeg", "endDeg"};
constexpr Signature arcSignature{"ArcLine", arcParameters, 5, true};
PyObject* newArcLine(PyObject* type, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return newElement<5, canvas::ArcLine>(type, arcSignature, args, nargsf, kwnames);
}

constexpr Signature pathSignature{"Path", {}, 0, true};
PyObject* newPath(PyObject* type, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return newElement<0, canvas::Path>(type, pathSignature, args, nargsf, kwnames);
}

// Path.M and Path.l: one command, then the path itself, for chaining.
template <void (canvas::Path::*command)(double, double)>
PyObject* pathCommand(PyObject* self, const Signature& signature, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 2> values{};
    std::array<double, 2> numbers{};
    if (!bind(signature, args, nargs, kwnames, values) ||
        !numberArguments(signature, values, numbers)) {
        return nullptr;
    }
    try {
        (std::get<canvas::Path>(core<ElementObject>(self)->shape()).*command)(numbers[0],
                                                                              numbers[1]);
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
    return Py_NewRef(self);
}

constexpr std::string_view moveParameters[] = {"x", "y"};
constexpr Signature moveSignature{"Path.M", moveParameters, 2, false};
PyObject* pathM(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pathCommand<&canvas::Path::moveTo>(self, moveSignature, args, nargs, kwnames);
}

constexpr std::string_view lineByParameters[] = {"dx", "dy"};
constexpr Signature lineBySignature{"Path.l", lineByParameters, 2, false};
PyObject* pathL(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pathCommand<&canvas::Path::lineBy>(self, lineBySignature, args, nargs, kwnames);
}

// An element of this module, for append.
std::shared_ptr<canvas::Element>* element(const State& state, PyObject* value) {
    PyTypeObject* type = Py_TYPE(value);
    if (type == state.circle || type == state.line || type == state.arcLine || type == state.path) {
        return &core<ElementObject>(value);
    }
    return nullptr;
}

PyObject* refuseAppend(const char* owner, PyObject* value) {
    PyErr_Format(PyExc_TypeError, "%s.append() takes a Circle, Line, ArcLine or Path, not %.200s",
                 owner, Py_TYPE(value)->tp_name);
    return nullptr;
}

// ---- definitions -----------------------------------------------------------

constexpr std::string_view gradientParameters[] = {"cx", "cy", "r"};
constexpr Signature gradientSignature{"RadialGradient", gradientParameters, 3, true};
PyObject* newRadialGradient(PyObject* type, PyObject* const* args, size_t nargsf,
                            PyObject* kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    std::array<PyObject*, 3> values{};
    std::array<double, 3> numbers{};
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    if (!bind(gradientSignature, args, nargs, kwnames, values) ||
        !numberArguments(gradientSignature, values, numbers) ||
        !attributeArguments(gradientSignature, typeState(cls), args, nargs, kwnames, false,
                            attributes)) {
        return nullptr;
    }
    try {
        return wrap<GradientObject>(
            cls, std::make_shared<canvas::RadialGradient>(numbers[0], numbers[1], numbers[2],
                                                          std::move(attributes)));
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
}

constexpr std::string_view stopParameters[] = {"offset", "color", "opacity"};
constexpr Signature stopSignature{"RadialGradient.addStop", stopParameters, 2, false};
PyObject* addStop(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 3> values{};
    double offset = 0;
    std::string color;
    std::optional<double> opacity;
    if (!bind(stopSignature, args, nargs, kwnames, values) ||
        !numberArgument(stopSignature, "offset", values[0], offset) ||
        !textArgument(stopSignature, "color", values[1], color)) {
        return nullptr;
    }
    if (values[2] != nullptr && values[2] != Py_None) {
        double given = 0;
        if (!numberArgument(stopSignature, "opacity", values[2], given)) return nullptr;
        opacity = given;
    }
    try {
        core<GradientObject>(self)->addStop(offset, std::move(color), opacity);
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
    Py_RETURN_NONE;
}

constexpr std::string_view markerParameters[] = {"minx", "miny", "maxx", "maxy", "scale", "orient"};
constexpr Signature markerSignature{"Marker", markerParameters, 4, true};
PyObject* newMarker(PyObject* type, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    std::array<PyObject*, 6> values{};
    std::array<double, 5> numbers{0, 0, 0, 0, 1};
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    if (!bind(markerSignature, args, nargs, kwnames, values) ||
        !numberArguments(markerSignature, std::span{values}.first(4),
                         std::span{numbers}.first(4)) ||
        (values[4] != nullptr &&
         !numberArgument(markerSignature, "scale", values[4], numbers[4]))) {
        return nullptr;
    }
    canvas::Marker::Orient orient = std::string{"auto"};
    if (PyObject* given = values[5]) {
        double angle = 0;
        std::string word;
        Conversion conversion = Conversion::wrongType;
        if (PyUnicode_Check(given)) {
            if (!textArgument(markerSignature, "orient", given, word)) return nullptr;
            orient = std::move(word);
        } else if ((conversion = asNumber(given, angle)) == Conversion::done) {
            orient = angle;
        } else if (conversion == Conversion::failed) {
            return nullptr;
        } else {
            PyErr_Format(PyExc_TypeError,
                         "Marker() argument 'orient' must be str or a number, not %.200s",
                         Py_TYPE(given)->tp_name);
            return nullptr;
        }
    }
    if (!attributeArguments(markerSignature, typeState(cls), args, nargs, kwnames, false,
                            attributes)) {
        return nullptr;
    }
    try {
        return wrap<MarkerObject>(cls, std::make_shared<canvas::Marker>(
                                           numbers[0], numbers[1], numbers[2], numbers[3],
                                           numbers[4], std::move(orient), std::move(attributes)));
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
}

PyObject* markerAppend(PyObject* self, PyObject* value) {
    auto* content = element(state(self), value);
    if (content == nullptr) return refuseAppend("Marker", value);
    try {
        core<MarkerObject>(self)->append(*content);
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
    Py_RETURN_NONE;
}

// ---- the drawing -----------------------------------------------------------

constexpr std::string_view drawingParameters[] = {"width", "height", "origin"};
constexpr Signature drawingSignature{"Drawing", drawingParameters, 2, true};
PyObject* newDrawing(PyObject* type, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    std::array<PyObject*, 3> values{};
    std::array<double, 2> size{};
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    if (!bind(drawingSignature, args, nargs, kwnames, values) ||
        !numberArguments(drawingSignature, std::span{values}.first(2), size)) {
        return nullptr;
    }
    PyObject* origin = values[2];
    bool centered = false;
    std::array<double, 2> corner{0, 0};
    if (origin != nullptr && PyUnicode_Check(origin)) {
        if (PyUnicode_CompareWithASCIIString(origin, "center") != 0) {
            PyErr_Format(PyExc_ValueError,
                         "Drawing() argument 'origin' must be 'center' or a pair of numbers, "
                         "not %R",
                         origin);
            return nullptr;
        }
        centered = true;
    } else if (origin != nullptr) {
        if (!PyTuple_Check(origin) && !PyList_Check(origin)) {
            PyErr_Format(PyExc_TypeError,
                         "Drawing() argument 'origin' must be 'center' or a pair of numbers, "
                         "not %.200s",
                         Py_TYPE(origin)->tp_name);
            return nullptr;
        }
        // A tuple of its own: converting an item may run Python code that
        // changes a list.
        const Ref pair = Ref::steal(PySequence_Tuple(origin));
        if (!pair) return nullptr;
        if (PyTuple_GET_SIZE(pair.get()) != 2) {
            PyErr_Format(PyExc_ValueError,
                         "Drawing() argument 'origin' must be a pair of numbers, not %R", origin);
            return nullptr;
        }
        for (Py_ssize_t i = 0; i < 2; ++i) {
            if (!numberArgument(drawingSignature, "origin", PyTuple_GET_ITEM(pair.get(), i),
                                corner[i])) {
                return nullptr;
            }
        }
    }
    if (!attributeArguments(drawingSignature, typeState(cls), args, nargs, kwnames, false,
                            attributes)) {
        return nullptr;
    }
    try {
        return wrap<DrawingObject>(
            cls, centered ? canvas::Document::centered(size[0], size[1], std::move(attributes))
                          : canvas::Document{size[0], size[1], corner[0], corner[1],
                                             std::move(attributes)});
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
}

PyObject* drawingAppend(PyObject* self, PyObject* value) {
    auto* appended = element(state(self), value);
    if (appended == nullptr) return refuseAppend("Drawing", value);
    try {
        core<DrawingObject>(self).append(*appended);
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* asSvg(PyObject* self, PyObject*) {
    try {
        const std::string text = canvas::writeSvg(core<DrawingObject>(self));
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
}

constexpr std::string_view saveParameters[] = {"fname"};
constexpr Signature saveSignature{"Drawing.saveSvg", saveParameters, 1, false};
PyObject* saveSvg(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 1> values{};
    if (!bind(saveSignature, args, nargs, kwnames, values)) return nullptr;
    // The name as the error reports it: the str or bytes of the path.
    const Ref name = Ref::steal(PyOS_FSPath(values[0]));
    if (!name) return nullptr;
    PyObject* encoded = nullptr;
    if (PyUnicode_FSConverter(name.get(), &encoded) == 0) return nullptr;
    const Ref bytes = Ref::steal(encoded);
    const std::string path{PyBytes_AS_STRING(encoded),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(encoded))};
    std::string text;
    try {
        text = canvas::writeSvg(core<DrawingObject>(self));
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
    int error = 0;
    std::string refusing;  // the path that refused: the file, or its folder
    bool outOfMemory = false;
    Py_BEGIN_ALLOW_THREADS try {
        canvas::saveFile(path, text);
    } catch (canvas::SaveError& failure) {
        error = failure.code().value();
        refusing = std::move(failure.path);  // no allocation here, with the GIL released
    } catch (...) {
        outOfMemory = true;  // all that is left: the temporary file's name
    }
    Py_END_ALLOW_THREADS if (outOfMemory) return PyErr_NoMemory();
    if (error == 0) Py_RETURN_NONE;
    Ref refused = Ref::borrow(name.get());
    if (refusing != path) {  // the folder, in the type the path came in: str or bytes
        const auto size = static_cast<Py_ssize_t>(refusing.size());
        refused = Ref::steal(PyBytes_Check(name.get())
                                 ? PyBytes_FromStringAndSize(refusing.data(), size)
                                 : PyUnicode_DecodeFSDefaultAndSize(refusing.data(), size));
        if (!refused) return nullptr;
    }
    errno = error;
    return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, refused.get());
}

// ---- types and module ------------------------------------------------------

// Calls that reach tp_new (Type.__new__(Type, ...)) take the vectorcall road.
PyObject* newFromTuple(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return PyObject_VectorcallDict(reinterpret_cast<PyObject*>(type), &PyTuple_GET_ITEM(args, 0),
                                   static_cast<size_t>(PyTuple_GET_SIZE(args)), kwargs);
}

// repr(): what the core says the object is.
template <class O>
PyObject* repr(PyObject* self) {
    try {
        const auto& held = core<O>(self);
        std::string text;
        if constexpr (std::is_same_v<O, DrawingObject>) {
            text = canvas::describe(held);
        } else {
            text = canvas::describe(*held);
        }
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    } catch (...) {
        raiseCurrent();
        return nullptr;
    }
}

template <class F>
void* slot(F function) {
    return reinterpret_cast<void*>(function);
}

PyMethodDef drawingMethods[] = {
    {"append", drawingAppend, METH_O, "append(element): paint element over what is there."},
    {"asSvg", asSvg, METH_NOARGS, "asSvg() -> str: the drawing as one SVG document."},
    {"_repr_svg_", asSvg, METH_NOARGS, "_repr_svg_() -> str: the SVG document, for Jupyter."},
    {"saveSvg", pyglue::methodFunction(saveSvg), METH_FASTCALL | METH_KEYWORDS,
     "saveSvg(fname): write the SVG document to fname (str or os.PathLike), atomically."},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef gradientMethods[] = {
    {"addStop", pyglue::methodFunction(addStop), METH_FASTCALL | METH_KEYWORDS,
     "addStop(offset, color, opacity=None): add a colour stop, 0 at the centre, 1 at the rim."},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef markerMethods[] = {
    {"append", markerAppend, METH_O, "append(element): add element to the marker's content."},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef noMethods[] = {{nullptr, nullptr, 0, nullptr}};

PyMethodDef pathMethods[] = {
    {"M", pyglue::methodFunction(pathM), METH_FASTCALL | METH_KEYWORDS,
     "M(x, y) -> self: begin a subpath at (x, y)."},
    {"l", pyglue::methodFunction(pathL), METH_FASTCALL | METH_KEYWORDS,
     "l(dx, dy) -> self: a straight segment to the current point moved by (dx, dy)."},
    {nullptr, nullptr, 0, nullptr},
};

struct TypeSpec {
    PyTypeObject* State::*member;
    vectorcallfunc construct;
    PyType_Spec typeSpec;
};

template <class O>
PyType_Spec typeSpec(const char* name, std::array<PyType_Slot, 6>& slots) {
    return {name, static_cast<int>(sizeof(O)), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
            slots.data()};
}

// The slots every class has; its methods and doc differ.
template <class O>
std::array<PyType_Slot, 6> slots(const char* doc, PyMethodDef* methods) {
    return {{{Py_tp_new, slot(newFromTuple)},
             {Py_tp_dealloc, slot(deallocate<O>)},
             {Py_tp_repr, slot(repr<O>)},
             {Py_tp_doc, const_cast<char*>(doc)},
             {Py_tp_methods, methods},
             {0, nullptr}}};
}

auto drawingSlots = slots<DrawingObject>(
    "Drawing(width, height, origin=(0, 0), **attributes)\n\nA picture width by height units, "
    "y up. origin is the lower left corner, or \"center\" for (0, 0) in the middle.",
    drawingMethods);
auto gradientSlots = slots<GradientObject>(
    "RadialGradient(cx, cy, r, **attributes)\n\nA paint for fill and stroke; its centre and "
    "radius are in the coordinates of the element it paints.",
    gradientMethods);
auto markerSlots = slots<MarkerObject>(
    "Marker(minx, miny, maxx, maxy, scale=1, orient='auto', **attributes)\n\nA shape for "
    "marker_start, marker_mid and marker_end: its box drawn scale stroke widths per unit, its "
    "point (0, 0) on the path's point.",
    markerMethods);
auto circleSlots = slots<ElementObject>("Circle(cx, cy, r, **attributes)", noMethods);
auto lineSlots = slots<ElementObject>("Line(sx, sy, ex, ey, **attributes)", noMethods);
auto arcSlots = slots<ElementObject>(
    "ArcLine(cx, cy, r, startDeg, endDeg, **attributes)\n\nAn open arc, always counter-clockwise "
    "from startDeg to endDeg (degrees from +x). The same angle twice draws nothing; angles a "
    "whole number of turns apart draw the full circle.",
    noMethods);
auto pathSlots = slots<ElementObject>(
    "Path(**attributes)\n\nA path built with M (move) and l (relative line).", pathMethods);

TypeSpec types[] = {
    {&State::drawing, newDrawing, typeSpec<DrawingObject>("drawSvg.Drawing", drawingSlots)},
    {&State::radialGradient, newRadialGradient,
     typeSpec<GradientObject>("drawSvg.RadialGradient", gradientSlots)},
    {&State::marker, newMarker, typeSpec<MarkerObject>("drawSvg.Marker", markerSlots)},
    {&State::circle, newCircle, typeSpec<ElementObject>("drawSvg.Circle", circleSlots)},
    {&State::line, newLine, typeSpec<ElementObject>("drawSvg.Line", lineSlots)},
    {&State::arcLine, newArcLine, typeSpec<ElementObject>("drawSvg.ArcLine", arcSlots)},
    {&State::path, newPath, typeSpec<ElementObject>("drawSvg.Path", pathSlots)},
};

State& moduleState(PyObject* module) { return *static_cast<State*>(PyModule_GetState(module)); }

int exec(PyObject* module) {
    if (PyModule_AddStringConstant(module, "__version__", RUNIFY_VERSION) < 0) return -1;
    State& state = moduleState(module);
    for (TypeSpec& type : types) {
        PyObject* made = PyType_FromModuleAndSpec(module, &type.typeSpec, nullptr);
        if (made == nullptr) return -1;
        auto* cls = reinterpret_cast<PyTypeObject*>(made);
        state.*type.member = cls;  // owned by the state from here on
        cls->tp_vectorcall = type.construct;
        if (PyModule_AddType(module, cls) < 0) return -1;
    }
    return 0;
}

int traverse(PyObject* module, visitproc visit, void* arg) {
    State& state = moduleState(module);
    for (const TypeSpec& type : types) Py_VISIT(state.*type.member);
    return 0;
}

int clear(PyObject* module) {
    State& state = moduleState(module);
    for (const TypeSpec& type : types) Py_CLEAR(state.*type.member);
    return 0;
}

void freeModule(void* module) { clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot moduleSlots[] = {
    {Py_mod_exec, slot(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "drawSvg",
    "A vector canvas written as SVG: a compatible subset of the drawSvg package.\n\n"
    "Coordinates are y up; angles are degrees counter-clockwise from +x. Keywords of the "
    "elements become SVG attributes in the order given, '_' written as '-'.",
    sizeof(State),
    nullptr,
    moduleSlots,
    traverse,
    clear,
    freeModule,
};

}  // namespace

PyMODINIT_FUNC PyInit_drawSvg() { return PyModuleDef_Init(&definition); }
