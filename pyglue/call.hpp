// Calls into Python with C++ values, each keyword's name beside its value.
#pragma once

#include "pyglue/ref.hpp"  // Python.h before any standard header

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pyglue {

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

// Objects are passed borrowed (the caller holds each for the whole call);
// every other value is converted into an object of the call's own.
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

// Whether every argument is there: a null one is an empty Ref or a failed
// conversion, its error already set, and fails the call before it is made.
inline bool allGiven(PyObject* const* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] == nullptr) return false;
    }
    return true;
}

// callable(slots[1..positional]) (the reference to `callable` taken over)
// or, where `method` is given, slots[0].method(slots[1..positional]). Not
// noexcept, as nothing that runs host code is: the interpreter ends a daemon
// thread at its exit by unwinding it from inside such a call.
inline PyObject* invoke(PyObject* callable, PyObject* method, PyObject** slots,
                        std::size_t positional, PyObject* names) {
    PyObject* result =
        method != nullptr
            ? PyObject_VectorcallMethod(method, slots,
                                        (1 + positional) | PY_VECTORCALL_ARGUMENTS_OFFSET, names)
            : PyObject_Vectorcall(callable, slots + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                  names);
    Py_XDECREF(callable);
    return result;
}

// Out of line and in one copy: GCC would otherwise clone a function for its
// constant arguments; clang 14 has neither the attribute nor such cloning.
#if defined(__clang__)
#define PYGLUE_ONE_COPY [[gnu::noinline]]
#else
#define PYGLUE_ONE_COPY [[gnu::noinline, gnu::noclone]]
#endif

// The call of a site with keywords or converted values, out of line (and in
// one copy) so that the site holds only its arguments. slots[1..] are the
// arguments, as `shape` says; the converted ones are released here. The
// result is owned, or null with the error set.
PYGLUE_ONE_COPY inline PyObject* vectorcall(KeywordTuples* tuples, PyObject* callable,
                                            PyObject* method, PyObject** slots, Shape shape,
                                            PyObject* const* names) {
    PyObject** const values = slots + 1;
    // Released however the call ends, an unwinding included.
    struct Converted {
        PyObject** values;
        unsigned bits;
        ~Converted() {
            if (bits == 0 || !mayRelease()) return;
            for (unsigned left = bits; left != 0; left &= left - 1) {
                Py_XDECREF(values[std::countr_zero(left)]);
            }
        }
    } converted{values, shape.converted};
    Ref owned = Ref::steal(callable);
    bool complete = allGiven(values, shape.count);
    Ref tuple;
    if (complete && shape.keywords > 0) {
        const std::span<PyObject* const> keywordNames{names, shape.keywords};
        tuple = tuples != nullptr ? tuples->tuple(keywordNames) : KeywordTuples::make(keywordNames);
        complete = static_cast<bool>(tuple);
    }
    if (!complete) return nullptr;
    return invoke(owned.release(), method, slots, shape.count - shape.keywords, tuple.get());
}

// The arguments in place for vectorcall; a site of objects only, passed by
// position, calls straight away.
template <class... Args>
Ref callWith(KeywordTuples* tuples, PyObject* callable, PyObject* method, PyObject* self,
             const Args&... arguments) {
    constexpr Shape shape = shapeOf<Args...>();
    std::array<PyObject*, shape.count + 1> slots{self, slotOf(arguments)...};
    if constexpr (shape.converted == 0 && shape.keywords == 0) {
        if (!allGiven(slots.data() + 1, shape.count)) {
            Py_XDECREF(callable);
            return {};
        }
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
// `tuples`, the names' tuple taken from there. An argument that is an empty
// Ref fails the call as a failed conversion does, its error kept.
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

}  // namespace pyglue
