#include "runify/module.hpp"

namespace runify {

PyObject* magicSquareSigil(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "magicSquareSigil");
    return nullptr;
}

PyObject* radialSigil(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "radialSigil");
    return nullptr;
}

}  // namespace runify
