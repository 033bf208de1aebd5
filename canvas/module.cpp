// drawSvg: the vector canvas as a Python module, a thin binding over the pure
// core in core/. The Python objects own their core objects through shared
// pointers and hold no Python objects, so they need no garbage-collector
// support; the one way shared ownership could form a cycle (a marker that
// contains itself) is refused by the core.
#include "pyglue/pyglue.hpp"  // Python.h before any standard header, as CPython asks

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "canvas/core/describe.hpp"
#include "canvas/core/model.hpp"
#include "canvas/core/save.hpp"
#include "canvas/core/writer.hpp"

namespace {

using pyglue::Ref;

// The attribute names last made of a few calls' keywords, by the keyword
// objects themselves: a call site that passes the same keyword names again
// (a Python call's constant tuple, a binding's interned names) finds them
// made. Each name depends only on its str's contents, which cannot change;
// an entry holds its keywords, so none of them is freed and its address
// reused while it is kept. A few calls of few keywords only: the memory
// stays small and a search short.
class AttributeNames {
public:
    using Keywords = std::span<const pyglue::Arguments::Attribute>;
    struct Entry {
        std::vector<Ref> keywords;
        // Empty while the keyword came with None only: its name not yet made.
        std::vector<std::optional<canvas::AttributeName>> names;
    };

    // The entry of exactly these keyword objects, or null.
    std::shared_ptr<const Entry> find(Keywords keywords) const {
        for (const auto& entry : entries_) {
            if (entry && entry->keywords.size() == keywords.size() &&
                std::equal(
                    keywords.begin(), keywords.end(), entry->keywords.begin(),
                    [](const auto& given, const Ref& kept) { return given.name == kept.get(); })) {
                return entry;
            }
        }
        return nullptr;
    }

    // Keeps `names` for these keywords, in place of the oldest entry. Only
    // exact str are kept: releasing one runs no code, and holds no object the
    // collector would have to see.
    void keep(Keywords keywords, std::vector<std::optional<canvas::AttributeName>> names) {
        if (keywords.size() > mostKeywords) return;
        for (const auto& keyword : keywords) {
            if (!PyUnicode_CheckExact(keyword.name)) return;
        }
        auto entry = std::make_shared<Entry>();
        entry->keywords.reserve(keywords.size());
        for (const auto& keyword : keywords) entry->keywords.push_back(Ref::borrow(keyword.name));
        entry->names = std::move(names);
        entries_[next_] = std::move(entry);
        next_ = (next_ + 1) % entries_.size();
    }

private:
    static constexpr std::size_t mostKeywords = 16;
    std::array<std::shared_ptr<const Entry>, 8> entries_;
    std::size_t next_ = 0;
};

struct State {
    PyTypeObject* drawing;
    PyTypeObject* radialGradient;
    PyTypeObject* marker;
    PyTypeObject* circle;
    PyTypeObject* line;
    PyTypeObject* arcLine;
    PyTypeObject* path;
    AttributeNames* attributeNames;
};

State& typeState(PyTypeObject* type) { return *static_cast<State*>(PyType_GetModuleState(type)); }
State& state(PyObject* self) { return typeState(Py_TYPE(self)); }

// Once the module is cleared (at interpreter exit, before a late finaliser
// calls in) its classes cannot be told apart: RuntimeError naming `function`.
bool cleared(const State& state, const char* function) {
    if (state.drawing != nullptr) return false;
    PyErr_Format(PyExc_RuntimeError, "%s() cannot run: its drawSvg module was cleared", function);
    return true;
}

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
// The classes are final and outside the garbage collector: an instance is
// the interpreter's plain object memory, its core set in place.
template <class O, class Core>
PyObject* wrap(PyTypeObject* type, Core&& value) {
    PyObject* self = reinterpret_cast<PyObject*>(PyObject_New(O, type));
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

// The core's refusals: a value of the wrong kind, or one out of its domain.
bool raiseError(PyObject*) noexcept {
    try {
        throw;
    } catch (const canvas::WrongKind& error) {
        PyErr_SetString(PyExc_TypeError, error.what());
        return true;
    } catch (const canvas::InvalidValue& error) {
        PyErr_SetString(PyExc_ValueError, error.what());
        return true;
    } catch (...) {
        return false;
    }
}

constexpr pyglue::Errors errors{.raise = raiseError};

// A callable of this module: its parameters, then (with `attributes`)
// keywords that become SVG attributes. Named as the interpreter names a
// Python function's, with its messages.
constexpr pyglue::Signature signature(std::string_view name,
                                      std::span<const std::string_view> parameters,
                                      std::size_t required, bool attributes,
                                      std::span<const std::string_view> defaults = {}) {
    return {name, parameters, required, pyglue::Messages::current, attributes, defaults};
}

// A class's constructor: its entry point, and its text signature.
struct Constructor {
    vectorcallfunc call;
    std::string_view textSignature;
};

template <const pyglue::Signature& s, auto body>
constexpr Constructor constructor{pyglue::vectorcallEntry<errors, s, body>,
                                  pyglue::typeTextSignature<s>};

template <const pyglue::Signature& s, auto body>
PyMethodDef method(const char* doc) {
    return pyglue::method<errors, s, body>(doc);
}

// ---- arguments -------------------------------------------------------------

// Where a text holds a lone surrogate, which XML cannot hold: ValueError
// naming `what`.
bool refuseSurrogate(const char* function, PyObject* what, PyObject* value) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "%s() %U value %R is no XML text: it holds a lone surrogate",
                 function, what, value);
    return false;
}

