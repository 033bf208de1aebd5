// The swisseph module: the part of pyswisseph's interface that runify uses,
// over the real libswe.
//
// libswe keeps global state and is not thread-safe. Every call holds the GIL
// from start to end (none releases it), and that serialises them.
#include "pyglue/pyglue.hpp"  // Python.h, before any standard header

#include <swephexp.h>

#include <climits>
#include <cstddef>
#include <new>
#include <span>
#include <string>

#include "ephemeris/ephemeris.hpp"

namespace {

struct State {
    PyObject* error;  // swisseph.Error
};

State& state(PyObject* module) { return *static_cast<State*>(PyModule_GetState(module)); }

// One call's arguments, bound to a signature and converted one parameter at
// a time. Each read leaves `out` (the default) alone for an absent argument;
// on failure it sets a TypeError or OverflowError naming the parameter.
template <std::size_t N>
class Arguments {
public:
    explicit Arguments(const pyglue::Signature& signature) : signature_{signature} {}

    bool bind(PyObject* args, PyObject* kwargs) {
        return pyglue::bindArguments(signature_, args, kwargs, values_);
    }

    bool read(std::size_t index, double& out) const {
        PyObject* value = values_[index];
        if (value == nullptr) return true;
        const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
        if (!PyFloat_Check(value) && !PyLong_Check(value) &&
            (number == nullptr || (number->nb_float == nullptr && number->nb_index == nullptr))) {
            return typeError(index, "a real number", Py_TYPE(value)->tp_name);
        }
        out = PyFloat_AsDouble(value);
        return !(out == -1.0 && PyErr_Occurred());
    }

    bool read(std::size_t index, int& out) const {
        PyObject* value = values_[index];
        if (value == nullptr) return true;
        if (!PyIndex_Check(value)) return typeError(index, "an integer", Py_TYPE(value)->tp_name);
        pyglue::Ref integer = pyglue::Ref::steal(PyNumber_Index(value));
        if (!integer) return false;
        int overflow = 0;
        const long long wide = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
        if (wide == -1 && PyErr_Occurred()) return false;
        if (overflow != 0 || wide < INT_MIN || wide > INT_MAX) {
            std::string message = prefix(index) + " is out of range for a C int";
            if (overflow == 0) message += ": " + std::to_string(wide);
            PyErr_SetString(PyExc_OverflowError, message.c_str());
            return false;
        }
        out = static_cast<int>(wide);
        return true;
    }

    // A one-byte bytes, as pyswisseph takes the house system.
    bool read(std::size_t index, char& out) const {
        PyObject* value = values_[index];
        if (value == nullptr) return true;
        if (!PyBytes_Check(value))
            return typeError(index, "a one-byte bytes", Py_TYPE(value)->tp_name);
        if (PyBytes_GET_SIZE(value) != 1) {
            return typeError(index, "a one-byte bytes",
                             "bytes of length " + std::to_string(PyBytes_GET_SIZE(value)));
        }
        out = PyBytes_AS_STRING(value)[0];
        return true;
    }

    // A str or None, as pyswisseph takes a path: `out` holds the str in the
    // file-system encoding, and stays empty for None.
    bool read(std::size_t index, pyglue::Ref& out) const {
        PyObject* value = values_[index];
        if (value == nullptr || value == Py_None) return true;
        if (!PyUnicode_Check(value))
            return typeError(index, "str or None", Py_TYPE(value)->tp_name);
        out = pyglue::Ref::steal(PyUnicode_EncodeFSDefault(value));
        return static_cast<bool>(out);
    }

private:
    [[nodiscard]] std::string prefix(std::size_t index) const {
        return std::string{signature_.function} + "() argument '" +
               std::string{signature_.parameters[index]} + "'";
    }

    bool typeError(std::size_t index, const char* expected, const std::string& got) const {
        const std::string message = prefix(index) + " must be " + expected + ", not " + got;
        PyErr_SetString(PyExc_TypeError, message.c_str());
        return false;
    }

