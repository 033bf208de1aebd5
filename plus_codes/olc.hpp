// Open Location Code ("plus code") encoding. The point is turned into whole
// units of the finest grid once, exactly, and every digit comes from integer
// division, so floating rounding can never move a code across a cell edge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace olc {

// The digits, by value 0 to 19.
inline constexpr std::string_view alphabet = "23456789CFGHJMPQRVWX";
inline constexpr char separator = '+';
inline constexpr char padding = '0';
inline constexpr int separatorPosition = 8;
// Longer requests are cut to this many digits.
inline constexpr int maxCodeLength = 15;

// Units of the finest (15-digit) grid per degree.
inline constexpr std::int64_t latitudeUnitsPerDegree = 25'000'000;
inline constexpr std::int64_t longitudeUnitsPerDegree = 8'192'000;

// A point in finest-grid units north of 90°S and east of 180°W:
// 0 <= latitude < 180 * latitudeUnitsPerDegree,
// 0 <= longitude < 360 * longitudeUnitsPerDegree.
struct GridPoint {
    std::int64_t latitude;
    std::int64_t longitude;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// Each coordinate is read as the shortest decimal that prints as its double,
// and scaled and floored exactly. The latitude is clipped to ±90, the North
// Pole falling into the cells just below it; the longitude is normalised into
// [-180, 180). Throws
// std::invalid_argument naming a coordinate that is not finite.
GridPoint toGrid(double latitude, double longitude);

// The code of `codeLength` digits (2, 4, 6, 8, 10, or 11 and more, cut to 15)
// of the cell holding the point; codes shorter than 8 digits are padded to the
// separator. Throws std::invalid_argument naming any other length or a
// coordinate that is not finite.
std::string encode(double latitude, double longitude, int codeLength);

// The message of the error for a length the standard does not allow, the
// length as text (for callers whose lengths may not fit an int).
std::string invalidLengthMessage(std::string_view length);

}  // namespace olc
