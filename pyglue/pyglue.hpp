// The CPython helpers every module shares: an owning reference; calls into
// Python with C++ values, each keyword's name beside its value; the host's
// builtins looked up at each use; the one binder, the one set of
// conversions and the one error barrier of every binding entry point.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "binder.hpp"

namespace pyglue {

// An owned (strong) reference; empty means "an exception is set" wherever a
// function returns one.
class Ref {
public:
    Ref() noexcept = default;
    static Ref steal(PyObject* object) noexcept { return Ref{object}; }
    static Ref borrow(PyObject* object) noexcept { return Ref{Py_XNewRef(object)}; }

    Ref(const Ref& other) noexcept : object_{Py_XNewRef(other.object_)} {}
    Ref(Ref&& other) noexcept : object_{std::exchange(other.object_, nullptr)} {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    [[nodiscard]] PyObject* get() const noexcept { return object_; }
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) noexcept : object_{object} {}
    PyObject* object_ = nullptr;
};

// A function of any METH_* shape as the PyCFunction a PyMethodDef holds.
template <class Function>
PyCFunction methodFunction(Function* function) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// ---- calls into Python -----------------------------------------------------

// The Python value of a C++ argument: Python objects as they are, numbers as
// int or float, C strings as str. Empty, with the error set, when it cannot
// be made.
inline Ref toPython(PyObject* object) noexcept { return Ref::borrow(object); }
inline Ref toPython(const Ref& object) noexcept { return object; }
inline Ref toPython(int value) { return Ref::steal(PyLong_FromLong(value)); }
inline Ref toPython(long value) { return Ref::steal(PyLong_FromLong(value)); }
inline Ref toPython(double value) { return Ref::steal(PyFloat_FromDouble(value)); }
inline Ref toPython(const char* text) { return Ref::steal(PyUnicode_FromString(text)); }
inline Ref toPython(std::string_view text) {
    return Ref::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

// A keyword argument of a call: `name` an interned str, `value` anything
// toPython takes.
template <class T>
struct Keyword {
    PyObject* name;
    T value;
};

// A Ref the caller holds is passed as its object, like any object: it
// outlives the call, as every argument of a call expression does.
template <class T>
auto kw(PyObject* name, T&& value) {
    if constexpr (std::is_lvalue_reference_v<T> && std::is_same_v<std::decay_t<T>, Ref>) {
        return Keyword<PyObject*>{name, value.get()};
    } else {
        return Keyword<std::decay_t<T>>{name, std::forward<T>(value)};
    }
}

// The keyword-name tuples of a module's calls, one for each set of names,
// made on first use and kept: a call site passes the same names every time.
class KeywordTuples {
public:
    // A tuple of `names`, owned; empty with the error set.
    Ref tuple(std::span<PyObject* const> names) {
        for (const Ref& kept : tuples_) {
            if (kept && holds(kept.get(), names)) return kept;
        }
        Ref made = make(names);
        if (made) {
            tuples_[next_] = made;
            next_ = (next_ + 1) % tuples_.size();
        }
        return made;
    }

    static Ref make(std::span<PyObject* const> names) {
        Ref made = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
        for (std::size_t k = 0; made && k < names.size(); ++k) {
            PyTuple_SET_ITEM(made.get(), static_cast<Py_ssize_t>(k), Py_NewRef(names[k]));
        }
        return made;
    }

private:
    // A plain loop: most kept tuples differ in their first name, and a call
    // to memcmp would cost more than the whole comparison.
    static bool holds(PyObject* tuple, std::span<PyObject* const> names) {
        if (static_cast<std::size_t>(PyTuple_GET_SIZE(tuple)) != names.size()) return false;
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (PyTuple_GET_ITEM(tuple, static_cast<Py_ssize_t>(k)) != names[k]) return false;
        }
        return true;
    }

    std::array<Ref, 16> tuples_;
    std::size_t next_ = 0;
};

namespace detail {

template <class T>
constexpr bool isKeyword = false;
template <class T>
constexpr bool isKeyword<Keyword<T>> = true;

template <class T>
struct ValueOf {
    using type = T;
};
template <class T>
struct ValueOf<Keyword<T>> {
    using type = T;
};

// Objects are passed borrowed (never null: the caller holds each for the
// whole call); every other value is converted into an object of the call's
// own.
template <class T>
constexpr bool isConverted = !std::is_same_v<T, PyObject*> && !std::is_same_v<T, Ref>;

template <class T>
void addName(PyObject**& next, const T& argument) {
    if constexpr (isKeyword<T>) *next++ = argument.name;
}

template <class T>
PyObject* slotOf(const T& argument) {
    if constexpr (isKeyword<T>) {
        return slotOf(argument.value);
    } else if constexpr (std::is_same_v<T, PyObject*>) {
        return argument;
    } else if constexpr (std::is_same_v<T, Ref>) {
        return argument.get();
    } else {
        return toPython(argument).release();
    }
}

// What a call site passes, fixed by its arguments' types: how many, how many
// of them (the last) by keyword, and which were converted (bit i for
// argument i).
struct Shape {
    std::uint8_t count;
    std::uint8_t keywords;
    std::uint16_t converted;
};

// Keywords come last, as in a Python call.
template <class... Args>
constexpr bool keywordsLast() {
    constexpr std::array<bool, sizeof...(Args) + 1> keyword{isKeyword<Args>..., true};
    for (std::size_t i = 1; i < keyword.size(); ++i) {
        if (keyword[i - 1] && !keyword[i]) return false;
    }
    return true;
}

template <class... Args>
constexpr Shape shapeOf() {
    static_assert(keywordsLast<Args...>(), "keyword arguments come after the positional ones");
    static_assert(sizeof...(Args) <= 16);
    Shape shape{sizeof...(Args), (std::uint8_t{isKeyword<Args>} + ... + 0), 0};
    std::uint16_t bit = 1;
    ((shape.converted |= isConverted<typename ValueOf<Args>::type> ? bit : 0, bit <<= 1), ...);
    return shape;
}

// callable(slots[1..positional]) (the reference to `callable` taken over)
// or, where `method` is given, slots[0].method(slots[1..positional]).
inline PyObject* invoke(PyObject* callable, PyObject* method, PyObject** slots,
                        std::size_t positional, PyObject* names) noexcept {
    PyObject* result =
        method != nullptr
            ? PyObject_VectorcallMethod(method, slots,
                                        (1 + positional) | PY_VECTORCALL_ARGUMENTS_OFFSET, names)
            : PyObject_Vectorcall(callable, slots + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                  names);
    Py_XDECREF(callable);
    return result;
}

// The call of a site with keywords or converted values, out of line (and in
// one copy) so that the site holds only its arguments. slots[1..] are the
// arguments, as `shape` says; the converted ones are released here (a null
// one: its conversion failed, the error set). The result is owned, or null
// with the error set.
[[gnu::noinline, gnu::noclone]] inline PyObject* vectorcall(KeywordTuples* tuples,
                                                            PyObject* callable, PyObject* method,
                                                            PyObject** slots, Shape shape,
                                                            PyObject* const* names) noexcept {
    PyObject** const values = slots + 1;
    bool complete = true;
    for (unsigned left = shape.converted; left != 0; left &= left - 1) {
        complete = complete && values[std::countr_zero(left)] != nullptr;
    }
    Ref tuple;
    if (complete && shape.keywords > 0) {
        const std::span<PyObject* const> keywordNames{names, shape.keywords};
        tuple = tuples != nullptr ? tuples->tuple(keywordNames) : KeywordTuples::make(keywordNames);
        complete = static_cast<bool>(tuple);
    }
    PyObject* result = nullptr;
    if (complete) {
        result = invoke(callable, method, slots, shape.count - shape.keywords, tuple.get());
    } else {
        Py_XDECREF(callable);
    }
    for (unsigned left = shape.converted; left != 0; left &= left - 1) {
        Py_XDECREF(values[std::countr_zero(left)]);
    }
    return result;
}

// The arguments in place for vectorcall; a site of objects only, passed by
// position, calls straight away.
template <class... Args>
Ref callWith(KeywordTuples* tuples, PyObject* callable, PyObject* method, PyObject* self,
             const Args&... arguments) {
    constexpr Shape shape = shapeOf<Args...>();
    std::array<PyObject*, shape.count + 1> slots{self, slotOf(arguments)...};
    if constexpr (shape.converted == 0 && shape.keywords == 0) {
        return Ref::steal(invoke(callable, method, slots.data(), shape.count, nullptr));
    } else {
        std::array<PyObject*, shape.keywords> names;
        PyObject** next = names.data();
        (addName(next, arguments), ...);
        return Ref::steal(vectorcall(tuples, callable, method, slots.data(), shape, names.data()));
    }
}

}  // namespace detail

// Whether a call of these arguments passes any by keyword, and so needs a
// names' tuple.
template <class... Args>
constexpr bool hasKeywords = (detail::isKeyword<Args> || ...);

// callable(arguments...), each kw(name, value) passed by its name; with
// `tuples`, the names' tuple taken from there.
template <class... Args>
Ref call(KeywordTuples* tuples, PyObject* callable, const Args&... arguments) {
    return detail::callWith(tuples, Py_NewRef(callable), nullptr, nullptr, arguments...);
}

template <class... Args>
Ref call(PyObject* callable, const Args&... arguments) {
    return call(static_cast<KeywordTuples*>(nullptr), callable, arguments...);
}

// callable(arguments...) as call does, the reference to `callable` taken over.
template <class... Args>
Ref callOwned(KeywordTuples* tuples, Ref callable, const Args&... arguments) {
    return detail::callWith(tuples, callable.release(), nullptr, nullptr, arguments...);
}

// object.name(arguments...), `name` an interned str, looked up as the
// interpreter looks up a method: on a module or an instance attribute this
// calls the attribute.
template <class... Args>
Ref callMethod(PyObject* object, PyObject* name, const Args&... arguments) {
    return detail::callWith(nullptr, nullptr, name, object, arguments...);
}

// builtins.<name> (`name` an interned str) as it is at this moment, so that a
// host's replacement (of print, of float) is honoured. NameError when gone.
inline Ref builtin(PyObject* name) {
    Ref value = Ref::borrow(PyDict_GetItemWithError(PyEval_GetBuiltins(), name));
    if (!value && !PyErr_Occurred()) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    }
    return value;
}

