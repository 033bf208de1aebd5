// The runify module: loading in a fixed order, the module state, and the
// binding of the six functions.
#include "runify/module.hpp"

#include "chart/binding.hpp"
#include "codes/binding.hpp"
#include "glyphs/binding.hpp"

#include <cstddef>
#include <iterator>
#include <new>
#include <utility>

namespace runify {
namespace {

using pyglue::Ref;

State& mutableState(PyObject* module) { return *static_cast<State*>(PyModule_GetState(module)); }

// The interpreter's NameError of a global lookup: its message, and the
// name as its `name`.
void raiseNameError(PyObject* name) {
    const char* text = PyUnicode_AsUTF8(name);
    Ref message =
        text ? Ref::steal(PyUnicode_FromFormat("name '%.200s' is not defined", text)) : Ref{};
    Ref error = message ? pyglue::call(PyExc_NameError, message) : Ref{};
    if (error && PyObject_SetAttrString(error.get(), "name", name) == 0) {
        PyErr_SetObject(PyExc_NameError, error.get());
    }
}

constexpr const char* licenseNotice =
    "runify: sigil pictures from a place, a moment and a name.\n"
    "\n"
    "Copyright (C) 2026 the runify developers.\n"
    "SPDX-License-Identifier: AGPL-3.0-or-later\n"
    "\n"
    "This program is free software: you can redistribute it and/or modify it\n"
    "under the terms of the GNU Affero General Public License as published by\n"
    "the Free Software Foundation, either version 3 of the License, or (at your\n"
    "option) any later version.\n"
    "\n"
    "This program is distributed in the hope that it will be useful, but WITHOUT\n"
    "ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or\n"
    "FITNESS FOR A PARTICULAR PURPOSE. See the GNU Affero General Public License\n"
    "(the file LICENSE at the root of the source tree) for more details.";

// An error leaving one of the functions gains a traceback entry naming it,
// as a Python function's frame would: the C functions have no frames, and an
// uncaught error would otherwise show no trace of where it passed.
constexpr pyglue::Errors errors{.traceFile = "<runify>"};

PyMethodDef functions[] = {
    pyglue::method<errors, astroChartSignature, astroChart>(nullptr),
    pyglue::method<errors, magicSquareSigilSignature, magicSquareSigil>(nullptr),
    pyglue::method<errors, radialSigilSignature, radialSigil>(nullptr),
    pyglue::method<errors, nameToPlusCodeSignature, nameToPlusCode>(nullptr),
    pyglue::method<errors, drawSigilSignature, drawSigil>(nullptr),
    pyglue::method<errors, mainSignature, main>(nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// `import <name>` (fromList None) or `from <name> import <fromList>` as the
// interpreter runs it at module level: through the module's
// builtins.__import__ with its namespace as globals, so that a host's
// import hook sees every import, in order.
Ref importModule(PyObject* module, PyObject* name, PyObject* fromList) {
    Ref key = Ref::steal(PyUnicode_InternFromString("__import__"));
    if (!key) return {};
    Ref import = Ref::borrow(PyDict_GetItemWithError(state(module).builtins, key.get()));
    if (!import) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "__import__ not found");
        return {};
    }
    PyObject* globals = PyModule_GetDict(module);
    return pyglue::call(import.get(), name, globals, globals, fromList, 0);
}

// The `<name>` of `from <package> import <name>`, with the interpreter's
// rules: the attribute, else a submodule registered but not yet bound as one,
// else its ImportError naming both and where the package lives.
Ref importFrom(PyObject* package, PyObject* name) {
    Ref value = Ref::steal(PyObject_GetAttr(package, name));
    if (value || !PyErr_ExceptionMatches(PyExc_AttributeError)) return value;
    PyErr_Clear();

    Ref packageName = Ref::steal(PyObject_GetAttrString(package, "__name__"));
    if (packageName && PyUnicode_Check(packageName.get())) {
        Ref fullName = Ref::steal(PyUnicode_FromFormat("%U.%U", packageName.get(), name));
        if (!fullName) return {};
        Ref submodule = Ref::steal(PyImport_GetModule(fullName.get()));
        if (submodule || PyErr_Occurred()) return submodule;
    } else {
        packageName = Ref{};
    }
    PyErr_Clear();

    Ref unknown = Ref::steal(PyUnicode_FromString("<unknown module name>"));
    if (!unknown) return {};
    PyObject* shownName = packageName ? packageName.get() : unknown.get();
    Ref path = Ref::steal(PyModule_GetFilenameObject(package));
    Ref message;
    if (path && PyUnicode_Check(path.get())) {
        message = Ref::steal(PyUnicode_FromFormat("cannot import name %R from %R (%S)", name,
                                                  shownName, path.get()));
    } else {
        PyErr_Clear();
        path = Ref{};
        message = Ref::steal(PyUnicode_FromFormat(
            "cannot import name %R from %R (unknown location)", name, shownName));
    }
    if (message) PyErr_SetImportError(message.get(), packageName.get(), path.get());
    return {};
}

// import <moduleName> as <alias>
bool bindImport(PyObject* module, PyObject* alias, const char* moduleName) {
    Ref name = Ref::steal(PyUnicode_InternFromString(moduleName));
    if (!name) return false;
    Ref imported = importModule(module, name.get(), Py_None);
    return imported && PyObject_SetAttr(module, alias, imported.get()) == 0;
}

// from openlocationcode import openlocationcode as olc
bool bindLocationCodes(PyObject* module) {
    Ref name = Ref::steal(PyUnicode_InternFromString("openlocationcode"));
    if (!name) return false;
    Ref fromList = Ref::steal(PyTuple_Pack(1, name.get()));
    if (!fromList) return false;
    Ref package = importModule(module, name.get(), fromList.get());
    if (!package) return false;
    Ref olc = importFrom(package.get(), name.get());
    return olc && PyObject_SetAttr(module, state(module).shared->olc, olc.get()) == 0;
}

int exec(PyObject* module) {
    if (PyModule_AddStringConstant(module, "__version__", RUNIFY_VERSION) < 0) return -1;
    if (!pyglue::watchExit()) return -1;
    State& s = mutableState(module);
    // During the load these are the interpreter's builtins, as a module's
    // code executed by the import system gets them, whoever imports it.
    s.builtins = Py_NewRef(PyEval_GetBuiltins());
    s.shared = makeOwned<SharedNames>();
    if (s.shared == nullptr || !(s.chart = makeNames<ChartNames>()) ||
        !(s.sigils = makeNames<SigilNames>()) || !(s.codes = makeNames<CodeNames>()) ||
        !(s.compose = makeNames<ComposeNames>()) ||
        !(s.commandLine = makeNames<CommandLineNames>())) {
        return -1;
    }
    const SharedNames& n = *s.shared;
    if (!bindImport(module, n.sys, "sys") || !bindImport(module, n.timeModule, "time") ||
        !bindImport(module, n.math, "math") || !bindImport(module, n.swe, "swisseph") ||
        !bindImport(module, n.svg, "drawSvg") || !bindLocationCodes(module)) {
        return -1;
    }
    s.keywordTuples = new (std::nothrow) pyglue::KeywordTuples;
    if (s.keywordTuples == nullptr) {
        PyErr_NoMemory();
        return -1;
    }

    if (PyModule_AddFunctions(module, functions) < 0) return -1;

    Ref name = Ref::steal(PyModule_GetNameObject(module));
    if (!name) return -1;
    if (PyUnicode_CompareWithASCIIString(name.get(), "__main__") == 0 &&
        !callGlobal(module, n.main)) {
        return -1;
    }
    return 0;
}

int traverse(PyObject* module, visitproc visit, void* arg) {
    Py_VISIT(mutableState(module).builtins);
    return 0;
}

int clear(PyObject* module) {
    Py_CLEAR(mutableState(module).builtins);
    return 0;
}

void freeModule(void* module) {
    State& s = mutableState(static_cast<PyObject*>(module));
    Py_CLEAR(s.builtins);
    delete std::exchange(s.keywordTuples, nullptr);
    releaseNames(std::exchange(s.commandLine, nullptr));
    releaseNames(std::exchange(s.compose, nullptr));
    releaseNames(std::exchange(s.codes, nullptr));
    releaseNames(std::exchange(s.sigils, nullptr));
    releaseNames(std::exchange(s.chart, nullptr));
    delete std::exchange(s.shared, nullptr);
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "runify",
    .m_doc = licenseNotice,
    .m_size = sizeof(State),
    .m_methods = nullptr,
    .m_slots = slots,
    .m_traverse = traverse,
    .m_clear = clear,
    .m_free = freeModule,
};

}  // namespace

Ref global(PyObject* module, PyObject* name) {
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module), name);
    if (value != nullptr || PyErr_Occurred()) return Ref::borrow(value);
    // Cleared, the module has no builtins left: the name is as undefined as
    // in an empty namespace.
    PyObject* builtins = state(module).builtins;
    value = builtins != nullptr ? PyDict_GetItemWithError(builtins, name) : nullptr;
    if (value != nullptr || PyErr_Occurred()) return Ref::borrow(value);
    raiseNameError(name);
    return {};
}

Ref member(PyObject* module, PyObject* owner, PyObject* name) {
    Ref object = global(module, owner);
    if (!object) return {};
    // An exact module's attribute is read from its namespace where it is
    // there, as the interpreter's lookup would find it: that first looks for
    // a descriptor on the module's type, but the attributes of
    // types.ModuleType and object, which no host can change, are all dunder
    // names, and none of the names asked for here is one. A miss goes the
    // whole way, for the module's __getattr__ and its message (a key other
    // than a str with the same hash, which no namespace has but by a host's
    // doing, is then compared a second time); so does an owner of any other
    // type.
    if (PyModule_CheckExact(object.get())) {
        PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(object.get()), name);
        if (value != nullptr) return Ref::borrow(value);
        if (PyErr_Occurred()) return {};
    }
    return Ref::steal(PyObject_GetAttr(object.get(), name));
}

PyModuleDef* moduleDef() { return &definition; }

}  // namespace runify
