/*
 * Builds a one-line text for a drawing, gradient, marker or element out of shared pieces. A text
 * starts with opening(), which leaves the angle bracket open; the describe overload then appends
 * its own facts and closes it. Elements are dispatched by the shape they hold to the overloads in
 * the unnamed namespace, and their attributes do not appear in the text. Nothing is kept between
 * calls.
 */
#include "canvas/core/describe.hpp"

#include <initializer_list>
#include <utility>

#include "canvas/core/number.hpp"
#include "canvas/core/xml.hpp"

namespace canvas {
namespace {

using Named = std::pair<const char*, double>;

// "<drawSvg.Kind" and the numbers as name=value, the parameters' names.
std::string opening(const char* kind, std::initializer_list<Named> numbers) {
    // Returns the text without the closing '>', so that callers can add more; an empty list gives
    // just the kind, as in "<drawSvg.Path".
    std::string text = "<drawSvg.";
    text += kind;
    for (const auto& [name, value] : numbers) {
        text += ' ';
        text += name;
        text += '=';
        appendNumber(text, value);
    }
    return text;
}

void appendCount(std::string& text, std::size_t count, const char* noun) {
    text += std::to_string(count);
    text += ' ';
    text += noun;
    // Zero takes the plural too: "0 stops", "1 stop", "2 stops".
    if (count != 1) text += 's';
}

void appendPoint(std::string& text, double x, double y) {
    text += '(';
    appendNumber(text, x);
    text += ", ";
    appendNumber(text, y);
    text += ')';
}

std::string describe(const Circle& circle) {
    return opening("Circle", {{"cx", circle.cx}, {"cy", circle.cy}, {"r", circle.r}}) + '>';
}

std::string describe(const Line& line) {
    // The labels sx, sy, ex and ey match the names the Line constructor uses in its error
    // messages, not the field names.
    return opening("Line", {{"sx", line.x1}, {"sy", line.y1}, {"ex", line.x2}, {"ey", line.y2}}) +
           '>';
}

std::string describe(const ArcLine& arc) {
    return opening("ArcLine", {{"cx", arc.cx},
                               {"cy", arc.cy},
                               {"r", arc.r},
                               {"startDeg", arc.startDeg},
                               {"endDeg", arc.endDeg}}) +
           '>';
}

// Where it begins, how many segments, and the subpaths when more than one.
std::string describe(const Path& path) {
    const auto& commands = path.commands();
    std::string text = opening("Path", {});
    // Must come before commands.front() below, which has no meaning for an empty vector.
    if (commands.empty()) return text + " empty>";
    std::size_t subpaths = 0;
    for (const PathCommand& command : commands) {
        if (command.kind == PathCommand::Kind::moveTo) ++subpaths;
    }
    text += " from ";
    appendPoint(text, commands.front().x, commands.front().y);
    text += ", ";
    // What is not a moveTo is a segment. Commands M, l, l, M, l count as 5 - 2 = 3, giving "3
    // segments in 2 subpaths".
    appendCount(text, commands.size() - subpaths, "segment");
    if (subpaths > 1) {
        text += " in ";
        appendCount(text, subpaths, "subpath");
    }
    return text + '>';
}

}  // namespace

std::string describe(const Document& document) {
    std::string text = opening("Drawing", {});
    text += ' ';
    appendNumber(text, document.width);
    text += 'x';
    appendNumber(text, document.height);
    text += ", origin ";
    // As Document::centered places it.
    if (document.originX == 0.0 - document.width / 2 &&
        document.originY == 0.0 - document.height / 2) {
        // The comparison is exact and looks at the corner alone: a 600 by 600 drawing reads as
        // centered if its origin is (-300, -300), whichever way it was constructed.
        text += "center";
    } else {
        appendPoint(text, document.originX, document.originY);
    }
    text += ", ";
    appendCount(text, document.elements().size(), "element");
    return text + '>';
}

std::string describe(const RadialGradient& gradient) {
    std::string text =
        opening("RadialGradient", {{"cx", gradient.cx}, {"cy", gradient.cy}, {"r", gradient.r}});
    text += ", ";
    appendCount(text, gradient.stops().size(), "stop");
    return text + '>';
}

std::string describe(const Marker& marker) {
    std::string text = opening("Marker", {{"minx", marker.minX},
                                          {"miny", marker.minY},
                                          {"maxx", marker.maxX},
                                          {"maxy", marker.maxY},
                                          {"scale", marker.scale}});
    text += " orient=";
    // An angle is written bare and a text quoted, so the number 90 and the text "90" can be told
    // apart.
    if (const auto* angle = std::get_if<double>(&marker.orient)) {
        appendNumber(text, *angle);
    } else {
        text += xml::quoted(std::get<std::string>(marker.orient));
    }
    text += ", ";
    appendCount(text, marker.content().size(), "element");
    return text + '>';
}

std::string describe(const Element& element) {
    // The lambda is compiled for each alternative of Element::Shape, so a new shape needs a
    // describe overload of its own.
    return std::visit([](const auto& shape) { return describe(shape); }, element.shape());
}

}  // namespace canvas
