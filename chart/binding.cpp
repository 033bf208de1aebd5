// astroChart: the moment and the place through the host's time conversion and
// the ephemeris `swe`, in the order of the Python original, then one arc per
// ring appended to the canvas as soon as it is made.
#include <array>
#include <optional>
#include <string_view>

#include "chart/rings.hpp"
#include "glyphs/host_calls.hpp"
#include "runify/module.hpp"

namespace runify {
namespace {

using host::attribute;
using host::invoke;
using host::member;
using pyglue::Ref;

constexpr std::array<std::string_view, 5> chartParameters{"lat", "lon", "epoch", "canvas",
                                                          "colors"};
constexpr pyglue::Signature chartSignature{"astroChart", chartParameters, 4};

std::optional<double> asDouble(const Ref& number) {
    if (!number) return std::nullopt;
    const double value = PyFloat_AsDouble(number.get());
    if (value == -1.0 && PyErr_Occurred()) return std::nullopt;
    return value;
}

// result[0][0], with the host's subscription.
Ref firstOfFirst(const Ref& result) {
    if (!result) return {};
    Ref zero = host::toPython(0);
    if (!zero) return {};
    Ref first = Ref::steal(PyObject_GetItem(result.get(), zero.get()));
    return first ? Ref::steal(PyObject_GetItem(first.get(), zero.get())) : Ref{};
}

// The angles of the rings: the first house cusp, then the bodies 0 to 6.
std::optional<std::array<Ref, chart::ringCount>> ringAngles(PyObject* module, PyObject* lat,
                                                            PyObject* lon, PyObject* epoch) {
    Ref gmtime = member(module, "time", "gmtime");
    Ref utc = gmtime ? invoke(gmtime.get(), nullptr, epoch) : Ref{};
    if (!utc) return std::nullopt;
    const auto hour = asDouble(attribute(utc.get(), "tm_hour"));
    const auto minute = hour ? asDouble(attribute(utc.get(), "tm_min")) : std::nullopt;
    const auto second = minute ? asDouble(attribute(utc.get(), "tm_sec")) : std::nullopt;
    if (!second) return std::nullopt;
    const double hours = chart::dayHours(*hour, *minute, *second);

    Ref year = attribute(utc.get(), "tm_year");
    Ref month = year ? attribute(utc.get(), "tm_mon") : Ref{};
    Ref day = month ? attribute(utc.get(), "tm_mday") : Ref{};
    Ref julday = day ? member(module, "swe", "julday") : Ref{};
    Ref jd = julday ? invoke(julday.get(), nullptr, year, month, day, hours, 1) : Ref{};
    Ref deltat = jd ? member(module, "swe", "deltat") : Ref{};
    Ref delta = deltat ? invoke(deltat.get(), nullptr, jd) : Ref{};
    Ref te = delta ? Ref::steal(PyNumber_Add(jd.get(), delta.get())) : Ref{};
    if (!te) return std::nullopt;

    // Every body's position is asked for before any longitude is taken out.
    Ref swe = host::intern("swe");
    Ref calcName = swe ? host::intern("calc") : Ref{};
    if (!calcName) return std::nullopt;
    std::array<Ref, chart::ringCount> angles;
    for (int body = 0; body < chart::bodyCount; ++body) {
        Ref calc = member(module, swe.get(), calcName.get());
        angles[body + 1] = calc ? invoke(calc.get(), nullptr, te, body) : Ref{};
        if (!angles[body + 1]) return std::nullopt;
    }
    for (int body = 0; body < chart::bodyCount; ++body) {
        angles[body + 1] = firstOfFirst(angles[body + 1]);
        if (!angles[body + 1]) return std::nullopt;
    }
    Ref housesEx = member(module, "swe", "houses_ex");
    Ref placidus = housesEx ? Ref::steal(PyBytes_FromStringAndSize("P", 1)) : Ref{};
    Ref cusps = placidus ? invoke(housesEx.get(), nullptr, jd, lat, lon, placidus, 0) : Ref{};
    angles[0] = firstOfFirst(cusps);
    if (!angles[0]) return std::nullopt;
    return angles;
}

}  // namespace

PyObject* astroChart(PyObject* module, PyObject* args, PyObject* kwargs) {
    std::array<PyObject*, 5> values{};
    if (!pyglue::bindArguments(chartSignature, args, kwargs, values)) return nullptr;
    const auto [lat, lon, epoch, canvas, givenColors] = values;
    PyObject* colors = givenColors ? givenColors : defaultColors(module);

    Ref line = Ref::steal(Py_BuildValue("(sO)", "drawing astro chart for", epoch));
    if (!line || !pyglue::print(line.get())) return nullptr;
    const auto angles = ringAngles(module, lat, lon, epoch);
    if (!angles) return nullptr;

    Ref arcKeywords = host::keywordNames({"stroke", "stroke_width", "fill"});
    Ref append = arcKeywords ? host::intern("append") : Ref{};
    Ref svg = append ? host::intern("svg") : Ref{};
    Ref arcLineName = svg ? host::intern("ArcLine") : Ref{};
    if (!arcLineName) return nullptr;
    for (int i = 0; i < chart::ringCount; ++i) {
        Ref index = host::toPython(i);
        Ref color = index ? Ref::steal(PyObject_GetItem(colors, index.get())) : Ref{};
        const auto degree = color ? asDouble((*angles)[i]) : std::nullopt;
        if (!degree) return nullptr;
        const chart::Ring ring = chart::ring(i, *degree);
        Ref arcLine = member(module, svg.get(), arcLineName.get());
        Ref arc = arcLine ? invoke(arcLine.get(), arcKeywords.get(), 0, 0, ring.radius,
                                   ring.startArc, ring.endArc, color, 7, "none")
                          : Ref{};
        if (!arc || !host::invokeMethod(canvas, append.get(), arc)) return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace runify
