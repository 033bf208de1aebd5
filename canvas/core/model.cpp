/*
 * Checks what goes into a drawing and keeps the ownership between markers and elements free of
 * cycles. Constructors check their numbers while initializing members and their attribute names in
 * the body, so a refused object never comes into being; refusals are thrown as InvalidValue or
 * WrongKind. Attribute values are checked earlier, on the way through attributeName,
 * checkAttribute and makeAttribute; the constructors that receive the finished attributes look at
 * the names alone. Markers own elements that may own further markers, so Marker::append searches
 * for a way back to itself, and the destructor takes such chains apart in a loop.
 */
#include "canvas/core/model.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "canvas/core/number.hpp"
#include "canvas/core/writer.hpp"
#include "canvas/core/xml.hpp"

namespace canvas {
namespace {

// Gives the start of a message, such as "Circle() argument 'cx'"; the caller supplies the rest,
// including the leading space.
std::string argument(std::string_view owner, std::string_view parameter) {
    std::string text{owner};
    text += "() argument '";
    text += parameter;
    text += '\'';
    return text;
}

// The checks of numbers and texts are inline, their refusals out of line:
// each constructor's checks stay a few comparisons.
[[noreturn, gnu::cold, gnu::noinline]] void refuseArgument(double value, std::string_view owner,
                                                           std::string_view parameter,
                                                           const char* needs) {
    throw InvalidValue(argument(owner, parameter) + needs + describeNumber(value));
}

inline double finite(double value, std::string_view owner, std::string_view parameter) {
    if (!std::isfinite(value)) refuseArgument(value, owner, parameter, " must be finite, not ");
    return value;
}

// SVG holds a negative size to be an error; zero is fine (nothing is drawn).
inline double size(double value, std::string_view owner, std::string_view parameter) {
    // finite() has to run first: NaN < 0 is false, so a NaN would otherwise pass as a size.
    // Negative zero also compares as not below zero and is accepted.
    if (finite(value, owner, parameter) < 0) {
        refuseArgument(value, owner, parameter, " must not be negative, not ");
    }
    return value;
}

[[noreturn, gnu::cold, gnu::noinline]] void refuseText(std::string_view value,
                                                       std::string_view owner,
                                                       std::string_view kind,
                                                       std::string_view name) {
    // textProblem is dereferenced without a test, which relies on the caller having found that
    // isText refuses this very value.
    throw InvalidValue(std::string{owner} + "() " + std::string{kind} + " '" + std::string{name} +
                       "' value " + xml::quoted(value) +
                       " is no XML text: " + *xml::textProblem(value));
}

// Refuses a value that is no XML text. `kind` and `name` say what the text
// is: "argument" "color", "attribute" "fill".
inline void checkText(std::string_view value, std::string_view owner, std::string_view kind,
                      std::string_view name) {
    if (!xml::isText(value)) refuseText(value, owner, kind, name);
}

// Refuses a name given twice.
void checkRepeats(std::string_view owner, const std::vector<Attribute>& attributes) {
    auto twice = [&](std::string_view name) {
        throw InvalidValue(std::string{owner} + "() attribute '" + std::string{name} +
                           "' is given twice");
    };
    // The few attributes of a shape are compared pairwise; many are sorted.
    constexpr std::size_t fewAttributes = 16;
    // At the limit of 16 names the pairwise loop makes at most 120 comparisons and needs no
    // allocation. It reports the first repeat in the order given, while the sorted branch reports
    // the first in alphabetical order.
    if (attributes.size() <= fewAttributes) {
        for (std::size_t i = 1; i < attributes.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (attributes[i].name == attributes[j].name) twice(attributes[i].name);
            }
        }
        return;
    }
    // Views are sorted instead of the attributes, so the caller's order, which it may rely on,
    // stays as it was. They point into the attributes' names and remain valid because the vector
    // is not changed here.
    std::vector<std::string_view> names;
    names.reserve(attributes.size());
    for (const Attribute& attribute : attributes) names.emplace_back(attribute.name);
    std::sort(names.begin(), names.end());
    const auto repeated = std::adjacent_find(names.begin(), names.end());
    if (repeated != names.end()) twice(*repeated);
}

[[noreturn, gnu::cold, gnu::noinline]] void refuseWritten(std::string_view owner,
                                                          const std::string& name) {
    throw InvalidValue(std::string{owner} + "() attribute '" + name + "' is written by " +
                       std::string{owner} + " itself");
}

// Refuses a name given twice, or one that `owner` writes itself. The names
// written are each owner's constants, compared inline.
template <std::size_t n>
[[gnu::always_inline]] inline void checkNames(std::string_view owner,
                                              const std::vector<Attribute>& attributes,
                                              const std::string_view (&written)[n]) {
    // Written names are looked for before repeats, so a Circle given "cx" twice is told that
    // Circle writes it, not that it is given twice.
    for (const Attribute& attribute : attributes) {
        for (const std::string_view name : written) {
            if (attribute.name == name) refuseWritten(owner, attribute.name);
        }
    }
    checkRepeats(owner, attributes);
}

Marker::Orient checkedOrient(Marker::Orient orient) {
    // Exactly one of the two checks applies: a text must be XML text, whatever word it is, and an
    // angle must be finite.
    if (const auto* word = std::get_if<std::string>(&orient)) {
        checkText(*word, "Marker", "argument", "orient");
    } else {
        finite(std::get<double>(orient), "Marker", "orient");
    }
    return orient;
}

bool refersDirectly(const Element& element, const Marker* target) {
    return std::any_of(
        element.attributes().begin(), element.attributes().end(), [&](const Attribute& attribute) {
            const auto* marker = std::get_if<std::shared_ptr<Marker>>(&attribute.value);
            return marker != nullptr && marker->get() == target;
        });
}

// True when `element` refers to `target` through its markers, their content,
// those elements' markers, and so on.
bool refersTo(const Element& element, const Marker* target) {
    // A depth-first search with its own stack, so a long chain of markers cannot exhaust the call
    // stack. If the element uses A, A's content uses B and B's content uses the target, the first
    // scan queues A, scanning A's content queues B, and scanning B's content returns true.
    std::vector<const Marker*> pending;
    std::unordered_set<const Marker*> seen;
    auto scan = [&](const Element& scanned) {
        for (const Attribute& attribute : scanned.attributes()) {
            if (const auto* marker = std::get_if<std::shared_ptr<Marker>>(&attribute.value)) {
                if (marker->get() == target) return true;
                // insert reports whether the marker is new. A marker reached along several routes
                // is thus searched once, which keeps heavily shared content from multiplying the
                // work.
                if (seen.insert(marker->get()).second) pending.push_back(marker->get());
            }
        }
        return false;
    };
    if (scan(element)) return true;
    while (!pending.empty()) {
        const Marker* marker = pending.back();
        pending.pop_back();
        for (const auto& content : marker->content()) {
            if (scan(*content)) return true;
        }
    }
    return false;
}

// The refusals of checkAttribute, out of line: its checks stay a short path.
[[noreturn, gnu::cold, gnu::noinline]] void refuseKind(std::string_view owner,
                                                       const AttributeName& attribute,
                                                       bool onElement, const char* given) {
    using Refers = AttributeName::Refers;
    // On a definition or the drawing, the name's own reference kind is ignored: even "fill" takes
    // just a text or a number there.
    const char* takes = !onElement                             ? "a text or a number"
                        : attribute.refers == Refers::gradient ? "a text or a RadialGradient"
                        : attribute.refers == Refers::marker   ? "a text or a Marker"
                                                               : "a text or a number";
    throw WrongKind(std::string{owner} + "() attribute '" + attribute.name + "' takes " + takes +
                    ", not " + given);
}

[[noreturn, gnu::cold, gnu::noinline]] void refuseNonFinite(std::string_view owner,
                                                            const AttributeName& attribute,
                                                            const Value& value) {
    // std::get<double> holds because checkAttribute calls this for the number alternative alone.
    throw InvalidValue(std::string{owner} + "() attribute '" + attribute.name +
                       "' must be finite, not " + describeNumber(std::get<double>(value)));
}

[[noreturn, gnu::cold, gnu::noinline]] void refuseId(std::string_view owner,
                                                     const std::string& id) {
    throw InvalidValue(std::string{owner} + "() attribute 'id' value " + xml::quoted(id) +
                       " is taken: ids such as 'k2v9x0qa-g1' and 'k2v9x0qa-m1' "
                       "name the drawing's gradients and markers");
}

}  // namespace

