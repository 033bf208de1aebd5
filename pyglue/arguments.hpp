// The binder of binder.hpp adapted to the interpreter's calls: a call's
// arguments bound to a signature and held for the whole call.
#pragma once

#include "pyglue/ref.hpp"  // Python.h before any standard header

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pyglue/binder.hpp"
#include "pyglue/convert.hpp"

namespace pyglue {

// The most parameters a bound function may have (Marker has six).
inline constexpr std::size_t maxParameters = 6;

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

    // Binds a METH_VARARGS | METH_KEYWORDS call, or a vectorcall. False with
    // TypeError set when the call does not fit `signature`; bad_alloc when a
    // message cannot be made.
    bool bind(const Signature& signature, PyObject* args, PyObject* kwargs);
    bool bind(const Signature& signature, PyObject* const* args, std::size_t nargs,
              PyObject* kwnames);

protected:
    Arguments() noexcept = default;
    ~Arguments() {
        if (attributes().empty() || !mayRelease()) return;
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
    // A call that is not of positionals only, in the three steps: out of
    // line, so that the entries hold only the common call.
    bool bindInSteps(const Signature& signature, PyObject* args, PyObject* kwargs);
    bool bindInSteps(const Signature& signature, PyObject* const* args, std::size_t nargs,
                     PyObject* kwnames);
    bool refuse(const std::optional<std::string>& message);
    [[gnu::cold, gnu::noinline]] static void raise(const std::string& message) {
        // A keyword name with a lone surrogate is quoted as it is.
        Ref text = Ref::steal(PyUnicode_DecodeUTF8(
            message.data(), static_cast<Py_ssize_t>(message.size()), "surrogatepass"));
        if (text) PyErr_SetObject(PyExc_TypeError, text.get());
    }
    // Binds keyword `k`; false with the error set. Inline in the steps'
    // loops: a call for each keyword cost more than its matching.
    [[gnu::always_inline]] bool keyword(const Signature& signature, std::size_t k, PyObject* name,
                                        PyObject* value);
    void addAttribute(PyObject* name, PyObject* value);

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
        if (!mayRelease()) return;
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
        return;
    }
    if (attributes_.empty()) {
        attributes_.reserve(2 * fewAttributes_.size());  // may throw: the few stay held there
        attributes_.assign(fewAttributes_.begin(), fewAttributes_.end());
        few_ = 0;
    }
    attributes_.push_back({name, value});  // may throw before holding them
    Py_INCREF(name);
    Py_INCREF(value);
}

inline bool Arguments::keyword(const Signature& s, std::size_t k, PyObject* name, PyObject* value) {
    std::optional<std::string_view> text;
    Ref encoded;  // a name with lone surrogates, as UTF-8 with surrogatepass
    if (PyUnicode_Check(name)) {
        text = utf8(name);
        if (!text) {
            PyErr_Clear();
            encoded = Ref::steal(PyUnicode_AsEncodedString(name, "utf-8", "surrogatepass"));
            if (!encoded) return false;
            text = std::string_view{PyBytes_AS_STRING(encoded.get()),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get()))};
        }
    }
    std::size_t parameter = 0;
    const auto sources = std::span{sources_}.first(s.parameters.size());
    if (refuse(bindKeyword(s, k, text, sources, parameter))) return false;
    if (parameter < s.parameters.size()) {
        values_[parameter] = Py_NewRef(value);
    } else {
        addAttribute(name, value);
    }
    return true;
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
    return positional >= s.required || !refuse(checkRequired(s, sources));
}

inline bool Arguments::bind(const Signature& s, PyObject* const* args, std::size_t nargs,
                            PyObject* kwnames) {
    if (kwnames != nullptr || !fitsPositionally(s, nargs)) {
        return bindInSteps(s, args, nargs, kwnames);
    }
    for (std::size_t i = 0; i < nargs; ++i) values_[i] = Py_NewRef(args[i]);
    return true;
}

[[gnu::noinline]] inline bool Arguments::bindInSteps(const Signature& s, PyObject* const* args,
                                                     std::size_t nargs, PyObject* kwnames) {
    const auto count = kwnames == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
    const std::size_t held = std::min(nargs, s.parameters.size());
    for (std::size_t i = 0; i < held; ++i) values_[i] = Py_NewRef(args[i]);
    if (count == 0 && fitsPositionally(s, nargs)) return true;
    const auto sources = std::span{sources_}.first(s.parameters.size());
    if (refuse(bindPositionals(s, nargs, sources))) return false;
    for (std::size_t k = 0; k < count; ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(k));
        if (!keyword(s, k, name, args[nargs + k])) return false;
    }
    // Positionals for every required parameter leave none to check.
    return nargs >= s.required || !refuse(checkRequired(s, sources));
}

}  // namespace pyglue
