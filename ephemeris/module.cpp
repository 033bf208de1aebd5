// The swisseph module: the part of pyswisseph's interface that runify uses,
// over the real libswe.
//
// Every call holds the GIL from start to end: the core wants its callers to
// serialise with every reader of the environment, and a picture's calls are
// too short to pay for handing the GIL over.
#include "pyglue/pyglue.hpp"  // Python.h, before any standard header

#include <swephexp.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ephemeris/ephemeris.hpp"

namespace {

// Python zero-fills this memory and runs no constructor on it, so every field must be a type for
// which all-zero bytes are a valid start. The module owns one reference to the error class.
struct State {
    PyObject* error;  // swisseph.Error
};

// Valid only once Python has allocated the m_size bytes, which it does before it runs exec;
// PyModule_GetState returns null before that.
State& state(PyObject* module) { return *static_cast<State*>(PyModule_GetState(module)); }

// Works only inside a catch handler: the bare throw raises the exception being handled again so
// that it can be sorted by type, and with none in flight it would end the process. True means that
// a Python error is set, false that the exception was not one of the core's and nothing was set.
bool raiseError(PyObject* module) noexcept {
    try {
        throw;
    } catch (const ephemeris::Error& error) {
        // libswe's messages may hold bytes of a file name that are not UTF-8.
        const std::string_view text = error.what();
        pyglue::Ref message = pyglue::Ref::steal(PyUnicode_DecodeUTF8(
            text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace"));
        // When the decoding itself failed, Python has already set its own error (out of memory,
        // say). That one stands, and the answer is still true.
        if (message) PyErr_SetObject(state(module).error, message.get());
        return true;
    } catch (...) {
        return false;
    }
}

// The core's errors become swisseph.Error.
constexpr pyglue::Errors errors{.raise = raiseError};

// The arguments of one call, each read into `out` unless it was left to its
// default (`out` then keeps it); on failure the error names the parameter.
class Reader {
public:
    // Keeps references only, so the signature and the arguments must outlive the reader. The
    // functions below use it within a single call.
    Reader(const pyglue::Signature& signature, const pyglue::Arguments& arguments)
        : signature_{signature}, arguments_{arguments} {}

    // The type of `out` picks the overload and so the conversion: a double takes any value
    // realArgument accepts, an int goes through intArgument. Each ends in the private
    // three-parameter read.
    bool read(std::size_t index, double& out) const {
        return read(index, out, [&](PyObject* value) {
            return pyglue::realArgument(signature_, index, value);
        });
    }

    bool read(std::size_t index, int& out) const {
        return read(index, out,
                    [&](PyObject* value) { return pyglue::intArgument(signature_, index, value); });
    }

    // A one-byte bytes, as pyswisseph takes the house system.
    bool read(std::size_t index, char& out) const {
        return read(index, out, [&](PyObject* value) -> std::optional<char> {
            // The type check comes first because PyBytes_GET_SIZE does not check what it is given.
            // b'P' passes; b'' is reported as "bytes of length 0", and the str 'P' as "str".
            if (PyBytes_Check(value) && PyBytes_GET_SIZE(value) == 1) {
                return PyBytes_AS_STRING(value)[0];
            }
            const std::string got =
                PyBytes_Check(value) ? "bytes of length " + std::to_string(PyBytes_GET_SIZE(value))
                                     : Py_TYPE(value)->tp_name;
            // %s reads up to a NUL, which a string_view does not promise. The names in the
            // signatures must therefore stay views of whole string literals.
            PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a one-byte bytes, not %s",
                         signature_.name.data(), signature_.parameters[index].data(), got.c_str());
            return std::nullopt;
        });
    }

    // A str or None, as pyswisseph takes a path: the str in the file-system
    // encoding; None is the empty text.
    bool read(std::size_t index, std::string& out) const {
        return read(index, out, [&](PyObject* value) -> std::optional<std::string> {
            // The empty string is what setDataPath takes for the system's folder, so None and ""
            // mean the same from here on.
            if (value == Py_None) return std::string{};
            if (!PyUnicode_Check(value)) {
                PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str or None, not %.200s",
                             signature_.name.data(), signature_.parameters[index].data(),
                             Py_TYPE(value)->tp_name);
                return std::nullopt;
            }
            // Can fail for a str that the file-system encoding cannot express; the error is then
            // already set.
            const pyglue::Ref encoded = pyglue::Ref::steal(PyUnicode_EncodeFSDefault(value));
            if (!encoded) return std::nullopt;
            // Copied with its explicit size, so that a NUL inside the path reaches setDataPath,
            // which rejects it, rather than silently cutting the path short.
            return std::string{PyBytes_AS_STRING(encoded.get()),
                               static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get()))};
        });
    }

