#include "codes/letter_map.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace {

using runify::codes::mapName;

template <class CodePoint>
std::u32string mapped(std::u32string_view upperName) {
    const std::vector<CodePoint> name(upperName.begin(), upperName.end());
    const auto code = mapName(std::span<const CodePoint>{name});
    return {code.begin(), code.end()};
}

struct Case {
    std::u32string upperName;
    std::u32string code;
};

// A case named by its name: the ASCII characters, U<hex> for the others.
std::string nameOf(const testing::TestParamInfo<Case>& info) {
    std::string text;
    for (const char32_t c : info.param.upperName) {
        char other[16];
        std::snprintf(other, sizeof other, " U%04X ", static_cast<unsigned>(c));
        text += c < 0x80 ? std::string(1, static_cast<char>(c)) : other;
    }
    return text.empty() ? "empty" : test_names::caseName(text);
}

class LetterMap : public testing::TestWithParam<Case> {};

TEST_P(LetterMap, MapsEachCodePoint) {
    const Case& c = GetParam();
    EXPECT_EQ(mapped<char32_t>(c.upperName), c.code);
    // Narrower storage gives the same text wherever the name fits it.
    if (c.upperName.find_first_of(U"\U0001F600\u0100") == std::u32string::npos) {
        EXPECT_EQ(mapped<std::uint8_t>(c.upperName), c.code);
    }
    if (c.upperName.find(U'\U0001F600') == std::u32string::npos) {
        EXPECT_EQ(mapped<std::uint16_t>(c.upperName), c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, LetterMap,
    testing::Values(Case{U"ABCDEFGHIJKLMNOPQRSTUVWXYZ", U"2C3FGHJ45M6PQR78VWXJ9"}, Case{U"", U""},
                    Case{U"AEIOU   UOIEA", U""}, Case{U"NIGHT SKY", U"6GH874J"},
                    Case{U"TIDY", U"83J"}, Case{U"OUI AYE", U"J"},
                    Case{U"0123456789", U"0123456789"}, Case{U"RED-BAY", U"R3-2J"},
                    Case{U"2X+C", U"2X+C"},
                    // Only U+0020 vanishes; other white space stays where it is.
                    Case{U"A\tB\nD\u00A0K", U"\t2\n3\u00A04"},
                    // Letters outside A..Z stay, lower-case ones too: upper-casing is
                    // the host's step, before the map.
                    Case{U"NO\u00CBL", U"6\u00CB5"}, Case{U"no", U"no"},
                    Case{U"\u0100B\U0001F600T", U"\u01002\U0001F6008"},
                    Case{std::u32string{U"B\0D", 3}, std::u32string{U"2\0"
                                                                    U"3",
                                                                    3}}),
    nameOf);

}  // namespace
