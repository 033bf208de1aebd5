#include "plus_codes/olc.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace olc {
namespace {

constexpr std::int64_t latitudeSpan = 180 * latitudeUnitsPerDegree;
constexpr std::int64_t longitudeSpan = 360 * longitudeUnitsPerDegree;
constexpr int pairDigits = 10;  // then one digit per 5 x 4 refinement
constexpr int refinementRows = 5;
constexpr int refinementColumns = 4;

bool isAllowedLength(int codeLength) {
    return codeLength >= 2 && (codeLength > pairDigits || codeLength % 2 == 0);
}

void requireFinite(const char* name, double value) {
    if (std::isfinite(value)) return;
    const char* text = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    throw std::invalid_argument(std::string{name} + " must be a finite number, not " + text);
}

// A coordinate is taken as the decimal number it was written as: the shortest
// decimal that reads back as the same double, digits x 10^exponent. Scaling the
// double itself would floor -64.23, stored a hair further west, into the cell
// west of its edge; the standard's own vectors scale the decimal.
struct Decimal {
    std::int64_t digits;  // at most 17 of them, signed
    int exponent;
};

Decimal shortestDecimal(double value) {
    std::array<char, 32> text{};
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific)
            .ptr;
    Decimal result{0, 0};
    const char* p = text.data();
    const bool negative = *p == '-';
    if (negative) ++p;
    for (; *p != 'e'; ++p) {
        if (*p == '.') continue;
        result.digits = result.digits * 10 + (*p - '0');
        if (p > text.data() + negative + 1) --result.exponent;  // a fraction digit
    }
    ++p;
    if (*p == '+') ++p;
    int exponent = 0;
    std::from_chars(p, end, exponent);
    result.exponent += exponent;
    if (negative) result.digits = -result.digits;
    return result;
}

// floor(d x factor x 10^shift), exactly; the result must fit 128 bits.
__int128 scaledFloor(Decimal d, std::int64_t factor, int shift) {
    __int128 scaled = static_cast<__int128>(d.digits) * factor;
    int power = d.exponent + shift;
    for (; power > 0; --power) scaled *= 10;
    // |scaled| < 10^25 here, so a larger divisor leaves only the sign.
    if (power < -25) return scaled < 0 ? -1 : 0;
    __int128 divisor = 1;
    for (; power < 0; ++power) divisor *= 10;
    __int128 quotient = scaled / divisor;
    if (scaled % divisor != 0 && scaled < 0) --quotient;
    return quotient;
}

// d mod 360 for an integral decimal (exponent >= 0), in [0, 360).
std::int64_t wholeDegreesModulo360(Decimal d) {
    std::int64_t remainder = d.digits % 360;
    for (int i = 0; i < d.exponent; ++i) remainder = remainder * 10 % 360;
    return remainder < 0 ? remainder + 360 : remainder;
}

}  // namespace

std::string invalidLengthMessage(std::string_view length) {
    return "invalid Open Location Code length " + std::string{length} +
           ": must be 2, 4, 6, 8, 10 or more than 10";
}

GridPoint toGrid(double latitude, double longitude) {
    requireFinite("latitude", latitude);
    requireFinite("longitude", longitude);

    // Clipping the degrees before scaling equals clipping the units after it
    // (flooring is monotonic), and bounds the product.
    const Decimal north = shortestDecimal(std::clamp(latitude, -90.0, 90.0));
    std::int64_t units =
        static_cast<std::int64_t>(scaledFloor(north, 25, 6)) + 90 * latitudeUnitsPerDegree;
    if (units == latitudeSpan) units = latitudeSpan - 1;  // the pole joins the row below

    // Units are floored before normalising, as the standard orders it. An
    // integral longitude can be huge; only its degrees modulo 360 matter.
    const Decimal east = shortestDecimal(longitude);
    const std::int64_t eastUnits =
        east.exponent >= 0 ? wholeDegreesModulo360(east) * longitudeUnitsPerDegree
                           : static_cast<std::int64_t>(scaledFloor(east, 8192, 3) % longitudeSpan);
    std::int64_t normalised = (eastUnits + 180 * longitudeUnitsPerDegree) % longitudeSpan;
    if (normalised < 0) normalised += longitudeSpan;
    return {units, normalised};
}

std::string encode(double latitude, double longitude, int codeLength) {
    if (!isAllowedLength(codeLength)) {
        throw std::invalid_argument(invalidLengthMessage(std::to_string(codeLength)));
    }
    const int length = std::min(codeLength, maxCodeLength);
    auto [north, east] = toGrid(latitude, longitude);

    // From the least significant digit up: the refinement digits, then pairs.
    std::array<char, maxCodeLength> digits{};
    for (int i = maxCodeLength - 1; i >= pairDigits; --i) {
        digits[i] = alphabet[north % refinementRows * refinementColumns + east % refinementColumns];
        north /= refinementRows;
        east /= refinementColumns;
    }
    for (int i = pairDigits - 2; i >= 0; i -= 2) {
        digits[i] = alphabet[north % 20];
        digits[i + 1] = alphabet[east % 20];
        north /= 20;
        east /= 20;
    }

    // Built in place: a 10-digit code then fits the string's own buffer.
    std::array<char, maxCodeLength + 1> code{};
    const int beforeSeparator = std::min(length, separatorPosition);
    auto end = std::copy_n(digits.begin(), beforeSeparator, code.begin());
    end = std::fill_n(end, separatorPosition - beforeSeparator, padding);
    *end++ = separator;
    end = std::copy_n(digits.begin() + separatorPosition, length - beforeSeparator, end);
    return std::string(code.begin(), end);
}

}  // namespace olc
