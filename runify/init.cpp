/*
 * Gives the import system only the definition; its exec slot loads the module.
 */
#include "runify/module.hpp"

PyMODINIT_FUNC PyInit_runify() { return PyModuleDef_Init(runify::moduleDef()); }
