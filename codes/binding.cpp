#include "runify/module.hpp"

namespace runify {

PyObject* nameToPlusCode(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_NotImplementedError, "nameToPlusCode");
    return nullptr;
}

}  // namespace runify