// A str argument's UTF-8, held by the call's arguments.
std::optional<std::string_view> xmlTextArgument(const pyglue::Signature& s, std::size_t parameter,
                                                PyObject* value) {
    const auto text = pyglue::textArgument(s, parameter, value);
    if (text) return text;
    if (PyUnicode_Check(value)) {
        const Ref what =
            Ref::steal(PyUnicode_FromFormat("argument '%s'", s.parameters[parameter].data()));
        if (what) refuseSurrogate(s.name.data(), what.get(), value);
    }
    return std::nullopt;
}

// ---- parameters ------------------------------------------------------------

// Python source text, made at compile time: written to `out`, or (`out`
// null) only counted.
struct Source {
    char* out;
    std::size_t length = 0;
    constexpr void put(std::string_view text) {
        for (const char c : text) {
            if (out != nullptr) out[length] = c;
            ++length;
        }
    }
};

// How an argument given for parameter `i` of `s` becomes its Value: convert
// is false with the error set. write gives a Value as the Python source of
// the argument that converts to it, for the text signature's defaults.

// A real number, but not bool: True is no coordinate.
struct Number {
    using Value = double;
    static bool convert(const pyglue::Signature& s, std::size_t i, PyObject* given, Value& out) {
        const auto value = pyglue::realArgument(s, i, given, pyglue::Booleans::refused);
        if (value) out = *value;
        return value.has_value();
    }
    // Whole numbers only: a fraction would need its shortest round trip.
    static constexpr void write(Value value, Source& source) {
        if (value < 0) {
            source.put("-");
            value = -value;
        }
        auto whole = static_cast<unsigned long long>(value);
        if (static_cast<Value>(whole) != value) throw "no whole number";
        char digits[20]{};  // the most a 64-bit integer has
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        while (count > 0) source.put({&digits[--count], 1});
    }
};

// A number, or None for none.
struct OptionalNumber {
    using Value = std::optional<double>;
    static bool convert(const pyglue::Signature& s, std::size_t i, PyObject* given, Value& out) {
        if (given == Py_None) return true;
        out.emplace();
        return Number::convert(s, i, given, *out);
    }
    static constexpr void write(const Value& value, Source& source) {
        if (!value) return source.put("None");
        Number::write(*value, source);
    }
};

// A str that XML can hold.
struct Text {
    using Value = std::string_view;
    static bool convert(const pyglue::Signature& s, std::size_t i, PyObject* given, Value& out) {
        const auto text = xmlTextArgument(s, i, given);
        if (text) out = *text;
        return text.has_value();
    }
    static constexpr void write(Value value, Source& source) {
        char* at = source.out == nullptr ? nullptr : source.out + source.length;
        source.length += pyglue::writePythonSource(value, at);
    }
};

// A word (a str) or an angle (a number).
struct WordOrNumber {
    using Value = std::variant<double, std::string_view>;
    static constexpr void write(const Value& value, Source& source) {
        if (const auto* angle = std::get_if<double>(&value)) return Number::write(*angle, source);
        Text::write(std::get<std::string_view>(value), source);
    }
    static bool convert(const pyglue::Signature& s, std::size_t i, PyObject* given, Value& out) {
        if (PyUnicode_Check(given)) {
            return Text::convert(s, i, given, out.emplace<std::string_view>());
        }
        switch (pyglue::toReal(given, out.emplace<double>(), pyglue::Booleans::refused)) {
        case pyglue::Conversion::done: return true;
        case pyglue::Conversion::failed: return false;
        case pyglue::Conversion::wrongType: break;
        }
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str or a number, not %.200s",
                     s.name.data(), s.parameters[i].data(), Py_TYPE(given)->tp_name);
        return false;
    }
};

// A parameter: its name, how its argument converts, and the value of an
// argument not given (none where one is required).
template <class Converter>
struct Parameter {
    using Convert = Converter;
    std::string_view name;
    std::optional<typename Converter::Value> fallback = std::nullopt;
};

