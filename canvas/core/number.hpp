// Numbers as the SVG text carries them: the shortest form that reads back as
// the same double, integral values without fraction or exponent.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace canvas {

namespace detail {

using Wide = unsigned __int128;

inline constexpr auto powersOfTen = [] {
    std::array<std::uint64_t, 20> powers{1};
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

// The count of decimal digits of `value`, at least one.
inline int decimalLength(std::uint64_t value) {
    const int guess = (64 - std::countl_zero(value | 1)) * 1233 >> 12;  // 1233 / 2^12: log10(2)
    // guess is at most 19, and 10^19 fits 64 bits.
    return guess + (value >= powersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The eight decimal digits of `value` (below 10^8), leading zeros included, as the bytes of a
// word in text order. The halves, then their hundreds, then their tens are split side by side
// in lanes of 32, 16 and 8 bits; each split divides by a multiply and a shift that is exact
// for the lanes' range (below 10^4 and below 100), and no lane's product reaches the next.
inline std::uint64_t eightDigits(std::uint32_t value) {
    std::uint64_t lanes = value / 10000 | std::uint64_t{value % 10000} << 32;
    const std::uint64_t hundreds = (lanes * 10486 >> 20) & 0x0000007F0000007Fu;
    lanes = hundreds | (lanes - 100 * hundreds) << 16;
    const std::uint64_t tens = (lanes * 103 >> 10) & 0x000F000F000F000Fu;
    lanes = tens | (lanes - 10 * tens) << 8;
    lanes += 0x3030303030303030u;
    if constexpr (std::endian::native == std::endian::big) lanes = __builtin_bswap64(lanes);
    return lanes;
}

// Writes the digits of `value` at `out`, in room for 20 bytes (a whole word of digits may be
// copied past them), and returns the end.
inline char* writeInteger(char* out, std::uint64_t value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 1000) {  // the most common lengths, without the word's arithmetic
        const auto small = static_cast<unsigned>(value);
        if (small >= 100) *out++ = static_cast<char>('0' + small / 100);
        const unsigned tens = small % 100;
        out[0] = static_cast<char>('0' + tens / 10);
        out[1] = static_cast<char>('0' + tens % 10);
        return out + 2;
    }
    if (value >= 100000000) return std::to_chars(out, out + 20, value).ptr;
    const int count = decimalLength(value);
    // Leading zeros dropped: the word's first bytes in text order.
    std::uint64_t word = eightDigits(static_cast<std::uint32_t>(value));
    if constexpr (std::endian::native == std::endian::big) {
        word <<= 8 * (8 - count);
    } else {
        word >>= 8 * (8 - count);
    }
    std::memcpy(out, &word, sizeof word);
    return out + count;
}

// Room for all writeDecimal writes from `out` on: it copies whole words of digits, and what
// lies past a number's end is overwritten by the next text.
inline constexpr std::size_t decimalRoom = 40;

// Writes the `count` digits of `digits` (at most 17) at `out` with a point after
// the first `point` of them, which is less than `count`; where it is not positive (-3 at
// least), "0." and -`point` zeros before them. Returns the end.
inline char* writeDecimal(char* out, std::uint64_t digits, int count, int point) {
    constexpr std::uint32_t eight = 100000000;
    constexpr std::uint64_t zeros = 0x3030303030303030u;
    // The digits right-aligned in the first 24 bytes after leading zeros, then the zeros that
    // the whole-word copies below may read past them. Of 17 digits the first is alone in the
    // first word.
    std::uint64_t words[6] = {zeros, zeros, 0, zeros, zeros, zeros};
    const std::uint64_t high = digits / eight;
    words[2] = eightDigits(static_cast<std::uint32_t>(digits - high * eight));
    if (count > 8) {
        const auto top = static_cast<std::uint32_t>(high / eight);
        words[1] = eightDigits(static_cast<std::uint32_t>(high - std::uint64_t{top} * eight));
        if constexpr (std::endian::native == std::endian::big) {
            words[0] += top;
        } else {
            words[0] += std::uint64_t{top} << 56;
        }
    }
    char text[sizeof words];
    std::memcpy(text, words, sizeof words);
    const char* first = text + 24 - count;
    if (point <= 0) {
        std::memcpy(out, "0.000000", 8);
        std::memcpy(out + 2 - point, first, 24);
        return out + 2 - point + count;
    }
    std::memcpy(out, first, 16);
    out[point] = '.';
    std::memcpy(out + point + 1, first + point, 16);
    return out + count + 1;
}

// Writes `value` when it is n / 10^k for an integer n and k of 1 to 3 (0.5,
// -0.3, 6.25), as its integer part, a point and its k decimals: the shortest
// form, as to_chars gives it, without its search. With |n| * 10^(3 - k)
// below 2^50, n / 10^k and (n * 10^(3 - k)) / 1000 are one rational and so
// one double, and n * 10^(3 - k) is value * 1000 to well within a half: one
// rounding finds it for every k, its trailing zeros the least k. The
// rounding is value * 1000 + 0.5 cut to an integer, which differs from round
// only just under a half, far from any such n. From 0.001 up the fixed
// notation is the shorter one. Returns the end, or nullptr when `value` is
// no such number.
inline char* fewDecimals(char* buffer, double value) {
    constexpr double largest = 1125899906842624.0;  // 2^50
    const double magnitude = std::fabs(value);
    if (magnitude < 0.001) return nullptr;
    const double scaled = magnitude * 1000;
    if (scaled >= largest) return nullptr;
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): exact for such n, as above
    const auto digits = static_cast<std::uint64_t>(static_cast<long long>(scaled + 0.5));
    if (static_cast<double>(digits) / 1000 != magnitude) return nullptr;
    char* out = buffer;
    if (value < 0) *out++ = '-';
    out = writeInteger(out, digits / 1000);
    // The three decimals, not all zeros, without their trailing zeros.
    const auto thousandths = static_cast<unsigned>(digits % 1000);
    const unsigned hundredths = thousandths % 100;
    out[0] = '.';
    out[1] = static_cast<char>('0' + thousandths / 100);
    out[2] = static_cast<char>('0' + hundredths / 10);
    out[3] = static_cast<char>('0' + hundredths % 10);
    return out + (hundredths % 10 != 0 ? 4 : hundredths != 0 ? 3 : 2);
}

// Writes a non-integral `value` of magnitude 2^-11 to 2^53 in to_chars's
// shortest form where that is its fixed notation, without to_chars's general
// search. Such a value is m / 2^k with k of 1 to 63. In units of 10^-t, t
// chosen so that the gap between its neighbours is 1 to 10 units, m 10^t is
// the value with k bits of fraction, exact in 128 bits, and its interval (to
// the midpoints between it and its neighbours) reaches half a gap, 10^t / 2,
// either side. No midpoint, (2m +- 1) 5^t 2^(t - 1), falls on a multiple of
// 2^k (t is at most k), so the integers inside are those above the floor of
// the lower end up to the floor of the upper. The interval is narrower than
// ten units: when it holds a multiple of ten, that one, less its trailing
// zeros, is the shortest decimal inside; otherwise it is the nearest integer
// (ties to even), at most half a unit away and so inside. A power of two,
// whose lower neighbour is nearer, is left to to_chars. Returns the end, or
// nullptr where to_chars is to decide (other magnitudes, the exponent form
// shorter).
inline char* shortestFixed(char* buffer, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int k = 1075 - static_cast<int>(bits >> 52 & 0x7FF);  // |value| = m / 2^k
    if (k < 1 || k > 63 || fraction == 0) return nullptr;
    const std::uint64_t m = fraction | std::uint64_t{1} << 52;
    const int t = (k * 78913 >> 18) + 1;  // 78913 / 2^18: log10(2) from below; at most 19
    const std::uint64_t gap = powersOfTen[static_cast<std::size_t>(t)];
    const Wide scaled = Wide{m} * gap;
    // The integer part of a 128-bit fixed-point number of k fraction bits, which fits 64 bits.
    auto units = [k](Wide fixed) {
        return static_cast<std::uint64_t>(fixed) >> k | static_cast<std::uint64_t>(fixed >> 64)
                                                            << (64 - k);
    };
    const std::uint64_t below = units(scaled - gap / 2);
    const std::uint64_t above = units(scaled + gap / 2);
    std::uint64_t digits = above / 10;
    int exponent = -t;  // |value| ~ digits * 10^exponent
    int count = 0;
    if (10 * digits > below) {
        ++exponent;
        while (digits % 10 == 0) {
            digits /= 10;
            ++exponent;
        }
        count = decimalLength(digits);
    } else {
        digits = units(scaled);
        const std::uint64_t rest =
            static_cast<std::uint64_t>(scaled) & ((std::uint64_t{1} << k) - 1);
        const std::uint64_t half = std::uint64_t{1} << (k - 1);
        digits += rest > half || (rest == half && digits % 2 != 0) ? 1 : 0;
        // m, 2^52 to 2^53, times a gap of 1 to 10 units: 16 or 17 digits.
        count = digits < powersOfTen[16] ? 16 : 17;
    }
    if (exponent >= 0) return nullptr;

    const int point = count + exponent;  // digits before the point
    const int fixedLength = point > 0 ? count + 1 : count + 2 - point;
    const int exponentLength = count + (count > 1 ? 1 : 0) + 4;  // d.ddde-XX
    if (fixedLength > exponentLength) return nullptr;            // a tie is fixed, as for to_chars
    char* out = buffer;
    if (value < 0) *out++ = '-';
    return writeDecimal(out, digits, count, point);
}

// The room a number is written in: a sign and what writeDecimal may write.
inline constexpr std::size_t numberRoom = 1 + decimalRoom;

// Writes a finite `value` that is not an integer below 2^53. Out of line, so that the integers'
// path keeps few registers.
[[gnu::noinline]] inline char* writeFractional(char* buffer, double value) {
    char* end = fewDecimals(buffer, value);
    if (end == nullptr) end = shortestFixed(buffer, value);
    if (end == nullptr) end = std::to_chars(buffer, buffer + numberRoom, value).ptr;
    return end;
}

}  // namespace detail

using detail::numberRoom;

// Writes a finite `value` at `buffer` (numberRoom bytes) and returns the end.
// Negative zero is written "-0" so that it, too, reads back unchanged.
inline char* writeNumber(char* buffer, double value) {
    constexpr double exactIntegers = 9007199254740992.0;  // 2^53: every integer below is a double
    if (value == 0.0) {
        char* out = buffer;
        if (std::signbit(value)) *out++ = '-';
        *out++ = '0';
        return out;
    }
    if (std::fabs(value) >= exactIntegers ||
        static_cast<double>(static_cast<long long>(value)) != value) {
        return detail::writeFractional(buffer, value);
    }
    const auto whole = static_cast<long long>(value);
    char* out = buffer;
    if (whole < 0) *out++ = '-';
    return detail::writeInteger(out, static_cast<std::uint64_t>(whole < 0 ? -whole : whole));
}

inline void appendNumber(std::string& out, double value) {
    char buffer[numberRoom];
    out.append(buffer, writeNumber(buffer, value));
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
