#include "pyglue/signature.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pyglue::Signature;
using pyglue::Source;

constexpr std::array<std::string_view, 3> sigilParameters{"plusCode", "canvas", "color"};
constexpr Signature sigil{"magicSquareSigil", sigilParameters, 2};
constexpr std::array<std::string_view, 6> drawParameters{
    "lat", "lon", "epoch", "squareRunify", "radialRunify", "fileName"};
constexpr Signature draw{"drawSigil", drawParameters, 6};

struct Case {
    const Signature* signature;
    std::size_t positional;
    std::vector<std::optional<std::string_view>> keywords;
    std::string message;  // empty: binds
};

class Binding : public testing::TestWithParam<Case> {};

TEST_P(Binding, GivesTheInterpreterMessage) {
    const Case& c = GetParam();
    std::array<Source, 6> sources{};
    auto message = c.signature->bind(
        c.positional, c.keywords,
        std::span{sources.data(), c.signature->parameters.size()});
    EXPECT_EQ(message.value_or(""), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Binding,
    testing::Values(
        Case{&sigil, 2, {}, ""},
        Case{&sigil, 3, {}, ""},
        Case{&sigil, 0, {"canvas", "plusCode"}, ""},
        Case{&sigil, 1,
             {},
             "magicSquareSigil() takes at least 2 positional arguments (1 given)"},
        Case{&sigil, 4,
             {},
             "magicSquareSigil() takes at most 3 positional arguments (4 given)"},
        Case{&sigil, 0,
             {"color", "canvas"},
             "magicSquareSigil() takes at least 2 positional arguments (0 given)"},
        Case{&sigil, 1,
             {"colour"},
             "magicSquareSigil() got an unexpected keyword argument 'colour'"},
        Case{&sigil, 1,
             {"plusCode"},
             "magicSquareSigil() got multiple values for keyword argument 'plusCode'"},
        Case{&sigil, 2, {std::nullopt}, "magicSquareSigil() keywords must be strings"},
        Case{&draw, 5, {}, "drawSigil() takes exactly 6 positional arguments (5 given)"},
        Case{&draw, 7, {}, "drawSigil() takes exactly 6 positional arguments (7 given)"},
        Case{&draw, 3,
             {"fileName"},
             "drawSigil() takes exactly 6 positional arguments (3 given)"},
        Case{&draw, 0,
             {"fileName", "radialRunify", "squareRunify", "epoch", "lon", "lat"},
             ""}),
    [](const auto& info) {
        return info.param.message.empty() ? "binds" + std::to_string(info.index)
                                          : test_names::caseName(info.param.message);
    });

TEST(Binding, RecordsWhereEachValueComesFrom) {
    std::array<Source, 3> sources{};
    const std::array<std::optional<std::string_view>, 1> keywords{"color"};
    ASSERT_FALSE(sigil.bind(2, keywords, sources));
    EXPECT_EQ(sources[0].kind, Source::Kind::positional);
    EXPECT_EQ(sources[1].index, 1u);
    EXPECT_EQ(sources[2].kind, Source::Kind::keyword);
    EXPECT_EQ(sources[2].index, 0u);

    ASSERT_FALSE(sigil.bind(2, {}, sources));
    EXPECT_EQ(sources[2].kind, Source::Kind::absent);
}

}  // namespace