constexpr Parameter<Number> number(std::string_view name) { return {name}; }
constexpr Parameter<Number> number(std::string_view name, double fallback) {
    return {name, fallback};
}
constexpr Parameter<OptionalNumber> optionalNumber(std::string_view name) {
    return {name, OptionalNumber::Value{}};
}
constexpr Parameter<Text> text(std::string_view name) { return {name}; }
constexpr Parameter<WordOrNumber> wordOrNumber(std::string_view name, std::string_view fallback) {
    return {name, WordOrNumber::Value{fallback}};
}

// A callable's parameters in order: a std::tuple of Parameter.
template <const auto& parameters>
constexpr auto parameterNames = std::apply(
    [](const auto&... each) { return std::array<std::string_view, sizeof...(each)>{each.name...}; },
    parameters);

// Those before the first with a fallback.
template <const auto& parameters>
constexpr std::size_t requiredCount = std::apply(
    [](const auto&... each) {
        std::size_t count = 0;
        bool optional = false;
        ((optional = optional || each.fallback.has_value(), count += optional ? 0 : 1), ...);
        return count;
    },
    parameters);

// `value` as Python source, written to `out` (or only counted, `out` null);
// returns its length.
template <class Convert>
constexpr std::size_t writeSource(const typename Convert::Value& value, char* out) {
    Source source{out};
    Convert::write(value, source);
    return source.length;
}

// The Python source of the fallback of parameter `i`, for the text signature.
template <const auto& parameters, std::size_t i>
constexpr auto fallbackSource = [] {
    constexpr auto& parameter = std::get<i>(parameters);
    static_assert(parameter.fallback.has_value(), "a required parameter after an optional one");
    using Convert = typename std::remove_cvref_t<decltype(parameter)>::Convert;
    std::array<char, writeSource<Convert>(*parameter.fallback, nullptr)> text{};
    writeSource<Convert>(*parameter.fallback, text.data());
    return text;
}();

// Those of all the optional parameters, in order.
template <const auto& parameters>
constexpr auto fallbackSources = []<std::size_t... i>(std::index_sequence<i...>) {
    constexpr std::size_t first = requiredCount<parameters>;
    return std::array<std::string_view, sizeof...(i)>{
        std::string_view{fallbackSource<parameters, first + i>.data(),
                         fallbackSource<parameters, first + i>.size()}...};
}
(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(parameters)>> -
                          requiredCount<parameters>>{});

// The signature of a callable of these parameters (then, with `attributes`,
// keywords that become SVG attributes), the fallbacks its defaults.
template <const auto& parameters>
constexpr pyglue::Signature signatureOf(std::string_view name, bool attributes) {
    return signature(name, parameterNames<parameters>, requiredCount<parameters>, attributes,
                     fallbackSources<parameters>);
}

template <class Parameters>
struct ValuesOf;
template <class... Each>
struct ValuesOf<std::tuple<Each...>> {
    using type = std::tuple<typename Each::Convert::Value...>;
};

// Argument `i` of a call to `s` converted into `out`.
template <const pyglue::Signature& s, const auto& parameters, std::size_t i, class Value>
bool convertArgument(const pyglue::Arguments& arguments, Value& out) {
    constexpr auto& parameter = std::get<i>(parameters);
    if constexpr (parameter.fallback.has_value()) {
        if (arguments[i] == nullptr) {
            out = *parameter.fallback;
            return true;
        }
    }  // else the binder saw it given
    using Convert = typename std::remove_cvref_t<decltype(parameter)>::Convert;
    return Convert::convert(s, i, arguments[i], out);
}

// The arguments of a call to `s` converted, in order: the first failure
// stops the conversion.
template <const pyglue::Signature& s, const auto& parameters>
auto convertArguments(const pyglue::Arguments& arguments) {
    using Values = typename ValuesOf<std::remove_cvref_t<decltype(parameters)>>::type;
    std::optional<Values> values{std::in_place};
    const bool converted = [&]<std::size_t... i>(std::index_sequence<i...>) {
        return (convertArgument<s, parameters, i>(arguments, std::get<i>(*values)) && ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Values>>{});
    if (!converted) values.reset();
    return values;
}

// The refusals of attribute arguments, out of line: the conversions' hot
// code stays compact.
[[gnu::cold, gnu::noinline]] bool refuseKeyword(const char* function, PyObject* keyword) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "%s() keyword %R is not an attribute name XML can hold",
                 function, keyword);
    return false;
}