// Writes `object` and a line break through builtins.print (and so through
// a host's sys.stdout). `printName` is the interned str "print".
inline bool print(PyObject* printName, PyObject* object) {
    Ref print = builtin(printName);  // owned: the call may rebind builtins.print
    return print && call(print.get(), object);
}

// ---- conversions -----------------------------------------------------------

// A text's UTF-8; nothing, with UnicodeEncodeError set, for a lone surrogate.
inline std::optional<std::string_view> utf8(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view{data, static_cast<std::size_t>(size)};
}

namespace detail {

// The refusals are cold: out of line, their calls leave the conversions' hot
// paths short and together.
[[gnu::cold, gnu::noinline]] inline void refuse(const Signature& s, std::size_t parameter,
                                                const char* expected, PyObject* value) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %.200s", s.name.data(),
                 s.parameters[parameter].data(), expected, Py_TYPE(value)->tp_name);
}

}  // namespace detail

// A result of host code as a double, converted as the host converts it
// (its own TypeError for what is no number); nothing when it is not one or
// `number` is empty, the error set.
inline std::optional<double> asDouble(const Ref& number) {
    if (!number) return std::nullopt;
    const double value = PyFloat_AsDouble(number.get());
    if (value == -1.0 && PyErr_Occurred()) return std::nullopt;
    return value;
}

