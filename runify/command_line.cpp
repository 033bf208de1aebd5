// main: the command line, in three forms told apart by the argument count.
// Every step reads sys.argv afresh and finds what it calls in the module
// namespace, in the order the forms fix, so the first bad value decides the
// error.
#include "runify/module.hpp"

#include <array>

namespace runify {
namespace {

using pyglue::Ref;

constexpr std::array usage{
    "--------------------------------------------",
    "Please provide arguments: <decimal latitude> <decimal longitude> (<epoch timestamp> "
    "<first name> <last name>)",
    "--------------------------------------------",
    "If you only provide latitude and longitude, the timestamp is calculated automatically for "
    "this moment.",
    "If you provice first- and last name of a person, please provide their birth-location "
    "coordinates and birth-time as geospatial arguments",
    "--------------------------------------------",
};

// Where the location code is cut: the radial sigil takes what comes before.
constexpr Py_ssize_t radialLength = 4;
constexpr long codeLength = 10;

Ref argv(PyObject* module) {
    Ref sys = global(module, "sys");
    if (!sys) return {};
    return Ref::steal(PyObject_GetAttrString(sys.get(), "argv"));
}

// sys.argv[index]
Ref argument(PyObject* module, long index) {
    Ref arguments = argv(module);
    if (!arguments) return {};
    Ref key = Ref::steal(PyLong_FromLong(index));
    if (!key) return {};
    return Ref::steal(PyObject_GetItem(arguments.get(), key.get()));
}

// float(sys.argv[index])
Ref number(PyObject* module, long index) {
    Ref text = argument(module, index);
    if (!text) return {};
    return Ref::steal(PyNumber_Float(text.get()));
}

// A name becomes part of a file name, never a path: str(name) with each "/"
// turned into "_".
Ref fileNamePart(PyObject* module, long index) {
    Ref name = argument(module, index);
    if (!name) return {};
    Ref text = Ref::steal(PyObject_Str(name.get()));
    Ref slash = Ref::steal(PyUnicode_FromString("/"));
    Ref underscore = Ref::steal(PyUnicode_FromString("_"));
    if (!text || !slash || !underscore) return {};
    return Ref::steal(PyUnicode_Replace(text.get(), slash.get(), underscore.get(), -1));
}

Ref callGlobal(PyObject* module, const char* name, auto... arguments) {
    Ref function = global(module, name);
    if (!function) return {};
    return pyglue::call(function.get(), arguments...);
}

Ref callModuleFunction(PyObject* module, const char* moduleName, const char* name,
                       auto... arguments) {
    Ref owner = global(module, moduleName);
    Ref method = Ref::steal(PyUnicode_InternFromString(name));
    if (!owner || !method) return {};
    return pyglue::callMethod(owner.get(), method.get(), arguments...);
}

bool draw(PyObject* module, PyObject* lat, PyObject* lon, PyObject* epoch,
          PyObject* squareRunify, PyObject* radialRunify, PyObject* fileName) {
    return static_cast<bool>(
        callGlobal(module, "drawSigil", lat, lon, epoch, squareRunify, radialRunify, fileName));
}

// latitude longitude epoch first-name last-name
bool drawPerson(PyObject* module) {
    Ref lat = number(module, 1);
    if (!lat) return false;
    Ref lon = number(module, 2);
    if (!lon) return false;
    Ref epoch = number(module, 3);
    if (!epoch) return false;

    Ref firstName = argument(module, 4);
    if (!firstName) return false;
    Ref squareRunify = callGlobal(module, "nameToPlusCode", firstName.get());
    if (!squareRunify) return false;
    Ref lastName = argument(module, 5);
    if (!lastName) return false;
    Ref radialRunify = callGlobal(module, "nameToPlusCode", lastName.get());
    if (!radialRunify) return false;

    Ref last = fileNamePart(module, 5);
    if (!last) return false;
    Ref first = fileNamePart(module, 4);
    if (!first) return false;
    Ref fileName = Ref::steal(PyUnicode_FromFormat("%U_%U.svg", last.get(), first.get()));
    return fileName && draw(module, lat.get(), lon.get(), epoch.get(), squareRunify.get(),
                            radialRunify.get(), fileName.get());
}

enum class Moment { given, now };

// latitude longitude [epoch]
bool drawPlace(PyObject* module, Moment moment) {
    Ref lat = number(module, 1);
    if (!lat) return false;
    Ref lon = number(module, 2);
    if (!lon) return false;
    Ref epoch = moment == Moment::given ? number(module, 3)
                                        : callModuleFunction(module, "time", "time");
    if (!epoch) return false;

    Ref length = Ref::steal(PyLong_FromLong(codeLength));
    if (!length) return false;
    Ref plusCode = callModuleFunction(module, "olc", "encode", lat.get(), lon.get(), length.get());
    if (!plusCode) return false;
    Ref squareRunify =
        Ref::steal(PySequence_GetSlice(plusCode.get(), radialLength, PY_SSIZE_T_MAX));
    if (!squareRunify) return false;
    Ref radialRunify = Ref::steal(PySequence_GetSlice(plusCode.get(), 0, radialLength));
    if (!radialRunify) return false;

    // The epoch as the host writes a float: 160 gives "160.0".
    Ref fileName = Ref::steal(PyUnicode_FromFormat("%S-%S.svg", plusCode.get(), epoch.get()));
    return fileName && draw(module, lat.get(), lon.get(), epoch.get(), squareRunify.get(),
                            radialRunify.get(), fileName.get());
}

bool printUsage() {
    for (const char* line : usage) {
        Ref text = Ref::steal(PyUnicode_FromString(line));
        if (!text || !pyglue::print(text.get())) return false;
    }
    return true;
}

}  // namespace

PyObject* main(PyObject* module, PyObject*) {
    Ref arguments = argv(module);
    if (!arguments) return nullptr;
    const Py_ssize_t count = PyObject_Length(arguments.get());
    if (count < 0) return nullptr;

    bool done = false;
    switch (count - 1) {
    case 5: done = drawPerson(module); break;
    case 3: done = drawPlace(module, Moment::given); break;
    case 2: done = drawPlace(module, Moment::now); break;
    default: done = printUsage(); break;
    }
    if (!done) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace runify
