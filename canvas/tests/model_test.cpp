/*
 * Checks the rules the model enforces as objects are built and joined: which kinds of value an
 * attribute takes, which values are refused and with what message, and that a marker cannot come
 * to contain itself. The two tables hold small functions, so values are made and refused calls run
 * inside a test body, not while the table is set up. The global operator new and delete are
 * replaced so that one test can make allocation fail while it frees long chains of markers.
 */
#include "canvas/core/model.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace {

// Set while a test checks that some work allocates nothing: operator new then throws.
bool refuseAllocations = false;

}  // namespace

// GCC holds free() after operator new a mismatch, not knowing these two are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Stands in for the global operator in the whole test program. A size of 0 is raised to 1 because
// malloc(0) may return null, which would be taken for a failure here, while operator new must
// return a non-null pointer.
void* operator new(std::size_t size) {
    void* memory = refuseAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}
// Memory from the operator above comes from malloc, so both forms must give it to free. The sized
// form covers deletes where the compiler passes the size along.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace canvas;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::shared_ptr<RadialGradient> gradient() { return std::make_shared<RadialGradient>(0, 0, 1); }
// Each call gives a new marker without content; the cycle tests depend on the markers being
// separate objects.
std::shared_ptr<Marker> marker() {
    return std::make_shared<Marker>(-1, -1, 1, 1, 1, std::string{"auto"});
}

// Underscores in a keyword become hyphens in the attribute name, and a keyword without one passes
// unchanged.
TEST(CanvasModel, KeywordsBecomeAttributeNames) {
    EXPECT_EQ(makeAttribute("Circle", "stroke_width", 7.0).name, "stroke-width");
    EXPECT_EQ(makeAttribute("Circle", "marker_end", marker()).name, "marker-end");
    EXPECT_EQ(makeAttribute("Circle", "fill", std::string{"none"}).name, "fill");
}

struct ValueKind {
    const char* name;
    // Called in the test body, so a gradient or marker is made for that test and released with it
    // instead of being shared between rows.
    std::function<Value()> make;
};

struct Kind {
    const char* keyword;
    ValueKind value;
    // Passed as the last argument of makeAttribute; false is for attributes of definitions and of
    // the drawing.
    bool onElement;
    bool accepted;
};

class CanvasAttributeKind : public testing::TestWithParam<Kind> {};

TEST_P(CanvasAttributeKind, PaintsTakeGradientsAndMarkerPropertiesTakeMarkers) {
    const Kind& kind = GetParam();
    auto make = [&] {
        return makeAttribute("Circle", kind.keyword, kind.value.make(), kind.onElement);
    };
    if (kind.accepted) {
        EXPECT_NO_THROW(make());
    } else {
        // A value of the wrong kind raises WrongKind, whereas a value of an accepted kind with bad
        // content raises InvalidValue, as in the refusals further down.
        EXPECT_THROW(make(), WrongKind);
    }
}

const ValueKind text{"text", [] { return Value{std::string{"none"}}; }};
const ValueKind number{"number", [] { return Value{7.0}; }};
const ValueKind aGradient{"gradient", [] { return Value{gradient()}; }};
const ValueKind aMarker{"marker", [] { return Value{marker()}; }};

// Paints take text or a gradient, marker properties take text or a marker, and the other
// properties tried take neither kind of reference. The rule against numbers as paint holds for
// elements alone: fill with 7 is refused there but accepted on definitions.
INSTANTIATE_TEST_SUITE_P(
    CanvasModel, CanvasAttributeKind,
    testing::Values(
        Kind{"fill", text, true, true}, Kind{"stroke", aGradient, true, true},
        Kind{"fill", number, true, false}, Kind{"fill", aMarker, true, false},
        Kind{"marker_start", aMarker, true, true}, Kind{"marker_mid", text, true, true},
        Kind{"marker_end", number, true, false}, Kind{"marker_end", aGradient, true, false},
        Kind{"stroke_width", number, true, true}, Kind{"stroke_width", aGradient, true, false},
        Kind{"opacity", aMarker, true, false},
        // definitions and the drawing take no references
        Kind{"fill", aGradient, false, false}, Kind{"marker_end", aMarker, false, false},
        Kind{"fill", text, false, true}, Kind{"fill", number, false, true}),
    [](const auto& info) {
        const Kind& kind = info.param;
        // The suffix keeps the names distinct, as gtest requires: fill with text and fill with a
        // number each occur both on an element and on definitions.
        return test_names::caseName(std::string{kind.keyword} + " " + kind.value.name +
                                    (kind.onElement ? "" : " on definitions"));
    });