// A real number is what float() takes but text: a float, an int, anything
// with __float__ or __index__. Where a bool would be a mistake (a
// coordinate on a canvas), `Booleans::refused` says it is none.
enum class Booleans { numbers, refused };

enum class Conversion { done, wrongType, failed };

// `failed` leaves the host conversion's own exception (an int too large:
// OverflowError); `wrongType` sets none, for a caller that tries another kind.
inline Conversion toReal(PyObject* value, double& out, Booleans booleans = Booleans::numbers) {
    if (PyFloat_CheckExact(value)) {
        out = PyFloat_AS_DOUBLE(value);
        return Conversion::done;
    }
    if (booleans == Booleans::refused && PyBool_Check(value)) return Conversion::wrongType;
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

// Argument `parameter` of a call to `s` as a real number; nothing with
// TypeError ("must be a real number") or the conversion's own error set.
inline std::optional<double> realArgument(const Signature& s, std::size_t parameter,
                                          PyObject* value, Booleans booleans = Booleans::numbers) {
    double out = 0;
    switch (toReal(value, out, booleans)) {
    case Conversion::done: return out;
    case Conversion::wrongType: detail::refuse(s, parameter, "a real number", value); break;
    case Conversion::failed: break;
    }
    return std::nullopt;
}

// An integer argument: anything with __index__. Beyond int's range `value`
// is the nearest int and `overflow` the side (-1 below, +1 above), and
// `exact` the host's integer, so that each caller states what such a value
// means.
struct Integer {
    int value;
    int overflow;
    Ref exact;
};

inline std::optional<Integer> integerArgument(const Signature& s, std::size_t parameter,
                                              PyObject* value) {
    Ref exact;
    if (PyLong_CheckExact(value)) {  // its own __index__, without the call
        exact = Ref::borrow(value);
    } else if (!PyIndex_Check(value)) {
        detail::refuse(s, parameter, "an integer", value);
        return std::nullopt;
    } else if (!(exact = Ref::steal(PyNumber_Index(value)))) {
        return std::nullopt;
    }
    int overflow = 0;
    const long long wide = PyLong_AsLongLongAndOverflow(exact.get(), &overflow);
    if (wide == -1 && PyErr_Occurred()) return std::nullopt;
    if (overflow == 0 && wide < INT_MIN) overflow = -1;
    if (overflow == 0 && wide > INT_MAX) overflow = 1;
    const int nearest = overflow < 0 ? INT_MIN : overflow > 0 ? INT_MAX : static_cast<int>(wide);
    return Integer{nearest, overflow, std::move(exact)};
}

namespace detail {

[[gnu::cold, gnu::noinline]] inline void refuseOverflow(const Signature& s, std::size_t parameter,
                                                        PyObject* exact) {
    int beyond = 0;
    const long long wide = PyLong_AsLongLongAndOverflow(exact, &beyond);
    if (beyond == 0) {
        PyErr_Format(PyExc_OverflowError, "%s() argument '%s' is out of range for a C int: %lld",
                     s.name.data(), s.parameters[parameter].data(), wide);
    } else {
        PyErr_Format(PyExc_OverflowError, "%s() argument '%s' is out of range for a C int",
                     s.name.data(), s.parameters[parameter].data());
    }
}

}  // namespace detail

// The common rule: an integer beyond int's range is an OverflowError, naming
// it where it has a C++ form (a text of a huge one could fail itself).
inline std::optional<int> intArgument(const Signature& s, std::size_t parameter, PyObject* value) {
    const auto integer = integerArgument(s, parameter, value);
    if (!integer) return std::nullopt;
    if (integer->overflow == 0) return integer->value;
    detail::refuseOverflow(s, parameter, integer->exact.get());
    return std::nullopt;
}

// A str argument's UTF-8; nothing with TypeError ("must be str") set, or
// UnicodeEncodeError for a lone surrogate.
inline std::optional<std::string_view> textArgument(const Signature& s, std::size_t parameter,
                                                    PyObject* value) {
    if (!PyUnicode_Check(value)) {
        detail::refuse(s, parameter, "str", value);
        return std::nullopt;
    }
    return utf8(value);
}

// ---- the binder ------------------------------------------------------------

// The most parameters a bound function may have (Marker has six).
inline constexpr std::size_t maxParameters = 6;

// The outcomes of a few vectorcalls' keywords, by the keyword objects
// themselves: a call that passes the same names again (a Python call site's
// constant tuple, a binding's interned names) takes each keyword's place
// from here instead of matching its text. Where a name binds depends only on
// its text, which cannot change; a plan holds its names' tuple, so neither
// it nor a name is freed and its address reused while it is kept. Only calls that bound are kept,
// so a refused call is refused with its message every time.
class KeywordPlans {
public:
    // What a keyword binds: a parameter's index, or `attribute`.
    static constexpr std::uint8_t attribute = 0xFF;
    static constexpr std::size_t mostKeywords = 16;

    struct Plan {
        const Signature* signature = nullptr;
        std::size_t positional = 0;
        Ref names;                    // the keyword names' tuple, held
        std::uint8_t attributes = 0;  // how many keywords are attributes
        std::array<std::uint8_t, mostKeywords> targets{};
    };

    // The plan of a call of `s` with `positional` positionals and the
    // keywords `names`, or null. A call site passes its own tuple each time,
    // so the tuple itself is tried before its names.
    const Plan* find(const Signature& s, std::size_t positional, PyObject* names) const noexcept {
        for (const Plan& plan : plans_) {
            if (plan.signature == &s && plan.positional == positional &&
                (plan.names.get() == names || sameNames(plan.names.get(), names))) {
                return &plan;
            }
        }
        return nullptr;
    }

    // Keeps how such a call bound, in place of the oldest plan. Names that
    // are not exact str are left unplanned: only a str's text is sure not to
    // change.
    void keep(const Signature& s, std::size_t positional, PyObject* names,
              std::span<const std::uint8_t> targets) noexcept {
        const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(names));
        if (count > mostKeywords) return;
        for (std::size_t k = 0; k < count; ++k) {
            if (!PyUnicode_CheckExact(PyTuple_GET_ITEM(names, static_cast<Py_ssize_t>(k)))) return;
        }
        Plan& plan = plans_[next_];
        next_ = (next_ + 1) % plans_.size();
        plan.signature = &s;
        plan.positional = positional;
        plan.names = Ref::borrow(names);
        std::copy_n(targets.begin(), count, plan.targets.begin());
        plan.attributes = static_cast<std::uint8_t>(
            std::count(targets.begin(), targets.begin() + static_cast<long>(count), attribute));
    }

private:
    static bool sameNames(PyObject* kept, PyObject* given) noexcept {
        const Py_ssize_t count = PyTuple_GET_SIZE(kept);
        if (PyTuple_GET_SIZE(given) != count) return false;
        for (Py_ssize_t k = 0; k < count; ++k) {
            if (PyTuple_GET_ITEM(kept, k) != PyTuple_GET_ITEM(given, k)) return false;
        }
        return true;
    }

    std::array<Plan, 8> plans_;
    std::size_t next_ = 0;
};

