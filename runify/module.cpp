// The runify module: loading in a fixed order, the module state, and the
// binding of the six functions.
#include "runify/module.hpp"

namespace runify {
namespace {

struct State {
    PyObject* defaultColors;
};

State& state(PyObject* module) { return *static_cast<State*>(PyModule_GetState(module)); }

constexpr const char* licenseNotice =
    "runify: sigil pictures from a place, a moment and a name.\n"
    "\n"
    "Copyright (C) 2026 the runify developers.\n"
    "\n"
    "This program is free software: you can redistribute it and/or modify it\n"
    "under the terms of the GNU Affero General Public License as published by\n"
    "the Free Software Foundation, either version 3 of the License, or (at your\n"
    "option) any later version.\n"
    "\n"
    "This program is distributed in the hope that it will be useful, but WITHOUT\n"
    "ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or\n"
    "FITNESS FOR A PARTICULAR PURPOSE. See the GNU Affero General Public License\n"
    "(the file LICENSE) for more details.";

PyMethodDef functions[] = {
    {"astroChart", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(astroChart)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"magicSquareSigil",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(magicSquareSigil)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"radialSigil", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(radialSigil)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"nameToPlusCode", nameToPlusCode, METH_O, nullptr},
    {"drawSigil", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(drawSigil)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"main", main, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

bool bindModule(PyObject* module, const char* alias, const char* name) {
    pyglue::Ref imported = pyglue::Ref::steal(PyImport_ImportModule(name));
    return imported && PyModule_AddObjectRef(module, alias, imported.get()) == 0;
}

int exec(PyObject* module) {
    if (!bindModule(module, "sys", "sys") || !bindModule(module, "time", "time") ||
        !bindModule(module, "math", "math") || !bindModule(module, "swe", "swisseph") ||
        !bindModule(module, "svg", "drawSvg")) {
        return -1;
    }
    // `from openlocationcode import openlocationcode`
    pyglue::Ref fromList = pyglue::Ref::steal(Py_BuildValue("(s)", "openlocationcode"));
    if (!fromList) return -1;
    pyglue::Ref package = pyglue::Ref::steal(
        PyImport_ImportModuleLevel("openlocationcode", nullptr, nullptr, fromList.get(), 0));
    if (!package) return -1;
    pyglue::Ref olc = pyglue::Ref::steal(PyObject_GetAttrString(package.get(), "openlocationcode"));
    if (!olc) {
        PyErr_SetString(PyExc_ImportError,
                        "cannot import name 'openlocationcode' from 'openlocationcode'");
        return -1;
    }
    if (PyModule_AddObjectRef(module, "olc", olc.get()) < 0) return -1;

    state(module).defaultColors = Py_BuildValue(
        "[ssssssss]", "violet", "yellow", "white", "orange", "green", "red", "royalblue",
        "indigo");
    if (state(module).defaultColors == nullptr) return -1;

    if (PyModule_AddFunctions(module, functions) < 0) return -1;

    pyglue::Ref name = pyglue::Ref::steal(PyObject_GetAttrString(module, "__name__"));
    if (!name) return -1;
    if (PyUnicode_Check(name.get()) && PyUnicode_CompareWithASCIIString(name.get(), "__main__") == 0) {
        pyglue::Ref run = global(module, "main");
        if (!run || !pyglue::call(run.get())) return -1;
    }
    return 0;
}

int traverse(PyObject* module, visitproc visit, void* arg) {
    Py_VISIT(state(module).defaultColors);
    return 0;
}

int clear(PyObject* module) {
    Py_CLEAR(state(module).defaultColors);
    return 0;
}

void freeModule(void* module) { clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "runify",
    licenseNotice,
    sizeof(State),
    nullptr,
    slots,
    traverse,
    clear,
    freeModule,
};

}  // namespace

pyglue::Ref global(PyObject* module, const char* name) {
    PyObject* value = PyDict_GetItemString(PyModule_GetDict(module), name);
    if (value == nullptr) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        return {};
    }
    return pyglue::Ref::borrow(value);
}

PyObject* defaultColors(PyObject* module) { return state(module).defaultColors; }

PyModuleDef* moduleDef() { return &definition; }

}  // namespace runify
