#include "runify/module.hpp"

namespace runify {

PyObject* astroChart(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "astroChart");
    return nullptr;
}

}  // namespace runify
