// drawSvg: the vector canvas as a Python module, a thin binding over the pure
// core in core/. The Python objects own their core objects through shared
// pointers and hold no Python objects, so they need no garbage-collector
// support; the one way shared ownership could form a cycle (a marker that
// contains itself) is refused by the core.
#include "pyglue/pyglue.hpp"  // Python.h before any standard header, as CPython asks

#include <algorithm>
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

    // Keeps `names` for these keywords, in place of the oldest entry.
    void keep(Keywords keywords, std::vector<std::optional<canvas::AttributeName>> names) {
        if (keywords.size() > mostKeywords) return;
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
    pyglue::KeywordPlans* keywordPlans;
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

// Constructors are called with the class as self, methods with an instance.
pyglue::KeywordPlans* keywordPlans(PyObject* self) noexcept {
    const State& owner =
        PyType_Check(self) ? typeState(reinterpret_cast<PyTypeObject*>(self)) : state(self);
    return owner.keywordPlans;
}

constexpr pyglue::Errors errors{.raise = raiseError, .plans = keywordPlans};

// A callable of this module: its parameters, then (with `attributes`)
// keywords that become SVG attributes. Named as the interpreter names a
// Python function's, with its messages.
constexpr pyglue::Signature signature(std::string_view name,
                                      std::span<const std::string_view> parameters,
                                      std::size_t required, bool attributes) {
    return {name, parameters, required, pyglue::Messages::current, attributes};
}

// The entry points of a class's constructor and of its methods.
template <const pyglue::Signature& s, auto body>
constexpr vectorcallfunc constructor = pyglue::vectorcallEntry<errors, s, body>;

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

// Real numbers, but not bool: True is no coordinate.
std::optional<double> number(const pyglue::Signature& s, std::size_t parameter, PyObject* value) {
    return pyglue::realArgument(s, parameter, value, pyglue::Booleans::refused);
}

// The first out.size() arguments, all numbers.
bool numberArguments(const pyglue::Signature& s, const pyglue::Arguments& arguments,
                     std::span<double> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto value = number(s, i, arguments[i]);
        if (!value) return false;
        out[i] = *value;
    }
    return true;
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
    out.reserve(keywords.size());
    const char* function = s.name.data();
    // Owned: converting a value may run host code that makes other elements.
    // None are kept once the module is cleared, which a late call at exit may find.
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
        const auto& attribute = out.emplace_back(canvas::Attribute{name->name, converted});
        canvas::checkAttribute(s.name, *name, attribute.value, onElement);
    }
    if (!made.empty() && state.attributeNames != nullptr) {
        state.attributeNames->keep(keywords, std::move(made));
    }
    return true;
}

// ---- elements --------------------------------------------------------------

// The constructor of an element class: N numbers, then attributes.
template <const pyglue::Signature& s, class Shape>
PyObject* newElement(PyObject* type, const pyglue::Arguments& arguments) {
    constexpr std::size_t n = s.parameters.size();
    std::array<double, n> numbers{};
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    if (!numberArguments(s, arguments, numbers) ||
        !attributeArguments(s, typeState(cls), arguments, true, attributes)) {
        return nullptr;
    }
    auto element = std::make_shared<canvas::Element>(
        std::apply([](auto... number) { return Shape{number...}; }, numbers),
        std::move(attributes));
    return wrap<ElementObject>(cls, std::move(element));
}

constexpr std::string_view circleParameters[] = {"cx", "cy", "r"};
constexpr auto circleSignature = signature("Circle", circleParameters, 3, true);
constexpr std::string_view lineParameters[] = {"sx", "sy", "ex", "ey"};
constexpr auto lineSignature = signature("Line", lineParameters, 4, true);
constexpr std::string_view arcParameters[] = {"cx", "cy", "r", "startDeg", "endDeg"};
constexpr auto arcSignature = signature("ArcLine", arcParameters, 5, true);
constexpr auto pathSignature = signature("Path", {}, 0, true);

// Path.M and Path.l: one command, then the path itself, for chaining.
template <const pyglue::Signature& s, void (canvas::Path::*command)(double, double)>
PyObject* pathCommand(PyObject* self, const pyglue::Arguments& arguments) {
    std::array<double, 2> numbers{};
    if (!numberArguments(s, arguments, numbers)) return nullptr;
    (std::get<canvas::Path>(core<ElementObject>(self)->shape()).*command)(numbers[0], numbers[1]);
    return Py_NewRef(self);
}

