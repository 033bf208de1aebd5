#include "canvas/core/writer.hpp"

#include <charconv>
#include <unordered_map>

#include "canvas/core/arc.hpp"
#include "canvas/core/number.hpp"
#include "canvas/core/xml.hpp"

namespace canvas {
namespace {

using Definition = std::variant<const RadialGradient*, const Marker*>;

class Writer {
public:
    explicit Writer(const Document& document) : document_{document} {}

    std::string write() {
        collectDefinitions();
        out_.reserve(512 + 96 * document_.elements().size());
        out_ +=
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
        number("width", document_.width);
        number("height", document_.height);
        out_ += " viewBox=\"";
        // The group below maps (x, y) to (x, -y): the top edge y = originY +
        // height becomes the viewBox's least y.
        appendNumber(out_, document_.originX);
        out_ += ' ';
        appendNumber(out_, 0.0 - (document_.originY + document_.height));
        out_ += ' ';
        appendNumber(out_, document_.width);
        out_ += ' ';
        appendNumber(out_, document_.height);
        out_ += '"';
        attributes(document_.attributes());
        out_ += ">\n";
        if (!definitions_.empty()) {
            out_ += "<defs>\n";
            for (const Definition& definition : definitions_) {
                std::visit([&](const auto* used) { this->definition(*used); }, definition);
            }
            out_ += "</defs>\n";
        }
        out_ += "<g transform=\"scale(1,-1)\">\n";
        for (const auto& element : document_.elements()) this->element(*element);
        out_ += "</g>\n</svg>\n";
        return std::move(out_);
    }

private:
    // Ids in order of first use: the drawing's elements, then the content of
    // each marker in the order the markers were found (a worklist, so that a
    // deep chain of markers costs no recursion).
    void collectDefinitions() {
        for (const auto& element : document_.elements()) collect(*element);
        for (std::size_t i = 0; i < definitions_.size(); ++i) {
            if (const auto* marker = std::get_if<const Marker*>(&definitions_[i])) {
                for (const auto& element : (*marker)->content()) collect(*element);
            }
        }
    }

    void collect(const Element& element) {
        for (const Attribute& attribute : element.attributes()) {
            if (const auto* gradient =
                    std::get_if<std::shared_ptr<RadialGradient>>(&attribute.value)) {
                if (ids_.try_emplace(gradient->get(), gradientCount_ + 1).second) {
                    ++gradientCount_;
                    definitions_.emplace_back(gradient->get());
                }
            } else if (const auto* marker =
                           std::get_if<std::shared_ptr<Marker>>(&attribute.value)) {
                if (ids_.try_emplace(marker->get(), markerCount_ + 1).second) {
                    ++markerCount_;
                    definitions_.emplace_back(marker->get());
                }
            }
        }
    }

    void id(char prefix, const void* definition) {
        out_ += prefix;
        char digits[16];
        out_.append(digits, std::to_chars(digits, digits + sizeof digits, ids_.at(definition)).ptr);
    }

    void number(std::string_view name, double value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        appendNumber(out_, value);
        out_ += '"';
    }

    void attributes(const std::vector<Attribute>& list) {
        for (const Attribute& attribute : list) {
            out_ += ' ';
            out_ += attribute.name;
            out_ += "=\"";
            std::visit(
                [&](const auto& value) {
                    using Held = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<Held, double>) {
                        appendNumber(out_, value);
                    } else if constexpr (std::is_same_v<Held, std::string>) {
                        xml::appendEscaped(out_, value);
                    } else {
                        out_ += "url(#";
                        id(std::is_same_v<Held, std::shared_ptr<Marker>> ? 'm' : 'g', value.get());
                        out_ += ')';
                    }
                },
                attribute.value);
            out_ += '"';
        }
    }

