// The few CPython helpers every module shares: an owning reference, calls
// with C++ values and keyword names as one vectorcall, argument binding with
// interpreter-style messages, and printing through the host's own `print`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "signature.hpp"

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

// The Python value of a C++ argument: Python objects as they are, numbers as
// int or float, C strings as str. Empty, with the error set, when it cannot
// be made.
inline Ref toPython(PyObject* object) noexcept { return Ref::borrow(object); }
inline Ref toPython(const Ref& object) noexcept { return object; }
inline Ref toPython(int value) { return Ref::steal(PyLong_FromLong(value)); }
inline Ref toPython(long value) { return Ref::steal(PyLong_FromLong(value)); }
inline Ref toPython(double value) { return Ref::steal(PyFloat_FromDouble(value)); }
inline Ref toPython(const char* text) { return Ref::steal(PyUnicode_FromString(text)); }

// A Python number as a double; nothing when it is not one (or `number` is
// empty), the error set.
inline std::optional<double> asDouble(const Ref& number) {
    if (!number) return std::nullopt;
    const double value = PyFloat_AsDouble(number.get());
    if (value == -1.0 && PyErr_Occurred()) return std::nullopt;
    return value;
}

// The keyword names of a call: a tuple of interned str naming, in order, its
// last arguments.
struct Keywords {
    PyObject* names;

    [[nodiscard]] std::size_t count() const noexcept {
        return names == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(names));
    }
};

namespace detail {

// A vectorcall's arguments after one leading slot: the bound object of a
// method call, or room the callee may use (PY_VECTORCALL_ARGUMENTS_OFFSET).
template <std::size_t N>
class Stack {
public:
    template <class... Args>
    explicit Stack(PyObject* self, const Args&... arguments) : values_{toPython(arguments)...} {
        slots_[0] = self;
        for (std::size_t i = 0; i < N; ++i) slots_[i + 1] = values_[i].get();
    }

    // False when an argument could not be made; its error is set.
    [[nodiscard]] bool complete() const {
        return std::all_of(values_.begin(), values_.end(),
                           [](const Ref& value) { return static_cast<bool>(value); });
    }
    [[nodiscard]] PyObject** slots() noexcept { return slots_.data(); }

private:
    std::array<Ref, N> values_;
    std::array<PyObject*, N + 1> slots_;
};

}  // namespace detail

// callable(arguments...), the last of them passed by the names in `keywords`.
template <class... Args>
Ref call(PyObject* callable, Keywords keywords, const Args&... arguments) {
    detail::Stack<sizeof...(Args)> stack{nullptr, arguments...};
    if (!stack.complete()) return {};
    const std::size_t positional = sizeof...(Args) - keywords.count();
    return Ref::steal(PyObject_Vectorcall(callable, stack.slots() + 1,
                                          positional | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                          keywords.names));
}

template <class... Args>
Ref call(PyObject* callable, const Args&... arguments) {
    return call(callable, Keywords{}, arguments...);
}

// object.name(arguments...), `name` an interned str, looked up as the
// interpreter looks up a method: on a module or an instance attribute this
// calls the attribute.
template <class... Args>
Ref callMethod(PyObject* object, PyObject* name, Keywords keywords, const Args&... arguments) {
    detail::Stack<sizeof...(Args)> stack{object, arguments...};
    if (!stack.complete()) return {};
    const std::size_t positional = 1 + sizeof...(Args) - keywords.count();  // with `object`
    return Ref::steal(PyObject_VectorcallMethod(
        name, stack.slots(), positional | PY_VECTORCALL_ARGUMENTS_OFFSET, keywords.names));
}

template <class... Args>
Ref callMethod(PyObject* object, PyObject* name, const Args&... arguments) {
    return callMethod(object, name, Keywords{}, arguments...);
}

// Writes `object` and a line break through builtins.print, looked up at each
// call so that a host's replacement of print or sys.stdout is honoured.
// `printName` is the interned str "print".
inline bool print(PyObject* printName, PyObject* object) {
    // Owned: the call may rebind builtins.print.
    Ref print = Ref::borrow(PyDict_GetItemWithError(PyEval_GetBuiltins(), printName));
    if (!print) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'print' is not defined");
        return false;
    }
    return static_cast<bool>(call(print.get(), object));
}

// Binds a METH_VARARGS | METH_KEYWORDS call. On success `values` holds
// borrowed references, nullptr for a parameter left to its default. On
// failure a TypeError is set and false returned.
template <std::size_t N>
bool bindArguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                   std::array<PyObject*, N>& values) {
    // Of N + 1 distinct keywords one must fail, so the first N + 1 decide.
    constexpr std::size_t maxKeywords = N + 1;
    const auto positional = static_cast<std::size_t>(PyTuple_GET_SIZE(args));

    std::array<std::optional<std::string_view>, maxKeywords> names{};
    std::array<PyObject*, maxKeywords> keywordValues{};
    std::array<Ref, maxKeywords> encodedNames;  // keeps odd names' text alive
    std::size_t taken = 0;
    if (kwargs != nullptr) {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        while (taken < maxKeywords && PyDict_Next(kwargs, &position, &key, &value)) {
            keywordValues[taken] = value;
            if (PyUnicode_Check(key)) {
                Py_ssize_t size = 0;
                const char* text = PyUnicode_AsUTF8AndSize(key, &size);
                if (text == nullptr) {
                    // Lone surrogates: matches no parameter, but the message
                    // must still show the name exactly.
                    PyErr_Clear();
                    encodedNames[taken] = Ref::steal(
                        PyUnicode_AsEncodedString(key, "utf-8", "surrogatepass"));
                    if (!encodedNames[taken]) return false;
                    text = PyBytes_AS_STRING(encodedNames[taken].get());
                    size = PyBytes_GET_SIZE(encodedNames[taken].get());
                }
                names[taken] = std::string_view{text, static_cast<std::size_t>(size)};
            }
            ++taken;
        }
    }

    std::array<Source, N> sources{};
    if (auto message = signature.bind(
            positional, std::span{names.data(), taken}, std::span{sources})) {
        Ref text = Ref::steal(PyUnicode_DecodeUTF8(
            message->data(), static_cast<Py_ssize_t>(message->size()), "surrogatepass"));
        if (text) PyErr_SetObject(PyExc_TypeError, text.get());
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        switch (sources[i].kind) {
        case Source::Kind::absent: values[i] = nullptr; break;
        case Source::Kind::positional:
            values[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(sources[i].index));
            break;
        case Source::Kind::keyword: values[i] = keywordValues[sources[i].index]; break;
        }
    }
    return true;
}

}  // namespace pyglue
