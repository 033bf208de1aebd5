// Temporary: the caller's builtins, until the module's own global lookup
// takes their place. Nothing else may use these.
#pragma once

#include "pyglue/pyglue.hpp"

namespace pyglue {

// builtins.<name> of the calling frame, at this moment. NameError when gone.
inline Ref builtin(PyObject* name) {
    Ref value = Ref::borrow(PyDict_GetItemWithError(PyEval_GetBuiltins(), name));
    if (!value && !PyErr_Occurred()) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    }
    return value;
}

// `object` and a line break through that builtins.print.
inline bool print(PyObject* printName, PyObject* object) {
    Ref print = builtin(printName);  // owned: the call may rebind builtins.print
    return print && call(print.get(), object);
}

}  // namespace pyglue