// A call's arguments bound to a signature. Every value is held strongly for
// the whole call: converting one may run host code that empties the dict or
// the list it came from. Made as the BoundArguments of the signature's size.
class Arguments {
public:
    // Parameter i's value, nullptr when left to its default.
    [[nodiscard]] PyObject* operator[](std::size_t i) const noexcept { return values_[i]; }

    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // The keywords that name no parameter, in call order
    // (Signature::attributes); both held by the Arguments.
    struct Attribute {
        PyObject* name;
        PyObject* value;
    };
    [[nodiscard]] std::span<const Attribute> attributes() const noexcept {
        return attributes_.empty() ? std::span<const Attribute>{fewAttributes_}.first(few_)
                                   : std::span<const Attribute>{attributes_};
    }

    // Binds a METH_VARARGS | METH_KEYWORDS call, or a vectorcall, the latter
    // through `plans` where given. False with TypeError set when the call
    // does not fit `signature`; bad_alloc when a message cannot be made.
    bool bind(const Signature& signature, PyObject* args, PyObject* kwargs);
    bool bind(const Signature& signature, PyObject* const* args, std::size_t nargs,
              PyObject* kwnames, KeywordPlans* plans = nullptr);

protected:
    Arguments() noexcept = default;
    ~Arguments() {
        for (const Attribute& attribute : attributes()) {
            Py_DECREF(attribute.name);
            Py_DECREF(attribute.value);
        }
    }

