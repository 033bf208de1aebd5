// Builds a drawing from the fuzz bytes through the core's public operations
// (any numbers, names and texts), then checks that every refusal is a clean
// InvalidValue or WrongKind with a UTF-8 message, and that the document is
// well-formed XML, deterministic, and refers only to ids it defines. Numbers
// must read back as the same double.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/core/model.hpp"
#include "canvas/core/number.hpp"
#include "canvas/core/writer.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view context = {}) {
    std::fprintf(stderr, "svg_writer_fuzz: %s\n%.*s\n", what, static_cast<int>(context.size()),
                 context.data());
    std::abort();
}

// Strict UTF-8 holding only XML 1.0 characters, written apart from the core's
// own check so that one does not vouch for itself.
bool isXmlText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t c = lead;
        std::size_t length = 1;
        if (lead >= 0xF0)
            c = lead & 0x07, length = 4;
        else if (lead >= 0xE0)
            c = lead & 0x0F, length = 3;
        else if (lead >= 0xC0)
            c = lead & 0x1F, length = 2;
        else if (lead >= 0x80)
            return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length]) return false;
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) return false;
        i += length;
    }
    return true;
}

// Just enough XML to hold the writer to well-formedness: one root, matched
// tags, quoted attributes with valid references and no '<', unique attribute
// names, names without namespace prefixes, and only white space between tags.
class XmlChecker {
public:
    explicit XmlChecker(std::string_view text) : text_{text} {}