AttributeName attributeName(std::string_view owner, std::string_view keyword) {
    std::string name{keyword};
    // The check below sees the converted name: "stroke_width" is tested as "stroke-width". When
    // the two differ, the message shows both the keyword and the attribute.
    std::replace(name.begin(), name.end(), '_', '-');
    if (!xml::isAttributeName(name)) {
        std::string message = std::string{owner} + "() keyword " + xml::quoted(keyword);
        if (name != keyword) message += " (attribute " + xml::quoted(name) + ")";
        throw InvalidValue(message + " is not an attribute name XML can hold");
    }
    using Refers = AttributeName::Refers;
    // Decided on the converted name, so "marker_end" and "marker-end" are treated alike. It is
    // also worked out before the name is moved into the result.
    const Refers refers = name == "fill" || name == "stroke" ? Refers::gradient
                          : name == "marker-start" || name == "marker-mid" || name == "marker-end"
                              ? Refers::marker
                              : Refers::nothing;
    return {std::move(name), refers};
}

void checkAttribute(std::string_view owner, const AttributeName& attribute, const Value& value,
                    bool onElement) {
    using Refers = AttributeName::Refers;
    // The case numbers are positions in the Value variant: 0 number, 1 text, 2 gradient, and the
    // default is a marker. Reordering or extending Value means changing this switch with it.
    switch (value.index()) {
    case 0:
        // On an element, a number is refused for a paint or a marker property, so stroke = 7.0
        // throws WrongKind. With onElement false the same attribute passes as a plain number.
        // Texts are accepted for these names in both cases, as in fill "none".
        if (onElement && attribute.refers != Refers::nothing) {
            refuseKind(owner, attribute, onElement, "a number");
        }
        if (!std::isfinite(*std::get_if<double>(&value))) refuseNonFinite(owner, attribute, value);
        break;
    case 1: {
        const std::string& text = *std::get_if<std::string>(&value);
        checkText(text, owner, "attribute", attribute.name);
        // Such an id would make the references to a definition ambiguous.
        if (attribute.name == "id" && isDefinitionId(text)) refuseId(owner, text);
        break;
    }
    case 2:
        if (!onElement || attribute.refers != Refers::gradient) {
            refuseKind(owner, attribute, onElement, "a RadialGradient");
        }
        break;
    default:
        if (!onElement || attribute.refers != Refers::marker) {
            refuseKind(owner, attribute, onElement, "a Marker");
        }
    }
}

