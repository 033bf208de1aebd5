// The SVG text of a document.
#pragma once

#include <string>

#include "canvas/core/model.hpp"

namespace canvas {

// One SVG 1.1 document, the same bytes for the same drawing. The picture's
// y axis points up: the elements sit in a group that flips SVG's y, so every
// number is written as given. Each gradient and marker in use is defined
// once, in order of first use (elements in paint order, then the content of
// the markers met so far), as g1, g2, ... and m1, m2, ...
[[nodiscard]] std::string writeSvg(const Document& document);

}  // namespace canvas