constexpr std::string_view moveParameters[] = {"x", "y"};
constexpr auto moveSignature = signature("Path.M", moveParameters, 2, false);
constexpr std::string_view lineByParameters[] = {"dx", "dy"};
constexpr auto lineBySignature = signature("Path.l", lineByParameters, 2, false);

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
constexpr auto gradientSignature = signature("RadialGradient", gradientParameters, 3, true);

PyObject* newRadialGradient(PyObject* type, const pyglue::Arguments& arguments) {
    std::array<double, 3> numbers{};
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    if (!numberArguments(gradientSignature, arguments, numbers) ||
        !attributeArguments(gradientSignature, typeState(cls), arguments, false, attributes)) {
        return nullptr;
    }
    return wrap<GradientObject>(
        cls, std::make_shared<canvas::RadialGradient>(numbers[0], numbers[1], numbers[2],
                                                      std::move(attributes)));
}

constexpr std::string_view stopParameters[] = {"offset", "color", "opacity"};
constexpr auto stopSignature = signature("RadialGradient.addStop", stopParameters, 2, false);

PyObject* addStop(PyObject* self, const pyglue::Arguments& arguments) {
    const auto offset = number(stopSignature, 0, arguments[0]);
    if (!offset) return nullptr;
    auto color = xmlTextArgument(stopSignature, 1, arguments[1]);
    if (!color) return nullptr;
    std::optional<double> opacity;
    if (arguments[2] != nullptr && arguments[2] != Py_None) {
        opacity = number(stopSignature, 2, arguments[2]);
        if (!opacity) return nullptr;
    }
    core<GradientObject>(self)->addStop(*offset, *color, opacity);
    Py_RETURN_NONE;
}

constexpr std::string_view markerParameters[] = {"minx", "miny", "maxx", "maxy", "scale", "orient"};
constexpr auto markerSignature = signature("Marker", markerParameters, 4, true);

PyObject* newMarker(PyObject* type, const pyglue::Arguments& arguments) {
    std::array<double, 5> numbers{0, 0, 0, 0, 1};
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    if (!numberArguments(markerSignature, arguments, std::span{numbers}.first(4))) return nullptr;
    if (arguments[4] != nullptr) {
        const auto scale = number(markerSignature, 4, arguments[4]);
        if (!scale) return nullptr;
        numbers[4] = *scale;
    }
    canvas::Marker::Orient orient = std::string{"auto"};
    if (PyObject* given = arguments[5]) {
        double angle = 0;
        pyglue::Conversion conversion = pyglue::Conversion::wrongType;
        if (PyUnicode_Check(given)) {
            auto word = xmlTextArgument(markerSignature, 5, given);
            if (!word) return nullptr;
            orient.emplace<std::string>(*word);
        } else if ((conversion = pyglue::toReal(given, angle, pyglue::Booleans::refused)) ==
                   pyglue::Conversion::done) {
            orient = angle;
        } else if (conversion == pyglue::Conversion::failed) {
            return nullptr;
        } else {
            PyErr_Format(PyExc_TypeError,
                         "Marker() argument 'orient' must be str or a number, not %.200s",
                         Py_TYPE(given)->tp_name);
            return nullptr;
        }
    }
    if (!attributeArguments(markerSignature, typeState(cls), arguments, false, attributes)) {
        return nullptr;
    }
    return wrap<MarkerObject>(cls, std::make_shared<canvas::Marker>(
                                       numbers[0], numbers[1], numbers[2], numbers[3], numbers[4],
                                       std::move(orient), std::move(attributes)));
}

PyObject* markerAppend(PyObject* self, PyObject* value) {
    auto* content = element(state(self), value);
    if (content == nullptr) return refuseAppend("Marker", value);
    core<MarkerObject>(self)->append(*content);
    Py_RETURN_NONE;
}

// ---- the drawing -----------------------------------------------------------

constexpr std::string_view drawingParameters[] = {"width", "height", "origin"};
constexpr auto drawingSignature = signature("Drawing", drawingParameters, 2, true);

