/*
 * Runs the encoder against rows read from a vectors file at run time and against tables of edge
 * cases written here. A row with a code has its grid point checked and then its code; a row
 * without one must make the encoder throw. Refused lengths and non-finite coordinates go through a
 * helper that turns the exception into its text, so the exact wording is compared.
 */
#include "plus_codes/olc.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace olc {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GridPoint; elsewhere a failed comparison would not print the two coordinates this way.
void PrintTo(const GridPoint& point, std::ostream* out) {
    *out << "{" << point.latitude << ", " << point.longitude << "}";
}

}  // namespace olc

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// Hides the C library's function of the same name only for code inside this unnamed namespace,
// where its uses are.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One row of the standard's encoding vectors.
struct Vector {
    // Counted from 1 in the vectors file, skipped lines included, so that a failure points at the
    // row.
    int line;
    double latitude;
    double longitude;
    // What toGrid must return; not compared when the row is an error.
    olc::GridPoint grid;
    int length;
    std::string code;  // empty: the input is an error
};

std::vector<Vector> readVectors() {
    std::ifstream file{OLC_VECTORS};
    std::vector<Vector> vectors;
    std::string text;
    // The count advances in the loop header, so the continue below still counts comments and blank
    // lines.
    for (int line = 1; std::getline(file, text); ++line) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields{text};
        Vector v{line, 0, 0, {}, 0, {}};
        char comma = 0;
        // The comma after the length is required even when no code follows:
        // "1,2,2275000000,1490944000,3," reads length 3 and leaves the code empty, which marks an
        // error row.
        fields >> v.latitude >> comma >> v.longitude >> comma >> v.grid.latitude >> comma >>
            v.grid.longitude >> comma >> v.length >> comma;
        // Must come before the getline, which sets the fail bit when nothing follows the last
        // comma.
        EXPECT_TRUE(fields) << "line " << line << ": " << text;
        std::getline(fields, v.code);
        vectors.push_back(v);
    }
    return vectors;
}

TEST(OlcEncode, MatchesEveryVector) {
    const auto vectors = readVectors();
    // A file that cannot be opened yields no rows, and the loop would then pass without checking
    // anything.
    ASSERT_FALSE(vectors.empty()) << "no vectors in " << OLC_VECTORS;
    for (const Vector& v : vectors) {
        SCOPED_TRACE(testing::Message() << "line " << v.line << ": " << v.latitude << ", "
                                        << v.longitude << ", length " << v.length);
        if (v.code.empty()) {
            EXPECT_THROW(olc::encode(v.latitude, v.longitude, v.length), std::invalid_argument);
            continue;
        }
        // Compared apart from the code, so a failure shows whether the scaling or the digits went
        // wrong.
        EXPECT_EQ(olc::toGrid(v.latitude, v.longitude), v.grid);
        EXPECT_EQ(olc::encode(v.latitude, v.longitude, v.length), v.code);
    }
}

struct Case {
    double latitude;
    double longitude;
    int length;
    const char* code;
};

class OlcEdge : public testing::TestWithParam<Case> {};

TEST_P(OlcEdge, GivesTheCode) {
    const Case& c = GetParam();
    EXPECT_EQ(olc::encode(c.latitude, c.longitude, c.length), c.code);
}

// Longitude 360 wraps to 0, which is 180 degrees east of the origin: 180 / 20 = 9, digit F.
// Latitude -2e-8 is half a unit below the equator and floors to unit 2249999999, so its digits
// start 6, F, X. Longitude 1e300 counts as the decimal power of ten, which leaves 280 modulo 360,
// hence -80 and first digit 7.
INSTANTIATE_TEST_SUITE_P(
    PolesAndMeridians, OlcEdge,
    testing::Values(
        // The North Pole lies in the top row of cells, at every length.
        Case{90, 180, 2, "C2000000+"}, Case{90, 180, 10, "C2X2X2X2+X2"},
        Case{90, 180, 15, "C2X2X2X2+X2RRRRR"}, Case{1e300, 180, 10, "C2X2X2X2+X2"},
        Case{-90, -180, 2, "22000000+"}, Case{-1e300, -180, 4, "22220000+"},
        Case{-90, 180, 10, "22222222+22"}, Case{-90, 360, 4, "2F220000+"},
        Case{-90, -360, 4, "2F220000+"}, Case{-90, 540, 4, "22220000+"},
        Case{-90, 179.99999999999997, 4, "2V2X0000+"},
        Case{-90, -180.00000000000003, 4, "2V2X0000+"},
        // Floor, not truncation, below the equator and west of Greenwich.
        Case{-2e-8, 0, 15, "6FF2X2X2+X2RRRRR"}, Case{0, -1e-7, 15, "6CGX2X2X+2X55555"},
        Case{0, 1e300, 10, "67G22222+22"}, Case{0, -1.7976931348623157e308, 10, "6MG22222+22"},
        // Longer requests are cut to 15 digits.
        Case{-90, -180, 16, "22222222+2222222"}, Case{-90, -180, INT_MAX, "22222222+2222222"}),
    [](const auto& info) {
        using test_names::shortest;
        // Names must be unique within a suite; the length tells apart the three rows at 90, 180.
        return test_names::caseName(shortest(info.param.latitude) + " " +
                                    shortest(info.param.longitude) + " length " +
                                    std::to_string(info.param.length));
    });

