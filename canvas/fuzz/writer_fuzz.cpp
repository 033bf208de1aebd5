// Builds a drawing from the fuzz bytes through the core's public operations
// (any numbers, names and texts), then checks that every refusal is a clean
// InvalidValue or WrongKind with a UTF-8 message, and that the document is
// well-formed XML (as expat reads it), deterministic, and refers only to ids it
// defines. Numbers must read back as the same double.
#include <bit>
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

#include <expat.h>

#include "canvas/core/model.hpp"
#include "canvas/core/number.hpp"
#include "canvas/core/writer.hpp"

namespace {

// Aborting is what makes the fuzzer record the input as a crash. The context is printed by length
// because a string_view need not end in a null.
[[noreturn]] void fail(const char* what, std::string_view context = {}) {
    std::fprintf(stderr, "svg_writer_fuzz: %s\n%.*s\n", what, static_cast<int>(context.size()),
                 context.data());
    std::abort();
}

// The writer's output, read by expat with namespaces: well-formed XML 1.0 in
// UTF-8, after our prolog, with one namespace declaration on the root, no
// text between tags, and references only to ids it defines.
class SvgReader {
public:
    explicit SvgReader(std::string_view text) : text_{text} {}

    // One reader serves one check: the depth and the two sets are filled during the parse and not
    // reset.
    void check() {
        // Spelled out apart from xmlDeclaration in writer.hpp, so changing only one of the two
        // fails here.
        constexpr std::string_view prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (!text_.starts_with(prolog)) fail("no prolog", text_);
        // With namespaces on, expat also refuses undeclared prefixes. Attributes without a prefix
        // are still reported by their plain name, which the comparison with "id" in start needs.
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser{
            XML_ParserCreateNS(nullptr, ' '), XML_ParserFree};
        if (!parser) fail("expat has no memory");
        // The callbacks are static functions; this pointer is how each gets back to its reader.
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), start, end);
        XML_SetCharacterDataHandler(parser.get(), characters);
        XML_SetStartNamespaceDeclHandler(parser.get(), namespaceDeclared);
        // XML_TRUE marks the text as complete, so an unclosed element is an error rather than a
        // wait for more input.
        if (XML_Parse(parser.get(), text_.data(), static_cast<int>(text_.size()), XML_TRUE) !=
            XML_STATUS_OK) {
            const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser.get()));
            fail(XML_ErrorString(XML_GetErrorCode(parser.get())), text_.substr(at, 40));
        }
        // Compared only after the whole parse, since a reference may come before the definition it
        // names.
        for (const std::string& id : referenced_) {
            if (!ids_.contains(id)) fail("reference to an undefined id", id);
        }
    }

private:
    static SvgReader& of(void* reader) { return *static_cast<SvgReader*>(reader); }

    static void start(void* reader, const XML_Char*, const XML_Char** attributes) {
        SvgReader& self = of(reader);
        ++self.depth_;
        // expat passes names and values in turn, ended by a null pointer, hence the step of two.
        for (; *attributes != nullptr; attributes += 2) {
            const std::string_view name = attributes[0], value = attributes[1];
            if (name == "id") self.ids_.emplace(value);
            if (value.starts_with("url(#") && value.ends_with(")")) {
                // Drops the five characters of "url(#" and the closing parenthesis: "url(#ab)" has
                // 8 characters, so 2 are kept from position 5, "ab". The two tests above ensure at
                // least 6 characters, so the subtraction cannot wrap.
                self.referenced_.emplace(value.substr(5, value.size() - 6));
            }
        }
    }

    static void end(void* reader, const XML_Char*) { --of(reader).depth_; }

    static void characters(void*, const XML_Char* text, int length) {
        const std::string_view characters{text, static_cast<std::size_t>(length)};
        // expat may deliver one text in several pieces. That does no harm here, as each piece must
        // be blank by itself.
        if (characters.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            fail("text outside tags", characters);
        }
    }

    // Called before the start of the element that declares it.
    static void namespaceDeclared(void* reader, const XML_Char*, const XML_Char*) {
        // The root's own declaration arrives at depth 0, before start counts the root; one further
        // down arrives at 1 or more.
        if (of(reader).depth_ != 0) fail("namespace declared below the root");
    }

    // A view only: the document's bytes must outlive the reader.
    std::string_view text_;
    // Elements open at this point of the parse.
    int depth_ = 0;
    std::set<std::string> ids_;
    std::set<std::string> referenced_;
};