    void definition(const RadialGradient& gradient) {
        out_ += "<radialGradient id=\"";
        id('g', &gradient);
        out_ += "\" gradientUnits=\"userSpaceOnUse\"";
        number("cx", gradient.cx);
        number("cy", gradient.cy);
        number("r", gradient.r);
        attributes(gradient.attributes());
        out_ += ">\n";
        for (const GradientStop& stop : gradient.stops()) {
            out_ += "<stop";
            number("offset", stop.offset);
            out_ += " stop-color=\"";
            xml::appendEscaped(out_, stop.color);
            out_ += '"';
            if (stop.opacity) number("stop-opacity", *stop.opacity);
            out_ += "/>\n";
        }
        out_ += "</radialGradient>\n";
    }

    void definition(const Marker& marker) {
        const double width = marker.maxX - marker.minX;
        const double height = marker.maxY - marker.minY;
        out_ += "<marker id=\"";
        id('m', &marker);
        // The content lies in the flipped group's coordinates too (a marker
        // is drawn in the user space of its path), so its box is y up as given.
        out_ += "\" viewBox=\"";
        appendNumber(out_, marker.minX);
        out_ += ' ';
        appendNumber(out_, marker.minY);
        out_ += ' ';
        appendNumber(out_, width);
        out_ += ' ';
        appendNumber(out_, height);
        out_ += '"';
        number("markerWidth", marker.scale * width);
        number("markerHeight", marker.scale * height);
        out_ += " markerUnits=\"strokeWidth\"";
        if (const auto* angle = std::get_if<double>(&marker.orient)) {
            number("orient", *angle);
        } else {
            out_ += " orient=\"";
            xml::appendEscaped(out_, std::get<std::string>(marker.orient));
            out_ += '"';
        }
        attributes(marker.attributes());
        out_ += ">\n";
        for (const auto& element : marker.content()) this->element(*element);
        out_ += "</marker>\n";
    }

    void element(const Element& element) {
        std::visit([&](const auto& shape) { this->shape(shape); }, element.shape());
        attributes(element.attributes());
        out_ += "/>\n";
    }

    void shape(const Circle& circle) {
        out_ += "<circle";
        number("cx", circle.cx);
        number("cy", circle.cy);
        number("r", circle.r);
    }

    void shape(const Line& line) {
        out_ += "<line";
        number("x1", line.x1);
        number("y1", line.y1);
        number("x2", line.x2);
        number("y2", line.y2);
    }

    void point(char command, Point point) {
        out_ += command;
        appendNumber(out_, point.x);
        out_ += ' ';
        appendNumber(out_, point.y);
    }

    // Counter-clockwise in the y-up group is SVG's positive-angle direction:
    // sweep flag 1.
    void arcTo(const ArcLine& arc, bool large, Point to) {
        out_ += " A";
        appendNumber(out_, arc.r);
        out_ += ' ';
        appendNumber(out_, arc.r);
        out_ += large ? " 0 1 1 " : " 0 0 1 ";
        appendNumber(out_, to.x);
        out_ += ' ';
        appendNumber(out_, to.y);
    }

    void shape(const ArcLine& arc) {
        const ArcGeometry geometry = arcGeometry(arc);
        out_ += "<path d=\"";
        point('M', geometry.start);
        switch (geometry.span) {
        case ArcGeometry::Span::empty: break;
        case ArcGeometry::Span::partial: arcTo(arc, geometry.largeArc, geometry.end); break;
        case ArcGeometry::Span::full:
            // One arc command cannot close a circle: two halves.
            arcTo(arc, false, geometry.opposite);
            arcTo(arc, false, geometry.start);
            break;
        }
        out_ += '"';
    }

    void shape(const Path& path) {
        out_ += "<path d=\"";
        bool first = true;
        for (const PathCommand& command : path.commands()) {
            if (!first) out_ += ' ';
            first = false;
            point(command.kind == PathCommand::Kind::moveTo ? 'M' : 'l', {command.x, command.y});
        }
        out_ += '"';
    }

    const Document& document_;
    std::string out_;
    std::vector<Definition> definitions_;
    std::unordered_map<const void*, unsigned> ids_;
    unsigned gradientCount_ = 0;
    unsigned markerCount_ = 0;
};

}  // namespace

std::string writeSvg(const Document& document) { return Writer{document}.write(); }

}  // namespace canvas
