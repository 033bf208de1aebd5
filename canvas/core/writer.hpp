// The SVG text of a document.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "canvas/core/model.hpp"

namespace canvas {

// What every document begins with.
inline constexpr std::string_view xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A written document, left in the room the writer made for it rather than
// copied out.
struct SvgText {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    [[nodiscard]] std::string_view view() const noexcept { return {bytes.get(), size}; }
    // The <svg> element alone, as a page inlines it.
    [[nodiscard]] std::string_view element() const noexcept {
        return view().substr(xmlDeclaration.size());
    }
};

// One SVG 1.1 document, the same bytes for the same drawing. The picture's
// y axis points up: the elements sit in a group that flips SVG's y, so every
// number is written as given. Each gradient and marker in use is defined
// once, in order of first use (elements in paint order, then the content of
// the markers met so far), as P-g1, P-g2, ... and P-m1, P-m2, ..., where the
// prefix P (a letter and seven letters or digits) is a hash of the document,
// so that pictures inlined in one page do not take each other's definitions.
// A path's zero-length segments at either end of a subpath that has others
// are left out, so that every renderer turns its markers alike.
[[nodiscard]] SvgText writeSvg(const Document& document);

// True for a text of the form of those ids: no element may take one.
[[nodiscard]] bool isDefinitionId(std::string_view text);

}  // namespace canvas