PyObject* newDrawing(PyObject* type, const pyglue::Arguments& arguments) {
    std::array<double, 2> size{};
    std::vector<canvas::Attribute> attributes;
    auto* cls = reinterpret_cast<PyTypeObject*>(type);
    if (!numberArguments(drawingSignature, arguments, size)) return nullptr;
    PyObject* origin = arguments[2];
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
            const auto value = number(drawingSignature, 2, PyTuple_GET_ITEM(pair.get(), i));
            if (!value) return nullptr;
            corner[i] = *value;
        }
    }
    if (!attributeArguments(drawingSignature, typeState(cls), arguments, false, attributes)) {
        return nullptr;
    }
    return wrap<DrawingObject>(
        cls, centered
                 ? canvas::Document::centered(size[0], size[1], std::move(attributes))
                 : canvas::Document{size[0], size[1], corner[0], corner[1], std::move(attributes)});
}

PyObject* drawingAppend(PyObject* self, PyObject* value) {
    auto* appended = element(state(self), value);
    if (appended == nullptr) return refuseAppend("Drawing", value);
    core<DrawingObject>(self).append(*appended);
    Py_RETURN_NONE;
}

PyObject* asSvg(PyObject* self) {
    return pyglue::toPython(canvas::writeSvg(core<DrawingObject>(self)).view()).release();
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
        canvas::saveFile(path, text.view());
    } catch (canvas::SaveError& failure) {
        error = failure.code().value();
        refusing = std::move(failure.path);  // no allocation here, with the GIL released
    } catch (...) {
        outOfMemory = true;  // all that is left: the temporary file's name
    }
    Py_END_ALLOW_THREADS
    if (outOfMemory) return PyErr_NoMemory();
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

// The methods that take one argument or none are named for the barrier's
// messages, as the ones with keywords are.
constexpr std::string_view appendParameters[] = {"element"};
constexpr auto drawingAppendSignature = signature("Drawing.append", appendParameters, 1, false);
constexpr auto markerAppendSignature = signature("Marker.append", appendParameters, 1, false);
constexpr auto asSvgSignature = signature("Drawing.asSvg", {}, 0, false);
constexpr auto reprSvgSignature = signature("Drawing._repr_svg_", {}, 0, false);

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
    method<reprSvgSignature, asSvg>("_repr_svg_() -> str: the SVG document, for Jupyter."),
    method<saveSignature, saveSvg>(
        "saveSvg(fname): write the SVG document to fname (str or os.PathLike) as writing the "
        "file would: atomically, through a temporary file, unless the file has other names or "
        "its folder refuses new files."),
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
    method<moveSignature, pathCommand<moveSignature, &canvas::Path::moveTo>>(
        "M(x, y) -> self: begin a subpath at (x, y)."),
    method<lineBySignature, pathCommand<lineBySignature, &canvas::Path::lineBy>>(
        "l(dx, dy) -> self: a straight segment to the current point moved by (dx, dy)."),
    {nullptr, nullptr, 0, nullptr},
};

struct TypeSpec {
    PyTypeObject* State::*member;
    vectorcallfunc construct;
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
    {&State::drawing, constructor<drawingSignature, newDrawing>,
     typeSpec<DrawingObject>("drawSvg.Drawing", drawingSlots)},
    {&State::radialGradient, constructor<gradientSignature, newRadialGradient>,
     typeSpec<GradientObject>("drawSvg.RadialGradient", gradientSlots)},
    {&State::marker, constructor<markerSignature, newMarker>,
     typeSpec<MarkerObject>("drawSvg.Marker", markerSlots)},
    {&State::circle, constructor<circleSignature, newElement<circleSignature, canvas::Circle>>,
     typeSpec<ElementObject>("drawSvg.Circle", circleSlots)},
    {&State::line, constructor<lineSignature, newElement<lineSignature, canvas::Line>>,
     typeSpec<ElementObject>("drawSvg.Line", lineSlots)},
    {&State::arcLine, constructor<arcSignature, newElement<arcSignature, canvas::ArcLine>>,
     typeSpec<ElementObject>("drawSvg.ArcLine", arcSlots)},
    {&State::path, constructor<pathSignature, newElement<pathSignature, canvas::Path>>,
     typeSpec<ElementObject>("drawSvg.Path", pathSlots)},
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
    state.attributeNames = new (std::nothrow) AttributeNames;
    state.keywordPlans = new (std::nothrow) pyglue::KeywordPlans;
    if (state.attributeNames == nullptr || state.keywordPlans == nullptr) {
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
    delete std::exchange(state.keywordPlans, nullptr);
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