[[gnu::cold, gnu::noinline]] bool refuseAttributeText(const char* function, PyObject* keyword,
                                                      PyObject* value) {
    const Ref what = Ref::steal(PyUnicode_FromFormat("attribute '%U'", keyword));
    if (what) refuseSurrogate(function, what.get(), value);
    return false;
}

[[gnu::cold, gnu::noinline]] bool refuseAttributeType(const char* function, PyObject* keyword,
                                                      PyObject* value) {
    PyErr_Format(PyExc_TypeError,
                 "%s() attribute '%U' must be a text, a number, a RadialGradient or a Marker, "
                 "not %.200s",
                 function, keyword, Py_TYPE(value)->tp_name);
    return false;
}

// An attribute's value as converted. It becomes a canvas::Value only where
// the attribute is made, so that a text is copied and a reference shared
// once, straight into place.
struct AttributeValue {
    enum class Kind : unsigned char { number, text, gradient, marker };
    Kind kind = Kind::number;
    double number = 0;
    std::string_view text;
    PyObject* definition = nullptr;

    operator canvas::Value() const {
        switch (kind) {
        case Kind::number: break;
        case Kind::text: return canvas::Value{std::in_place_index<1>, text};
        case Kind::gradient:
            return canvas::Value{std::in_place_index<2>, core<GradientObject>(definition)};
        case Kind::marker:
            return canvas::Value{std::in_place_index<3>, core<MarkerObject>(definition)};
        }
        return canvas::Value{std::in_place_index<0>, number};
    }
};

// Converts the value of the attribute `keyword`; false with the error set.
bool attributeValue(const char* function, const State& state, PyObject* keyword, PyObject* value,
                    AttributeValue& out) {
    using Kind = AttributeValue::Kind;
    if (PyUnicode_Check(value)) {
        const auto text = pyglue::utf8(value);
        if (!text) return refuseAttributeText(function, keyword, value);
        out.kind = Kind::text;
        out.text = *text;
    } else if (Py_IS_TYPE(value, state.radialGradient)) {
        out.kind = Kind::gradient;
        out.definition = value;
    } else if (Py_IS_TYPE(value, state.marker)) {
        out.kind = Kind::marker;
        out.definition = value;
    } else {
        switch (pyglue::toReal(value, out.number, pyglue::Booleans::refused)) {
        case pyglue::Conversion::done: break;
        case pyglue::Conversion::failed: return false;
        case pyglue::Conversion::wrongType: return refuseAttributeType(function, keyword, value);
        }
    }
    return true;
}

// The attributes of a call, in call order; None leaves an attribute out.
// Definitions and the drawing (`onElement` false) take texts and numbers only.
// A keyword's name is checked after its value is converted, whether or not
// it was made before.
bool attributeArguments(const pyglue::Signature& s, const State& state,
                        const pyglue::Arguments& arguments, bool onElement,
                        std::vector<canvas::Attribute>& out) {
    const auto keywords = arguments.attributes();
    if (keywords.empty()) return true;
    const char* function = s.name.data();
    if (cleared(state, function)) return false;
    out.reserve(keywords.size());
    // Owned: converting a value may run host code that makes other elements.
    const auto known =
        state.attributeNames != nullptr ? state.attributeNames->find(keywords) : nullptr;
    std::vector<std::optional<canvas::AttributeName>> made;  // once some name is not known
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        const auto& [keyword, value] = keywords[i];
        if (value == Py_None) continue;
        const canvas::AttributeName* name = known && known->names[i] ? &*known->names[i] : nullptr;
        std::optional<std::string_view> text;
        if (name == nullptr && !(text = pyglue::utf8(keyword))) {
            return refuseKeyword(function, keyword);
        }
        AttributeValue converted;
        if (!attributeValue(function, state, keyword, value, converted)) return false;
        if (name == nullptr) {
            if (made.empty()) {
                made = known ? known->names
                             : std::vector<std::optional<canvas::AttributeName>>(keywords.size());
            }
            made[i] = canvas::attributeName(s.name, *text);
            name = &*made[i];
        }
        // Made, then checked: a refusal discards `out` with it.
        const auto& attribute = out.emplace_back(name->name, converted);
        canvas::checkAttribute(s.name, *name, attribute.value, onElement);
    }
    // Converting a value may have run host code that cleared the module.
    if (!made.empty() && state.attributeNames != nullptr) {
        state.attributeNames->keep(keywords, std::move(made));
    }
    return true;
}

// ---- elements --------------------------------------------------------------

// Each parameter is a field of its shape, given to the shape's constructor in this order.
// A constructor's arguments: its parameters' values, then its attributes
// into `attributes`; nothing, with the error set, where one fails.
template <const pyglue::Signature& s, const auto& parameters>
auto constructorArguments(PyTypeObject* cls, const pyglue::Arguments& arguments, bool onElement,
                          std::vector<canvas::Attribute>& attributes) {
    auto values = convertArguments<s, parameters>(arguments);
    if (values && !attributeArguments(s, typeState(cls), arguments, onElement, attributes)) {
        values.reset();
    }
    return values;
}

