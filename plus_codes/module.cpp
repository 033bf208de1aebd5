// openlocationcode.openlocationcode: encode(latitude, longitude, codeLength=10),
// a compatible subset of the well-known package of that name, over olc::encode.
#include "pyglue/pyglue.hpp"  // Python.h, before any standard header

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plus_codes/olc.hpp"

namespace {

constexpr int defaultCodeLength = 10;

bool raiseError(PyObject*) noexcept {
    try {
        throw;
    } catch (const std::invalid_argument& error) {
        PyErr_SetString(PyExc_ValueError, error.what());
        return true;
    } catch (...) {
        return false;
    }
}

constexpr pyglue::Errors errors{.raise = raiseError};

constexpr std::array<std::string_view, 3> encodeParameters{"latitude", "longitude", "codeLength"};
constexpr std::string_view encodeDefaults[] = {"10"};
constexpr pyglue::Signature encodeSignature{
    .name = "encode", .parameters = encodeParameters, .required = 2, .defaults = encodeDefaults};

// The coordinates are what float() would accept, but not text: the
// well-known package does plain float arithmetic on them. Any integer is a
// length; one too large for an int is cut to the longest code like any long
// request, one too small is refused naming its full value.
PyObject* encode(PyObject*, const pyglue::Arguments& arguments) {
    const auto latitude = pyglue::realArgument(encodeSignature, 0, arguments[0]);
    if (!latitude) return nullptr;
    const auto longitude = pyglue::realArgument(encodeSignature, 1, arguments[1]);
    if (!longitude) return nullptr;
    int length = defaultCodeLength;
    if (arguments[2] != nullptr) {
        const auto given = pyglue::integerArgument(encodeSignature, 2, arguments[2]);
        if (!given) return nullptr;
        if (given->overflow < 0) {
            const pyglue::Ref digits = pyglue::Ref::steal(PyObject_Str(given->exact.get()));
            const auto text = digits ? pyglue::utf8(digits.get()) : std::nullopt;
            if (text) PyErr_SetString(PyExc_ValueError, olc::invalidLengthMessage(*text).c_str());
            return nullptr;
        }
        length = given->value;
    }
    const std::string code = olc::encode(*latitude, *longitude, length);
    return PyUnicode_FromStringAndSize(code.data(), static_cast<Py_ssize_t>(code.size()));
}

PyMethodDef functions[] = {
    pyglue::method<errors, encodeSignature, encode>(
        "The Open Location Code of the point, with codeLength digits: 2, 4, 6, 8,\n"
        "10, or 11 and more (cut to 15). The latitude is clipped to +-90, the\n"
        "longitude normalised. Raises ValueError for any other length or a\n"
        "coordinate that is not finite."),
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
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "openlocationcode.openlocationcode",
    .m_doc = "Open Location Code (plus code) encoder.",
    .m_size = 0,
    .m_methods = functions,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_openlocationcode() { return PyModuleDef_Init(&definition); }
