// The runify program: Debian's Python embedded, running the runify module as
// its main program, with the modules found beside the executable.
#include "runify/module.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

using pyglue::Ref;

// Exit statuses as the interpreter's own: 1 for an uncaught exception, 120
// when the standard streams cannot be flushed at the end.
constexpr int exitFailure = 1;
constexpr int exitFlushFailure = 120;

// The modules sit in python/ beside the program in the build tree and in
// the program's own folder when installed.
std::filesystem::path modulesFolder() {
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
    const std::filesystem::path folder = program.parent_path();
    std::error_code error;
    if (std::filesystem::is_directory(folder / "python", error)) return folder / "python";
    return folder;
}

void check(PyStatus status, PyConfig* config = nullptr) {
    if (!PyStatus_Exception(status)) return;
    if (config != nullptr) PyConfig_Clear(config);
    Py_ExitStatusException(status);  // prints the reason and exits
}

// As `python3 -I -S`: nothing from the environment or site-packages, so the
// start is quick and the program behaves the same wherever it runs.
void initialize(int argc, char** argv) {
    PyPreConfig preconfig;
    PyPreConfig_InitPythonConfig(&preconfig);
    preconfig.isolated = 1;
    preconfig.use_environment = 0;
    preconfig.parse_argv = 0;
    check(Py_PreInitialize(&preconfig));

    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.isolated = 1;
    config.site_import = 0;
    config.parse_argv = 0;
    check(PyConfig_SetBytesString(&config, &config.home, RUNIFY_PYTHON_HOME), &config);
    check(PyConfig_SetBytesArgv(&config, argc, argv), &config);
    check(Py_InitializeFromConfig(&config), &config);
    PyConfig_Clear(&config);
}

bool addModulesFolder() {
    std::filesystem::path folder;
    try {
        folder = modulesFolder();
    } catch (const std::filesystem::filesystem_error& error) {
        PyErr_Format(PyExc_OSError, "runify cannot find its own modules: %s", error.what());
        return false;
    }
    Ref entry = Ref::steal(PyUnicode_DecodeFSDefault(folder.c_str()));
    PyObject* path = PySys_GetObject("path");
    if (!entry) return false;
    if (path == nullptr || !PyList_Check(path)) {
        PyErr_SetString(PyExc_RuntimeError, "sys.path is not a list");
        return false;
    }
    return PyList_Insert(path, 0, entry.get()) == 0;
}

// Loads the module as __main__: its load ends by calling main().
bool runMain() {
    PyModuleDef* definition = runify::moduleDef();
    // importlib.machinery.ModuleSpec, taken from the import system loaded at
    // start-up: importing importlib itself would cost a millisecond.
    Ref bootstrap = Ref::steal(PyImport_ImportModule("_frozen_importlib"));
    if (!bootstrap) return false;
    Ref specType = Ref::steal(PyObject_GetAttrString(bootstrap.get(), "ModuleSpec"));
    Ref name = Ref::steal(PyUnicode_FromString("__main__"));
    if (!specType || !name) return false;
    Ref spec = pyglue::call(specType.get(), name.get(), Py_None);
    if (!spec) return false;
    Ref module = Ref::steal(PyModule_FromDefAndSpec(definition, spec.get()));
    if (!module) return false;
    PyObject* modules = PyImport_GetModuleDict();
    return PyDict_SetItem(modules, name.get(), module.get()) == 0 &&
           PyModule_ExecDef(module.get(), definition) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    initialize(argc, argv);
    int status = 0;
    if (!addModulesFolder() || !runMain()) {
        PyErr_Print();  // the traceback; exits itself on SystemExit
        status = exitFailure;
    }
    if (Py_FinalizeEx() < 0) status = exitFlushFailure;
    return status;
}
