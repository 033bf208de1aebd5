/*
 * Pins down how a call's arguments are matched to parameters, as error text and as recorded
 * sources. Constant signatures feed a table of calls, each run through `pyglue::bind` and compared
 * with one expected message, where no message means success. Two further tests read the `Source`
 * slots: one after a whole `bind`, the other after the separate steps, positionals first, then
 * keywords one by one, then the check for required parameters.
 */
#include "pyglue/binder.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pyglue::Messages;
using pyglue::Signature;
using pyglue::Source;

constexpr std::array<std::string_view, 3> sigilParameters{"plusCode", "canvas", "color"};
// Two of three parameters are required, so too few reads "at least 2" and too many "at most 3".
constexpr Signature sigil{"magicSquareSigil", sigilParameters, 2};
constexpr std::array<std::string_view, 6> drawParameters{
    "lat", "lon", "epoch", "squareRunify", "radialRunify", "fileName"};
// All six are required, so either miscount reads "exactly 6".
constexpr Signature draw{"drawSigil", drawParameters, 6};
constexpr std::array<std::string_view, 5> arcParameters{"cx", "cy", "r", "startDeg", "endDeg"};
// With the last field true, a keyword that names no parameter is accepted: `stroke` binds here,
// while `z` on `move`, which leaves the field out, is an error.
constexpr Signature arc{"ArcLine", arcParameters, 5, Messages::current, true};
constexpr std::array<std::string_view, 3> drawingParameters{"width", "height", "origin"};
constexpr Signature drawing{"Drawing", drawingParameters, 2, Messages::current, true};
constexpr std::array<std::string_view, 2> moveParameters{"x", "y"};
constexpr Signature move{"Path.M", moveParameters, 2, Messages::current};
// No parameters at all: one positional is already too many, yet keywords such as `x` still bind.
constexpr Signature path{"Path", {}, 0, Messages::current, true};

struct Case {
    const Signature* signature;
    std::size_t positional;
    // In call order; std::nullopt stands for a key that is not text.
    std::vector<std::optional<std::string_view>> keywords;
    std::string message;  // empty: binds
};

class Binding : public testing::TestWithParam<Case> {};

TEST_P(Binding, GivesTheInterpreterMessage) {
    const Case& c = GetParam();
    // Six slots fit the longest signature, `draw`; a longer one needs a larger array, since the
    // span below takes its length from the parameters.
    std::array<Source, 6> sources{};
    auto message = pyglue::bind(*c.signature, c.positional, c.keywords,
                                std::span{sources.data(), c.signature->parameters.size()});
    EXPECT_EQ(message.value_or(""), c.message);
}