struct Refusal {
    std::function<void()> action;
    std::string message;
};

class CanvasModelRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(CanvasModelRefusal, RaisesInvalidValueNamingTheValue) {
    // The message is compared as well as the type, so the exception is caught by hand. A call that
    // throws nothing reaches ADD_FAILURE, and an exception of another type escapes the catch and
    // fails the test.
    try {
        GetParam().action();
        ADD_FAILURE() << "accepted";
    } catch (const InvalidValue& error) {
        EXPECT_EQ(error.what(), GetParam().message);
    }
}

// Finite arguments can be refused too, when what follows from them is not finite. An arc with
// center 1e308 and radius 1e308 reaches 2e308, beyond the largest double of about 1.8e308, and a
// marker 10 wide at scale 1e308 would be drawn 1e309 wide. Text must be valid UTF-8 as well as
// allowed in XML: the bytes ed a0 80 would encode a surrogate, which UTF-8 forbids. Messages show
// such bytes escaped and give the offset counted from 0.
INSTANTIATE_TEST_SUITE_P(
    CanvasModel, CanvasModelRefusal,
    testing::Values(
        Refusal{[] { Circle(nan, 0, 1); }, "Circle() argument 'cx' must be finite, not nan"},
        Refusal{[] { Circle(0, 0, -1); }, "Circle() argument 'r' must not be negative, not -1"},
        Refusal{[] { Line(0, 0, 0, -inf); }, "Line() argument 'ey' must be finite, not -inf"},
        Refusal{[] { ArcLine(0, 0, 1, 0, inf); },
                "ArcLine() argument 'endDeg' must be finite, not inf"},
        Refusal{[] { ArcLine(1e308, 0, 1e308, 0, 90); },
                "ArcLine() is too large to write: its points are not finite"},
        Refusal{[] { Path{}.moveTo(0, nan); }, "Path.M() argument 'y' must be finite, not nan"},
        Refusal{[] { Path{}.lineBy(1, 2); }, "Path.l() needs a current point: call M() first"},
        Refusal{[] { RadialGradient(0, 0, -0.5); },
                "RadialGradient() argument 'r' must not be negative, not -0.5"},
        Refusal{[] { gradient()->addStop(nan, "red", 1); },
                "RadialGradient.addStop() argument 'offset' must be finite, not nan"},
        Refusal{[] { gradient()->addStop(0, "red", inf); },
                "RadialGradient.addStop() argument 'opacity' must be finite, not inf"},
        Refusal{[] {
                    // The literal is split because a hex escape takes in every hex digit that
                    // follows: written in one piece, \x01d would be the single character 0x1d. The
                    // bad byte comes after "re", hence offset 2.
                    gradient()->addStop(0,
                                        "re\x01"
                                        "d",
                                        1);
                },
                "RadialGradient.addStop() argument 'color' value 're\\x01d' is no XML text: "
                "U+0001 at offset 2 is not allowed in XML"},
        Refusal{[] { Marker(1, 0, 0, 1, 1, std::string{"auto"}); },
                "Marker() box is upside down: maxx 0 is less than minx 1"},
        Refusal{[] { Marker(0, 0, 1, 1, -5, std::string{"auto"}); },
                "Marker() argument 'scale' must not be negative, not -5"},
        Refusal{[] { Marker(0, 0, 10, 1, 1e308, std::string{"auto"}); },
                "Marker() is too large to write: its drawn size is not finite"},
        Refusal{[] { Marker(0, 0, 1, 1, 1, nan); },
                "Marker() argument 'orient' must be finite, not nan"},
        Refusal{[] { Marker(0, 0, 1, 1, 1, std::string{"auto\x1b"}); },
                "Marker() argument 'orient' value 'auto\\x1b' is no XML text: U+001B at offset "
                "4 is not allowed in XML"},
        Refusal{[] { Document(-1, 1, 0, 0); },
                "Drawing() argument 'width' must not be negative, not -1"},
        Refusal{[] { Document::centered(1, nan); },
                "Drawing() argument 'height' must be finite, not nan"},
        Refusal{[] { (void)makeAttribute("Circle", "stroke_width", nan); },
                "Circle() attribute 'stroke-width' must be finite, not nan"},
        Refusal{[] { (void)makeAttribute("Circle", "_x", 1.0); },
                "Circle() keyword '_x' (attribute '-x') is not an attribute name XML can hold"},
        Refusal{[] { (void)makeAttribute("Circle", "a\"b", 1.0); },
                "Circle() keyword 'a\"b' is not an attribute name XML can hold"},
        Refusal{[] { (void)makeAttribute("Path", "stroke", std::string{"\xed\xa0\x80"}); },
                "Path() attribute 'stroke' value '\\xed\\xa0\\x80' is no XML text: byte 0xed "
                "at offset 0 is not UTF-8"},
        Refusal{[] { (void)makeAttribute("Circle", "id", std::string{"a0000000-m12"}); },
                "Circle() attribute 'id' value 'a0000000-m12' is taken: ids such as "
                "'k2v9x0qa-g1' and 'k2v9x0qa-m1' name the drawing's gradients and markers"},
        Refusal{[] { Element(Line(0, 0, 1, 1), {makeAttribute("Line", "x1", 3.0)}); },
                "Line() attribute 'x1' is written by Line itself"},
        Refusal{[] { Element(Path{}, {makeAttribute("Path", "d", std::string{"M0 0"})}); },
                "Path() attribute 'd' is written by Path itself"},
        Refusal{[] {
                    // Both keywords end up as stroke-width, so the repeat has to be found by
                    // attribute name and not by the keyword as typed.
                    Element(Circle(0, 0, 1), {makeAttribute("Circle", "stroke_width", 1.0),
                                              makeAttribute("Circle", "stroke-width", 2.0)});
                },
                "Circle() attribute 'stroke-width' is given twice"},
        Refusal{[] {
                    RadialGradient(
                        0, 0, 1, {makeAttribute("RadialGradient", "id", std::string{"x"}, false)});
                },
                "RadialGradient() attribute 'id' is written by RadialGradient itself"}),
    [](const auto& info) { return test_names::caseName(info.param.message); });

