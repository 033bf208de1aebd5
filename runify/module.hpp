// What the pieces of the runify module share: the module state, the lookup
// of module-level names, and the six functions bound at load.
#pragma once

#include "pyglue/pyglue.hpp"

namespace runify {

// A name of the module namespace (`svg`, `swe`, `radialSigil`, ...), looked
// up at the moment of use so that a host's rebinding takes effect. Sets
// NameError, as the interpreter would, when the name is gone.
pyglue::Ref global(PyObject* module, const char* name);

// The default colour list of astroChart: one list, made at load.
PyObject* defaultColors(PyObject* module);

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
