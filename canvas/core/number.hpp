// Numbers as the SVG text carries them: the shortest form that reads back as
// the same double, integral values without fraction or exponent.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace canvas {

// Appends a finite `value`. Negative zero is written "-0" so that it, too,
// reads back unchanged.
inline void appendNumber(std::string& out, double value) {
    constexpr double exactIntegers = 9007199254740992.0;  // 2^53: every integer below is a double
    if (value == 0.0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    char buffer[32];
    char* end = buffer;
    if (std::fabs(value) < exactIntegers && value == std::trunc(value)) {
        end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value)).ptr;
    } else {
        end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    }
    out.append(buffer, end);
}

// Any double, for messages: the written form, or nan, inf, -inf.
inline std::string describeNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text;
    appendNumber(text, value);
    return text;
}

}  // namespace canvas
