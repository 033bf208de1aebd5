// The runify program: Debian's Python embedded, running the runify module as
// its main program. It carries the modules runify imports built in, so it
// runs the same from anywhere and starts no heavier than a bare python3.
#include "runify/module.hpp"

#include "frozen_modules.hpp"

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

PyMODINIT_FUNC PyInit_drawSvg();
PyMODINIT_FUNC PyInit_swisseph();
PyMODINIT_FUNC PyInit_openlocationcode();

namespace {

using pyglue::Ref;

// Exit statuses as the interpreter's own: 1 for an uncaught exception, 120
// when the standard streams cannot be flushed at the end.
constexpr int exitFailure = 1;
constexpr int exitFlushFailure = 120;

// importlib.machinery.ModuleSpec(name, None), taken from the import system
// loaded at start-up: importing importlib itself would cost a millisecond.
Ref moduleSpec(const char* name) {
    Ref bootstrap = Ref::steal(PyImport_ImportModule("_frozen_importlib"));
    if (!bootstrap) return {};
    Ref specType = Ref::steal(PyObject_GetAttrString(bootstrap.get(), "ModuleSpec"));
    if (!specType) return {};
    return pyglue::call(specType.get(), name, Py_None);
}

// The package `openlocationcode` around the built-in location-code module.
// The import system looks for a package's modules along the package's path,
// never among the built-in ones, so the package makes its module itself.
int executeLocationCodePackage(PyObject* package) {
    constexpr const char* moduleName = "openlocationcode.openlocationcode";
    Ref path = Ref::steal(PyList_New(0));
    if (!path || PyModule_AddObjectRef(package, "__path__", path.get()) < 0) return -1;
    auto* definition = reinterpret_cast<PyModuleDef*>(PyInit_openlocationcode());
    Ref importSpec = moduleSpec(moduleName);
    if (definition == nullptr || !importSpec) return -1;
    Ref module = Ref::steal(PyModule_FromDefAndSpec(definition, importSpec.get()));
    if (!module || PyModule_ExecDef(module.get(), definition) < 0 ||
        PyDict_SetItemString(PyImport_GetModuleDict(), moduleName, module.get()) < 0) {
        return -1;
    }
    return PyModule_AddObjectRef(package, "openlocationcode", module.get());
}

PyModuleDef_Slot locationCodePackageSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(executeLocationCodePackage)},
    {0, nullptr},
};

PyModuleDef locationCodePackage = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "openlocationcode",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = locationCodePackageSlots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

PyObject* initLocationCodePackage() { return PyModuleDef_Init(&locationCodePackage); }

// The interpreter's start cannot report a failed allocation, and some of
// its start-up imports then retry without end. While it starts, each
// allocation is checked here instead, and a failure ends the program as a
// failed start: a message and status 1. Afterwards the interpreter's own
// allocators answer again, and a failure is a MemoryError.
class StartAllocations {
public:
    StartAllocations() {
        for (std::size_t d = 0; d < std::size(domains); ++d) {
            PyMem_GetAllocator(domains[d], &own_[d]);
            PyMemAllocatorEx checked{&own_[d], allocate, allocateZeroed, reallocate, release};
            PyMem_SetAllocator(domains[d], &checked);
        }
    }
    ~StartAllocations() {
        for (std::size_t d = 0; d < std::size(domains); ++d) {
            PyMem_SetAllocator(domains[d], &own_[d]);
        }
    }
    StartAllocations(const StartAllocations&) = delete;
    StartAllocations& operator=(const StartAllocations&) = delete;

private:
    static constexpr PyMemAllocatorDomain domains[] = {PYMEM_DOMAIN_RAW, PYMEM_DOMAIN_MEM,
                                                       PYMEM_DOMAIN_OBJ};

    static void* checked(void* memory) {
        if (memory != nullptr) return memory;
        constexpr char message[] = "runify: out of memory while starting the interpreter\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(exitFailure);
    }
    static PyMemAllocatorEx& own(void* context) { return *static_cast<PyMemAllocatorEx*>(context); }
    static void* allocate(void* context, std::size_t size) {
        return checked(own(context).malloc(own(context).ctx, size));
    }
    static void* allocateZeroed(void* context, std::size_t count, std::size_t size) {
        return checked(own(context).calloc(own(context).ctx, count, size));
    }
    static void* reallocate(void* context, void* memory, std::size_t size) {
        return checked(own(context).realloc(own(context).ctx, memory, size));
    }
    static void release(void* context, void* memory) {
        own(context).free(own(context).ctx, memory);
    }