    const pyglue::Signature& signature_;
    std::array<PyObject*, N> values_{};
};

// Runs a core call; its errors become swisseph.Error.
template <class Compute>
PyObject* guarded(PyObject* module, Compute compute) {
    try {
        return compute();
    } catch (const ephemeris::Error& error) {
        // libswe's messages may hold bytes of a file name that are not UTF-8.
        const std::string_view text = error.what();
        pyglue::Ref message = pyglue::Ref::steal(PyUnicode_DecodeUTF8(
            text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace"));
        if (message) PyErr_SetObject(state(module).error, message.get());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}

pyglue::Ref tupleOf(std::span<const double> values) {
    pyglue::Ref tuple = pyglue::Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    if (!tuple) return {};
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (item == nullptr) return {};
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item);
    }
    return tuple;
}

PyObject* positionResult(const ephemeris::Position& position) {
    const pyglue::Ref coordinates = tupleOf(position.coordinates);
    if (!coordinates) return nullptr;
    return Py_BuildValue("(Oi)", coordinates.get(), static_cast<int>(position.flags));
}

constexpr std::string_view juldayParameters[] = {"year", "month", "day", "hour", "cal"};
constexpr pyglue::Signature juldaySignature{"julday", juldayParameters, 3};

PyObject* julday(PyObject* module, PyObject* args, PyObject* kwargs) {
    Arguments<5> arguments{juldaySignature};
    int year = 0;
    int month = 0;
    int day = 0;
    double hour = 12.0;
    int calendar = SE_GREG_CAL;
    if (!arguments.bind(args, kwargs) || !arguments.read(0, year) || !arguments.read(1, month) ||
        !arguments.read(2, day) || !arguments.read(3, hour) || !arguments.read(4, calendar)) {
        return nullptr;
    }
    return guarded(module, [&] {
        return PyFloat_FromDouble(ephemeris::julianDay(year, month, day, hour, calendar));
    });
}

constexpr std::string_view deltatParameters[] = {"tjd"};
constexpr pyglue::Signature deltatSignature{"deltat", deltatParameters, 1};

PyObject* deltat(PyObject* module, PyObject* args, PyObject* kwargs) {
    Arguments<1> arguments{deltatSignature};
    double tjd = 0;
    if (!arguments.bind(args, kwargs) || !arguments.read(0, tjd)) return nullptr;
    return guarded(module, [&] { return PyFloat_FromDouble(ephemeris::deltaT(tjd)); });
}

constexpr std::string_view calcParameters[] = {"tjd", "planet", "flags"};
constexpr pyglue::Signature calcSignature{"calc", calcParameters, 2};
constexpr std::string_view calcUtParameters[] = {"tjdut", "planet", "flags"};
constexpr pyglue::Signature calcUtSignature{"calc_ut", calcUtParameters, 2};

template <const pyglue::Signature& signature, auto compute>
PyObject* calcFunction(PyObject* module, PyObject* args, PyObject* kwargs) {
    Arguments<3> arguments{signature};
    double tjd = 0;
    int planet = 0;
    int flags = SEFLG_SWIEPH | SEFLG_SPEED;
    if (!arguments.bind(args, kwargs) || !arguments.read(0, tjd) || !arguments.read(1, planet) ||
        !arguments.read(2, flags)) {
        return nullptr;
    }
    return guarded(module, [&] { return positionResult(compute(tjd, planet, flags)); });
}

constexpr std::string_view housesParameters[] = {"tjdut", "lat", "lon", "hsys", "flags"};
constexpr pyglue::Signature housesSignature{"houses_ex", housesParameters, 3};

PyObject* houses_ex(PyObject* module, PyObject* args, PyObject* kwargs) {
    Arguments<5> arguments{housesSignature};
    double tjdUt = 0;
    double latitude = 0;
    double longitude = 0;
    char system = 'P';
    int flags = 0;
    if (!arguments.bind(args, kwargs) || !arguments.read(0, tjdUt) ||
        !arguments.read(1, latitude) || !arguments.read(2, longitude) ||
        !arguments.read(3, system) || !arguments.read(4, flags)) {
        return nullptr;
    }
    return guarded(module, [&]() -> PyObject* {
        const ephemeris::Houses houses =
            ephemeris::houses(tjdUt, latitude, longitude, system, flags);
        const pyglue::Ref cusps = tupleOf(houses.cusps);
        if (!cusps) return nullptr;
        const pyglue::Ref ascmc = tupleOf(houses.ascmc);
        if (!ascmc) return nullptr;
        return PyTuple_Pack(2, cusps.get(), ascmc.get());
    });
}

constexpr std::string_view setEphePathParameters[] = {"path"};
constexpr pyglue::Signature setEphePathSignature{"set_ephe_path", setEphePathParameters, 0};

PyObject* set_ephe_path(PyObject* module, PyObject* args, PyObject* kwargs) {
    Arguments<1> arguments{setEphePathSignature};
    pyglue::Ref path;  // empty: the system's data
    if (!arguments.bind(args, kwargs) || !arguments.read(0, path)) return nullptr;
    const std::string_view folders =
        path ? std::string_view{PyBytes_AS_STRING(path.get()),
                                static_cast<std::size_t>(PyBytes_GET_SIZE(path.get()))}
             : std::string_view{};
    return guarded(module, [&] {
        ephemeris::setDataPath(folders);
        Py_RETURN_NONE;
    });
}

PyMethodDef functions[] = {
    {"julday", pyglue::methodFunction(julday), METH_VARARGS | METH_KEYWORDS,
     "julday($module, /, year, month, day, hour=12.0, cal=GREG_CAL)\n--\n\n"
     "Julian day number (UT) of a calendar date; hour is the decimal hour, cal\n"
     "GREG_CAL or JUL_CAL."},
    {"deltat", pyglue::methodFunction(deltat), METH_VARARGS | METH_KEYWORDS,
     "deltat($module, /, tjd)\n--\n\n"
     "Delta T (ET - UT) in days at Julian day tjd."},
    {"calc", pyglue::methodFunction(calcFunction<calcSignature, ephemeris::position>),
     METH_VARARGS | METH_KEYWORDS,
     "calc($module, /, tjd, planet, flags=FLG_SWIEPH|FLG_SPEED)\n--\n\n"
     "Position of a body at Julian day tjd (ephemeris time):\n"
     "((lon, lat, dist, lon_speed, lat_speed, dist_speed), retflag)."},
    {"calc_ut", pyglue::methodFunction(calcFunction<calcUtSignature, ephemeris::positionUt>),
     METH_VARARGS | METH_KEYWORDS,
     "calc_ut($module, /, tjdut, planet, flags=FLG_SWIEPH|FLG_SPEED)\n--\n\n"
     "As calc, at Julian day tjdut in universal time."},
    {"houses_ex", pyglue::methodFunction(houses_ex), METH_VARARGS | METH_KEYWORDS,
     "houses_ex($module, /, tjdut, lat, lon, hsys=b'P', flags=0)\n--\n\n"
     "House cusps and angles: (cusps, ascmc). cusps holds 12 values, the first\n"
     "house first (36 for the Gauquelin sectors, b'G' or b'g'); ascmc holds the\n"
     "Ascendant, MC, ARMC, Vertex, equatorial Ascendant, the co-Ascendants of\n"
     "Koch and Munkasey and the polar Ascendant. Within the polar circles, where\n"
     "Placidus and Koch cusps do not exist, the cusps are Porphyry's."},
    {"set_ephe_path", pyglue::methodFunction(set_ephe_path), METH_VARARGS | METH_KEYWORDS,
     "set_ephe_path($module, /, path=None)\n--\n\n"
     "Reads the ephemeris files (planets, Moon, orbital elements) from the\n"
     "folders in path, separated by ':', from now on; None or \"\" stands for the\n"
     "system's data, which the module reads from its import. SE_EPHE_PATH in\n"
     "the environment is ignored. Delta T stays the system's: libswe reads its\n"
     "table once, at the import."},
    {nullptr, nullptr, 0, nullptr},
};

struct Constant {
    const char* name;
    int value;
};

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

int exec(PyObject* module) {
    if (PyModule_AddStringConstant(module, "__version__", RUNIFY_VERSION) < 0) return -1;
    for (const Constant& constant : constants) {
        if (PyModule_AddIntConstant(module, constant.name, constant.value) < 0) return -1;
    }
    state(module).error = PyErr_NewExceptionWithDoc(
        "swisseph.Error",
        "An error reported by the Swiss Ephemeris, or an argument it cannot take.", PyExc_Exception,
        nullptr);
    if (state(module).error == nullptr ||
        PyModule_AddObjectRef(module, "Error", state(module).error) < 0) {
        return -1;
    }
    // Before any computation, so that no file of the working folder ever counts.
    const pyglue::Ref done = pyglue::Ref::steal(guarded(module, [] {
        ephemeris::useSystemData();
        Py_RETURN_NONE;
    }));
    return done ? 0 : -1;
}

int traverse(PyObject* module, visitproc visit, void* arg) {
    Py_VISIT(state(module).error);
    return 0;
}

int clear(PyObject* module) {
    Py_CLEAR(state(module).error);
    return 0;
}

void freeModule(void* module) { clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "swisseph",
    "The Swiss Ephemeris (libswe): Julian days, delta T, positions of the\n"
    "bodies and house cusps, with pyswisseph's names, signatures and results.\n"
    "\n"
    "It reads only the system's data files (Debian's swe-basic-data), never\n"
    "those of the working folder or of SE_EPHE_PATH; set_ephe_path(path)\n"
    "chooses other files, set_ephe_path(None) the system's again. Where it\n"
    "finds no planet files, libswe computes with its analytic ephemeris, as\n"
    "the flags of a position say (FLG_MOSEPH).",
    sizeof(State),
    functions,
    slots,
    traverse,
    clear,
    freeModule,
};

}  // namespace

PyMODINIT_FUNC PyInit_swisseph() { return PyModuleDef_Init(&definition); }
