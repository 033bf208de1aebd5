// openlocationcode.openlocationcode: encode(latitude, longitude, codeLength=10),
// a compatible subset of the well-known package of that name, over olc::encode.
#include <array>
#include <climits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plus_codes/olc.hpp"
#include "pyglue/pyglue.hpp"

namespace {

constexpr std::array<std::string_view, 3> encodeParameters{"latitude", "longitude",
                                                           "codeLength"};
constexpr pyglue::Signature encodeSignature{"encode", encodeParameters, 2};
constexpr int defaultCodeLength = 10;

// What float() would accept, but not text: the well-known package does plain
// float arithmetic on its coordinates.
std::optional<double> coordinate(PyObject* value, const char* name) {
    PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
    if (!PyFloat_Check(value) &&
        (number == nullptr || (number->nb_float == nullptr && number->nb_index == nullptr))) {
        PyErr_Format(PyExc_TypeError, "encode() argument '%s' must be a real number, not %.200s",
                     name, Py_TYPE(value)->tp_name);
        return std::nullopt;
    }
    const double result = PyFloat_AsDouble(value);
    if (result == -1.0 && PyErr_Occurred()) return std::nullopt;
    return result;
}

// Any integer; one too large for an int is cut to the longest code like any
// long request, one too small is refused naming its full value.
std::optional<int> codeLength(PyObject* value) {
    if (!PyIndex_Check(value)) {
        PyErr_Format(PyExc_TypeError,
                     "encode() argument 'codeLength' must be an integer, not %.200s",
                     Py_TYPE(value)->tp_name);
        return std::nullopt;
    }
    pyglue::Ref integer = pyglue::Ref::steal(PyNumber_Index(value));
    if (!integer) return std::nullopt;
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
    if (result == -1 && PyErr_Occurred()) return std::nullopt;
    if (overflow > 0 || result > INT_MAX) return INT_MAX;
    if (overflow < 0 || result < INT_MIN) {
        pyglue::Ref text = pyglue::Ref::steal(PyObject_Str(integer.get()));
        const char* digits = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
        if (digits != nullptr) {
            PyErr_SetString(PyExc_ValueError, olc::invalidLengthMessage(digits).c_str());
        }
        return std::nullopt;
    }
    return static_cast<int>(result);
}

PyObject* encode(PyObject*, PyObject* args, PyObject* kwargs) {
    std::array<PyObject*, 3> values{};
    if (!pyglue::bindArguments(encodeSignature, args, kwargs, values)) return nullptr;
    const auto latitude = coordinate(values[0], "latitude");
    if (!latitude) return nullptr;
    const auto longitude = coordinate(values[1], "longitude");
    if (!longitude) return nullptr;
    const auto length = values[2] == nullptr ? defaultCodeLength : codeLength(values[2]);
    if (!length) return nullptr;
    try {
        const std::string code = olc::encode(*latitude, *longitude, *length);
        return PyUnicode_FromStringAndSize(code.data(), static_cast<Py_ssize_t>(code.size()));
    } catch (const std::invalid_argument& error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}

PyMethodDef functions[] = {
    {"encode", pyglue::methodFunction(encode),
     METH_VARARGS | METH_KEYWORDS,
     "encode($module, /, latitude, longitude, codeLength=10)\n--\n\n"
     "The Open Location Code of the point, with codeLength digits: 2, 4, 6, 8,\n"
     "10, or 11 and more (cut to 15). The latitude is clipped to +-90, the\n"
     "longitude normalised. Raises ValueError for any other length or a\n"
     "coordinate that is not finite."},
    {nullptr, nullptr, 0, nullptr},
};

int exec(PyObject* module) {
    return PyModule_AddStringConstant(module, "__version__", RUNIFY_VERSION);
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "openlocationcode.openlocationcode",
    "Open Location Code (plus code) encoder.",
    0,
    functions,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_openlocationcode() { return PyModuleDef_Init(&definition); }