private:
    // A null entry is an argument the caller left out, which counts as success. `convert` must set
    // a Python error whenever it returns nothing, because the functions below return null right
    // after a false without setting one.
    template <class T, class Convert>
    bool read(std::size_t index, T& out, Convert convert) const {
        PyObject* value = arguments_[index];
        if (value == nullptr) return true;
        const std::optional<T> converted = convert(value);
        if (converted) out = *converted;
        return converted.has_value();
    }

    const pyglue::Signature& signature_;
    const pyglue::Arguments& arguments_;
};

// A new tuple of floats, or an empty Ref with the Python error set. An early return drops the
// half-filled tuple through its Ref; Python accepts slots that are still null when it frees one.
pyglue::Ref tupleOf(std::span<const double> values) {
    pyglue::Ref tuple = pyglue::Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    if (!tuple) return {};
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (item == nullptr) return {};
        // Takes over the reference to `item`, so that must not be released here as well.
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item);
    }
    return tuple;
}

// (first, second), both taken over; empty when either is.
PyObject* pairOf(pyglue::Ref first, pyglue::Ref second) {
    // An empty Ref means that its maker failed and set the error, so null can be returned as it
    // is.
    if (!first || !second) return nullptr;
    PyObject* pair = PyTuple_New(2);
    if (pair == nullptr) return nullptr;
    // Released only once the pair exists: had PyTuple_New failed, both Refs would still own their
    // objects and free them.
    PyTuple_SET_ITEM(pair, 0, first.release());
    PyTuple_SET_ITEM(pair, 1, second.release());
    return pair;
}

PyObject* positionResult(const ephemeris::Position& position) {
    pyglue::Ref coordinates = tupleOf(position.coordinates);
    // Checked before the flags are converted, so that no further Python object is made while an
    // error is pending.
    if (!coordinates) return nullptr;
    return pairOf(std::move(coordinates), pyglue::toPython(static_cast<int>(position.flags)));
}

constexpr std::string_view juldayParameters[] = {"year", "month", "day", "hour", "cal"};
// These texts belong to the last two parameters, after the three required ones. The values really
// used are the initial values of `hour` and `calendar` in julday, so change both places together.
constexpr std::string_view juldayDefaults[] = {"12.0", "GREG_CAL"};
constexpr pyglue::Signature juldaySignature{
    .name = "julday", .parameters = juldayParameters, .required = 3, .defaults = juldayDefaults};

PyObject* julday(PyObject*, const pyglue::Arguments& arguments) {
    const Reader reader{juldaySignature, arguments};
    int year = 0;
    int month = 0;
    int day = 0;
    double hour = 12.0;
    int calendar = SE_GREG_CAL;
    // Read in the order of the parameters, stopping at the first failure: the leftmost bad
    // argument is the one reported, and no conversion runs with an error already set.
    if (!reader.read(0, year) || !reader.read(1, month) || !reader.read(2, day) ||
        !reader.read(3, hour) || !reader.read(4, calendar)) {
        return nullptr;
    }
    // The core throws for an hour that is not finite or a calendar other than 0 and 1. Nothing is
    // caught here: the function table wraps each function with `errors`, which leads to
    // raiseError.
    return PyFloat_FromDouble(ephemeris::julianDay(year, month, day, hour, calendar));
}

constexpr std::string_view deltatParameters[] = {"tjd"};
constexpr pyglue::Signature deltatSignature{"deltat", deltatParameters, 1};

PyObject* deltat(PyObject*, const pyglue::Arguments& arguments) {
    double tjd = 0;
    if (!Reader{deltatSignature, arguments}.read(0, tjd)) return nullptr;
    return PyFloat_FromDouble(ephemeris::deltaT(tjd));
}

constexpr std::string_view calcParameters[] = {"tjd", "planet", "flags"};
// Shared by calc and calc_ut; the value itself is the initial `flags` in calcFunction.
constexpr std::string_view calcDefaults[] = {"FLG_SWIEPH|FLG_SPEED"};
constexpr pyglue::Signature calcSignature{
    .name = "calc", .parameters = calcParameters, .required = 2, .defaults = calcDefaults};
constexpr std::string_view calcUtParameters[] = {"tjdut", "planet", "flags"};
constexpr pyglue::Signature calcUtSignature{
    .name = "calc_ut", .parameters = calcUtParameters, .required = 2, .defaults = calcDefaults};