Attribute makeAttribute(std::string_view owner, const AttributeName& name, Value value,
                        bool onElement) {
    // The check reads the value before it is moved into the attribute on the next line.
    checkAttribute(owner, name, value, onElement);
    return Attribute{name.name, std::move(value)};
}

Attribute makeAttribute(std::string_view owner, std::string_view keyword, Value value,
                        bool onElement) {
    return makeAttribute(owner, attributeName(owner, keyword), std::move(value), onElement);
}

Circle::Circle(double cx, double cy, double r)
    : cx{finite(cx, "Circle", "cx")}, cy{finite(cy, "Circle", "cy")}, r{size(r, "Circle", "r")} {}

Line::Line(double x1, double y1, double x2, double y2)
    : x1{finite(x1, "Line", "sx")},
      y1{finite(y1, "Line", "sy")},
      x2{finite(x2, "Line", "ex")},
      y2{finite(y2, "Line", "ey")} {}

ArcLine::ArcLine(double cx, double cy, double r, double startDeg, double endDeg)
    : cx{finite(cx, "ArcLine", "cx")},
      cy{finite(cy, "ArcLine", "cy")},
      r{size(r, "ArcLine", "r")},
      startDeg{finite(startDeg, "ArcLine", "startDeg")},
      endDeg{finite(endDeg, "ArcLine", "endDeg")} {
    // Since r is not negative, |cx| + r bounds the x of every point on the circle, and likewise
    // for y. Two finite numbers can still overflow: cx = 1e308 with r = 1e308 gives infinity and
    // is refused.
    if (!std::isfinite(std::fabs(cx) + r) || !std::isfinite(std::fabs(cy) + r)) {
        throw InvalidValue("ArcLine() is too large to write: its points are not finite");
    }
}

void Path::moveTo(double x, double y) {
    // A glyph's few commands without regrowing.
    if (commands_.empty()) commands_.reserve(8);
    // Both coordinates are checked before push_back runs, so a refused point adds no command.
    commands_.push_back(
        {PathCommand::Kind::moveTo, finite(x, "Path.M", "x"), finite(y, "Path.M", "y")});
}

