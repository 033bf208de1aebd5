// Numbers as the SVG text carries them: the shortest form that reads back as
// the same double, integral values without fraction or exponent.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace canvas {

namespace detail {

// Writes `value` when it is n / 10^k for an integer n and k of 1 to 3 (0.5,
// -0.3, 6.25), as n's digits with a point: the shortest form, as to_chars
// gives it, without its search. With |n| below 2^50, at most one n of the
// least such k reads back as `value`, n = round(value * 10^k) finds it, and
// from 0.001 up the fixed notation is the shorter one. Returns the end, or
// nullptr when `value` is no such number.
inline char* fewDecimals(char* buffer, double value) {
    constexpr double scales[] = {10, 100, 1000};
    constexpr double largest = 1125899906842624.0;  // 2^50
    const double magnitude = std::fabs(value);
    if (magnitude < 0.001) return nullptr;
    for (int k = 1; k <= 3; ++k) {
        const double n = std::round(magnitude * scales[k - 1]);
        if (n >= largest) return nullptr;
        if (n / scales[k - 1] != magnitude) continue;
        char digits[24];
        char* end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(n)).ptr;
        const int count = static_cast<int>(end - digits);
        char* out = buffer;
        if (value < 0) *out++ = '-';
        if (count <= k) {  // 0.0d: zeros between the point and the digits
            *out++ = '0';
            *out++ = '.';
            for (int zero = count; zero < k; ++zero) *out++ = '0';
            for (int i = 0; i < count; ++i) *out++ = digits[i];
        } else {
            for (int i = 0; i < count - k; ++i) *out++ = digits[i];
            *out++ = '.';
            for (int i = count - k; i < count; ++i) *out++ = digits[i];
        }
        return out;
    }
    return nullptr;
}

}  // namespace detail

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
    } else if ((end = detail::fewDecimals(buffer, value)) == nullptr) {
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