    // Held, each set once; those of the signature's parameters are null
    // until bound, the rest never used.
    std::array<PyObject*, maxParameters> values_;

private:
    static bool fitsPositionally(const Signature& signature, std::size_t count) noexcept;
    // A call that is not of positionals only, in the three steps (or, for
    // a vectorcall, through a plan): out of line, so that the entries hold
    // only the common call.
    bool bindInSteps(const Signature& signature, PyObject* args, PyObject* kwargs);
    bool bindInSteps(const Signature& signature, PyObject* const* args, std::size_t nargs,
                     PyObject* kwnames, KeywordPlans* plans);
    bool refuse(const std::optional<std::string>& message);
    [[gnu::cold, gnu::noinline]] static void raise(const std::string& message) {
        // A keyword name with a lone surrogate is quoted as it is.
        Ref text = Ref::steal(PyUnicode_DecodeUTF8(
            message.data(), static_cast<Py_ssize_t>(message.size()), "surrogatepass"));
        if (text) PyErr_SetObject(PyExc_TypeError, text.get());
    }
    // Binds keyword `k` and returns where it went (a parameter's index, or
    // KeywordPlans::attribute); nothing with the error set.
    std::optional<std::uint8_t> keyword(const Signature& signature, std::size_t k, PyObject* name,
                                        PyObject* value);
    void addAttribute(PyObject* name, PyObject* value);
    // Past the few: all of them in the vector. Out of line, so that the few
    // stay a short inline path.
    [[gnu::noinline]] void addMoreAttributes(PyObject* name, PyObject* value) {
        if (attributes_.empty()) {
            attributes_.reserve(2 * fewAttributes_.size());  // may throw: the few stay held there
            attributes_.assign(fewAttributes_.begin(), fewAttributes_.end());
            few_ = 0;
        }
        attributes_.push_back({name, value});  // may throw before holding them
        Py_INCREF(name);
        Py_INCREF(value);
    }

