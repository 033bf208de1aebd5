// Calls into host objects with C++ values as arguments, keywords included,
// each one vectorcall. Shared by the drawing functions of glyphs/ and chart/.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "pyglue/pyglue.hpp"
#include "runify/module.hpp"

namespace runify::host {

using pyglue::Ref;

// The Python value of one argument; empty (with the error set) on failure.
inline Ref toPython(PyObject* object) { return Ref::borrow(object); }
inline Ref toPython(const Ref& object) { return object; }
inline Ref toPython(double value) { return Ref::steal(PyFloat_FromDouble(value)); }
inline Ref toPython(int value) { return Ref::steal(PyLong_FromLong(value)); }
inline Ref toPython(long value) { return Ref::steal(PyLong_FromLong(value)); }
inline Ref toPython(long long value) { return Ref::steal(PyLong_FromLongLong(value)); }
inline Ref toPython(const char* text) { return Ref::steal(PyUnicode_FromString(text)); }

inline Ref intern(const char* text) { return Ref::steal(PyUnicode_InternFromString(text)); }

inline Ref attribute(PyObject* object, const char* name) {
    return Ref::steal(PyObject_GetAttrString(object, name));
}

// runify::global by an interned name, for the lookups made in loops: a name
// of the module namespace, NameError when it is gone.
inline Ref global(PyObject* module, PyObject* name) {
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module), name);
    if (value == nullptr && !PyErr_Occurred()) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    }
    return Ref::borrow(value);
}

// `<owner>.<name>`, the owner a module-level name looked up at the moment of
// use: by text for the calls made once, by interned names in loops.
inline Ref member(PyObject* module, const char* owner, const char* name) {
    Ref object = runify::global(module, owner);
    return object ? attribute(object.get(), name) : Ref{};
}

inline Ref member(PyObject* module, PyObject* owner, PyObject* name) {
    Ref object = global(module, owner);
    return object ? Ref::steal(PyObject_GetAttr(object.get(), name)) : Ref{};
}

// The keyword names of a call, in the order their values are passed.
inline Ref keywordNames(std::initializer_list<const char*> names) {
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
    if (!tuple) return {};
    Py_ssize_t position = 0;
    for (const char* name : names) {
        PyObject* interned = PyUnicode_InternFromString(name);
        if (interned == nullptr) return {};
        PyTuple_SET_ITEM(tuple.get(), position++, interned);
    }
    return tuple;
}

namespace detail {

// The vectorcall stack: slot 0 for the bound object of a method call (or
// scratch room for the callee), then the arguments. False when an argument
// is empty, its error set.
template <std::size_t N>
bool stack(std::array<PyObject*, N + 1>& slots, const std::array<Ref, N>& arguments) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!arguments[i]) return false;
        slots[i + 1] = arguments[i].get();
    }
    return true;
}

}  // namespace detail

// callable(arguments...), the last len(keywords) of them passed under the
// names of `keywords` (a tuple from keywordNames, or nullptr). An empty Ref
// among the arguments means its error is set: nothing is called.
template <class... Args>
Ref invoke(PyObject* callable, PyObject* keywords, const Args&... arguments) {
    constexpr std::size_t count = sizeof...(Args);
    const std::array<Ref, count> values{toPython(arguments)...};
    std::array<PyObject*, count + 1> slots{};
    if (!detail::stack(slots, values)) return {};
    const std::size_t named =
        keywords == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(keywords));
    return Ref::steal(PyObject_Vectorcall(
        callable, slots.data() + 1, (count - named) | PY_VECTORCALL_ARGUMENTS_OFFSET, keywords));
}

// object.name(arguments...), `name` an interned str.
template <class... Args>
Ref invokeMethod(PyObject* object, PyObject* name, const Args&... arguments) {
    constexpr std::size_t count = sizeof...(Args);
    const std::array<Ref, count> values{toPython(arguments)...};
    std::array<PyObject*, count + 1> slots{object};
    if (!detail::stack(slots, values)) return {};
    return Ref::steal(PyObject_VectorcallMethod(
        name, slots.data(), (count + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

}  // namespace runify::host
