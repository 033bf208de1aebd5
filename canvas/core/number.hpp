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
    std::array<Wide, 22> powers{1};
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

// The count of decimal digits of `value`, at least one.
inline int decimalLength(std::uint64_t value) {
    const int guess = (64 - std::countl_zero(value | 1)) * 1233 >> 12;  // 1233 / 2^12: log10(2)
    // guess is at most 19, and 10^19 fits 64 bits.
    const auto power = static_cast<std::uint64_t>(powersOfTen[static_cast<std::size_t>(guess)]);
    return guess + (value >= power ? 1 : 0);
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

// The most digits writeDecimal takes, and room for all it writes from `out` on: it copies
// whole words of digits, and what lies past a number's end is overwritten by the next text.
inline constexpr int mostDecimalDigits = 17;
inline constexpr std::size_t decimalRoom = 40;

// Writes the `count` digits of `digits` (at most mostDecimalDigits) at `out` with a point after
// the first `point` of them, which is less than `count`; where it is not positive (-3 at
// least), "0." and -`point` zeros before them. Returns the end.
inline char* writeDecimal(char* out, std::uint64_t digits, int count, int point) {
    constexpr std::uint32_t eight = 100000000;
    // The digits right-aligned in the first 24 bytes; the rest is read by whole-word copies.
    char text[48];
    std::memset(text, '0', sizeof text);
    std::uint64_t word = eightDigits(static_cast<std::uint32_t>(digits % eight));
    std::memcpy(text + 16, &word, sizeof word);
    if (count > 8) {
        word = eightDigits(static_cast<std::uint32_t>(digits / eight % eight));
        std::memcpy(text + 8, &word, sizeof word);
        if (count > 16) {
            word = eightDigits(static_cast<std::uint32_t>(digits / eight / eight));
            std::memcpy(text, &word, sizeof word);
        }
    }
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
// -0.3, 6.25), as n's digits with a point: the shortest form, as to_chars
// gives it, without its search. With |n| * 10^(3 - k) below 2^50, n / 10^k
// and (n * 10^(3 - k)) / 1000 are one rational and so one double, and
// n * 10^(3 - k) is value * 1000 to well within a half: one rounding finds
// it for every k, its trailing zeros the least k. The rounding is value *
// 1000 + 0.5 cut to an integer, which differs from round only just under a
// half, far from any such n. From 0.001 up the fixed notation is the
// shorter one. Returns the end, or nullptr when `value` is no such number.
inline char* fewDecimals(char* buffer, double value) {
    constexpr double largest = 1125899906842624.0;  // 2^50
    const double magnitude = std::fabs(value);
    if (magnitude < 0.001) return nullptr;
    const double scaled = magnitude * 1000;
    if (scaled >= largest) return nullptr;
    auto digits = static_cast<std::uint64_t>(static_cast<long long>(scaled + 0.5));
    if (static_cast<double>(digits) / 1000 != magnitude) return nullptr;
    int k = 3;
    for (; k > 1 && digits % 10 == 0; --k) digits /= 10;
    char* out = buffer;
    if (value < 0) *out++ = '-';
    const int count = decimalLength(digits);
    return writeDecimal(out, digits, count, count - k);
}

// Writes a non-integral `value` of magnitude 2^-11 to 2^53 in to_chars's
// shortest form where that is its fixed notation, without to_chars's general
// search. Such a value is m / 2^k with k of 1 to 63: scaled by 10^s, s chosen
// so that ten to a hundred units lie between the midpoints to its
// neighbours, it and those midpoints are exact in 128 bits and a shift away
// from 64-bit integers (the midpoints never fall on an integer: their
// numerators hold fewer twos than the shift). Digits are dropped while a
// shorter decimal still lies strictly between the midpoints, at least one,
// and the last kept digit is rounded to nearest, ties to even. Returns the
// end, or nullptr where to_chars is to decide (other magnitudes, the
// exponent form shorter).
inline char* shortestFixed(char* buffer, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int k = 1075 - static_cast<int>(bits >> 52 & 0x7FF);  // |value| = m / 2^k
    if (k < 1 || k > 63) return nullptr;
    const std::uint64_t m = fraction | std::uint64_t{1} << 52;
    // At a power of two the lower neighbour is half as far: one digit more
    // keeps the narrower interval wider than one unit.
    const bool evenGaps = fraction != 0;
    const int s = (k * 78913 >> 18) + (evenGaps ? 2 : 3);  // 78913 / 2^18: log10(2) from below
    // In units of 10^-s, times 2^(k + 2): the value and its interval.
    const Wide scale = powersOfTen[static_cast<std::size_t>(s)];
    const int shift = k + 2;
    const Wide middle = Wide{4 * m} * scale;
    auto units = [&](Wide scaled) { return static_cast<std::uint64_t>(scaled >> shift); };
    std::uint64_t kept = units(middle);
    std::uint64_t above = units(middle + 2 * scale);
    std::uint64_t below = units(middle - (evenGaps ? 2 * scale : scale));
    // No nonzero digit dropped yet: 4m 10^s = m 5^s 2^(s + 2) has no fraction past the shift.
    bool exact = std::countr_zero(m) + s >= k;
    unsigned dropped = 0;
    int exponent = -s;  // |value| ~ kept * 10^exponent
    for (;;) {
        const std::uint64_t nextAbove = above / 10;
        const std::uint64_t nextBelow = below / 10;
        if (nextAbove <= nextBelow) break;
        exact = exact && dropped == 0;
        const std::uint64_t nextKept = kept / 10;
        dropped = static_cast<unsigned>(kept - 10 * nextKept);
        kept = nextKept;
        above = nextAbove;
        below = nextBelow;
        ++exponent;
    }
    if (exact && dropped == 5 && kept % 2 == 0) dropped = 4;  // a tie: to even
    // `below` lies under the interval; past a 5, the next is nearer.
    const std::uint64_t digits = kept + (kept == below || dropped >= 5 ? 1 : 0);
    if (exponent >= 0) return nullptr;

    const int count = decimalLength(digits);
    if (count > mostDecimalDigits) return nullptr;
    const int point = count + exponent;  // digits before the point
    const int fixedLength = point > 0 ? count + 1 : count + 2 - point;
    const int exponentLength = count + (count > 1 ? 1 : 0) + 4;  // d.ddde-XX
    if (fixedLength > exponentLength) return nullptr;            // a tie is fixed, as for to_chars
    char* out = buffer;
    if (value < 0) *out++ = '-';
    return writeDecimal(out, digits, count, point);
}

}  // namespace detail

// The room a number is written in: a sign and what writeDecimal may write.
inline constexpr std::size_t numberRoom = 1 + detail::decimalRoom;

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
    char* end = nullptr;
    if (std::fabs(value) < exactIntegers &&
        static_cast<double>(static_cast<long long>(value)) == value) {
        end = std::to_chars(buffer, buffer + numberRoom, static_cast<long long>(value)).ptr;
    } else if ((end = detail::fewDecimals(buffer, value)) == nullptr &&
               (end = detail::shortestFixed(buffer, value)) == nullptr) {
        end = std::to_chars(buffer, buffer + numberRoom, value).ptr;
    }
    return end;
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
