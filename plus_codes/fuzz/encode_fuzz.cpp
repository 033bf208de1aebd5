// Any two doubles and any length: encode either refuses with
// std::invalid_argument exactly when the length or a coordinate is bad, or
// returns a well-formed full code whose cell holds the clipped, normalised
// point. A second mode aims at cell edges: a point on a finest-grid line whose
// decimal a double holds must land on exactly that grid unit, and its
// neighbouring doubles still in a cell touching it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plus_codes/olc.hpp"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

void require(bool condition) {
    if (!condition) std::abort();
}

template <class T>
T take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    const std::size_t n = std::min(size, sizeof value);
    if (n != 0) std::memcpy(&value, data, n);  // an empty input may have no buffer
    data += n;
    size -= n;
    return value;
}

int digitValue(char c) {
    const auto position = olc::alphabet.find(c);
    require(position != std::string_view::npos);
    return static_cast<int>(position);
}

// The south-west corner and size of a code's cell, in degrees, decoded here
// independently of the encoder.
struct Cell {
    double south, west, height, width;
};

Cell decode(const std::string& code, int digits) {
    double south = -90, west = -180, height = 400, width = 400;
    for (int i = 0; i < std::min(digits, 10); i += 2) {
        height /= 20;
        width /= 20;
        south += height * digitValue(code[i < 8 ? i : i + 1]);
        west += width * digitValue(code[i + 1 < 8 ? i + 1 : i + 2]);
    }
    for (int i = 10; i < digits; ++i) {
        // Five rows of four columns.
        const int value = digitValue(code[i + 1]);
        const int row = value / 4, column = value % 4;
        height /= 5;
        width /= 4;
        south += height * row;
        west += width * column;
    }
    return {south, west, height, width};
}

void checkCode(double latitude, double longitude, int length, const std::string& code) {
    const int digits = std::min(length, olc::maxCodeLength);
    require(code.size() == static_cast<std::size_t>(std::max(digits, 8)) + 1);
    require(code[olc::separatorPosition] == olc::separator);
    for (int i = 0; i < static_cast<int>(code.size()); ++i) {
        if (i == olc::separatorPosition) continue;
        if (i >= digits && i < olc::separatorPosition) {
            require(code[i] == olc::padding);
        } else {
            digitValue(code[i]);
        }
    }
    // No cell lies beyond the North Pole or east of 180°.
    require(digitValue(code[0]) <= 8 && digitValue(code[1]) <= 17);

    const Cell cell = decode(code, digits);
    const double clipped = std::clamp(latitude, -90.0, 90.0);
    const double slack = 1e-9;  // decoding rounds; the finest cell is 4e-8° high
    require(clipped >= cell.south - slack && clipped <= cell.south + cell.height + slack);
    // Beyond this a double and its shortest decimal may lie columns apart.
    if (std::fabs(longitude) < 1e9) {
        const double offset = std::remainder(longitude - cell.west, 360.0);
        // Within it, by up to half a column either way.
        const double columnSlack = 2.0 / olc::longitudeUnitsPerDegree;
        require(offset >= -columnSlack && offset <= cell.width + columnSlack);
    }
}

void checkEncode(double latitude, double longitude, std::int32_t length) {
    const bool lengthAllowed = length >= 2 && (length > 10 || length % 2 == 0);
    const bool finite = std::isfinite(latitude) && std::isfinite(longitude);
    try {
        const std::string code = olc::encode(latitude, longitude, length);
        require(lengthAllowed && finite);
        checkCode(latitude, longitude, length, code);
    } catch (const std::invalid_argument& error) {
        const std::string message = error.what();
        require(!lengthAllowed || !finite);
        if (!lengthAllowed) {
            require(message == olc::invalidLengthMessage(std::to_string(length)));
        } else {
            require(message.find(std::isfinite(latitude) ? "longitude" : "latitude") == 0);
        }
    }
}

// Whether numerator / 10^k has at most 15 significant digits, so that the
// double nearest it reads back as exactly that decimal.
bool fitsADouble(std::uint64_t numerator) {
    while (numerator != 0 && numerator % 10 == 0) numerator /= 10;
    return numerator < 1'000'000'000'000'000;
}

void checkCellEdge(const std::uint8_t* data, std::size_t size) {
    constexpr std::int64_t latitudeSpan = 180 * olc::latitudeUnitsPerDegree;
    constexpr std::int64_t longitudeSpan = 360 * olc::longitudeUnitsPerDegree;
    // Up to and including the pole; two turns of longitude, from -360°.
    const auto north =
        static_cast<std::int64_t>(take<std::uint64_t>(data, size) % (latitudeSpan + 1));
    const auto east =
        static_cast<std::int64_t>(take<std::uint64_t>(data, size) % (2 * longitudeSpan));
    const int nudge = take<std::int8_t>(data, size) % 4;
    const auto length = take<std::int32_t>(data, size);

    // Division rounds correctly, so these are the doubles nearest the decimals.
    double latitude =
        static_cast<double>(north - 90 * olc::latitudeUnitsPerDegree) / olc::latitudeUnitsPerDegree;
    double longitude = static_cast<double>(east - longitudeSpan) / olc::longitudeUnitsPerDegree;
    if (nudge == 0) {
        // One unit is 4e-8° of latitude but 1.220703125e-7° of longitude, whose
        // decimals may outgrow a double.
        const olc::GridPoint grid = olc::toGrid(latitude, longitude);
        require(grid.latitude == std::min(north, latitudeSpan - 1));
        const auto offset = static_cast<std::uint64_t>(std::abs(east - longitudeSpan));
        if (fitsADouble(offset * 1'220'703'125)) {
            require(grid.longitude == (east + 180 * olc::longitudeUnitsPerDegree) % longitudeSpan);
        }
    }
    for (int i = 0; i < std::abs(nudge); ++i) {
        latitude = std::nextafter(latitude, nudge * inf);
        longitude = std::nextafter(longitude, nudge * inf);
    }
    checkEncode(latitude, longitude, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (take<std::uint8_t>(data, size) % 2 == 1) {
        checkCellEdge(data, size);
        return 0;
    }
    const auto latitude = take<double>(data, size);
    const auto longitude = take<double>(data, size);
    checkEncode(latitude, longitude, take<std::int32_t>(data, size));
    return 0;
}