    void check() {
        if (!isXmlText(text_)) fail("not XML text", text_);
        constexpr std::string_view prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (text_.substr(0, prolog.size()) != prolog) fail("no prolog", text_);
        at_ = prolog.size();
        std::vector<std::string_view> open;
        bool rootSeen = false;
        for (;;) {
            skipSpace();
            if (at_ == text_.size()) break;
            if (take() != '<') fail("text outside tags", text_.substr(at_ - 1, 40));
            if (peek() == '/') {
                ++at_;
                const std::string_view name = this->name();
                if (open.empty() || open.back() != name) fail("mismatched end tag", name);
                open.pop_back();
                if (take() != '>') fail("bad end tag", name);
                continue;
            }
            if (open.empty() && rootSeen) fail("second root element");
            rootSeen = true;
            const std::string_view name = this->name();
            attributes(open.empty());
            if (peek() == '/') {
                ++at_;
                if (take() != '>') fail("bad empty tag", name);
            } else if (take() == '>') {
                open.push_back(name);
            } else {
                fail("bad start tag", name);
            }
        }
        if (!rootSeen || !open.empty()) fail("unbalanced document");
        for (const std::string& id : referenced_) {
            if (!ids_.contains(id)) fail("reference to an undefined id", id);
        }
    }

private:
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    char take() { return at_ < text_.size() ? text_[at_++] : '\0'; }
    void skipSpace() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) ++at_;
    }

    static bool nameChar(char c, bool first) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    }

    std::string_view name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && nameChar(text_[at_], at_ == start)) ++at_;
        if (at_ == start) fail("missing name", text_.substr(start, 40));
        return text_.substr(start, at_ - start);
    }

    void attributes(bool root) {
        std::set<std::string_view> names;
        for (;;) {
            const std::size_t before = at_;
            skipSpace();
            if (peek() == '/' || peek() == '>') return;
            if (at_ == before) fail("attributes run together", text_.substr(at_, 40));
            const std::string_view name = this->name();
            if (!names.insert(name).second) fail("attribute given twice", name);
            if (name == "xmlns" && !root) fail("namespace declared below the root");
            if (take() != '=' || take() != '"') fail("attribute without a quoted value", name);
            const std::string value = this->value();
            if (name == "id") ids_.insert(value);
            if (value.starts_with("url(#") && value.ends_with(")")) {
                referenced_.insert(value.substr(5, value.size() - 6));
            }
        }
    }

    // The value up to its closing quote, references resolved.
    std::string value() {
        std::string value;
        for (;;) {
            const char c = take();
            if (c == '"') return value;
            if (c == '\0' || c == '<') fail("bad attribute value", text_.substr(at_ - 1, 40));
            if (c != '&') {
                value += c;
                continue;
            }
            const std::size_t end = text_.find(';', at_);
            if (end == std::string_view::npos) fail("unterminated reference");
            const std::string_view entity = text_.substr(at_, end - at_);
            at_ = end + 1;
            if (entity == "amp")
                value += '&';
            else if (entity == "lt")
                value += '<';
            else if (entity == "gt")
                value += '>';
            else if (entity == "quot")
                value += '"';
            else if (entity == "apos")
                value += '\'';
            else if (entity == "#9" || entity == "#10" || entity == "#13")
                value += ' ';
            else
                fail("unknown reference", entity);
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::set<std::string> ids_;
    std::set<std::string> referenced_;
};

// The fuzz bytes as a stream of choices.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_{data}, size_{size} {}

    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    double number() {
        double value = 0;
        switch (byte() % 4) {
        case 0: value = static_cast<int>(byte()) - 128; break;
        case 1: value = (static_cast<int>(byte()) * 256 + byte() - 32768) / 100.0; break;
        case 2: value = -0.0; break;
        default:  // any bit pattern: NaN, infinities, subnormals, huge values
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
            std::memcpy(&value, &bits, sizeof value);
        }
        if (std::isfinite(value)) checkRoundTrip(value);
        return value;
    }

    std::string text() {
        const std::size_t length = byte() % 24;
        std::string text;
        for (std::size_t i = 0; i < length && !empty(); ++i) text += static_cast<char>(byte());
        // A text that spells a reference would look like a dangling one.
        for (std::size_t at = text.find("url("); at != std::string::npos; at = text.find("url(")) {
            text[at] = 'v';
        }
        return text;
    }

    std::string keyword() {
        static constexpr const char* known[] = {
            "fill",    "stroke", "stroke_width", "marker_start", "marker_mid",   "marker_end",
            "opacity", "d",      "cx",           "x1",           "id",           "viewBox",
            "orient",  "xmlns",  "_x",           "a:b",          "stroke-width", "data-\xc3\xa9",
            "class",   "width"};
        const std::uint8_t choice = byte();
        return choice < 200 ? known[choice % std::size(known)] : text();
    }

private:
    static void checkRoundTrip(double value) {
        std::string written;
        canvas::appendNumber(written, value);
        double back = 0;
        const auto result = std::from_chars(written.data(), written.data() + written.size(), back);
        if (result.ec != std::errc{} || result.ptr != written.data() + written.size() ||
            std::memcmp(&back, &value, sizeof value) != 0) {
            fail("a number does not read back", written);
        }
        if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0 &&
            written.find_first_of(".e") != std::string::npos) {
            fail("an integer written with a fraction or exponent", written);
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Drawing {
    std::vector<std::shared_ptr<canvas::RadialGradient>> gradients;
    std::vector<std::shared_ptr<canvas::Marker>> markers;
    std::vector<std::shared_ptr<canvas::Element>> elements;

    template <class T>
    static std::shared_ptr<T> pick(Input& in, const std::vector<std::shared_ptr<T>>& from) {
        return from.empty() ? nullptr : from[in.byte() % from.size()];
    }

    std::vector<canvas::Attribute> attributes(Input& in, bool onElement) {
        std::vector<canvas::Attribute> list;
        for (int count = in.byte() % 5; count > 0; --count) {
            const std::string keyword = in.keyword();
            canvas::Value value = 0.0;
            switch (in.byte() % 4) {
            case 0: value = in.text(); break;
            case 1: value = in.number(); break;
            case 2:
                if (auto gradient = pick(in, gradients)) value = gradient;
                break;
            default:
                if (auto marker = pick(in, markers)) value = marker;
            }
            list.push_back(canvas::makeAttribute("Fuzz", keyword, std::move(value), onElement));
        }
        return list;
    }

    static canvas::Marker::Orient orient(Input& in) {
        if (in.byte() % 2 == 0) return in.number();
        return in.text();
    }

    canvas::Element::Shape shape(Input& in) {
        switch (in.byte() % 4) {
        case 0: {
            const double cx = in.number(), cy = in.number();
            return canvas::Circle(cx, cy, in.number());
        }
        case 1: {
            const double x1 = in.number(), y1 = in.number(), x2 = in.number();
            return canvas::Line(x1, y1, x2, in.number());
        }
        case 2: {
            const double cx = in.number(), cy = in.number(), r = in.number(), start = in.number();
            return canvas::ArcLine(cx, cy, r, start, in.number());
        }
        default: return canvas::Path{};
        }
    }

    void step(Input& in, canvas::Document& document) {
        switch (in.byte() % 8) {
        case 0: {
            const double cx = in.number(), cy = in.number(), r = in.number();
            auto attributes = this->attributes(in, false);
            gradients.push_back(
                std::make_shared<canvas::RadialGradient>(cx, cy, r, std::move(attributes)));
            break;
        }
        case 1:
            if (auto gradient = pick(in, gradients)) {
                const double offset = in.number();
                std::string color = in.text();
                std::optional<double> opacity;
                if (in.byte() % 2 != 0) opacity = in.number();
                gradient->addStop(offset, std::move(color), opacity);
            }
            break;
        case 2: {
            const double minX = in.number(), minY = in.number(), maxX = in.number(),
                         maxY = in.number(), scale = in.number();
            auto orient = this->orient(in);
            auto attributes = this->attributes(in, false);
            markers.push_back(std::make_shared<canvas::Marker>(
                minX, minY, maxX, maxY, scale, std::move(orient), std::move(attributes)));
            break;
        }
        case 3: {
            auto shape = this->shape(in);
            auto attributes = this->attributes(in, true);
            elements.push_back(
                std::make_shared<canvas::Element>(std::move(shape), std::move(attributes)));
            break;
        }
        case 4:
        case 5:
            if (auto element = pick(in, elements)) {
                if (auto* path = std::get_if<canvas::Path>(&element->shape())) {
                    const double x = in.number(), y = in.number();
                    in.byte() % 3 == 0 ? path->moveTo(x, y) : path->lineBy(x, y);
                }
            }
            break;
        case 6:
            if (auto element = pick(in, elements)) document.append(element);
            break;
        default:
            if (auto marker = pick(in, markers)) {
                if (auto element = pick(in, elements)) marker->append(element);
            }
        }
    }
};

template <class F>
void refusable(F&& operation) {
    try {
        operation();
    } catch (const canvas::InvalidValue& error) {
        if (!isXmlText(error.what())) fail("a message that is not UTF-8", error.what());
    } catch (const canvas::WrongKind& error) {
        if (!isXmlText(error.what())) fail("a message that is not UTF-8", error.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    std::optional<canvas::Document> document;
    Drawing drawing;
    refusable([&] {
        const double width = in.number(), height = in.number();
        if (in.byte() % 2 == 0) {
            auto attributes = drawing.attributes(in, false);
            document.emplace(canvas::Document::centered(width, height, std::move(attributes)));
        } else {
            const double x = in.number(), y = in.number();
            auto attributes = drawing.attributes(in, false);
            document.emplace(width, height, x, y, std::move(attributes));
        }
    });
    if (!document) return 0;
    while (!in.empty()) refusable([&] { drawing.step(in, *document); });
    const std::string svg = canvas::writeSvg(*document);
    XmlChecker{svg}.check();
    if (canvas::writeSvg(*document) != svg) fail("the same drawing wrote different bytes");
    return 0;
}
