// main: the command line, in three forms told apart by the argument count.
// Every step reads sys.argv afresh and finds what it calls in the module
// namespace, in the order the forms fix, so the first bad value decides the
// error.
#include "runify/module.hpp"

#include <array>
#include <optional>
#include <utility>

namespace runify {

struct CommandLineNames {
    Texts texts;
    PyObject* const argv = texts("argv");
    PyObject* const builtinFloat = texts("float");
    PyObject* const timeFunction = texts("time");
    PyObject* const encode = texts("encode");
};

template <>
CommandLineNames* makeNames<CommandLineNames>() {
    return makeOwned<CommandLineNames>();
}
template <>
void releaseNames(CommandLineNames* names) {
    delete names;
}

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

Ref argv(PyObject* module) {
    return member(module, state(module).shared->sys, state(module).commandLine->argv);
}

// sys.argv[index]
Ref argument(PyObject* module, long index) {
    Ref arguments = argv(module);
    Ref key = arguments ? pyglue::toPython(index) : Ref{};
    return key ? Ref::steal(PyObject_GetItem(arguments.get(), key.get())) : Ref{};
}

// float(sys.argv[index]), `float` a global name.
Ref number(PyObject* module, long index) {
    Ref text = argument(module, index);
    return text ? callGlobal(module, state(module).commandLine->builtinFloat, text) : Ref{};
}

// nameToPlusCode(sys.argv[index])
Ref codeOfName(PyObject* module, long index) {
    Ref name = argument(module, index);
    return name ? callGlobal(module, state(module).shared->nameToPlusCode, name) : Ref{};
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

// text[start:stop], each bound an int or None.
template <class Start, class Stop>
Ref slice(const Ref& text, Start start, Stop stop) {
    Ref from = pyglue::toPython(start);
    Ref to = from ? pyglue::toPython(stop) : Ref{};
    Ref bounds = to ? Ref::steal(PySlice_New(from.get(), to.get(), nullptr)) : Ref{};
    return bounds ? Ref::steal(PyObject_GetItem(text.get(), bounds.get())) : Ref{};
}

enum class Moment { given, now };

struct PlaceAndTime {
    Ref lat;
    Ref lon;
    Ref epoch;
};

// float(sys.argv[1]), float(sys.argv[2]), then float(sys.argv[3]) or time.time().
std::optional<PlaceAndTime> placeAndTime(PyObject* module, Moment moment) {
    Ref lat = number(module, 1);
    Ref lon = lat ? number(module, 2) : Ref{};
    if (!lon) return std::nullopt;
    Ref epoch = moment == Moment::given ? number(module, 3)
                                        : callMember(module, state(module).shared->timeModule,
                                                     state(module).commandLine->timeFunction);
    if (!epoch) return std::nullopt;
    return PlaceAndTime{std::move(lat), std::move(lon), std::move(epoch)};
}

// drawSigil(lat, lon, epoch, squareRunify, radialRunify, fileName), unless making
// the file name failed.
bool draw(PyObject* module, const PlaceAndTime& at, const Ref& squareRunify,
          const Ref& radialRunify, const Ref& fileName) {
    return fileName && callGlobal(module, state(module).shared->drawSigil, at.lat, at.lon, at.epoch,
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
    const auto at = placeAndTime(module, moment);
    if (!at) return false;

    Ref plusCode = callMember(module, state(module).shared->olc, state(module).commandLine->encode,
                              at->lat, at->lon, 10);
    if (!plusCode) return false;
    // plusCode[4:] and plusCode[:4]: the radial sigil takes the first four.
    Ref squareRunify = slice(plusCode, 4, Py_None);
    if (!squareRunify) return false;
    Ref radialRunify = slice(plusCode, Py_None, 4);
    if (!radialRunify) return false;

    // The epoch as the host writes a float: 160 gives "160.0".
    return draw(module, *at, squareRunify, radialRunify,
                Ref::steal(PyUnicode_FromFormat("%S-%S.svg", plusCode.get(), at->epoch.get())));
}

bool printUsage(PyObject* module) {
    for (const char* line : usage) {
        Ref text = pyglue::toPython(line);
        if (!text || !callGlobal(module, state(module).shared->print, text)) return false;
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