constexpr std::tuple circleParameters{number("cx"), number("cy"), number("r")};
constexpr auto circleSignature = signatureOf<circleParameters>("Circle", true);
constexpr std::tuple lineParameters{number("sx"), number("sy"), number("ex"), number("ey")};
constexpr auto lineSignature = signatureOf<lineParameters>("Line", true);
constexpr std::tuple arcParameters{number("cx"), number("cy"), number("r"), number("startDeg"),
                                   number("endDeg")};
constexpr auto arcSignature = signatureOf<arcParameters>("ArcLine", true);
constexpr std::tuple<> pathParameters;
constexpr auto pathSignature = signatureOf<pathParameters>("Path", true);

// The constructor of an element class: its parameters, then attributes.
template <const pyglue::Signature& s, const auto& parameters, class Shape>
PyObject* newElement(PyObject* type, const pyglue::Arguments& arguments) {
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    const auto values = constructorArguments<s, parameters>(cls, arguments, true, attributes);
    if (!values) return nullptr;
    auto element = std::make_shared<canvas::Element>(std::make_from_tuple<Shape>(*values),
                                                     std::move(attributes));
    return wrap<ElementObject>(cls, std::move(element));
}

constexpr std::tuple moveParameters{number("x"), number("y")};
constexpr auto moveSignature = signatureOf<moveParameters>("Path.M", false);
constexpr std::tuple lineByParameters{number("dx"), number("dy")};
constexpr auto lineBySignature = signatureOf<lineByParameters>("Path.l", false);

// Path.M and Path.l: one command, then the path itself, for chaining.
template <const pyglue::Signature& s, const auto& parameters,
          void (canvas::Path::*command)(double, double)>
