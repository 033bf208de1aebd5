// What XML 1.0 lets an attribute carry: names, texts, and their escaping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace canvas::xml {

// An attribute name that needs no namespace declaration and that every
// common XML parser reads, expat included: an NCName of the name characters
// XML 1.0 had before its fifth edition, not beginning with "xml" in any case
// (reserved, and "xmlns" would declare a namespace).
[[nodiscard]] bool isAttributeName(std::string_view name);

// Whether `text` can be an attribute value: cheaper than asking textProblem.
[[nodiscard]] bool isText(std::string_view text);

// Why `text` cannot be an attribute value (invalid UTF-8, or a character
// that XML 1.0 cannot hold), or nothing when it can.
[[nodiscard]] std::optional<std::string> textProblem(std::string_view text);

// Appends `text` (already found fit) escaped for a double-quoted attribute.
// Tab, line feed and carriage return become character references, so that
// attribute-value normalisation cannot turn them into blanks.
void appendEscaped(std::string& out, std::string_view text);

// How many of the first characters of `text` appendEscaped copies as they are.
[[nodiscard]] std::size_t plainLength(std::string_view text);

// `text` in single quotes, with control characters and bytes that are not
// UTF-8 shown as escapes: how messages name a value.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace canvas::xml
