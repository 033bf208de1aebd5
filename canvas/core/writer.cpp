#include "canvas/core/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>

#include "canvas/core/arc.hpp"
#include "canvas/core/number.hpp"
#include "canvas/core/text_buffer.hpp"
#include "canvas/core/xml.hpp"

namespace canvas {
namespace {

using Definition = std::variant<const RadialGradient*, const Marker*>;

constexpr std::size_t idPrefixLength = 8;

// One round of the content hash: a bijection of `state` for each `word`, so
// that texts differing in one word never collide.
constexpr std::uint64_t mix(std::uint64_t state, std::uint64_t word) {
    state = (state ^ word) * 0x9E3779B97F4A7C15u;
    return state ^ (state >> 32);
}

std::uint64_t littleEndianWord(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// A 64-bit hash of `text` that is the same on every platform, eight bytes at
// a time in four independent lanes (so that it costs a few per cent of
// writing the text), ending in splitmix64's finaliser.
std::uint64_t contentHash(std::string_view text) {
    std::array<std::uint64_t, 4> lanes{0x243F6A8885A308D3u, 0x13198A2E03707344u,
                                       0xA4093822299F31D0u, 0x082EFA98EC4E6C89u};
    const char* data = text.data();
    std::size_t at = 0;
    for (; at + 32 <= text.size(); at += 32) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            lanes[lane] = mix(lanes[lane], littleEndianWord(data + at + 8 * lane));
        }
    }
    for (; at + 8 <= text.size(); at += 8) lanes[0] = mix(lanes[0], littleEndianWord(data + at));
    std::uint64_t tail = 0;
    for (std::size_t shift = 0; at < text.size(); ++at, shift += 8) {
        tail |= std::uint64_t{static_cast<unsigned char>(data[at])} << shift;
    }
    std::uint64_t hash = mix(text.size(), tail);
    for (std::uint64_t lane : lanes) hash = mix(hash, lane);
    hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9u;
    hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBu;
    return hash ^ (hash >> 31);
}

// A letter, then seven base-36 digits: a valid XML name and CSS identifier.
std::array<char, idPrefixLength> idPrefix(std::uint64_t hash) {
    constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::array<char, idPrefixLength> prefix{};
    prefix[0] = static_cast<char>('a' + hash % 26);
    hash /= 26;
    for (std::size_t i = 1; i < idPrefixLength; ++i, hash /= 36) prefix[i] = digits[hash % 36];
    return prefix;
}

// The number of each definition in use, by its address: open addressing in a power-of-two
// count of slots, at most half of them taken, so that a search ends after a slot or two.
class DefinitionNumbers {
public:
    explicit DefinitionNumbers(std::pmr::memory_resource* memory) : slots_(16, memory) {}

    // Gives `address` the number `next` unless it has one; true when it had none.
    bool add(const void* address, unsigned next) {
        Slot& slot = find(address);
        if (slot.address != nullptr) return false;
        slot = {address, next};
        if (2 * ++count_ > slots_.size()) regrow();
        return true;
    }

    // The number of an address that was added.
    [[nodiscard]] unsigned operator[](const void* address) { return find(address).number; }

private:
    struct Slot {
        const void* address = nullptr;
        unsigned number = 0;
    };

    Slot& find(const void* address) {
        const std::size_t mask = slots_.size() - 1;
        // Fibonacci hashing: the product's high bits depend on all of the address's.
        std::size_t at = (reinterpret_cast<std::uintptr_t>(address) * 0x9E3779B97F4A7C15u) >>
                         (64 - std::countr_zero(slots_.size()));
        while (slots_[at].address != nullptr && slots_[at].address != address) {
            at = (at + 1) & mask;
        }
        return slots_[at];
    }

    void regrow() {
        std::pmr::vector<Slot> old(2 * slots_.size(), slots_.get_allocator());
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.address != nullptr) find(slot.address) = slot;
        }
    }

    std::pmr::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// Every number of the text through one copy of writeNumber, which the writer would otherwise
// inline at each of its many calls.
[[gnu::noinline]] char* numberAt(char* at, double value) { return writeNumber(at, value); }

class Writer {
public:
    explicit Writer(const Document& document) : document_{document} {}

