// astroChart: the moment and the place through the host's time conversion and
// the ephemeris `swe`, each call in a fixed order that a host's replacement
// may observe, then one arc per ring appended to the canvas as soon as it is
// made.
#include <array>
#include <optional>

#include "chart/binding.hpp"
#include "chart/rings.hpp"
#include "runify/module.hpp"

namespace runify {

using pyglue::Ref;

// The rings' centre and width, as their calls pass them.
constexpr long chartInts[] = {0, 7};
constexpr std::array<double, 0> chartFloats{};

struct ChartNames {
    Texts texts;
    PyObject* const progressWords = texts(chart::progressWords);
    PyObject* const gmtime = texts("gmtime");
    PyObject* const tm_year = texts("tm_year");
    PyObject* const tm_mon = texts("tm_mon");
    PyObject* const tm_mday = texts("tm_mday");
    PyObject* const tm_hour = texts("tm_hour");
    PyObject* const tm_min = texts("tm_min");
    PyObject* const tm_sec = texts("tm_sec");
    PyObject* const julday = texts("julday");
    PyObject* const deltat = texts("deltat");
    PyObject* const calc = texts("calc");
    PyObject* const houses_ex = texts("houses_ex");
    PyObject* const ArcLine = texts("ArcLine");
    PyObject* const append = texts("append");
    PyObject* const stroke = texts("stroke");
    PyObject* const stroke_width = texts("stroke_width");
    PyObject* const fill = texts("fill");
    PyObject* const none = texts("none");
    const Literals<chartInts, chartFloats> n{texts};
    // One list for every call without `colors`; astroChart only reads it,
    // and hands it to no one, so it can be part of no cycle.
    const Ref defaultColors = colorList();

    Ref colorList() {
        if (!texts.complete()) return {};
        Ref list = Ref::steal(PyList_New(chart::ringCount));
        for (std::size_t i = 0; list && i < chart::defaultColors.size(); ++i) {
            PyObject* color = texts(chart::defaultColors[i]);
            if (color == nullptr) return {};
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), Py_NewRef(color));
        }
        return list;
    }
};

template <>
ChartNames* makeNames<ChartNames>() {
    ChartNames* names = makeOwned<ChartNames>();
    if (names == nullptr || names->defaultColors) return names;
    delete names;
    return nullptr;
}
template <>
void releaseNames(ChartNames* names) {
    delete names;
}

namespace {

using pyglue::asDouble;
using pyglue::kw;

Ref attribute(const Ref& object, PyObject* name) {
    return Ref::steal(PyObject_GetAttr(object.get(), name));
}

// sequence[index], with the host's subscription. An exact tuple or list
// holding the item answers as its subscription would, and is read directly.
Ref itemAt(PyObject* sequence, Py_ssize_t index) {
    if (PyTuple_CheckExact(sequence) && index < PyTuple_GET_SIZE(sequence)) {
        return Ref::borrow(PyTuple_GET_ITEM(sequence, index));
    }
    if (PyList_CheckExact(sequence) && index < PyList_GET_SIZE(sequence)) {
        return Ref::borrow(PyList_GET_ITEM(sequence, index));
    }
    Ref key = pyglue::toPython(static_cast<long>(index));
    return key ? Ref::steal(PyObject_GetItem(sequence, key.get())) : Ref{};
}

// result[0][0]
Ref firstOfFirst(const Ref& result) {
    if (!result) return {};
    Ref first = itemAt(result.get(), 0);
    return first ? itemAt(first.get(), 0) : Ref{};
}

// The angles of the rings: the first house cusp, then the bodies 0 to 6.
std::optional<std::array<Ref, chart::ringCount>> ringAngles(PyObject* module, PyObject* lat,
                                                            PyObject* lon, PyObject* epoch) {
    const SharedNames& g = *state(module).shared;
    const ChartNames& s = *state(module).chart;
    Ref utc = callMember(module, g.timeModule, s.gmtime, epoch);
    if (!utc) return std::nullopt;
    const auto hour = asDouble(attribute(utc, s.tm_hour));
    const auto minute = hour ? asDouble(attribute(utc, s.tm_min)) : std::nullopt;
    const auto second = minute ? asDouble(attribute(utc, s.tm_sec)) : std::nullopt;
    if (!second) return std::nullopt;
    const double hours = chart::dayHours(*hour, *minute, *second);

    Ref year = attribute(utc, s.tm_year);
    Ref month = year ? attribute(utc, s.tm_mon) : Ref{};
    Ref day = month ? attribute(utc, s.tm_mday) : Ref{};
    Ref jd = day ? callMember(module, g.swe, s.julday, year, month, day, hours, 1) : Ref{};
    Ref delta = jd ? callMember(module, g.swe, s.deltat, jd) : Ref{};
    Ref te = delta ? Ref::steal(PyNumber_Add(jd.get(), delta.get())) : Ref{};
    if (!te) return std::nullopt;

    // Every body's position is asked for before any longitude is taken out.
    std::array<Ref, chart::ringCount> angles;
    for (int body = 0; body < chart::bodyCount; ++body) {
        angles[body + 1] = callMember(module, g.swe, s.calc, te, body);
        if (!angles[body + 1]) return std::nullopt;
    }
    for (int body = 0; body < chart::bodyCount; ++body) {
        angles[body + 1] = firstOfFirst(angles[body + 1]);
        if (!angles[body + 1]) return std::nullopt;
    }
    Ref placidus = Ref::steal(PyBytes_FromStringAndSize("P", 1));
    Ref cusps =
        placidus ? callMember(module, g.swe, s.houses_ex, jd, lat, lon, placidus, 0) : Ref{};
    angles[0] = firstOfFirst(cusps);
    if (!angles[0]) return std::nullopt;
    return angles;
}

}  // namespace

PyObject* astroChart(PyObject* module, const pyglue::Arguments& arguments) {
    PyObject* lat = arguments[0];
    PyObject* lon = arguments[1];
    PyObject* epoch = arguments[2];
    PyObject* canvas = arguments[3];
    const ChartNames& s = *state(module).chart;
    PyObject* colors = arguments[4] ? arguments[4] : s.defaultColors.get();

    if (!printProgress(module, s.progressWords, epoch)) return nullptr;
    const auto angles = ringAngles(module, lat, lon, epoch);
    if (!angles) return nullptr;

    for (int i = 0; i < chart::ringCount; ++i) {
        Ref color = itemAt(colors, i);
        const auto degree = color ? asDouble((*angles)[i]) : std::nullopt;
        if (!degree) return nullptr;
        const chart::Ring ring = chart::ring(i, *degree);
        Ref arc = callMember(module, state(module).shared->svg, s.ArcLine, s.n[0], s.n[0],
                             ring.radius, ring.startArc, ring.endArc, kw(s.stroke, color),
                             kw(s.stroke_width, s.n[7]), kw(s.fill, s.none));
        if (!arc || !pyglue::callMethod(canvas, s.append, arc)) return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace runify
