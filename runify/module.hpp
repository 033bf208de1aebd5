// What the pieces of the runify module share: the module state, the lookup
// of module-level names, and the six functions bound at load.
#pragma once

#include "pyglue/pyglue.hpp"

#include <array>
#include <cstddef>
#include <new>
#include <string_view>
#include <utility>

namespace runify {

// The interned texts of one owner, made once at load and kept until the
// module is freed: a function called after the module was cleared still
// finds them. Each is a member beside its text, `PyObject* const name =
// texts("name");`, the Texts member declared first. Texts cannot be part of
// a reference cycle, so the collector need not see them.
class Texts {
public:
    Texts() = default;
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;
    ~Texts() {
        for (std::size_t k = 0; k < count_; ++k) Py_DECREF(made_[k]);
    }

    // The interned `text`, borrowed from this holder; null, with the error
    // set and complete() false, when it cannot be made. After a failure
    // nothing more is made, so that the first error stays the one set.
    PyObject* operator()(const char* text) noexcept {
        if (!complete_) return nullptr;
        if (count_ == made_.size()) {
            PyErr_SetString(PyExc_SystemError, "runify: more texts than a Texts holds");
            complete_ = false;
            return nullptr;
        }
        PyObject* made = PyUnicode_InternFromString(text);
        if (made == nullptr) {
            complete_ = false;
            return nullptr;
        }
        made_[count_++] = made;
        return made;
    }

    [[nodiscard]] bool complete() const noexcept { return complete_; }

private:
    std::array<PyObject*, 32> made_{};
    std::size_t count_ = 0;
    bool complete_ = true;
};

// The texts every piece of the module uses: the names of its namespace,
// looked up at each use, and `print`. Every other text is its user's own.
struct SharedNames {
    Texts texts;
    PyObject* const sys = texts("sys");
    PyObject* const timeModule = texts("time");
    PyObject* const math = texts("math");
    PyObject* const swe = texts("swe");
    PyObject* const svg = texts("svg");
    PyObject* const olc = texts("olc");
    PyObject* const astroChart = texts("astroChart");
    PyObject* const magicSquareSigil = texts("magicSquareSigil");
    PyObject* const radialSigil = texts("radialSigil");
    PyObject* const nameToPlusCode = texts("nameToPlusCode");
    PyObject* const drawSigil = texts("drawSigil");
    PyObject* const main = texts("main");
    PyObject* const print = texts("print");
};

// The texts of each user, defined in its own file and made there (null
// with the error set) when the module loads; released when it is freed.
struct ChartNames;
struct SigilNames;
struct CodeNames;
struct ComposeNames;
struct CommandLineNames;
template <class Names>
Names* makeNames();
template <class Names>
void releaseNames(Names* names);

// A user's Names made: null, with the error set, when a text failed.
template <class Names>
Names* makeOwned() {
    auto* names = new (std::nothrow) Names;
    if (names == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    if (names->texts.complete()) return names;
    delete names;
    return nullptr;
}

// The module state. `builtins` is the only object in it that can be part of
// a reference cycle, so the collector sees it and clearing drops it; the
// rest lives until the module is freed.
struct State {
    SharedNames* shared;
    ChartNames* chart;
    SigilNames* sigils;
    CodeNames* codes;
    ComposeNames* compose;
    CommandLineNames* commandLine;
    // The builtins the module got when it was loaded, as a Python module's
    // functions keep theirs: a name missing from the namespace is looked up
    // there, never in the caller's.
    PyObject* builtins;
    // The drawing calls' keyword names, a tuple for each call site's.
    pyglue::KeywordTuples* keywordTuples;
};

inline const State& state(PyObject* module) {
    return *static_cast<const State*>(PyModule_GetState(module));
}

// A global name (`svg`, `radialSigil`, `print`, ...), an interned str, as
// the interpreter finds one at the moment of use: the module namespace,
// then the module's builtins. NameError, with its `name`, where neither
// holds it.
pyglue::Ref global(PyObject* module, PyObject* name);

// owner.name, `owner` a name of the module namespace, both looked up at the
// moment of use.
pyglue::Ref member(PyObject* module, PyObject* owner, PyObject* name);

// name(arguments...) and owner.name(arguments...), the function or the
// owner a name of the module namespace looked up at the moment of the call;
// arguments as pyglue::call takes them, keywords included. The owners are
// modules (`svg`, `swe`, `math`, ...), so the attribute is fetched and
// called: a method lookup would find the same and cost more.
template <class... Args>
pyglue::Ref callGlobal(PyObject* module, PyObject* name, const Args&... arguments) {
    pyglue::Ref function = global(module, name);
    return function ? pyglue::callOwned(nullptr, std::move(function), arguments...) : pyglue::Ref{};
}

template <class... Args>
pyglue::Ref callMember(PyObject* module, PyObject* owner, PyObject* name,
                       const Args&... arguments) {
    pyglue::Ref function = member(module, owner, name);
    if (!function) return {};
    // Only a call with keywords needs the state's tuples.
    pyglue::KeywordTuples* tuples = nullptr;
    if constexpr (pyglue::hasKeywords<Args...>) tuples = state(module).keywordTuples;
    return pyglue::callOwned(tuples, std::move(function), arguments...);
}

// A progress line: print((words, value)), `print` a global name.
inline bool printProgress(PyObject* module, PyObject* words, PyObject* value) {
    pyglue::Ref line = pyglue::Ref::steal(PyTuple_Pack(2, words, value));
    return line && callGlobal(module, state(module).shared->print, line);
}

// The composition's and the command line's functions with their
// declarations; each function group declares its own (chart/binding.hpp,
// glyphs/binding.hpp, codes/binding.hpp). Each body gets its arguments bound
// to its signature.
inline constexpr std::string_view drawParameters[] = {"lat",          "lon",          "epoch",
                                                      "squareRunify", "radialRunify", "fileName"};
inline constexpr pyglue::Signature drawSigilSignature{"drawSigil", drawParameters, 6};
PyObject* drawSigil(PyObject* module, const pyglue::Arguments& arguments);

inline constexpr pyglue::Signature mainSignature{"main", {}, 0};
PyObject* main(PyObject* module);  // METH_NOARGS

// The module definition, for the extension module and for the program that
// runs it as __main__.
PyModuleDef* moduleDef();

}  // namespace runify