    SvgText write() {
        // A picture's few definitions and references without regrowing.
        definitions_.reserve(8);
        idPrefixes_.reserve(32);
        collectDefinitions();
        out_.reserve(firstRoom());
        put(xmlDeclaration);
        put("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"");
        number("width", document_.width);
        number("height", document_.height);
        put(" viewBox=\"");
        // The group below maps (x, y) to (x, -y): the top edge y = originY +
        // height becomes the viewBox's least y.
        number(document_.originX, " ");
        number(0.0 - (document_.originY + document_.height), " ");
        number(document_.width, " ");
        number(document_.height, "\"");
        attributes(document_.attributes());
        put(">\n");
        if (!definitions_.empty()) {
            put("<defs>\n");
            for (const Definition& definition : definitions_) {
                std::visit([&](const auto* used) { this->definition(*used); }, definition);
            }
            put("</defs>\n");
        }
        put("<g transform=\"scale(1,-1)\">\n");
        for (const auto& element : document_.elements()) this->element(*element);
        put("</g>\n</svg>\n");
        if (!idPrefixes_.empty()) {
            const auto prefix = idPrefix(contentHash(out_.view()));
            for (std::size_t at : idPrefixes_) out_.overwrite(at, {prefix.data(), prefix.size()});
        }
        const std::size_t written = out_.size();
        return {out_.release(), written};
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

    // Enough for a picture of shapes of a few numbers without regrowing, and no more than some
    // three times the text of a drawing of many small ones.
    std::size_t firstRoom() const {
        std::size_t elements = document_.elements().size();
        for (const Definition& definition : definitions_) {
            if (const auto* marker = std::get_if<const Marker*>(&definition)) {
                elements += (*marker)->content().size();
            }
        }
        return 1024 + 128 * elements + 256 * definitions_.size();
    }

    void collect(const Element& element) {
        for (const Attribute& attribute : element.attributes()) {
            if (const auto* gradient =
                    std::get_if<std::shared_ptr<RadialGradient>>(&attribute.value)) {
                if (numbers_.add(gradient->get(), gradientCount_ + 1)) {
                    ++gradientCount_;
                    definitions_.emplace_back(gradient->get());
                }
            } else if (const auto* marker =
                           std::get_if<std::shared_ptr<Marker>>(&attribute.value)) {
                if (numbers_.add(marker->get(), markerCount_ + 1)) {
                    ++markerCount_;
                    definitions_.emplace_back(marker->get());
                }
            }
        }
    }

    // The id of `definition`. Its prefix is a placeholder until the whole
    // text is written: it is the hash of that text, so that two pictures in
    // one page keep their own definitions while one drawing always gives the
    // same bytes.
    void id(char kind, const void* definition) {
        constexpr std::string_view placeholder = "________";
        static_assert(placeholder.size() == idPrefixLength);
        idPrefixes_.push_back(out_.size());
        put(placeholder, '-', kind);
        constexpr std::size_t digits = std::numeric_limits<unsigned>::digits10 + 1;
        out_.appendWritten(digits, [number = numbers_[definition]](char* at) {
            return std::to_chars(at, at + digits, number).ptr;
        });
    }

    // Texts and characters, one room for all of them. Inline at every call, as is
    // number(name, value), so that copying a literal is a few moves.
    template <class... Pieces>
    [[gnu::always_inline]] void put(const Pieces&... pieces) {
        out_.append(pieces...);
    }

    // `value`, then the text `after`, in one room made for both.
    void number(double value, std::string_view after = "") {
        out_.appendWritten(numberRoom + after.size(), [value, after](char* at) {
            char* end = numberAt(at, value);
            std::memcpy(end, after.data(), after.size());
            return end + after.size();
        });
    }

    // ` name="text"`, the text escaped: most are copied as they are, the rest
    // from their first escape on.
    void text(std::string_view name, std::string_view text) {
        const std::size_t plain = xml::plainLength(text);
        put(' ', name, "=\"", text.substr(0, plain));
        if (plain < text.size()) {
            std::string rest;
            xml::appendEscaped(rest, text.substr(plain));
            put(rest);
        }
        put('"');
    }

    // ` name="url(#id)"`.
    void reference(std::string_view name, char kind, const void* definition) {
        put(' ', name, "=\"url(#");
        id(kind, definition);
        put(")\"");
    }

    [[gnu::always_inline]] void number(std::string_view name, double value) {
        put(' ', name, "=\"");
        number(value, "\"");
    }

    // Out of line, like the definitions: one copy for the drawing, the definitions and the
    // elements keeps the writer's code compact.
    [[gnu::noinline]] void attributes(const std::vector<Attribute>& list) {
        for (const Attribute& attribute : list) {
            std::visit(
                [&](const auto& value) {
                    using Held = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<Held, double>) {
                        number(attribute.name, value);
                    } else if constexpr (std::is_same_v<Held, std::string>) {
                        text(attribute.name, value);
                    } else {
                        constexpr char kind =
                            std::is_same_v<Held, std::shared_ptr<Marker>> ? 'm' : 'g';
                        reference(attribute.name, kind, value.get());
                    }
                },
                attribute.value);
        }
    }

    [[gnu::noinline]] void definition(const RadialGradient& gradient) {
        put("<radialGradient id=\"");
        id('g', &gradient);
        put("\" gradientUnits=\"userSpaceOnUse\"");
        number("cx", gradient.cx);
        number("cy", gradient.cy);
        number("r", gradient.r);
        attributes(gradient.attributes());
        put(">\n");
        for (const GradientStop& stop : gradient.stops()) {
            put("<stop");
            number("offset", stop.offset);
            text("stop-color", stop.color);
            if (stop.opacity) number("stop-opacity", *stop.opacity);
            put("/>\n");
        }
        put("</radialGradient>\n");
    }

    [[gnu::noinline]] void definition(const Marker& marker) {
        const double width = marker.maxX - marker.minX;
        const double height = marker.maxY - marker.minY;
        put("<marker id=\"");
        id('m', &marker);
        // The content lies in the flipped group's coordinates too (a marker
        // is drawn in the user space of its path), so its box is y up as given.
        put("\" viewBox=\"");
        number(marker.minX, " ");
        number(marker.minY, " ");
        number(width, " ");
        number(height, "\"");
        number("markerWidth", marker.scale * width);
        number("markerHeight", marker.scale * height);
        put(" markerUnits=\"strokeWidth\"");
        if (const auto* angle = std::get_if<double>(&marker.orient)) {
            number("orient", *angle);
        } else {
            text("orient", std::get<std::string>(marker.orient));
        }
        attributes(marker.attributes());
        put(">\n");
        for (const auto& element : marker.content()) this->element(*element);
        put("</marker>\n");
    }

    void element(const Element& element) {
        std::visit([&](const auto& shape) { this->shape(shape); }, element.shape());
        attributes(element.attributes());
        put("/>\n");
    }

    void shape(const Circle& circle) {
        put("<circle");
        number("cx", circle.cx);
        number("cy", circle.cy);
        number("r", circle.r);
    }

    void shape(const Line& line) {
        put("<line");
        number("x1", line.x1);
        number("y1", line.y1);
        number("x2", line.x2);
        number("y2", line.y2);
    }

    void point(char command, Point point) {
        put(command);
        number(point.x, " ");
        number(point.y);
    }

    // Counter-clockwise in the y-up group is SVG's positive-angle direction:
    // sweep flag 1.
    void arcTo(const ArcLine& arc, bool large, Point to) {
        constexpr std::string_view flags[] = {" 0 0 1 ", " 0 1 1 "};
        put(" A");
        number(arc.r, " ");
        number(arc.r, flags[large]);
        number(to.x, " ");
        number(to.y);
    }

    void shape(const ArcLine& arc) {
        const ArcGeometry geometry = arcGeometry(arc);
        put("<path d=\"");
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
        put('"');
    }

    // Zero-length segments at either end of a subpath are left out when it
    // has another: renderers disagree on the direction of a marker there
    // (the next drawn segment's, or 0 degrees). They move no point, so the
    // subpath starts and ends where it did. Interior ones and a subpath of
    // zero-length segments only are written as given.
    void shape(const Path& path) {
        put("<path d=\"");
        const std::vector<PathCommand>& commands = path.commands();
        auto zeroLength = [&](std::size_t i) { return commands[i].x == 0 && commands[i].y == 0; };
        for (std::size_t start = 0; start < commands.size();) {
            // commands[start] is a moveTo (a path begins with one), the
            // segments of its subpath run up to the next moveTo.
            std::size_t end = start + 1;
            while (end < commands.size() && commands[end].kind == PathCommand::Kind::lineBy) {
                ++end;
            }
            std::size_t first = start + 1;
            std::size_t last = end;
            while (first < last && zeroLength(first)) ++first;
            while (first < last && zeroLength(last - 1)) --last;
            if (first == last) {
                first = start + 1;
                last = end;
            }
            if (start > 0) put(' ');
            point('M', {commands[start].x, commands[start].y});
            for (std::size_t i = first; i < last; ++i) {
                put(' ');
                point('l', {commands[i].x, commands[i].y});
            }
            start = end;
        }
        put('"');
    }

    const Document& document_;
    TextBuffer out_;
    // A picture's few definitions and their references are kept here, without allocating.
    std::array<std::byte, 1024> arena_;
    std::pmr::monotonic_buffer_resource memory_{arena_.data(), arena_.size()};
    std::pmr::vector<Definition> definitions_{&memory_};
    DefinitionNumbers numbers_{&memory_};
    unsigned gradientCount_ = 0;
    unsigned markerCount_ = 0;
    std::pmr::vector<std::size_t> idPrefixes_{&memory_};  // where each id's prefix is to go
};

}  // namespace

bool isDefinitionId(std::string_view text) {
    auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t kind = idPrefixLength + 1;
    return text.size() > kind + 1 && letter(text[0]) &&
           std::all_of(text.begin() + 1, text.begin() + idPrefixLength,
                       [&](char c) { return letter(c) || digit(c); }) &&
           text[idPrefixLength] == '-' && (text[kind] == 'g' || text[kind] == 'm') &&
           std::all_of(text.begin() + kind + 1, text.end(), digit);
}

SvgText writeSvg(const Document& document) { return Writer{document}.write(); }

}  // namespace canvas