    std::array<Source, maxParameters> sources_;  // filled by bindPositionals
    // A shape's few attributes need no allocation (nor initialising); more
    // move to the vector.
    std::array<Attribute, 8> fewAttributes_;
    std::size_t few_ = 0;
    std::vector<Attribute> attributes_;
};

// The Arguments of a signature of `size` parameters: only their values are
// cleared and released, each in a few instructions of the entry's own.
template <std::size_t size>
class BoundArguments final : public Arguments {
public:
    static_assert(size <= maxParameters);
    BoundArguments() noexcept { std::fill_n(values_.begin(), size, nullptr); }
    ~BoundArguments() {
        for (std::size_t i = 0; i < size; ++i) Py_XDECREF(values_[i]);
    }
};

// A call of positionals only, each required one given and no more than the
// parameters: bound without the three steps, whose refusals it cannot meet.
inline bool Arguments::fitsPositionally(const Signature& s, std::size_t count) noexcept {
    return count >= s.required && count <= s.parameters.size();
}

inline bool Arguments::refuse(const std::optional<std::string>& message) {
    if (!message) return false;
    raise(*message);
    return true;
}

inline void Arguments::addAttribute(PyObject* name, PyObject* value) {
    if (attributes_.empty() && few_ < fewAttributes_.size()) {
        fewAttributes_[few_++] = {Py_NewRef(name), Py_NewRef(value)};
    } else {
        addMoreAttributes(name, value);
    }
}

inline std::optional<std::uint8_t> Arguments::keyword(const Signature& s, std::size_t k,
                                                      PyObject* name, PyObject* value) {
    std::optional<std::string_view> text;
    Ref encoded;  // a name with lone surrogates, as UTF-8 with surrogatepass
    if (PyUnicode_Check(name)) {
        text = utf8(name);
        if (!text) {
            PyErr_Clear();
            encoded = Ref::steal(PyUnicode_AsEncodedString(name, "utf-8", "surrogatepass"));
            if (!encoded) return std::nullopt;
            text = std::string_view{PyBytes_AS_STRING(encoded.get()),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get()))};
        }
    }
    std::size_t parameter = 0;
    const auto sources = std::span{sources_}.first(s.parameters.size());
    if (refuse(bindKeyword(s, k, text, sources, parameter))) return std::nullopt;
    if (parameter < s.parameters.size()) {
        values_[parameter] = Py_NewRef(value);
        return static_cast<std::uint8_t>(parameter);
    }
    addAttribute(name, value);
    return KeywordPlans::attribute;
}