// Keyword errors win over missing parameters: `sigil` with one positional and "colour" also lacks
// `canvas`, but the unknown name is reported. The older wording counts up to the first gap, so
// `draw` with three positionals and `fileName` says 3 given, not 4. The current wording names each
// missing parameter instead.
INSTANTIATE_TEST_SUITE_P(
    Messages, Binding,
    testing::Values(
        Case{&sigil, 2, {}, ""}, Case{&sigil, 3, {}, ""},
        Case{&sigil, 0, {"canvas", "plusCode"}, ""},
        Case{&sigil, 1, {}, "magicSquareSigil() takes at least 2 positional arguments (1 given)"},
        Case{&sigil, 4, {}, "magicSquareSigil() takes at most 3 positional arguments (4 given)"},
        Case{&sigil,
             0,
             {"color", "canvas"},
             "magicSquareSigil() takes at least 2 positional arguments (0 given)"},
        Case{&sigil,
             1,
             {"colour"},
             "magicSquareSigil() got an unexpected keyword argument 'colour'"},
        Case{&sigil,
             1,
             {"plusCode"},
             "magicSquareSigil() got multiple values for keyword argument 'plusCode'"},
        Case{&sigil, 2, {std::nullopt}, "magicSquareSigil() keywords must be strings"},
        Case{&draw, 5, {}, "drawSigil() takes exactly 6 positional arguments (5 given)"},
        Case{&draw, 7, {}, "drawSigil() takes exactly 6 positional arguments (7 given)"},
        Case{&draw, 3, {"fileName"}, "drawSigil() takes exactly 6 positional arguments (3 given)"},
        Case{&draw, 0, {"fileName", "radialRunify", "squareRunify", "epoch", "lon", "lat"}, ""},
        Case{&draw,
             6,
             {"\xed\xb3\xbf"},
             "drawSigil() got an unexpected keyword argument '\xed\xb3\xbf'"},
        // The current messages, and keywords that are attributes.
        Case{&arc,
             2,
             {},
             "ArcLine() missing 3 required positional arguments: 'r', 'startDeg', and 'endDeg'"},
        Case{&arc,
             1,
             {"cy"},
             "ArcLine() missing 3 required positional arguments: 'r', 'startDeg', and 'endDeg'"},
        Case{&arc, 3, {"endDeg"}, "ArcLine() missing 1 required positional argument: 'startDeg'"},
        Case{&drawing,
             0,
             {"origin"},
             "Drawing() missing 2 required positional arguments: 'width' and 'height'"},
        Case{&arc, 6, {}, "ArcLine() takes 5 positional arguments but 6 were given"},
        Case{&drawing, 4, {}, "Drawing() takes from 2 to 3 positional arguments but 4 were given"},
        Case{&path, 1, {}, "Path() takes 0 positional arguments but 1 was given"},
        Case{&arc, 5, {"r"}, "ArcLine() got multiple values for argument 'r'"},
        Case{&move, 1, {"z"}, "Path.M() got an unexpected keyword argument 'z'"},
        Case{&arc, 5, {"stroke", "fill", "stroke_width"}, ""},
        Case{&drawing, 2, {"origin", "fill"}, ""}, Case{&path, 0, {"x", "y"}, ""},
        Case{&drawing, 2, {std::nullopt}, "Drawing() keywords must be strings"}),
    // Two calls may earn one message: the case's place keeps the names apart.
    [](const auto& info) {
        const std::string_view message = info.param.message;
        // A call that binds has no message to name its case by.
        const std::string_view what = message.empty() ? "binds" : message;
        // GoogleTest allows only letters, digits and underscores in a case name, so the message
        // can't serve as it stands.
        return test_names::caseName(what) + "_" + std::to_string(info.index);
    });

TEST(Binding, RecordsWhereEachValueComesFrom) {
    std::array<Source, 3> sources{};
    const std::array<std::optional<std::string_view>, 1> keywords{"color"};
    // The result holds a message only on failure, so false means bound.
    ASSERT_FALSE(pyglue::bind(sigil, 2, keywords, sources));
    EXPECT_EQ(sources[0].kind, Source::Kind::positional);
    EXPECT_EQ(sources[1].index, 1u);
    EXPECT_EQ(sources[2].kind, Source::Kind::keyword);
    // The index counts within the call's keywords, not the parameters: `color` is parameter 2 but
    // keyword 0.
    EXPECT_EQ(sources[2].index, 0u);

    // The same slots are reused on purpose: slot 2 still holds the keyword from the last call, and
    // `bind` must reset it to absent.
    ASSERT_FALSE(pyglue::bind(sigil, 2, {}, sources));
    EXPECT_EQ(sources[2].kind, Source::Kind::absent);
}

}  // namespace

TEST(Binding, TellsAttributesFromParameters) {
    std::array<Source, 3> sources{};
    ASSERT_FALSE(pyglue::bindPositionals(drawing, 2, sources));
    std::size_t parameter = 0;
    ASSERT_FALSE(pyglue::bindKeyword(drawing, 0, "fill", sources, parameter));
    // An index equal to the parameter count, one past the last, marks the keyword as an attribute.
    EXPECT_EQ(parameter, 3u);
    ASSERT_FALSE(pyglue::bindKeyword(drawing, 1, "origin", sources, parameter));
    EXPECT_EQ(parameter, 2u);
    EXPECT_EQ(sources[2].kind, Source::Kind::keyword);
    // The keyword's place in the call is kept, attributes counted: `fill` was 0, so `origin` is 1.
    EXPECT_EQ(sources[2].index, 1u);
    // The two positionals filled `width` and `height`, the required ones.
    EXPECT_FALSE(pyglue::checkRequired(drawing, sources));
}