// A message as well-formed character data: UTF-8 of XML 1.0 characters only.
bool isXmlText(std::string_view message) {
    // expat reads only whole documents, so the message is wrapped in a root element. Markup
    // characters are escaped so that they cannot break the parse, including the "]]>" that
    // character data may not contain; what is left to fail is the encoding and the characters
    // themselves.
    std::string document = "<m>";
    for (const char c : message) {
        switch (c) {
        case '&': document += "&amp;"; break;
        case '<': document += "&lt;"; break;
        case '>': document += "&gt;"; break;
        default: document += c;
        }
    }
    document += "</m>";
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser{
        XML_ParserCreate("UTF-8"), XML_ParserFree};
    if (!parser) fail("expat has no memory");
    return XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) ==
           XML_STATUS_OK;
}

// The fuzz bytes as a stream of choices.
class Input {
public:
    // Borrows the fuzzer's buffer, which must stay in place while the input is in use.
    Input(const std::uint8_t* data, std::size_t size) : data_{data}, size_{size} {}

    bool empty() const { return at_ >= size_; }
    // Past the end every byte reads as 0, so a drawing step already begun can always finish. A
    // number drawn there takes case 0 with byte 0 and is -128.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    double number() {
        double value = 0;
        switch (byte() % 4) {
        case 0: value = static_cast<int>(byte()) - 128; break;
        // Hundredths from -327.68 to 327.67, most of which have no exact binary form.
        case 1: value = (static_cast<int>(byte()) * 256 + byte() - 32768) / 100.0; break;
        case 2: value = -0.0; break;
        default:  // any bit pattern: NaN, infinities, subnormals, huge values
            std::uint64_t bits = 0;
            // The first byte drawn ends up highest: 7F F0 and six zero bytes make positive
            // infinity.
            for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
            std::memcpy(&value, &bits, sizeof value);
        }
        // NaN and the infinities skip this check but are still returned, so the core's
        // constructors meet them.
        if (std::isfinite(value)) checkRoundTrip(value);
        return value;
    }

    std::string text() {
        const std::size_t length = byte() % 24;
        std::string text;
        // At most 23 bytes, and fewer when the input runs out, instead of a tail of null
        // characters. The bytes may be invalid UTF-8.
        for (std::size_t i = 0; i < length && !empty(); ++i) text += static_cast<char>(byte());
        // A text that spells a reference would look like a dangling one.
        for (std::size_t at = text.find("url("); at != std::string::npos; at = text.find("url(")) {
            // "url(#a)" becomes "vrl(#a)". Each pass removes one occurrence and the 'v' cannot
            // form another, so the loop ends.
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
        // The 20 known names share the values 0 to 199, ten each; the other 56 values give a free
        // text. Among the known ones "a:b" is no valid attribute name, because of its colon.
        return choice < 200 ? known[choice % std::size(known)] : text();
    }

private:
    static void checkRoundTrip(double value) {
        std::string written;
        canvas::appendNumber(written, value);
        double back = 0;
        const auto result = std::from_chars(written.data(), written.data() + written.size(), back);
        // The whole text must be consumed, not just a leading part. Comparing bits tells -0.0 from
        // 0.0, which == treats as equal.
        if (result.ec != std::errc{} || result.ptr != written.data() + written.size() ||
            std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(value)) {
            fail("a number does not read back", written);
        }
        // The bound is 2 to the power 53. Whole numbers below it must be written in plain digits;
        // larger ones may use an exponent.
        if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0 &&
            written.find_first_of(".e") != std::string::npos) {
            fail("an integer written with a fraction or exponent", written);
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    // Only grows, and stops at size_.
    std::size_t at_ = 0;
};

// The objects accepted so far, from which later steps draw. They are held by shared pointers, so
// one gradient, marker or element can be used in several places.
struct Drawing {
    std::vector<std::shared_ptr<canvas::RadialGradient>> gradients;
    std::vector<std::shared_ptr<canvas::Marker>> markers;
    std::vector<std::shared_ptr<canvas::Element>> elements;

    template <class T>
    static std::shared_ptr<T> pick(Input& in, const std::vector<std::shared_ptr<T>>& from) {
        // Null from an empty list, without drawing a byte, so callers test the result. The modulo
        // lets the same object come up again and again.
        return from.empty() ? nullptr : from[in.byte() % from.size()];
    }

    std::vector<canvas::Attribute> attributes(Input& in, bool onElement) {
        std::vector<canvas::Attribute> list;
        for (int count = in.byte() % 5; count > 0; --count) {
            const std::string keyword = in.keyword();
            // Stays 0.0 when a gradient or marker is asked for but none has been made yet.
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
            // A refusal thrown here passes through step up to refusable, and the partial list is
            // discarded.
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
            // Draws are put into variables first because C++ leaves the order of evaluating a
            // call's arguments open. Only the last draw stays inside the call, so the same bytes
            // give the same shape.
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
        // Begins empty; cases 4 and 5 of step add its commands.
        default: return canvas::Path{};
        }
    }

    void step(Input& in, canvas::Document& document) {
        // This byte is drawn whatever follows, so the loop over the input advances and ends even
        // if each step is refused.
        switch (in.byte() % 8) {
        case 0: {
            const double cx = in.number(), cy = in.number(), r = in.number();
            auto attributes = this->attributes(in, false);
            // The object is added only once its constructor has returned, so a refused one never
            // enters the list.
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
                // Null for circles, lines and arcs, for which the step then does nothing. The path
                // picked may already be part of the document or of a marker.
                if (auto* path = std::get_if<canvas::Path>(&element->shape())) {
                    const double x = in.number(), y = in.number();
                    // About one command in three is a move. Nothing here makes a move come first,
                    // so lineBy also meets paths without a current point.
                    in.byte() % 3 == 0 ? path->moveTo(x, y) : path->lineBy(x, y);
                }
            }
            break;
        case 6:
            // The same element may be appended more than once.
            if (auto element = pick(in, elements)) document.append(element);
            break;
        default:
            if (auto marker = pick(in, markers)) {
                // The element may itself use this marker in an attribute, or reach it through
                // another one. This is how the cycle that the core must refuse gets tried.
                if (auto element = pick(in, elements)) marker->append(element);
            }
        }
    }
};

template <class F>
void refusable(F&& operation) {
    // Only the two refusal types are caught. Any other exception leaves the fuzz target and ends
    // the process, which counts as a failure.
    try {
        operation();
    } catch (const canvas::InvalidValue& error) {
        if (!isXmlText(error.what())) fail("a message that is not UTF-8", error.what());
    } catch (const canvas::WrongKind& error) {
        if (!isXmlText(error.what())) fail("a message that is not UTF-8", error.what());
    }
}

}  // namespace

