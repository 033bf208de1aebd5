#include "runify/module.hpp"

namespace runify {

PyObject* main(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "main");
    return nullptr;
}

}  // namespace runify