TEST(CanvasModel, ManyAttributesAreCheckedForRepeats) {
    std::vector<Attribute> attributes;
    for (int i = 0; i < 100; ++i) {
        attributes.push_back(makeAttribute("Circle", "data-" + std::to_string(i), 1.0));
    }
    EXPECT_NO_THROW(Element(Circle(0, 0, 1), attributes));
    // data_42 becomes data-42, which is already in the list far from its end, so comparing
    // neighbours alone would miss this repeat.
    attributes.push_back(makeAttribute("Circle", "data_42", 1.0));
    EXPECT_THROW(Element(Circle(0, 0, 1), attributes), InvalidValue);
}

// Makes the link the marker tests are built from: appending the returned path to a marker makes
// that marker depend on the used one, and the path shares ownership of it.
std::shared_ptr<Element> pathWith(const char* keyword, std::shared_ptr<Marker> used) {
    return std::make_shared<Element>(Path{}, std::vector{makeAttribute("Path", keyword, used)});
}

TEST(CanvasModel, AMarkerCannotContainItself) {
    auto outer = marker();
    // The path already uses the marker it is being added to. Accepting it would close a ring of
    // shared pointers, which keeps itself alive after the last outside owner is gone.
    EXPECT_THROW(outer->append(pathWith("marker_end", outer)), InvalidValue);

    // Through another marker: outer's content uses inner, inner's uses outer.
    auto inner = marker();
    outer->append(pathWith("marker_start", inner));
    EXPECT_THROW(inner->append(pathWith("marker_mid", outer)), InvalidValue);
    // A refused append must leave the content as it was, not add first and then complain.
    EXPECT_TRUE(inner->content().empty());

    // Sharing without a cycle is fine.
    inner->append(pathWith("marker_mid", marker()));
    outer->append(pathWith("marker_end", inner));
    // Both paths use inner, which is allowed; the append refused at the start of the test added
    // nothing, so the count is 2.
    EXPECT_EQ(outer->content().size(), 2u);
}

// Chains built from either end, then closed at the far end: the check that
// skips the search for a marker no marker refers to must still find these.
TEST(CanvasModel, AChainOfMarkersCannotBeClosedIntoACycle) {
    for (const bool fromTheBottom : {true, false}) {
        std::vector<std::shared_ptr<Marker>> chain;  // chain[i] holds a path using chain[i + 1]
        for (int i = 0; i < 100; ++i) chain.push_back(marker());
        for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
            // From the bottom, i runs from 98 down to 0 and each path goes into a marker that
            // nothing refers to yet. From the top, i runs from 0 to 98 and each marker after the
            // first is already in use when it gets its path.
            const std::size_t i = fromTheBottom ? chain.size() - 2 - k : k;
            chain[i]->append(pathWith("marker_end", chain[i + 1]));
        }
        // The last marker would use the first, so the search has to follow all 99 links to find
        // the ring.
        EXPECT_THROW(chain.back()->append(pathWith("marker_start", chain.front())), InvalidValue)
            << fromTheBottom;
        // Marker 30 already leads to marker 60, so a link back from 60 closes a ring, while
        // another link from 30 to 60 only adds a shortcut in the existing direction.
        EXPECT_THROW(chain[60]->append(pathWith("marker_start", chain[30])), InvalidValue);
        EXPECT_NO_THROW(chain[30]->append(pathWith("marker_start", chain[60])));
        EXPECT_TRUE(chain.back()->content().empty());
        for (auto& held : chain) held->append(pathWith("marker_mid", marker()));  // no cycle
    }
}

