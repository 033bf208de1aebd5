// The few CPython helpers every module shares: an owning reference, calls
// without argument tuples, argument binding with interpreter-style messages,
// and printing through the host's own `print`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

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

// callable(args...) with positional arguments only (borrowed PyObject*).
template <class... Args>
Ref call(PyObject* callable, Args... args) {
    PyObject* stack[] = {nullptr, args...};
    return Ref::steal(PyObject_Vectorcall(
        callable, stack + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// object.name(args...); `name` should be an interned str.
template <class... Args>
Ref callMethod(PyObject* object, PyObject* name, Args... args) {
    PyObject* stack[] = {object, args...};
    return Ref::steal(PyObject_VectorcallMethod(
        name, stack, (1 + sizeof...(Args)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// Writes `object` and a line break through builtins.print, looked up at each
// call so that a host's replacement of print or sys.stdout is honoured.
inline bool print(PyObject* object) {
    PyObject* print = PyDict_GetItemString(PyEval_GetBuiltins(), "print");
    if (print == nullptr) {
        PyErr_SetString(PyExc_NameError, "name 'print' is not defined");
        return false;
    }
    return static_cast<bool>(call(print, object));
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
