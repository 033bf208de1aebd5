// What the pieces of the runify module share: the module state, the lookup
// of module-level names, and the six functions bound at load.
#pragma once

#include "pyglue/pyglue.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

namespace runify {

// The interned texts of one owner, and the fixed numbers of its calls, made
// once at load and kept until the module is freed: a function called after
// the module was cleared still finds them. Each text is a member beside its
// user's others, `PyObject* const name = texts("name");`, and the numbers a
// Literals member, the Texts member declared first. Texts and numbers cannot
// be part of a reference cycle, so the collector need not see them.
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
        return keep([text] { return PyUnicode_InternFromString(text); });
    }

    // An int or a float, made and kept as a text is.
    PyObject* number(long value) noexcept {
        return keep([value] { return PyLong_FromLong(value); });
    }
    PyObject* number(double value) noexcept {
        return keep([value] { return PyFloat_FromDouble(value); });
    }

    [[nodiscard]] bool complete() const noexcept { return complete_; }

private:
    template <class Make>
    PyObject* keep(Make make) noexcept {
        if (!complete_) return nullptr;
        if (count_ == made_.size()) {
            PyErr_SetString(PyExc_SystemError, "runify: more objects than a Texts holds");
            complete_ = false;
            return nullptr;
        }
        PyObject* made = make();
        if (made == nullptr) {
            complete_ = false;
            return nullptr;
        }
        made_[count_++] = made;
        return made;
    }

    std::array<PyObject*, 40> made_{};
    std::size_t count_ = 0;
    bool complete_ = true;
};

// The fixed numbers of an owner's drawing calls, made once at load as a
// Python function's literals are made with its code, and written at their
// call as they read: `n[600]` passes an int, `n[0.5]` a float, `n[-0.0]`
// negative zero. `ints` and `floats` list them; a number missing from its
// list does not compile. Made at every call instead, a picture's numbers
// cost 1% of its instructions.
template <const auto& ints, const auto& floats>
class Literals {
    static constexpr std::size_t intCount = std::size(ints);

public:
    // Made into `texts`, which keeps them; complete() there says whether all were.
    explicit Literals(Texts& texts) noexcept {
        for (std::size_t k = 0; k < intCount; ++k) made_[k] = texts.number(long{ints[k]});
        for (std::size_t k = 0; k < std::size(floats); ++k) {
            made_[intCount + k] = texts.number(double{floats[k]});
        }
    }

    class Literal {
    public:
        consteval Literal(int value) : index_{indexOf(ints, value)} {}
        consteval Literal(double value) : index_{intCount + indexOf(floats, value)} {}

    private:
        friend class Literals;
        // Bit for bit, so that -0.0 is not 0.0.
        template <class List, class Number>
        static consteval std::size_t indexOf(const List& list, Number value) {
            for (std::size_t k = 0; k < std::size(list); ++k) {
                if (std::bit_cast<std::uint64_t>(static_cast<double>(list[k])) ==
                    std::bit_cast<std::uint64_t>(static_cast<double>(value))) {
                    return k;
                }
            }
            throw "a number missing from its owner's list";
        }
        std::size_t index_;
    };

    // Borrowed from the owner's Texts.
    PyObject* operator[](Literal literal) const noexcept { return made_[literal.index_]; }

private:
    std::array<PyObject*, intCount + std::size(floats)> made_{};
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