void Path::lineBy(double dx, double dy) {
    finite(dx, "Path.l", "dx");
    finite(dy, "Path.l", "dy");
    // This keeps the rule that a non-empty path starts with a moveTo. Code that reads
    // commands().front() as the starting point, such as describe, depends on it.
    if (commands_.empty()) {
        throw InvalidValue("Path.l() needs a current point: call M() first");
    }
    commands_.push_back({PathCommand::Kind::lineBy, dx, dy});
}

Element::Element(Shape shape, std::vector<Attribute> attributes)
    : shape_{std::move(shape)}, attributes_{std::move(attributes)} {
    // Reads shape_ and attributes_, not the parameters, which have been moved from by now.
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, Circle>) {
                checkNames("Circle", attributes_, {"cx", "cy", "r"});
            } else if constexpr (std::is_same_v<Held, Line>) {
                // These are the attribute names written to SVG, not the constructor's sx, sy, ex
                // and ey.
                checkNames("Line", attributes_, {"x1", "y1", "x2", "y2"});
            } else if constexpr (std::is_same_v<Held, ArcLine>) {
                checkNames("ArcLine", attributes_, {"d"});
            } else {
                checkNames("Path", attributes_, {"d"});
            }
        },
        shape_);
}

RadialGradient::RadialGradient(double cx, double cy, double r, std::vector<Attribute> attributes)
    : cx{finite(cx, "RadialGradient", "cx")},
      cy{finite(cy, "RadialGradient", "cy")},
      r{size(r, "RadialGradient", "r")},
      attributes_{std::move(attributes)} {
    checkNames("RadialGradient", attributes_, {"id", "gradientUnits", "cx", "cy", "r"});
}

void RadialGradient::addStop(double offset, std::string_view color, std::optional<double> opacity) {
    // All checks come before stops_ is touched, so a refused stop leaves the gradient as it was.
    // Accepted stops keep the order of the calls.
    constexpr std::string_view owner = "RadialGradient.addStop";
    finite(offset, owner, "offset");
    if (opacity) finite(*opacity, owner, "opacity");
    checkText(color, owner, "argument", "color");
    // A gradient's few stops without regrowing.
    if (stops_.empty()) stops_.reserve(4);
    stops_.push_back({offset, std::string{color}, opacity});
}

Marker::Marker(double minX, double minY, double maxX, double maxY, double scale, Orient orient,
               std::vector<Attribute> attributes)
    : minX{finite(minX, "Marker", "minx")},
      minY{finite(minY, "Marker", "miny")},
      maxX{finite(maxX, "Marker", "maxx")},
      maxY{finite(maxY, "Marker", "maxy")},
      scale{size(scale, "Marker", "scale")},
      orient{checkedOrient(std::move(orient))},
      attributes_{std::move(attributes)} {
    // A box of zero width or height is accepted. The difference of two finite bounds may overflow:
    // from -1e308 to 1e308 it is infinity, which passes the test for a reversed box and is caught
    // by the size test after it, even with scale 0, because infinity times 0 is NaN.
    const double boxWidth = maxX - minX;
    const double boxHeight = maxY - minY;
    if (boxWidth < 0 || boxHeight < 0) {
        // When both directions are reversed, x is the one reported.
        const bool inX = boxWidth < 0;
        throw InvalidValue(std::string{"Marker() box is upside down: "} +
                           (inX ? "maxx " : "maxy ") + describeNumber(inX ? maxX : maxY) +
                           " is less than " + (inX ? "minx " : "miny ") +
                           describeNumber(inX ? minX : minY));
    }
    if (!std::isfinite(boxWidth * scale) || !std::isfinite(boxHeight * scale)) {
        throw InvalidValue("Marker() is too large to write: its drawn size is not finite");
    }
    checkNames("Marker", attributes_,
               {"id", "viewBox", "markerWidth", "markerHeight", "markerUnits", "orient"});
}