inline bool Arguments::bind(const Signature& s, PyObject* args, PyObject* kwargs) {
    const auto positional = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
    if ((kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) || !fitsPositionally(s, positional)) {
        return bindInSteps(s, args, kwargs);
    }
    for (std::size_t i = 0; i < positional; ++i) {
        values_[i] = Py_NewRef(PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i)));
    }
    return true;
}

[[gnu::noinline]] inline bool Arguments::bindInSteps(const Signature& s, PyObject* args,
                                                     PyObject* kwargs) {
    const auto positional = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
    const auto sources = std::span{sources_}.first(s.parameters.size());
    if (refuse(bindPositionals(s, positional, sources))) return false;
    for (std::size_t i = 0; i < positional; ++i) {
        values_[i] = Py_NewRef(PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i)));
    }
    if (kwargs != nullptr) {
        // No host code runs while the dict is walked: its keys are str or
        // refused, and each value is owned as soon as it is seen.
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        for (std::size_t k = 0; PyDict_Next(kwargs, &position, &name, &value); ++k) {
            if (!keyword(s, k, name, value)) return false;
        }
    }
    return !refuse(checkRequired(s, sources));
}

inline bool Arguments::bind(const Signature& s, PyObject* const* args, std::size_t nargs,
                            PyObject* kwnames, KeywordPlans* plans) {
    if (kwnames != nullptr || !fitsPositionally(s, nargs)) {
        return bindInSteps(s, args, nargs, kwnames, plans);
    }
    for (std::size_t i = 0; i < nargs; ++i) values_[i] = Py_NewRef(args[i]);
    return true;
}

[[gnu::noinline]] inline bool Arguments::bindInSteps(const Signature& s, PyObject* const* args,
                                                     std::size_t nargs, PyObject* kwnames,
                                                     KeywordPlans* plans) {
    const auto count = kwnames == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
    const std::size_t held = std::min(nargs, s.parameters.size());
    for (std::size_t i = 0; i < held; ++i) values_[i] = Py_NewRef(args[i]);
    if (count == 0 && fitsPositionally(s, nargs)) return true;
    PyObject* const* values = args + nargs;
    if (const auto* plan =
            plans != nullptr && count > 0 ? plans->find(s, nargs, kwnames) : nullptr) {
        // No attribute is held yet: where the plan's fit in the few, they
        // go straight there.
        const bool few = plan->attributes <= fewAttributes_.size();
        for (std::size_t k = 0; k < count; ++k) {
            PyObject* name = PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(k));
            if (plan->targets[k] != KeywordPlans::attribute) {
                values_[plan->targets[k]] = Py_NewRef(values[k]);
            } else if (few) {
                fewAttributes_[few_++] = {Py_NewRef(name), Py_NewRef(values[k])};
            } else {
                addAttribute(name, values[k]);
            }
        }
        return true;
    }
    const auto sources = std::span{sources_}.first(s.parameters.size());
    if (refuse(bindPositionals(s, nargs, sources))) return false;
    std::array<std::uint8_t, KeywordPlans::mostKeywords> targets{};
    for (std::size_t k = 0; k < count; ++k) {
        const auto target =
            keyword(s, k, PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(k)), values[k]);
        if (!target) return false;
        if (k < targets.size()) targets[k] = *target;
    }
    if (refuse(checkRequired(s, sources))) return false;
    if (plans != nullptr && count > 0) plans->keep(s, nargs, kwnames, targets);
    return true;
}

// ---- entry points and the error barrier ------------------------------------

// What the entry points of one module share.
struct Errors {
    // Sets the Python error for one of the module's own C++ errors in flight
    // (rethrown inside) and returns true; false for any other error.
    bool (*raise)(PyObject* self) noexcept = nullptr;
    // Where set, an error leaving a function gains a traceback entry naming
    // it in this file, as a Python function's frame would.
    const char* traceFile = nullptr;
    // Where set, the module's keyword plans, for the vectorcalls of `self`
    // (a type for a constructor); null when the module is gone.
    KeywordPlans* (*plans)(PyObject* self) noexcept = nullptr;
};

inline constexpr Errors noErrors{};

