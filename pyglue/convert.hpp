// The one set of conversions of arguments and of host results into C++
// values, with the interpreter's refusals.
#pragma once

#include "pyglue/ref.hpp"  // Python.h before any standard header

#include <climits>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "pyglue/binder.hpp"

namespace pyglue {

// A text's UTF-8; nothing, with UnicodeEncodeError set, for a lone surrogate.
inline std::optional<std::string_view> utf8(PyObject* text) {
    // An ASCII str, as nearly every keyword and paint is, holds its UTF-8
    // in place: read there, as the interpreter would, without its call.
    if (PyUnicode_IS_COMPACT_ASCII(text)) {
        return std::string_view{static_cast<const char*>(PyUnicode_DATA(text)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
    }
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

}  // namespace pyglue
