#include "runify/module.hpp"

namespace runify {

PyObject* drawSigil(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "drawSigil");
    return nullptr;
}

}  // namespace runify
