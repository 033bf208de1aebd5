// magicSquareSigil and radialSigil as the runify module binds them.
#pragma once

#include <string_view>

#include "glyphs/geometry.hpp"
#include "pyglue/pyglue.hpp"

namespace runify {

// Shared by both signatures. Their required = 2 makes plusCode and canvas mandatory and leaves
// color optional.
inline constexpr std::string_view sigilParameters[] = {"plusCode", "canvas", "color"};

// One entry for the one optional parameter, 3 names less 2 required. It is derived from the paint
// constant in geometry.hpp, so a new paint there changes the signature as well.
inline constexpr std::string_view magicSquareDefaults[] = {
    pyglue::pythonSource<glyphs::magicSquarePaint>};
inline constexpr pyglue::Signature magicSquareSigilSignature{.name = "magicSquareSigil",
                                                             .parameters = sigilParameters,
                                                             .required = 2,
                                                             .defaults = magicSquareDefaults};
// The arguments follow the order of sigilParameters, so color is arguments[2].
PyObject* magicSquareSigil(PyObject* module, const pyglue::Arguments& arguments);

// Kept apart from magicSquareDefaults because the two sigils differ in paint: red here, white
// there.
inline constexpr std::string_view radialDefaults[] = {pyglue::pythonSource<glyphs::radialPaint>};
inline constexpr pyglue::Signature radialSigilSignature{.name = "radialSigil",
                                                        .parameters = sigilParameters,
                                                        .required = 2,
                                                        .defaults = radialDefaults};
PyObject* radialSigil(PyObject* module, const pyglue::Arguments& arguments);

}  // namespace runify