    PyMemAllocatorEx own_[std::size(domains)]{};
};

void check(PyStatus status, PyConfig* config = nullptr) {
    if (!PyStatus_Exception(status)) return;
    if (config != nullptr) PyConfig_Clear(config);
    Py_ExitStatusException(status);  // prints the reason and exits
}

// As `python3 -I -S`: nothing from the environment or site-packages, so the
// start is quick and the program behaves the same wherever it runs.
void initialize(int argc, char** argv) {
    const StartAllocations checked;
    // The start's codecs, compiled in (freeze.py), are found before the
    // standard library's files; the package's path still leads there, so
    // every other codec loads from them as usual.
    PyImport_FrozenModules = frozen::modules;
    if (PyImport_AppendInittab("drawSvg", PyInit_drawSvg) < 0 ||
        PyImport_AppendInittab("swisseph", PyInit_swisseph) < 0 ||
        PyImport_AppendInittab("openlocationcode", initLocationCodePackage) < 0) {
        std::fputs("runify: cannot register its built-in modules\n", stderr);
        std::exit(exitFailure);
    }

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

// Loads the module as __main__: its load ends by calling main().
bool runMain() {
    Ref importSpec = moduleSpec("__main__");
    if (!importSpec) return false;
    Ref module = Ref::steal(PyModule_FromDefAndSpec(runify::moduleDef(), importSpec.get()));
    return module &&
           PyDict_SetItemString(PyImport_GetModuleDict(), "__main__", module.get()) == 0 &&
           PyModule_ExecDef(module.get(), runify::moduleDef()) == 0;
}

// Python code registers exit handlers through `atexit`, and starts threads
// that finalisation would wait for through `threading`; a run that imported
// neither needs nothing of finalisation but the flush of its streams.
bool needsFinalizing() {
    PyObject* modules = PyImport_GetModuleDict();
    for (const char* name : {"atexit", "threading"}) {
        if (PyDict_GetItemString(modules, name) != nullptr) return true;
    }
    return false;
}

bool isClosed(PyObject* stream) {
    Ref closed = Ref::steal(PyObject_GetAttrString(stream, "closed"));
    const int answer = closed ? PyObject_IsTrue(closed.get()) : -1;
    if (answer < 0) PyErr_Clear();
    return answer == 1;
}

// The interpreter's last words, as finalisation says them: sys.stdout and
// sys.stderr flushed (a failure of stdout's reported), then the C library's
// streams. False if any flush failed.
bool flushStandardStreams() {
    bool flushed = true;
    for (const auto& [name, reported] : {std::pair{"stdout", true}, std::pair{"stderr", false}}) {
        PyObject* stream = PySys_GetObject(name);
        if (stream == nullptr || stream == Py_None || isClosed(stream)) continue;
        if (!Ref::steal(PyObject_CallMethod(stream, "flush", nullptr))) {
            reported ? PyErr_WriteUnraisable(stream) : PyErr_Clear();
            flushed = false;
        }
    }
    return std::fflush(nullptr) == 0 && flushed;
}

// The end of a run the user interrupted, as the interpreter's: death by
// SIGINT, so that a shell (or a loop in one) sees the Ctrl-C; 128 + SIGINT
// where the signal cannot be delivered.
int endInterrupted() {
    if (std::signal(SIGINT, SIG_DFL) != SIG_ERR) std::raise(SIGINT);
    return 128 + SIGINT;
}

// Tearing the interpreter down would cost a fifth of the run and free only
// what the process's end frees anyway. The picture is saved and closed by
// then; libswe's ephemeris files are only read. Returning still runs the C
// library's exit handlers and static destructors.
int finish(int status) {
    if (needsFinalizing()) {
        pyglue::exitBegins();
        return Py_FinalizeEx() < 0 ? exitFlushFailure : status;
    }
    return flushStandardStreams() ? status : exitFlushFailure;
}

}  // namespace

int main(int argc, char** argv) {
    initialize(argc, argv);
    // Its modules' exit is the program's own: finish() finalises the
    // interpreter only where the run needs it.
    pyglue::watchOwnExit();
    if (runMain()) return finish(0);
    // Only KeyboardInterrupt itself, as the interpreter tells it apart.
    const bool interrupted = PyErr_Occurred() == PyExc_KeyboardInterrupt;
    pyglue::exitBegins();  // SystemExit finalises in PyErr_Print
    PyErr_Print();         // the traceback; exits itself on SystemExit
    const int status = finish(exitFailure);
    return interrupted ? endInterrupted() : status;
}
