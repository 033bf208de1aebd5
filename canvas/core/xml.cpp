/*
 * Checks text for use in XML attributes, escapes it, and quotes it for messages. One decoder steps
 * through UTF-8 by advancing an index its caller owns; the name check, the search for a problem
 * and the quoting are loops around it. Escaping looks at single bytes and never decodes, so it
 * relies on the text having been checked first. Nothing is kept between calls.
 */
#include "canvas/core/xml.hpp"

#include <array>
#include <cstdint>

namespace canvas::xml {
namespace {

// Above 0x10FFFF, so no decoded character equals it, and no range in the tables below holds it.
constexpr char32_t invalid = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at `text[i]` and advances `i` past it; returns
// `invalid` (advancing by one byte) for anything but the shortest encoding of
// a Unicode scalar value.
char32_t decode(std::string_view text, std::size_t& i) {
    // The caller must keep `i` below text.size(): this byte is read without a check.
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms, so
    // they fall to the last branch. `least` is the smallest code that needs the length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        ++i;
        return invalid;
    }
    // Keeps the loop below from reading past the end when a sequence is cut short.
    if (text.size() - i < length) {
        ++i;
        return invalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return invalid;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, F4 90 80 80 gives 0x110000
    // and ED A0 80 gives the surrogate 0xD800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return invalid;
    }
    i += length;
    return code;
}

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Both ends belong to the range.
struct Range {
    char32_t first, last;
};

// clang-format off
// XML 1.0 (fifth edition) NameStartChar without ':'.
constexpr std::array<Range, 15> nameStart{{
    {'A', 'Z'}, {'_', '_'}, {'a', 'z'}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x2FF},
    {0x370, 0x37D}, {0x37F, 0x1FFF}, {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
    {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}}};
// What NameChar adds to it.
constexpr std::array<Range, 6> nameMore{{
    {'-', '-'}, {'.', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}}};
// clang-format on

template <std::size_t N>
bool within(const std::array<Range, N>& ranges, char32_t c) {
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.last) return true;
    }
    return false;
}

// ASCII only, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower case as in Python's escapes, upper case in "U+" code points.
void appendHex(std::string& out, unsigned value, int digits, bool upper = false) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Highest digit first, padded with zeros: 0xE9 in two digits takes shift 4 for 'e', then shift
    // 0 for '9'.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

bool isAttributeName(std::string_view name) {
    if (name.empty()) return false;
    if (name.size() >= 3 && lower(name[0]) == 'x' && lower(name[1]) == 'm' &&
        lower(name[2]) == 'l') {
        return false;
    }
    std::size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // Both branches move `i` forward, so the loop ends. A malformed sequence yields `invalid`,
        // which the range test refuses.
        const char32_t c = byte < 0x80 ? (++i, byte) : decode(name, i);
        // "x1" passes but "1x" does not, and ':' is in neither table, so "a:b" fails.
        if (!(within(nameStart, c) || (!first && within(nameMore, c)))) return false;
        first = false;
    }
    return true;
}

std::optional<std::string> textProblem(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // decode moves `i`, so the start is kept for the message.
        const std::size_t at = i;
        const char32_t c = decode(text, i);
        if (c == invalid) {
            std::string problem = "byte 0x";
            appendHex(problem, static_cast<unsigned char>(text[at]), 2);
            return problem + " at offset " + std::to_string(at) + " is not UTF-8";
        }
        if (!isXmlChar(c)) {
            std::string problem = "U+";
            appendHex(problem, c, c > 0xFFFF ? 6 : 4, true);
            return problem + " at offset " + std::to_string(at) + " is not allowed in XML";
        }
    }
    return std::nullopt;
}

void appendEscaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of a multi-byte character are all 0x80 or more and match no case, so such
        // characters are copied whole.
        const char* replacement = nullptr;
        switch (text[i]) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': replacement = "&quot;"; break;
        case '\'': replacement = "&apos;"; break;
        case '\t': replacement = "&#9;"; break;
        case '\n': replacement = "&#10;"; break;
        case '\r': replacement = "&#13;"; break;
        default: continue;
        }
        // For "a<b" this copies "a" at i = 1, then `plain` becomes 2 and the last append copies
        // "b".
        out.append(text.data() + plain, i - plain);
        out += replacement;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t c = decode(text, i);
        // Whatever enters this branch took one byte, so one escape stands for it and decoding
        // resumes at the next byte.
        if (c == invalid || c < 0x20 || c == 0x7F) {
            const auto byte = static_cast<unsigned char>(text[at]);
            switch (byte) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += "\\x"; appendHex(out, byte, 2);
            }
        } else if (c == '\'' || c == '\\') {
            // Escaping the backslash keeps a literal "\n" in the text apart from a line feed.
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out.append(text.data() + at, i - at);
        }
    }
    return out + "'";
}

}  // namespace canvas::xml