// The content may hold the last owner of another marker, whose content may hold the next one.
// Each marker that would go with its element is taken out of it first and kept on a list
// threaded through the markers themselves, so that a long chain is freed by a loop, without
// recursion and without allocating.
Marker::~Marker() {
    // If this marker's content holds the last owner of B, and B's content the last owner of C, the
    // first call lists B, and the loop then takes B off and lists C. Each marker is emptied before
    // it dies, so its own destructor finds nothing left to free.
    std::shared_ptr<Marker> pending;
    releaseContent(content_, pending);
    while (pending) {
        const std::shared_ptr<Marker> marker = std::move(pending);
        // The rest of the list has to be saved before the next call, which puts newly found
        // markers in front of it. The moved-from next_ is null, so destroying the marker does not
        // drag the list along.
        pending = std::move(marker->next_);
        releaseContent(marker->content_, pending);
    }
}

void Marker::releaseContent(std::vector<std::shared_ptr<Element>>& content,
                            std::shared_ptr<Marker>& pending) noexcept {
    // One owner at a time lets go, so that the last one, wherever it is, sees itself the last.
    for (auto& owner : content) {
        // The local owner lets go at the end of the pass, after the markers below have been taken
        // out of the element.
        const std::shared_ptr<Element> element = std::move(owner);
        // Some other owner still needs the element, so its markers stay in place. An element held
        // twice by this content shows a count of 2 on the first pass and 1 on the second, and is
        // taken apart then.
        if (element.use_count() != 1) continue;
        for (Attribute& attribute : element->attributes_) {
            auto* held = std::get_if<std::shared_ptr<Marker>>(&attribute.value);
            if (held == nullptr) continue;
            // Moving the pointer out leaves the attribute empty, so the count no longer includes
            // it. With the same marker as start and end, the first pass sees 2 and just drops its
            // share; the second sees 1 and lists the marker.
            std::shared_ptr<Marker> marker = std::move(*held);
            if (marker.use_count() == 1) {
                marker->next_ = std::move(pending);
                pending = std::move(marker);
            }
        }
    }
    // The pointers left here are all null after the loop; this drops the empty slots.
    content.clear();
}

// Checking at this moment is enough, because an element offers no way to add attributes later, and
// a marker gains content through this method, which makes the same check from its own side. The
// element must not be null, since it is dereferenced at once.
void Marker::append(std::shared_ptr<Element> element) {
    // A cycle needs a way back to this marker: through the element's own markers, or, when some
    // marker's content refers to this one, anywhere below them. Chains built from either end
    // thus cost one step per append, not a rescan of the chain.
    if (inMarkerContent_ ? refersTo(*element, this) : refersDirectly(*element, this)) {
        throw InvalidValue(
            "Marker.append(): the element uses this marker, "
            "and a marker cannot contain itself");
    }
    // Runs after the check, so a refused append marks nothing. Marking the element's direct
    // markers suffices: deeper ones sit in some marker's content and were marked when their
    // elements were appended.
    for (const Attribute& attribute : element->attributes()) {
        if (const auto* marker = std::get_if<std::shared_ptr<Marker>>(&attribute.value)) {
            (*marker)->inMarkerContent_ = true;
        }
    }
    content_.push_back(std::move(element));
}

Document::Document(double width, double height, double originX, double originY,
                   std::vector<Attribute> attributes)
    : width{size(width, "Drawing", "width")},
      height{size(height, "Drawing", "height")},
      originX{finite(originX, "Drawing", "origin")},
      originY{finite(originY, "Drawing", "origin")},
      attributes_{std::move(attributes)} {
    // The origin is the lower left corner, so this tests the upper right one. Both terms may be
    // finite and the sum not: 1e308 + 1e308 is infinity.
    if (!std::isfinite(originX + width) || !std::isfinite(originY + height)) {
        throw InvalidValue("Drawing() is too large to write: its far corner is not finite");
    }
    checkNames("Drawing", attributes_, {"width", "height", "viewBox", "version"});
}

Document Document::centered(double width, double height, std::vector<Attribute> attributes) {
    size(width, "Drawing", "width");
    size(height, "Drawing", "height");
    // 0 - w/2 rather than -w/2: an empty picture's corner is 0, not -0.
    return Document{width, height, 0.0 - width / 2, 0.0 - height / 2, std::move(attributes)};
}

void Document::append(std::shared_ptr<Element> element) {
    // A picture's elements without regrowing.
    if (elements_.empty()) elements_.reserve(16);
    // No search for cycles is needed here, unlike in Marker::append: an attribute cannot refer to
    // a document, so ownership has no way back to this one.
    elements_.push_back(std::move(element));
}

}  // namespace canvas
