// What a canvas object is, in one short line: the text of its Python repr,
// such as <drawSvg.Circle cx=0 cy=0 r=300>. Numbers are written as the SVG
// text writes them.
#pragma once

#include <string>

#include "canvas/core/model.hpp"

namespace canvas {

[[nodiscard]] std::string describe(const Document& document);
[[nodiscard]] std::string describe(const RadialGradient& gradient);
[[nodiscard]] std::string describe(const Marker& marker);
[[nodiscard]] std::string describe(const Element& element);

}  // namespace canvas
