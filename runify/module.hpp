// What the pieces of the runify module share: the module state, the lookup
// of module-level names, and the six functions bound at load.
#pragma once

#include "pyglue/pyglue.hpp"

namespace runify {

// Made once at load and kept for the module's life: the interned texts the
// functions hand the host, the keyword names of their calls, and the
// default colour list of astroChart. Every member is a PyObject* that
// module.cpp makes and releases.
struct State {
    // Names of the module namespace, looked up at each use.
    PyObject *sys, *time, *math, *swe, *svg, *olc;
    PyObject *astroChart, *magicSquareSigil, *radialSigil, *nameToPlusCode, *drawSigil, *main;

    // Attributes and methods of the host's objects.
    PyObject *print, *argv, *encode, *upper, *replace, *cos, *sin;
    PyObject *gmtime, *tm_year, *tm_mon, *tm_mday, *tm_hour, *tm_min, *tm_sec;
    PyObject *julday, *deltat, *calc, *houses_ex;
    PyObject *Drawing, *RadialGradient, *addStop, *Circle, *Line, *Marker, *Path, *ArcLine;
    PyObject *M, *l, *append, *saveSvg;

    // Constant texts of the sigils, the chart and the name translation.
    PyObject *plus, *space, *empty, *none, *autoOrient, *white, *red;
    PyObject *runifying, *drawingAstroChartFor;

    // Keyword names, in the order the calls pass their values.
    PyObject* drawingKeywords;  // origin
    PyObject* discKeywords;     // fill, stroke_width
    PyObject* arcKeywords;      // stroke, stroke_width, fill
    PyObject* markerKeywords;   // scale, orient
    PyObject* lineKeywords;     // stroke_width, stroke
    PyObject* circleKeywords;   // stroke_width, stroke, fill
    PyObject* pathKeywords;     // stroke_width, stroke, fill, marker_start, marker_end

    PyObject* defaultColors;
};

const State& state(PyObject* module);

// A name of the module namespace (`svg`, `swe`, `radialSigil`, ...), an
// interned str of the state, looked up at the moment of use so that a
// host's rebinding takes effect. Sets NameError, as the interpreter would,
// when the name is gone.
inline pyglue::Ref global(PyObject* module, PyObject* name) {
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module), name);
    if (value == nullptr && !PyErr_Occurred()) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    }
    return pyglue::Ref::borrow(value);
}

// name(arguments...) and owner.name(arguments...), the function or the
// owner a name of the module namespace looked up at the moment of the call;
// arguments as pyglue::call takes them, keywords included.
template <class... Args>
pyglue::Ref callGlobal(PyObject* module, PyObject* name, const Args&... arguments) {
    pyglue::Ref function = global(module, name);
    return function ? pyglue::call(function.get(), arguments...) : pyglue::Ref{};
}

// The owners are modules (`svg`, `swe`, `math`, ...), so the attribute is
// fetched and called: a method lookup would find the same and cost more.
template <class... Args>
pyglue::Ref callMember(PyObject* module, PyObject* owner, PyObject* name,
                       const Args&... arguments) {
    pyglue::Ref object = global(module, owner);
    pyglue::Ref member =
        object ? pyglue::Ref::steal(PyObject_GetAttr(object.get(), name)) : pyglue::Ref{};
    return member ? pyglue::call(member.get(), arguments...) : pyglue::Ref{};
}

// A progress line: the host's print of the pair (words, value).
inline bool printProgress(const State& s, PyObject* words, PyObject* value) {
    pyglue::Ref line = pyglue::Ref::steal(PyTuple_Pack(2, words, value));
    return line && pyglue::print(s.print, line.get());
}

// The functions, in binding order. Keyword-taking ones are
// METH_VARARGS | METH_KEYWORDS so that odd keyword keys reach the binder.
PyObject* astroChart(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* magicSquareSigil(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* radialSigil(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* nameToPlusCode(PyObject* module, PyObject* name);  // METH_O
PyObject* drawSigil(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* main(PyObject* module, PyObject* unused);  // METH_NOARGS

// The module definition, for the extension module and for the program that
// runs it as __main__.
PyModuleDef* moduleDef();

}  // namespace runify