// One body for calc and calc_ut, which differ in the core function and in the signature that error
// messages name. Both are template arguments, so each instance is a plain function that the method
// table can hold; a signature used so needs static storage.
template <const pyglue::Signature& signature, auto compute>
PyObject* calcFunction(PyObject*, const pyglue::Arguments& arguments) {
    const Reader reader{signature, arguments};
    double tjd = 0;
    int planet = 0;
    int flags = SEFLG_SWIEPH | SEFLG_SPEED;
    if (!reader.read(0, tjd) || !reader.read(1, planet) || !reader.read(2, flags)) {
        return nullptr;
    }
    // The returned flags may differ from those asked for: when libswe falls back to its analytic
    // ephemeris, the second item of the pair says so.
    return positionResult(compute(tjd, planet, flags));
}

constexpr std::string_view housesParameters[] = {"tjdut", "lat", "lon", "hsys", "flags"};
constexpr std::string_view housesDefaults[] = {"b'P'", "0"};
constexpr pyglue::Signature housesSignature{
    .name = "houses_ex", .parameters = housesParameters, .required = 3, .defaults = housesDefaults};

PyObject* houses_ex(PyObject*, const pyglue::Arguments& arguments) {
    const Reader reader{housesSignature, arguments};
    double tjdUt = 0;
    double latitude = 0;
    double longitude = 0;
    // The same default as the text b'P' in housesDefaults, Placidus.
    char system = 'P';
    int flags = 0;
    if (!reader.read(0, tjdUt) || !reader.read(1, latitude) || !reader.read(2, longitude) ||
        !reader.read(3, system) || !reader.read(4, flags)) {
        return nullptr;
    }
    const ephemeris::Houses houses = ephemeris::houses(tjdUt, latitude, longitude, system, flags);
    // The length follows the vector, 12 or 36, with the first house at index 0. This tuple is
    // checked before the second is begun, for the same reason as in positionResult; pairOf checks
    // the second.
    pyglue::Ref cusps = tupleOf(houses.cusps);
    if (!cusps) return nullptr;
    return pairOf(std::move(cusps), tupleOf(houses.ascmc));
}

constexpr std::string_view setEphePathParameters[] = {"path"};
constexpr std::string_view setEphePathDefaults[] = {"None"};
// Nothing is required, so set_ephe_path() without an argument acts as set_ephe_path(None).
constexpr pyglue::Signature setEphePathSignature{.name = "set_ephe_path",
                                                 .parameters = setEphePathParameters,
                                                 .required = 0,
                                                 .defaults = setEphePathDefaults};

PyObject* set_ephe_path(PyObject*, const pyglue::Arguments& arguments) {
    std::string folders;  // empty: the system's data
    if (!Reader{setEphePathSignature, arguments}.read(0, folders)) return nullptr;
    ephemeris::setDataPath(folders);
    Py_RETURN_NONE;
}

// The import's one computation: libswe's data from the system folder, before
// any file of the working folder could count.
constexpr pyglue::Signature importSignature{"swisseph", {}, 0};

// Without its files libswe still computes, with its analytic ephemeris (some
// 1e-5 degrees off, far below what a picture shows); the user learns why.
PyObject* useSystemData(PyObject*) {
    // Only whether there is a span matters here, not its days. Asking for it also makes the
    // importing thread's libswe read the system's data.
    if (ephemeris::systemDataSpan()) Py_RETURN_NONE;
    const std::string warning = std::string{"no ephemeris files in "} + ephemeris::systemDataPath +
                                " (Debian package swe-basic-data): libswe computes with its "
                                "analytic ephemeris, within about 3000 BC to 3000 AD";
    // Named after the module, not the import machinery's frame that runs it.
    if (PyErr_WarnExplicit(PyExc_RuntimeWarning, warning.c_str(), "swisseph", 0, "swisseph",
                           nullptr) < 0) {
        // A warning filter set to "error" turns the warning into an exception; exec then sees the
        // null and the import fails with it.
        return nullptr;
    }
    Py_RETURN_NONE;
}

// Python reads this table up to the entry with a null name, so new functions go before that one.
PyMethodDef functions[] = {
    pyglue::method<errors, juldaySignature, julday>(
        "Julian day number (UT) of a calendar date; hour is the decimal hour, cal\n"
        "GREG_CAL or JUL_CAL."),
    pyglue::method<errors, deltatSignature, deltat>("Delta T (ET - UT) in days at Julian day tjd."),
    pyglue::method<errors, calcSignature, calcFunction<calcSignature, ephemeris::position>>(
        "Position of a body at Julian day tjd (ephemeris time):\n"
        "((lon, lat, dist, lon_speed, lat_speed, dist_speed), retflag)."),
    pyglue::method<errors, calcUtSignature, calcFunction<calcUtSignature, ephemeris::positionUt>>(
        "As calc, at Julian day tjdut in universal time."),
    pyglue::method<errors, housesSignature, houses_ex>(
        "House cusps and angles: (cusps, ascmc). cusps holds 12 values, the first\n"
        "house first (36 for the Gauquelin sectors, b'G' or b'g'); ascmc holds the\n"
        "Ascendant, MC, ARMC, Vertex, equatorial Ascendant, the co-Ascendants of\n"
        "Koch and Munkasey and the polar Ascendant. Within the polar circles, where\n"
        "Placidus and Koch cusps do not exist, the cusps are Porphyry's."),
    pyglue::method<errors, setEphePathSignature, set_ephe_path>(
        "Reads the ephemeris files (planets, Moon, orbital elements) from the\n"
        "folders in path, separated by ':', from now on; None or \"\" stands for the\n"
        "system's data, which the module reads from its import. Every thread takes\n"
        "it up from its next call. SE_EPHE_PATH in the environment is ignored.\n"
        "Delta T stays the system's."),
    {nullptr, nullptr, 0, nullptr},
};