// Chains of markers, each holding paths that use the next, in the ways an owner may be held
// twice: freed without deep recursion and without allocating, down to the last marker.
TEST(CanvasModel, ALongChainOfMarkersIsFreedWithoutRecursionOrAllocation) {
    using Link = std::function<void(Marker & current, const std::shared_ptr<Marker>& next)>;
    // Each entry gives the next marker, or the path that holds it, a different set of owners,
    // since code that frees a chain step by step must know when the last owner lets go.
    const std::pair<const char*, Link> links[] = {
        {"one path",
         [](Marker& current, const std::shared_ptr<Marker>& next) {
             current.append(pathWith("marker_end", next));
         }},
        {"a path using the next twice",
         [](Marker& current, const std::shared_ptr<Marker>& next) {
             // One element holds two references to the same marker, through two attributes.
             current.append(std::make_shared<Element>(
                 Path{}, std::vector{makeAttribute("Path", "marker_start", next),
                                     makeAttribute("Path", "marker_end", next)}));
         }},
        {"one path appended twice",
         [](Marker& current, const std::shared_ptr<Marker>& next) {
             // Here the path is what has two owners: the same element stands twice in the content,
             // while the marker is referred to by that element once.
             const auto path = pathWith("marker_mid", next);
             current.append(path);
             current.append(path);
         }},
        {"a path using the next, and one using a marker of its own",
         [](Marker& current, const std::shared_ptr<Marker>& next) {
             current.append(pathWith("marker_end", next));
             // The extra marker has content of its own, so freeing has to follow a side branch at
             // every level as well as the main chain.
             auto own = marker();
             own->append(pathWith("marker_end", marker()));
             own->append(pathWith("marker_end", marker()));
             current.append(pathWith("marker_start", own));
         }},
        {"two paths, each using the next",
         [](Marker& current, const std::shared_ptr<Marker>& next) {
             current.append(pathWith("marker_start", next));
             current.append(pathWith("marker_end", next));
         }},
    };
    for (const auto& [name, link] : links) {
        // Watches the last marker without owning it, so expired() shows that the release went all
        // the way down.
        std::weak_ptr<Marker> last;
        auto first = marker();
        auto current = first;
        // At this depth, destructors that call one another down the chain could exhaust the stack.
        for (int i = 0; i < 100'000; ++i) {
            auto next = marker();
            link(*current, next);
            current = next;
        }
        last = current;
        // This pointer still owns the last marker. Once it lets go, first is the only outside
        // owner and its reset releases the whole chain.
        current.reset();
        // An allocation from here on throws std::bad_alloc, and an exception that leaves a
        // destructor, noexcept by default, ends the program. The flag covers the reset alone,
        // because gtest's own reporting may allocate.
        refuseAllocations = true;
        first.reset();
        refuseAllocations = false;
        EXPECT_TRUE(last.expired()) << name;
    }
}

TEST(CanvasModel, PathsKeepTheirCommandsInOrder) {
    Path path;
    path.moveTo(-103, -112);
    path.lineBy(206, 224);
    path.moveTo(0, 0);
    path.lineBy(0, 0);
    // ASSERT stops the test on a wrong count, before the indexing below could run out of bounds. A
    // count of 4 also means that the line of zero length is kept.
    ASSERT_EQ(path.commands().size(), 4u);
    EXPECT_EQ(path.commands()[1].kind, PathCommand::Kind::lineBy);
    EXPECT_EQ(path.commands()[1].x, 206);
    EXPECT_EQ(path.commands()[2].kind, PathCommand::Kind::moveTo);
}

TEST(CanvasModel, ACenteredDrawingHasItsCornerAtMinusHalfItsSize) {
    const Document document = Document::centered(600, 300);
    EXPECT_EQ(document.originX, -300);
    EXPECT_EQ(document.originY, -150);
    // Negating half of 0 gives -0.0, which compares equal to 0 but is written as "-0", so the sign
    // is checked by itself.
    EXPECT_FALSE(std::signbit(Document::centered(0, 0).originX));
}

}  // namespace
