// main: the command line, in three forms told apart by the argument count.
// Every step reads sys.argv afresh and finds what it calls in the module
// namespace, in the order the forms fix, so the first bad value decides the
// error.
#include "runify/module.hpp"

#include <array>
#include <optional>
#include <utility>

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
    const State& s = state(module);
    return member(module, s.sys, s.argv);
}

// sys.argv[index]
Ref argument(PyObject* module, long index) {
    Ref arguments = argv(module);
    Ref key = arguments ? pyglue::toPython(index) : Ref{};
    return key ? Ref::steal(PyObject_GetItem(arguments.get(), key.get())) : Ref{};
}

// float(sys.argv[index]), `float` the host's builtin at this moment.
Ref number(PyObject* module, long index) {
    Ref text = argument(module, index);
    Ref convert = text ? pyglue::builtin(state(module).builtinFloat) : Ref{};
    return convert ? pyglue::call(convert.get(), text) : Ref{};
}

// nameToPlusCode(sys.argv[index])
Ref codeOfName(PyObject* module, long index) {
    Ref name = argument(module, index);
    return name ? callGlobal(module, state(module).nameToPlusCode, name) : Ref{};
}

// A name becomes part of a file name, never a path: str(name) with each "/"
// turned into "_".
Ref fileNamePart(PyObject* module, long index) {
    Ref name = argument(module, index);
    Ref text = name ? Ref::steal(PyObject_Str(name.get())) : Ref{};
    Ref slash = text ? pyglue::toPython("/") : Ref{};
    Ref underscore = slash ? pyglue::toPython("_") : Ref{};
    if (!underscore) return {};
    return Ref::steal(PyUnicode_Replace(text.get(), slash.get(), underscore.get(), -1));
}

enum class Moment { given, now };

struct PlaceAndTime {
    Ref lat;
    Ref lon;
    Ref epoch;
};

// float(sys.argv[1]), float(sys.argv[2]), then float(sys.argv[3]) or time.time().
std::optional<PlaceAndTime> placeAndTime(PyObject* module, Moment moment) {
    const State& s = state(module);
    Ref lat = number(module, 1);
    Ref lon = lat ? number(module, 2) : Ref{};
    if (!lon) return std::nullopt;
    Ref epoch = moment == Moment::given ? number(module, 3)
                                        : callMember(module, s.timeModule, s.timeFunction);
    if (!epoch) return std::nullopt;
    return PlaceAndTime{std::move(lat), std::move(lon), std::move(epoch)};
}

// drawSigil(lat, lon, epoch, squareRunify, radialRunify, fileName), unless making
// the file name failed.
bool draw(PyObject* module, const PlaceAndTime& at, const Ref& squareRunify,
          const Ref& radialRunify, const Ref& fileName) {
    return fileName && callGlobal(module, state(module).drawSigil, at.lat, at.lon, at.epoch,
                                  squareRunify, radialRunify, fileName);
}

// latitude longitude epoch first-name last-name
bool drawPerson(PyObject* module) {
    const auto at = placeAndTime(module, Moment::given);
    if (!at) return false;

    Ref squareRunify = codeOfName(module, 4);  // the first name
    if (!squareRunify) return false;
    Ref radialRunify = codeOfName(module, 5);  // the last name
    if (!radialRunify) return false;

    Ref last = fileNamePart(module, 5);
    if (!last) return false;
    Ref first = fileNamePart(module, 4);
    if (!first) return false;
    return draw(module, *at, squareRunify, radialRunify,
                Ref::steal(PyUnicode_FromFormat("%U_%U.svg", last.get(), first.get())));
}

// latitude longitude [epoch]
bool drawPlace(PyObject* module, Moment moment) {
    const State& s = state(module);
    const auto at = placeAndTime(module, moment);
    if (!at) return false;

    Ref plusCode = callMember(module, s.olc, s.encode, at->lat, at->lon, codeLength);
    if (!plusCode) return false;
    Ref squareRunify =
        Ref::steal(PySequence_GetSlice(plusCode.get(), radialLength, PY_SSIZE_T_MAX));
    if (!squareRunify) return false;
    Ref radialRunify = Ref::steal(PySequence_GetSlice(plusCode.get(), 0, radialLength));
    if (!radialRunify) return false;

    // The epoch as the host writes a float: 160 gives "160.0".
    return draw(module, *at, squareRunify, radialRunify,
                Ref::steal(PyUnicode_FromFormat("%S-%S.svg", plusCode.get(), at->epoch.get())));
}

bool printUsage(PyObject* module) {
    for (const char* line : usage) {
        Ref text = pyglue::toPython(line);
        if (!text || !pyglue::print(state(module).print, text.get())) return false;
    }
    return true;
}

}  // namespace

PyObject* main(PyObject* module) {
    Ref arguments = argv(module);
    if (!arguments) return nullptr;
    const Py_ssize_t count = PyObject_Length(arguments.get());
    if (count < 0) return nullptr;

    bool done = false;
    switch (count - 1) {
    case 5: done = drawPerson(module); break;
    case 3: done = drawPlace(module, Moment::given); break;
    case 2: done = drawPlace(module, Moment::now); break;
    default: done = printUsage(module); break;
    }
    if (!done) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace runify