struct Constant {
    const char* name;
    int value;
};

// Taken from libswe's own header by name, so that the values passed back in as `planet`, `cal` and
// `flags` are the ones libswe expects.
constexpr Constant constants[] = {
    {"SUN", SE_SUN},
    {"MOON", SE_MOON},
    {"MERCURY", SE_MERCURY},
    {"VENUS", SE_VENUS},
    {"MARS", SE_MARS},
    {"JUPITER", SE_JUPITER},
    {"SATURN", SE_SATURN},
    {"GREG_CAL", SE_GREG_CAL},
    {"JUL_CAL", SE_JUL_CAL},
    {"FLG_SWIEPH", SEFLG_SWIEPH},
    {"FLG_MOSEPH", SEFLG_MOSEPH},
    {"FLG_SPEED", SEFLG_SPEED},
};

// Fills a freshly made module. Every failure returns -1 with a Python error set, and Python then
// gives up the import.
int exec(PyObject* module) {
    if (PyModule_AddStringConstant(module, "__version__", RUNIFY_VERSION) < 0) return -1;
    if (!pyglue::watchExit()) return -1;
    for (const Constant& constant : constants) {
        if (PyModule_AddIntConstant(module, constant.name, constant.value) < 0) return -1;
    }
    // Must come before useSystemData, since raiseError hands this class to PyErr_SetObject if
    // libswe reports an error during the import.
    state(module).error = PyErr_NewExceptionWithDoc(
        "swisseph.Error",
        "An error reported by the Swiss Ephemeris, or an argument it cannot take.", PyExc_Exception,
        nullptr);
    // PyModule_AddObjectRef takes a reference of its own, and the state keeps the first. Deleting
    // or replacing swisseph.Error from Python thus leaves raiseError with a live class.
    if (state(module).error == nullptr ||
        PyModule_AddObjectRef(module, "Error", state(module).error) < 0) {
        return -1;
    }
    // `guard` gives this call the error handling of the functions in the table, so a C++ exception
    // does not escape into Python's import code. The None it returns only marks success.
    const pyglue::Ref done = pyglue::Ref::steal(
        pyglue::guard<errors, importSignature>(module, [module] { return useSystemData(module); }));
    return done ? 0 : -1;
}

// Shows the collector the reference held in the state, which it could not find otherwise. Py_VISIT
// skips a null, as left by an import that failed early.
int traverse(PyObject* module, visitproc visit, void* arg) {
    Py_VISIT(state(module).error);
    return 0;
}

// Py_CLEAR sets the field to null before it drops the reference, so a second run, as when
// freeModule follows a collection, does nothing.
int clear(PyObject* module) {
    Py_CLEAR(state(module).error);
    return 0;
}

// A module freed without a collection never went through m_clear, so the reference is dropped here
// too.
void freeModule(void* module) { clear(static_cast<PyObject*>(module)); }

// The entry with slot 0 ends the list.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

// With a positive m_size each module object gets its own State, so a second import in another
// interpreter has its own Error class.
PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "swisseph",
    .m_doc =
        "The Swiss Ephemeris (libswe): Julian days, delta T, positions of the\n"
        "bodies and house cusps, with pyswisseph's names, signatures and results.\n"
        "\n"
        "It reads only the system's data files (Debian's swe-basic-data), never\n"
        "those of the working folder or of SE_EPHE_PATH; set_ephe_path(path)\n"
        "chooses other files, set_ephe_path(None) the system's again. Where it\n"
        "finds no planet files, libswe computes with its analytic ephemeris, as\n"
        "the flags of a position say (FLG_MOSEPH).",
    .m_size = sizeof(State),
    .m_methods = functions,
    .m_slots = slots,
    .m_traverse = traverse,
    .m_clear = clear,
    .m_free = freeModule,
};

}  // namespace

// Returns the definition, not a module: Python makes the module object from it, allocates the
// state and then runs exec.
PyMODINIT_FUNC PyInit_swisseph() { return PyModuleDef_Init(&definition); }