PyObject* pathCommand(PyObject* self, const pyglue::Arguments& arguments) {
    const auto values = convertArguments<s, parameters>(arguments);
    if (!values) return nullptr;
    auto& path = std::get<canvas::Path>(core<ElementObject>(self)->shape());
    std::apply([&](auto... value) { (path.*command)(value...); }, *values);
    return Py_NewRef(self);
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

constexpr std::tuple gradientParameters{number("cx"), number("cy"), number("r")};
constexpr auto gradientSignature = signatureOf<gradientParameters>("RadialGradient", true);

PyObject* newRadialGradient(PyObject* type, const pyglue::Arguments& arguments) {
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    const auto values = constructorArguments<gradientSignature, gradientParameters>(
        cls, arguments, false, attributes);
    if (!values) return nullptr;
    const auto [cx, cy, r] = *values;
    return wrap<GradientObject>(
        cls, std::make_shared<canvas::RadialGradient>(cx, cy, r, std::move(attributes)));
}

constexpr std::tuple stopParameters{number("offset"), text("color"), optionalNumber("opacity")};
constexpr auto stopSignature = signatureOf<stopParameters>("RadialGradient.addStop", false);

PyObject* addStop(PyObject* self, const pyglue::Arguments& arguments) {
    const auto values = convertArguments<stopSignature, stopParameters>(arguments);
    if (!values) return nullptr;
    const auto [offset, color, opacity] = *values;
    core<GradientObject>(self)->addStop(offset, color, opacity);
    Py_RETURN_NONE;
}

constexpr std::tuple markerParameters{number("minx"),     number("miny"),
                                      number("maxx"),     number("maxy"),
                                      number("scale", 1), wordOrNumber("orient", "auto")};
constexpr auto markerSignature = signatureOf<markerParameters>("Marker", true);

// The marker keeps its own copy of a word.
canvas::Marker::Orient orientOf(const WordOrNumber::Value& given) {
    if (const auto* angle = std::get_if<double>(&given)) return *angle;
    return std::string{std::get<std::string_view>(given)};
}

PyObject* newMarker(PyObject* type, const pyglue::Arguments& arguments) {
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    const auto values =
        constructorArguments<markerSignature, markerParameters>(cls, arguments, false, attributes);
    if (!values) return nullptr;
    const auto& [minX, minY, maxX, maxY, scale, orient] = *values;
    return wrap<MarkerObject>(
        cls, std::make_shared<canvas::Marker>(minX, minY, maxX, maxY, scale, orientOf(orient),
                                              std::move(attributes)));
}

PyObject* markerAppend(PyObject* self, PyObject* value) {
    if (cleared(state(self), "Marker.append")) return nullptr;
    auto* content = element(state(self), value);
    if (content == nullptr) return refuseAppend("Marker", value);
    core<MarkerObject>(self)->append(*content);
    Py_RETURN_NONE;
}

// ---- the drawing -----------------------------------------------------------

// "center", or the lower left corner as a pair of numbers.
struct Origin {
    struct Value {
        bool centered = false;
        std::array<double, 2> corner{0, 0};
    };
    static constexpr void write(const Value& value, Source& source) {
        if (value.centered) return Text::write("center", source);
        source.put("(");
        Number::write(value.corner[0], source);
        source.put(", ");
        Number::write(value.corner[1], source);
        source.put(")");
    }
    static bool convert(const pyglue::Signature& s, std::size_t i, PyObject* given, Value& out) {
        if (PyUnicode_Check(given)) {
            if (PyUnicode_CompareWithASCIIString(given, "center") != 0) {
                PyErr_Format(PyExc_ValueError,
                             "%s() argument '%s' must be 'center' or a pair of numbers, not %R",
                             s.name.data(), s.parameters[i].data(), given);
                return false;
            }
            out.centered = true;
            return true;
        }
        if (!PyTuple_Check(given) && !PyList_Check(given)) {
            PyErr_Format(PyExc_TypeError,
                         "%s() argument '%s' must be 'center' or a pair of numbers, not %.200s",
                         s.name.data(), s.parameters[i].data(), Py_TYPE(given)->tp_name);
            return false;
        }
        // A tuple of its own: converting an item may run Python code that
        // changes a list.
        const Ref pair = Ref::steal(PySequence_Tuple(given));
        if (!pair) return false;
        if (PyTuple_GET_SIZE(pair.get()) != 2) {
            PyErr_Format(PyExc_ValueError, "%s() argument '%s' must be a pair of numbers, not %R",
                         s.name.data(), s.parameters[i].data(), given);
            return false;
        }
        for (Py_ssize_t k = 0; k < 2; ++k) {
            auto& coordinate = out.corner[static_cast<std::size_t>(k)];
            if (!Number::convert(s, i, PyTuple_GET_ITEM(pair.get(), k), coordinate)) return false;
        }
        return true;
    }
};

constexpr std::tuple drawingParameters{number("width"), number("height"),
                                       Parameter<Origin>{"origin", Origin::Value{}}};
constexpr auto drawingSignature = signatureOf<drawingParameters>("Drawing", true);

PyObject* newDrawing(PyObject* type, const pyglue::Arguments& arguments) {
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    const auto values = constructorArguments<drawingSignature, drawingParameters>(
        cls, arguments, false, attributes);
    if (!values) return nullptr;
    const auto& [width, height, origin] = *values;
    return wrap<DrawingObject>(
        cls, origin.centered ? canvas::Document::centered(width, height, std::move(attributes))
                             : canvas::Document{width, height, origin.corner[0], origin.corner[1],
                                                std::move(attributes)});
}

PyObject* drawingAppend(PyObject* self, PyObject* value) {
    if (cleared(state(self), "Drawing.append")) return nullptr;
    auto* appended = element(state(self), value);
    if (appended == nullptr) return refuseAppend("Drawing", value);
    core<DrawingObject>(self).append(*appended);
    Py_RETURN_NONE;
}

PyObject* asSvg(PyObject* self) {
    return pyglue::toPython(canvas::writeSvg(core<DrawingObject>(self)).view()).release();
}

// For notebooks: the <svg> element inline, without the declaration that an
// embedded document may not carry.
PyObject* svgElement(PyObject* self) {
    return pyglue::toPython(canvas::writeSvg(core<DrawingObject>(self)).element()).release();
}

constexpr std::string_view saveParameters[] = {"fname"};
constexpr auto saveSignature = signature("Drawing.saveSvg", saveParameters, 1, false);

PyObject* saveSvg(PyObject* self, const pyglue::Arguments& arguments) {
    // The name as the error reports it: the str or bytes of the path.
    const Ref name = Ref::steal(PyOS_FSPath(arguments[0]));
    if (!name) return nullptr;
    PyObject* encoded = nullptr;
    if (PyUnicode_FSConverter(name.get(), &encoded) == 0) return nullptr;
    const Ref bytes = Ref::steal(encoded);
    const std::string path{PyBytes_AS_STRING(encoded),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(encoded))};
    const canvas::SvgText text = canvas::writeSvg(core<DrawingObject>(self));
    int error = 0;
    std::string refusing;  // the path that refused: the file, or its folder
    bool outOfMemory = false;
    Py_BEGIN_ALLOW_THREADS
    try {
        // A signal that interrupts a blocked save (a pipe no one reads) runs
        // its handler; one that raises stops the save.
        canvas::SaveHooks hooks;
        hooks.interrupted = [&_save] {
            PyEval_RestoreThread(_save);
            const bool raised = PyErr_CheckSignals() != 0;
            _save = PyEval_SaveThread();
            return raised;
        };
        canvas::saveFile(path, text.view(), hooks);
    } catch (abi::__forced_unwind&) {
        throw;  // the thread ends, at the interpreter's exit
    } catch (canvas::SaveError& failure) {
        error = failure.code().value();
        refusing = std::move(failure.path);  // no allocation here, with the GIL released
    } catch (...) {
        outOfMemory = true;  // all that is left: the temporary file's name
    }
    Py_END_ALLOW_THREADS
    if (outOfMemory) return PyErr_NoMemory();
    if (error == 0) Py_RETURN_NONE;
    if (error == EINTR && PyErr_Occurred()) return nullptr;  // the handler's exception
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

// The methods that take one argument or none are named for the barrier's
// messages, as the ones with keywords are.
constexpr std::string_view appendParameters[] = {"element"};
constexpr auto drawingAppendSignature = signature("Drawing.append", appendParameters, 1, false);
constexpr auto markerAppendSignature = signature("Marker.append", appendParameters, 1, false);
constexpr auto asSvgSignature = signature("Drawing.asSvg", {}, 0, false);
constexpr auto reprSvgSignature = signature("Drawing._repr_svg_", {}, 0, false);
constexpr auto reprHtmlSignature = signature("Drawing._repr_html_", {}, 0, false);

// ---- types and module ------------------------------------------------------

// Calls that reach tp_new (Type.__new__(Type, ...)) take the vectorcall road.
PyObject* newFromTuple(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return PyObject_VectorcallDict(reinterpret_cast<PyObject*>(type), &PyTuple_GET_ITEM(args, 0),
                                   static_cast<size_t>(PyTuple_GET_SIZE(args)), kwargs);
}

// repr(): what the core says the object is.
constexpr auto reprSignature = signature("__repr__", {}, 0, false);

template <class O>
PyObject* repr(PyObject* self) noexcept {
    return pyglue::guard<errors, reprSignature>(self, [self] {
        const auto& held = core<O>(self);
        if constexpr (std::is_same_v<O, DrawingObject>) {
            return pyglue::toPython(canvas::describe(held)).release();
        } else {
            return pyglue::toPython(canvas::describe(*held)).release();
        }
    });
}

template <class F>
void* slot(F function) {
    return reinterpret_cast<void*>(function);
}

PyMethodDef drawingMethods[] = {
    method<drawingAppendSignature, drawingAppend>(
        "append(element): paint element over what is there."),
    method<asSvgSignature, asSvg>("asSvg() -> str: the drawing as one SVG document."),
    method<reprSvgSignature, svgElement>("_repr_svg_() -> str: the <svg> element, for Jupyter."),
    method<reprHtmlSignature, svgElement>(
        "_repr_html_() -> str: the <svg> element inline in HTML, for Jupyter."),
    method<saveSignature, saveSvg>(
        "saveSvg(fname): write the SVG document to fname (str or os.PathLike) as writing the "
        "file would: replaced atomically where that cannot be told from writing it, else "
        "written through its name (a link, a pipe, a file with other names)."),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef gradientMethods[] = {
    method<stopSignature, addStop>(
        "addStop(offset, color, opacity=None): add a colour stop, 0 at the centre, 1 at the rim."),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef markerMethods[] = {
    method<markerAppendSignature, markerAppend>(
        "append(element): add element to the marker's content."),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef noMethods[] = {{nullptr, nullptr, 0, nullptr}};

PyMethodDef pathMethods[] = {
    method<moveSignature, pathCommand<moveSignature, moveParameters, &canvas::Path::moveTo>>(
        "M(x, y) -> self: begin a subpath at (x, y)."),
    method<lineBySignature, pathCommand<lineBySignature, lineByParameters, &canvas::Path::lineBy>>(
        "l(dx, dy) -> self: a straight segment to the current point moved by (dx, dy)."),
    {nullptr, nullptr, 0, nullptr},
};

struct TypeSpec {
    PyTypeObject* State::*member;
    Constructor construct;
    PyType_Spec typeSpec;
};

template <class O>
PyType_Spec typeSpec(const char* name, std::array<PyType_Slot, 6>& slots) {
    return {.name = name,
            .basicsize = static_cast<int>(sizeof(O)),
            .itemsize = 0,
            .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
            .slots = slots.data()};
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
    "A picture width by height units, "
    "y up. origin is the lower left corner, or \"center\" for (0, 0) in the middle.",
    drawingMethods);
auto gradientSlots = slots<GradientObject>(
    "A paint for fill and stroke; its centre and "
    "radius are in the coordinates of the element it paints.",
    gradientMethods);
auto markerSlots = slots<MarkerObject>(
    "A shape for "
    "marker_start, marker_mid and marker_end: its box drawn scale stroke widths per unit, its "
    "point (0, 0) on the path's point.",
    markerMethods);
auto circleSlots = slots<ElementObject>("A circle of radius r about (cx, cy).", noMethods);
auto lineSlots = slots<ElementObject>("A straight line from (sx, sy) to (ex, ey).", noMethods);
auto arcSlots = slots<ElementObject>(
    "An open arc, always counter-clockwise "
    "from startDeg to endDeg (degrees from +x). The same angle twice draws nothing; angles a "
    "whole number of turns apart draw the full circle.",
    noMethods);
auto pathSlots =
    slots<ElementObject>("A path built with M (move) and l (relative line).", pathMethods);

TypeSpec types[] = {
    {&State::drawing, constructor<drawingSignature, newDrawing>,
     typeSpec<DrawingObject>("drawSvg.Drawing", drawingSlots)},
    {&State::radialGradient, constructor<gradientSignature, newRadialGradient>,
     typeSpec<GradientObject>("drawSvg.RadialGradient", gradientSlots)},
    {&State::marker, constructor<markerSignature, newMarker>,
     typeSpec<MarkerObject>("drawSvg.Marker", markerSlots)},
    {&State::circle,
     constructor<circleSignature, newElement<circleSignature, circleParameters, canvas::Circle>>,
     typeSpec<ElementObject>("drawSvg.Circle", circleSlots)},
    {&State::line,
     constructor<lineSignature, newElement<lineSignature, lineParameters, canvas::Line>>,
     typeSpec<ElementObject>("drawSvg.Line", lineSlots)},
    {&State::arcLine,
     constructor<arcSignature, newElement<arcSignature, arcParameters, canvas::ArcLine>>,
     typeSpec<ElementObject>("drawSvg.ArcLine", arcSlots)},
    {&State::path,
     constructor<pathSignature, newElement<pathSignature, pathParameters, canvas::Path>>,
     typeSpec<ElementObject>("drawSvg.Path", pathSlots)},
};

// Puts the class's text signature before its tp_doc, where the interpreter
// reads it (__text_signature__); a heap type's __doc__ is the one its dict
// already holds, so it stays as it was.
bool signType(PyTypeObject* cls, std::string_view signature) {
    const char* documentation = cls->tp_doc != nullptr ? cls->tp_doc : "";
    const std::size_t size = std::strlen(documentation) + 1;
    auto* doc = static_cast<char*>(PyObject_Malloc(signature.size() + size));
    if (doc == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    std::memcpy(doc, signature.data(), signature.size());
    std::memcpy(doc + signature.size(), documentation, size);
    PyObject_Free(const_cast<char*>(cls->tp_doc));  // how the type frees it
    cls->tp_doc = doc;
    return true;
}

State& moduleState(PyObject* module) { return *static_cast<State*>(PyModule_GetState(module)); }

int exec(PyObject* module) {
    if (PyModule_AddStringConstant(module, "__version__", RUNIFY_VERSION) < 0) return -1;
    if (!pyglue::watchExit()) return -1;
    State& state = moduleState(module);
    for (TypeSpec& type : types) {
        PyObject* made = PyType_FromModuleAndSpec(module, &type.typeSpec, nullptr);
        if (made == nullptr) return -1;
        auto* cls = reinterpret_cast<PyTypeObject*>(made);
        state.*type.member = cls;  // owned by the state from here on
        cls->tp_vectorcall = type.construct.call;
        if (!signType(cls, type.construct.textSignature)) return -1;
        if (PyModule_AddType(module, cls) < 0) return -1;
    }
    state.attributeNames = new (std::nothrow) AttributeNames;
    if (state.attributeNames == nullptr) {
        PyErr_NoMemory();
        return -1;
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
    delete std::exchange(state.attributeNames, nullptr);
    return 0;
}

void freeModule(void* module) { clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot moduleSlots[] = {
    {Py_mod_exec, slot(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "drawSvg",
    .m_doc =
        "A vector canvas written as SVG: a compatible subset of the drawSvg package.\n\n"
        "Coordinates are y up; angles are degrees counter-clockwise from +x. Keywords of "
        "the elements become SVG attributes in the order given, '_' written as '-'.",
    .m_size = sizeof(State),
    .m_methods = nullptr,
    .m_slots = moduleSlots,
    .m_traverse = traverse,
    .m_clear = clear,
    .m_free = freeModule,
};

}  // namespace

PyMODINIT_FUNC PyInit_drawSvg() { return PyModuleDef_Init(&definition); }