// All state is local, so one run leaves nothing behind for the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    // Optional because the document is made inside the guarded call below, which may be refused.
    std::optional<canvas::Document> document;
    Drawing drawing;
    refusable([&] {
        const double width = in.number(), height = in.number();
        if (in.byte() % 2 == 0) {
            // No gradient or marker exists yet, so the document's own attributes hold texts and
            // numbers only.
            auto attributes = drawing.attributes(in, false);
            document.emplace(canvas::Document::centered(width, height, std::move(attributes)));
        } else {
            const double x = in.number(), y = in.number();
            auto attributes = drawing.attributes(in, false);
            document.emplace(width, height, x, y, std::move(attributes));
        }
    });
    // Without a document there is nothing to draw on or write.
    if (!document) return 0;
    while (!in.empty()) refusable([&] { drawing.step(in, *document); });
    // Outside refusable: once the steps have been accepted, writing may not refuse, and an
    // exception here ends the run as a failure. `svg` looks into the bytes that `text` owns, so
    // `text` must stay alive to the end.
    const canvas::SvgText text = canvas::writeSvg(*document);
    const std::string_view svg = text.view();
    SvgReader{svg}.check();
    // The second document is a temporary that lives until the comparison is done, so its view
    // stays valid.
    if (canvas::writeSvg(*document).view() != svg) fail("the same drawing wrote different bytes");
    return 0;
}
