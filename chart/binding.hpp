// astroChart as the runify module binds it.
#pragma once

#include <string_view>

#include "chart/rings.hpp"
#include "pyglue/pyglue.hpp"

namespace runify {

// astroChart reads its arguments by index, so this order must match its body.
inline constexpr std::string_view chartParameters[] = {"lat", "lon", "epoch", "canvas", "colors"};
inline constexpr std::string_view chartDefaults[] = {pyglue::pythonSource<chart::defaultColors>};
// Only colors may be omitted; astroChart then finds a null arguments[4] and uses its prebuilt
// list.
inline constexpr pyglue::Signature astroChartSignature{
    .name = "astroChart", .parameters = chartParameters, .required = 4, .defaults = chartDefaults};
PyObject* astroChart(PyObject* module, const pyglue::Arguments& arguments);

}  // namespace runify
