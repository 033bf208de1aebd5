// The entry points of every binding: the error barrier, the C entries of
// each calling convention, and the method-table entry with its text
// signature, all made from one declaration.
#pragma once

#include "pyglue/ref.hpp"  // Python.h before any standard header

#include <cxxabi.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <type_traits>

#include "pyglue/arguments.hpp"
#include "pyglue/binder.hpp"

namespace pyglue {

// A function of any METH_* shape as the PyCFunction a PyMethodDef holds.
template <class Function>
PyCFunction methodFunction(Function* function) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// What the entry points of one module share.
struct Errors {
    // Sets the Python error for one of the module's own C++ errors in flight
    // (rethrown inside) and returns true; false for any other error.
    bool (*raise)(PyObject* self) = nullptr;
    // Where set, an error leaving a function gains a traceback entry naming
    // it in this file, as a Python function's frame would.
    const char* traceFile = nullptr;
};

inline constexpr Errors noErrors{};

// Sets the Python error for the C++ exception in flight: MemoryError for
// bad_alloc, the module's own errors as it maps them, SystemError naming
// anything else.
inline void raiseCurrent(const Errors& errors, const Signature& s, PyObject* self) {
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

// Runs one call of a binding: no C++ exception leaves it. The one unwinding
// that does is the interpreter's end of a daemon thread at its exit, which
// must go on to the thread's end, so nothing on the way is noexcept. That
// unwinding has no exception object, which its handler's reference names
// (so the null check is left out here).
template <const Errors& errors, const Signature& s, class Body>
__attribute__((no_sanitize("null"))) PyObject* guard(PyObject* self, Body body) {
    PyObject* result = nullptr;
    try {
        result = body();
    } catch (abi::__forced_unwind&) {
        throw;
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
PyObject* tupleEntry(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guard<errors, s>(self, [&]() -> PyObject* {
        BoundArguments<s.parameters.size()> arguments;
        return arguments.bind(s, args, kwargs) ? body(self, arguments) : nullptr;
    });
}

template <const Errors& errors, const Signature& s, auto body>
PyObject* fastEntry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard<errors, s>(self, [&]() -> PyObject* {
        BoundArguments<s.parameters.size()> arguments;
        return arguments.bind(s, args, static_cast<std::size_t>(nargs), kwnames)
                   ? body(self, arguments)
                   : nullptr;
    });
}

// A type's tp_vectorcall: `self` is the type.
template <const Errors& errors, const Signature& s, auto body>
PyObject* vectorcallEntry(PyObject* type, PyObject* const* args, std::size_t nargsf,
                          PyObject* kwnames) {
    return fastEntry<errors, s, body>(type, args, PyVectorcall_NARGS(nargsf), kwnames);
}

template <const Errors& errors, const Signature& s, auto body>
PyObject* oneEntry(PyObject* self, PyObject* object) {
    return guard<errors, s>(self, [&] { return body(self, object); });
}

template <const Errors& errors, const Signature& s, auto body>
PyObject* noneEntry(PyObject* self, PyObject*) {
    return guard<errors, s>(self, [&] { return body(self); });
}

// ---- text signatures ---------------------------------------------------------

// `value`, a C string or an array of them, as Python source: a str or a
// list of str. Writes it to `out` (or only counts it, `out` null) and
// returns its length.
template <class Value>
constexpr std::size_t writePythonSource(const Value& value, char* out) {
    std::size_t length = 0;
    const auto put = [&](std::string_view text) {
        for (const char c : text) {
            if (out != nullptr) out[length] = c;
            ++length;
        }
    };
    const auto quoted = [&](std::string_view text) {
        // Quoted as they are: a quote or a backslash would need escaping.
        if (text.find_first_of("'\\") != std::string_view::npos) throw "text needs escaping";
        put("'");
        put(text);
        put("'");
    };
    if constexpr (std::is_convertible_v<Value, std::string_view>) {
        quoted(value);
    } else {
        put("[");
        for (std::size_t i = 0; i < std::size(value); ++i) {
            if (i > 0) put(", ");
            quoted(value[i]);
        }
        put("]");
    }
    return length;
}

namespace detail {

template <const auto& value>
inline constexpr auto pythonSourceText = [] {
    std::array<char, writePythonSource(value, nullptr)> text{};
    writePythonSource(value, text.data());
    return text;
}();

}  // namespace detail

// A declaration's default made from the very constant the binding makes its
// object from, so that a text signature cannot show another default.
template <const auto& value>
inline constexpr std::string_view pythonSource{detail::pythonSourceText<value>.data(),
                                               detail::pythonSourceText<value>.size()};

// How an entry takes its arguments, which decides the signature's kinds. A
// class binds them as a bound function does, with nothing bound to it.
enum class Convention { none, one, bound, type };

namespace detail {

// The interpreter reads a builtin's parameters from the start of its
// documentation: "name(parameters)\n--\n\n", `name` as the function or
// class is named; a leading "$module" or "$self" stands for what a function
// is bound to, and parameters before a "/" are positional only.
// Writes that text to `out` (or only counts it, `out` null) and returns its
// length; nothing where an optional parameter has no declared default.
constexpr std::size_t writeTextSignature(const Signature& s, Convention convention, char* out) {
    const bool keywords = convention == Convention::bound || convention == Convention::type;
    const std::size_t optional = s.parameters.size() - s.required;
    if (keywords && s.defaults.size() != optional) return 0;
    std::size_t length = 0;
    const auto put = [&](std::string_view text) {
        for (const char c : text) {
            if (out != nullptr) out[length] = c;
            ++length;
        }
    };
    bool first = true;
    const auto item = [&](std::string_view text) {
        if (!first) put(", ");
        first = false;
        put(text);
    };
    const std::size_t dot = s.name.rfind('.');
    put(dot == std::string_view::npos ? s.name : s.name.substr(dot + 1));
    put("(");
    if (convention != Convention::type) item(dot == std::string_view::npos ? "$module" : "$self");
    if (convention == Convention::bound) item("/");  // the bound object by position only
    for (std::size_t i = 0; i < s.parameters.size(); ++i) {
        item(s.parameters[i]);
        if (keywords && i >= s.required) {
            put("=");
            put(s.defaults[i - s.required]);
        }
    }
    if (!keywords) item("/");
    if (keywords && s.attributes) item("**attributes");
    put(")\n--\n\n");
    return length;
}

template <const Signature& s, Convention convention>
inline constexpr auto textSignature = [] {
    std::array<char, writeTextSignature(s, convention, nullptr) + 1> text{};
    writeTextSignature(s, convention, text.data());
    return text;
}();

// The signature, then `documentation`; the documentation alone where there
// is no signature, or no memory for the two together (made once, at load).
template <const Signature& s, Convention convention>
const char* withTextSignature(const char* documentation) {
    const auto& signature = textSignature<s, convention>;
    if (signature.size() == 1) return documentation;
    if (documentation == nullptr) return signature.data();
    const std::size_t size = std::strlen(documentation) + 1;
    // malloc, not new: this runs before main, where a failed new may find no
    // room for its exception and terminate. Kept for the process's life.
    auto* text = static_cast<char*>(std::malloc(signature.size() - 1 + size));
    if (text == nullptr) return documentation;
    std::memcpy(text, signature.data(), signature.size() - 1);
    std::memcpy(text + signature.size() - 1, documentation, size);
    return text;
}

}  // namespace detail

// The text signature of the class whose construction `s` declares, for the
// start of its tp_doc; empty where a default is not declared.
template <const Signature& s>
inline constexpr std::string_view typeTextSignature{
    detail::textSignature<s, Convention::type>.data(),
    detail::textSignature<s, Convention::type>.size() - 1};

// The method-table entry of `body`, declared by `s` (a method's name as
// "Type.name"), its documentation after the text signature made from `s`:
// one without documentation has none (__doc__ is None). A function with the
// fixed messages takes a tuple and a dict, so that a key that is not text
// reaches the binder; the others are fast calls.
template <const Errors& errors, const Signature& s, auto body>
PyMethodDef method(const char* documentation) {
    static_assert(s.parameters.size() <= maxParameters);
    using Body = decltype(body);
    const char* name = s.name.substr(s.name.rfind('.') + 1).data();  // npos + 1 is 0
    if constexpr (std::is_invocable_v<Body, PyObject*>) {
        return {name, methodFunction(noneEntry<errors, s, body>), METH_NOARGS,
                detail::withTextSignature<s, Convention::none>(documentation)};
    } else if constexpr (std::is_invocable_v<Body, PyObject*, PyObject*>) {
        return {name, methodFunction(oneEntry<errors, s, body>), METH_O,
                detail::withTextSignature<s, Convention::one>(documentation)};
    } else if constexpr (s.messages == Messages::fixed) {
        return {name, methodFunction(tupleEntry<errors, s, body>), METH_VARARGS | METH_KEYWORDS,
                detail::withTextSignature<s, Convention::bound>(documentation)};
    } else {
        return {name, methodFunction(fastEntry<errors, s, body>), METH_FASTCALL | METH_KEYWORDS,
                detail::withTextSignature<s, Convention::bound>(documentation)};
    }
}

}  // namespace pyglue