// Sets the Python error for the C++ exception in flight: MemoryError for
// bad_alloc, the module's own errors as it maps them, SystemError naming
// anything else.
inline void raiseCurrent(const Errors& errors, const Signature& s, PyObject* self) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        if (errors.raise != nullptr && errors.raise(self)) return;
        try {
            throw;
        } catch (const std::exception& error) {
            PyErr_Format(PyExc_SystemError, "%s() failed in C++: %s", s.name.data(), error.what());
        } catch (...) {
            PyErr_Format(PyExc_SystemError, "%s() failed in C++ with an unknown exception",
                         s.name.data());
        }
    }
}

// Runs one call of a binding: no C++ exception leaves it.
template <const Errors& errors, const Signature& s, class Body>
PyObject* guard(PyObject* self, Body body) noexcept {
    PyObject* result = nullptr;
    try {
        result = body();
    } catch (...) {
        raiseCurrent(errors, s, self);
    }
    if (result == nullptr && errors.traceFile != nullptr) {
        _PyTraceback_Add(s.name.data(), errors.traceFile, 0);
    }
    return result;
}

// The C entry points of a function `body`, declared by `s`. `body` takes
// (self, const Arguments&), or (self, object) for METH_O, or (self) for
// METH_NOARGS.
template <const Errors& errors, const Signature& s, auto body>
PyObject* tupleEntry(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    return guard<errors, s>(self, [&]() -> PyObject* {
        BoundArguments<s.parameters.size()> arguments;
        return arguments.bind(s, args, kwargs) ? body(self, arguments) : nullptr;
    });
}

template <const Errors& errors, const Signature& s, auto body>
PyObject* fastEntry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    return guard<errors, s>(self, [&]() -> PyObject* {
        BoundArguments<s.parameters.size()> arguments;
        // Only keywords use a plan: a call of positionals looks up none.
        const bool keywords = kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0;
        KeywordPlans* plans = keywords && errors.plans != nullptr ? errors.plans(self) : nullptr;
        return arguments.bind(s, args, static_cast<std::size_t>(nargs), kwnames, plans)
                   ? body(self, arguments)
                   : nullptr;
    });
}

// A type's tp_vectorcall: `self` is the type.
template <const Errors& errors, const Signature& s, auto body>
PyObject* vectorcallEntry(PyObject* type, PyObject* const* args, std::size_t nargsf,
                          PyObject* kwnames) noexcept {
    return fastEntry<errors, s, body>(type, args, PyVectorcall_NARGS(nargsf), kwnames);
}

template <const Errors& errors, const Signature& s, auto body>
PyObject* oneEntry(PyObject* self, PyObject* object) noexcept {
    return guard<errors, s>(self, [&] { return body(self, object); });
}

template <const Errors& errors, const Signature& s, auto body>
PyObject* noneEntry(PyObject* self, PyObject*) noexcept {
    return guard<errors, s>(self, [&] { return body(self); });
}

// The method-table entry of `body`, declared by `s` (a method's name as
// "Type.name"). A function with the fixed messages takes a tuple and a
// dict, so that a key that is not text reaches the binder; the others are
// fast calls.
template <const Errors& errors, const Signature& s, auto body>
PyMethodDef method(const char* doc) {
    static_assert(s.parameters.size() <= maxParameters);
    using Body = decltype(body);
    const char* name = s.name.substr(s.name.rfind('.') + 1).data();  // npos + 1 is 0
    if constexpr (std::is_invocable_v<Body, PyObject*>) {
        return {name, methodFunction(noneEntry<errors, s, body>), METH_NOARGS, doc};
    } else if constexpr (std::is_invocable_v<Body, PyObject*, PyObject*>) {
        return {name, methodFunction(oneEntry<errors, s, body>), METH_O, doc};
    } else if constexpr (s.messages == Messages::fixed) {
        return {name, methodFunction(tupleEntry<errors, s, body>), METH_VARARGS | METH_KEYWORDS,
                doc};
    } else {
        return {name, methodFunction(fastEntry<errors, s, body>), METH_FASTCALL | METH_KEYWORDS,
                doc};
    }
}

}  // namespace pyglue
