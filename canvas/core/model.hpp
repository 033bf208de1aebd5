// The document model of the canvas: a drawing, its elements in paint order,
// and the gradients and markers the elements refer to. Coordinates are
// mathematical (y up, angles in degrees counter-clockwise from +x); the
// writer turns them into SVG's.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace canvas {

// A value the model refuses: not finite, out of range, not XML text, an
// attribute name XML cannot hold or one given twice.
struct InvalidValue : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// A value of the wrong kind for its place: a marker as a paint, a number as
// a marker, a reference on a definition.
struct WrongKind : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

class RadialGradient;
class Marker;

// What an attribute holds. Gradients and markers are shared: one object may
// serve many elements and may still change (stops, content) until written.
using Value =
    std::variant<double, std::string, std::shared_ptr<RadialGradient>, std::shared_ptr<Marker>>;

struct Attribute {
    // In place, as a vector's emplace_back makes one.
    template <class Name, class Held>
    Attribute(Name&& name, Held&& value)
        : name(std::forward<Name>(name)), value(std::forward<Held>(value)) {}

    std::string name;
    Value value;
};

// The attribute name of the keyword `keyword` of `owner` (a class name such
// as "Circle", for messages): `_` becomes `-`, and the name must be an
// attribute name. It depends on the keyword alone, so it may be kept for
// the same keyword's next use.
struct AttributeName {
    // What it may refer to: the paints fill and stroke a gradient, the
    // marker properties marker-start, marker-mid and marker-end a marker.
    enum class Refers : unsigned char { nothing, gradient, marker };
    std::string name;
    Refers refers;
};
[[nodiscard]] AttributeName attributeName(std::string_view owner, std::string_view keyword);

// Refuses `value` as the attribute `name` of `owner` unless a text is XML
// text, a number finite, and a gradient or a marker stands where the name
// refers to one, and only when `onElement` (definitions and the drawing
// take texts and numbers). References must not be null.
void checkAttribute(std::string_view owner, const AttributeName& name, const Value& value,
                    bool onElement = true);
// The attribute `name` of `owner` holding `value`, checked.
[[nodiscard]] Attribute makeAttribute(std::string_view owner, const AttributeName& name,
                                      Value value, bool onElement = true);
// Both in one.
[[nodiscard]] Attribute makeAttribute(std::string_view owner, std::string_view keyword, Value value,
                                      bool onElement = true);

// The shapes, as given.
struct Circle {
    const double cx, cy, r;
    Circle(double cx, double cy, double r);
};

struct Line {
    const double x1, y1, x2, y2;
    Line(double x1, double y1, double x2, double y2);
};

// An open arc that always runs counter-clockwise from `startDeg` to `endDeg`
// (see arc.hpp for its geometry).
struct ArcLine {
    const double cx, cy, r, startDeg, endDeg;
    ArcLine(double cx, double cy, double r, double startDeg, double endDeg);
};

struct PathCommand {
    enum class Kind : unsigned char { moveTo, lineBy };
    Kind kind;
    double x, y;
};

class Path {
public:
    void moveTo(double x, double y);
    // A straight segment from the current point; a path must begin with moveTo.
    void lineBy(double dx, double dy);
    [[nodiscard]] const std::vector<PathCommand>& commands() const { return commands_; }

private:
    std::vector<PathCommand> commands_;
};

class Element {
public:
    using Shape = std::variant<Circle, Line, ArcLine, Path>;

    // Refuses an attribute given twice or one the shape writes itself.
    Element(Shape shape, std::vector<Attribute> attributes);

    [[nodiscard]] const Shape& shape() const { return shape_; }
    [[nodiscard]] Shape& shape() { return shape_; }
    [[nodiscard]] const std::vector<Attribute>& attributes() const { return attributes_; }

private:
    friend class Marker;  // which takes over the markers of the content it frees
    Shape shape_;
    std::vector<Attribute> attributes_;
};

struct GradientStop {
    double offset;
    std::string color;
    std::optional<double> opacity;
};

// Centre and radius in the coordinates of the element it paints.
class RadialGradient {
public:
    RadialGradient(double cx, double cy, double r, std::vector<Attribute> attributes = {});
    void addStop(double offset, std::string_view color, std::optional<double> opacity);

    const double cx, cy, r;
    [[nodiscard]] const std::vector<GradientStop>& stops() const { return stops_; }
    [[nodiscard]] const std::vector<Attribute>& attributes() const { return attributes_; }

private:
    std::vector<GradientStop> stops_;
    std::vector<Attribute> attributes_;
};

// A marker's box in its own coordinates, drawn `scale` stroke widths per
// unit, with its point (0, 0) on the path's point. `orient` is "auto", an
// angle, or any other text SVG takes.
class Marker {
public:
    using Orient = std::variant<double, std::string>;

    Marker(double minX, double minY, double maxX, double maxY, double scale, Orient orient,
           std::vector<Attribute> attributes = {});
    ~Marker();
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;

    // Refuses an element that refers, at any depth, to this marker: a marker
    // cannot contain itself (and shared ownership must not form a cycle).
    void append(std::shared_ptr<Element> element);

    const double minX, minY, maxX, maxY, scale;
    const Orient orient;
    [[nodiscard]] const std::vector<std::shared_ptr<Element>>& content() const { return content_; }
    [[nodiscard]] const std::vector<Attribute>& attributes() const { return attributes_; }

private:
    // Frees `content`, putting each marker that would go with it on `pending`.
    static void releaseContent(std::vector<std::shared_ptr<Element>>& content,
                               std::shared_ptr<Marker>& pending) noexcept;

    std::vector<std::shared_ptr<Element>> content_;
    std::vector<Attribute> attributes_;
    // The next marker on the list of those whose content is still to be freed.
    std::shared_ptr<Marker> next_;
    // Whether an element referring to this marker was ever appended to a marker: until then no
    // marker reaches this one, so an append need not search what it reaches. Never cleared,
    // which only costs a search.
    bool inMarkerContent_ = false;
};

// `width` by `height` canvas units whose lower left corner is the point
// (originX, originY).
class Document {
public:
    Document(double width, double height, double originX, double originY,
             std::vector<Attribute> attributes = {});
    // The point (0, 0) in the middle of the picture.
    static Document centered(double width, double height, std::vector<Attribute> attributes = {});

    void append(std::shared_ptr<Element> element);

    const double width, height, originX, originY;
    [[nodiscard]] const std::vector<std::shared_ptr<Element>>& elements() const {
        return elements_;
    }
    [[nodiscard]] const std::vector<Attribute>& attributes() const { return attributes_; }

private:
    std::vector<std::shared_ptr<Element>> elements_;
    std::vector<Attribute> attributes_;
};

}  // namespace canvas