TEST(OlcEncode, AnyLengthIsAPrefixOfTheLongestCode) {
    const double latitude = 37.539669125;
    const double longitude = -122.375069724;
    const std::string longest = olc::encode(latitude, longitude, olc::maxCodeLength);
    // Drops the separator at index 8, leaving the 15 digits in a row.
    const std::string digits = longest.substr(0, 8) + longest.substr(9);
    for (int length : {2, 4, 6, 8, 10, 11, 12, 13, 14, 15, 16, 100}) {
        SCOPED_TRACE(length);
        const std::string code = olc::encode(latitude, longitude, length);
        const int significant = std::min(length, olc::maxCodeLength);
        // Length 4 gives four digits, four zeros and the separator; length 8 ends in the
        // separator; length 16 is cut to 15, eight digits before it and seven after.
        const std::string expected =
            significant < olc::separatorPosition
                ? digits.substr(0, significant) + std::string(8 - significant, '0') + "+"
                : digits.substr(0, 8) + "+" + digits.substr(8, significant - 8);
        EXPECT_EQ(code, expected);
    }
}

// The message of the std::invalid_argument that encode throws, or "" if it
// returns.
std::string refusal(double latitude, double longitude, int length) {
    // Any other exception type escapes and fails the test.
    try {
        olc::encode(latitude, longitude, length);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "";
}

class OlcBadLength : public testing::TestWithParam<int> {};

TEST_P(OlcBadLength, IsRefusedByName) {
    const std::string length = std::to_string(GetParam());
    // The coordinates are valid here, so only the length can be the cause.
    EXPECT_EQ(refusal(47, 8, GetParam()), "invalid Open Location Code length " + length +
                                              ": must be 2, 4, 6, 8, 10 or more than 10");
    // Even before the coordinates are looked at.
    EXPECT_EQ(refusal(nan, 8, GetParam()), olc::invalidLengthMessage(length));
}

// Covers zero, each odd length below 10, and negatives; -2 is even, so a test for evenness alone
// would let it through.
INSTANTIATE_TEST_SUITE_P(Lengths, OlcBadLength, testing::Values(0, 1, 3, 5, 7, 9, -1, -2, INT_MIN),
                         [](const auto& info) {
                             return test_names::caseName(std::to_string(info.param));
                         });

struct NonFinite {
    double latitude;
    double longitude;
    const char* message;
};

class OlcNotFinite : public testing::TestWithParam<NonFinite> {};

TEST_P(OlcNotFinite, IsRefusedByName) {
    const NonFinite& c = GetParam();
    // Allowed lengths only, since a bad length would be reported in place of the coordinate.
    for (int length : {2, 10, 15}) {
        EXPECT_EQ(refusal(c.latitude, c.longitude, length), c.message) << "length " << length;
    }
}

// The last row has both coordinates bad and expects the latitude to be named, which fixes the
// order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Coordinates, OlcNotFinite,
    testing::Values(NonFinite{nan, 0, "latitude must be a finite number, not nan"},
                    NonFinite{inf, 0, "latitude must be a finite number, not inf"},
                    NonFinite{-inf, 0, "latitude must be a finite number, not -inf"},
                    NonFinite{0, nan, "longitude must be a finite number, not nan"},
                    NonFinite{0, inf, "longitude must be a finite number, not inf"},
                    NonFinite{0, -inf, "longitude must be a finite number, not -inf"},
                    NonFinite{nan, inf, "latitude must be a finite number, not nan"}),
    [](const auto& info) {
        using test_names::shortest;
        return test_names::caseName(shortest(info.param.latitude) + " " +
                                    shortest(info.param.longitude));
    });

}  // namespace
