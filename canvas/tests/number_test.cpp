#include "canvas/core/number.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

struct Case {
    double value;
    std::string text;
};

class NumberText : public testing::TestWithParam<Case> {};

TEST_P(NumberText, IsShortestAndReadsBackTheSameDouble) {
    const Case& c = GetParam();
    std::string text;
    canvas::appendNumber(text, c.value);
    EXPECT_EQ(text, c.text);
    double back = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ec, std::errc{});
    EXPECT_EQ(result.ptr, text.data() + text.size());
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    EXPECT_EQ(back, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    CanvasNumber, NumberText,
    testing::Values(Case{0.0, "0"}, Case{-0.0, "-0"}, Case{7, "7"}, Case{-206, "-206"},
                    Case{600.0, "600"}, Case{100000, "100000"},
                    Case{1e15, "1000000000000000"},                // integral: no exponent
                    Case{9007199254740991.0, "9007199254740991"},  // 2^53 - 1
                    Case{1e16, "1e+16"},                           // beyond 2^53: shortest form
                    Case{0.5, "0.5"}, Case{-0.3, "-0.3"}, Case{0.1 + 0.2, "0.30000000000000004"},
                    Case{1e-7, "1e-07"}, Case{2.5e-5, "2.5e-05"},
                    Case{-113.43237962706527, "-113.43237962706527"},
                    Case{std::numeric_limits<double>::denorm_min(), "5e-324"},
                    Case{std::numeric_limits<double>::max(), "1.7976931348623157e+308"}),
    [](const auto& info) { return test_names::caseName(info.param.text); });

// A finite, non-integral value is written as to_chars writes its shortest form.
void expectShortestForm(double value) {
    if (!std::isfinite(value) || value == std::trunc(value)) return;
    char expected[32];
    char* end = std::to_chars(expected, expected + sizeof expected, value).ptr;
    std::string text;
    canvas::appendNumber(text, value);
    ASSERT_EQ(text, std::string(expected, end)) << std::hexfloat << value;
}

// The shortest form of to_chars for every number, whichever way it is
// written: decimals of one to five places at every magnitude, their
// neighbouring doubles, and random bit patterns.
TEST(CanvasNumber, IsToCharsShortestFormForEveryNonIntegralNumber) {
    std::mt19937_64 random{12};
    for (int i = 0; i < 400000; ++i) {
        const int places = 1 + static_cast<int>(random() % 5);
        const int digits = 1 + static_cast<int>(random() % 17);
        const auto mantissa = static_cast<long long>(random() % 100000000000000000ULL) %
                              static_cast<long long>(std::pow(10.0, digits));
        const double value = static_cast<double>(random() % 2 ? mantissa : -mantissa) /
                             std::pow(10.0, places) *
                             std::pow(10.0, static_cast<int>(random() % 9) - 4);
        expectShortestForm(value);
        expectShortestForm(std::nextafter(value, HUGE_VAL));
        expectShortestForm(std::nextafter(value, -HUGE_VAL));
        expectShortestForm(std::bit_cast<double>(random()));
    }
    for (const double value : {0.001, 0.0015, 0.00999, 0.01, 0.099, 0.1, 0.999, 1.5, 999.999,
                               1125899906842.623, 1125899906842.6245, 112589990684262.5}) {
        expectShortestForm(value);
        expectShortestForm(-value);
    }
}

// The same for the numbers of full precision a picture's points have: every
// magnitude from 2^-12 to 2^54, the powers of two (whose lower neighbour is
// nearer) with their neighbours, and decimals of 14 to 17 digits.
TEST(CanvasNumber, IsToCharsShortestFormForFullPrecisionNumbers) {
    std::mt19937_64 random{47};
    for (int power = -12; power <= 54; ++power) {
        for (const double value : {std::ldexp(1.0, power), std::ldexp(-3.0, power)}) {
            expectShortestForm(value);
            expectShortestForm(std::nextafter(value, HUGE_VAL));
            expectShortestForm(std::nextafter(value, -HUGE_VAL));
        }
    }
    constexpr std::uint64_t exponentBits = std::uint64_t{0x7FF} << 52;
    for (int i = 0; i < 400000; ++i) {
        const std::uint64_t exponent = 1023 - 12 + random() % 67;
        expectShortestForm(std::bit_cast<double>((random() & ~exponentBits) | exponent << 52));
        const int digits = 14 + static_cast<int>(random() % 4);
        const double mantissa = static_cast<double>(
            random() % 100000000000000000ULL % static_cast<std::uint64_t>(std::pow(10, digits)));
        expectShortestForm(mantissa / std::pow(10.0, static_cast<int>(random() % 19)));
    }
}

// The same for the points an arc's ends are, r cos a and r sin a, and for the
// dyadic fractions whose exact value lies halfway between two shortest decimals.
TEST(CanvasNumber, IsToCharsShortestFormForArcEndsAndHalfwayValues) {
    std::mt19937_64 random{160};
    for (int i = 0; i < 300000; ++i) {
        const double radius = static_cast<double>(random() % 400) + (i % 2 == 0 ? 0.0 : 0.5);
        const double angle = static_cast<double>(random() >> 11) * 0x1p-53 * 6.283185307179586;
        expectShortestForm(radius * std::cos(angle));
        expectShortestForm(-radius * std::sin(angle));
        expectShortestForm(static_cast<double>(random() >> 24) /
                           std::ldexp(1.0, 1 + static_cast<int>(i % 40)));
    }
    for (const double value : {0x1.0000000000001p-1, 0x1.fffffffffffffp+51, 4503599627370495.5,
                               2251799813685247.75, 0x1.8p-11, 0x1.0000000000001p-11}) {
        expectShortestForm(value);
        expectShortestForm(-value);
    }
}

TEST(CanvasNumber, DescribesNonFiniteValuesForMessages) {
    EXPECT_EQ(canvas::describeNumber(std::nan("")), "nan");
    EXPECT_EQ(canvas::describeNumber(HUGE_VAL), "inf");
    EXPECT_EQ(canvas::describeNumber(-HUGE_VAL), "-inf");
    EXPECT_EQ(canvas::describeNumber(-0.0), "-0");
}

}  // namespace
