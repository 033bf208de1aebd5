/*
 * Checks the exact SVG text that writeSvg gives for small drawings: header and view box, element
 * and attribute order, arcs, shared definitions, numbers, escaping and ids. A test builds a
 * Document with the element and attribute helpers, turns it into a string with svgOf, and compares
 * the whole or a part cut out by body or written. Ids start with a prefix that changes with the
 * drawing, so tests that spell out definitions first pass the text through withPlainIds, which
 * uses idPrefix to check the ids on the way. Two tests produce long or shifted output to exercise
 * the points where the writer's room runs out.
 */
#include "canvas/core/writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace canvas;

// The document's text, as the tests compare it.
std::string svgOf(const Document& document) { return std::string{writeSvg(document).view()}; }

// Stops before the size, because width, height and viewBox depend on the Document under test.
constexpr const char* head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";

// Returns a shared pointer, so one element can be appended many times, as the test of the longest
// numbers does.
std::shared_ptr<Element> element(Element::Shape shape, std::vector<Attribute> attributes = {}) {
    return std::make_shared<Element>(std::move(shape), std::move(attributes));
}

// Underscores in the keyword come out as hyphens: stroke_width is written as stroke-width.
Attribute attribute(const char* keyword, Value value) {
    return makeAttribute("Test", keyword, std::move(value));
}

// The text between "<defs>" (or the group) and the end of the group.
std::string body(const std::string& svg) {
    // A drawing without gradients or markers has no "<defs>", so the cut then starts at the group
    // itself. The text must hold a group: if neither is found, start is npos and substr throws.
    const auto start =
        svg.find("<defs>") != std::string::npos ? svg.find("<defs>") : svg.find("<g ");
    // The 4 is the length of "</g>", which keeps the closing tag in the result.
    return svg.substr(start, svg.find("</g>") + 4 - start);
}

// The prefix of the document's ids, after checking that every id and
// reference in it has that one prefix; empty when it has none.
std::string idPrefix(const std::string& svg) {
    // The first id found sets the prefix, and later ones are compared with it. For "k2v9x0qa-g1"
    // that is "k2v9x0qa", the part before the hyphen. A mismatch is reported without stopping, so
    // callers still get a prefix back.
    std::string prefix;
    // Definitions carry id="..." and their users carry url(#...), so both forms are searched.
    for (const std::string_view start : {"id=\"", "url(#"}) {
        for (auto at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
            const auto from = at + start.size();
            // An id ends at the quote and a reference at the closing bracket; whichever comes
            // first ends the text taken here.
            const std::string id = svg.substr(from, svg.find_first_of("\")", from) - from);
            EXPECT_TRUE(isDefinitionId(id)) << id;
            if (prefix.empty()) prefix = id.substr(0, id.find('-'));
            EXPECT_EQ(id.substr(0, id.find('-')), prefix) << id;
        }
    }
    return prefix;
}

// The document with its id prefix written as "P".
std::string withPlainIds(std::string svg) {
    // Needed for the loop below to end. With an empty prefix the search text would be "-", each
    // replacement "P-" would hold a hyphen again, and the search, which resumes at the same place,
    // would find it forever.
    if (idPrefix(svg).empty()) return svg;
    const std::string prefix = idPrefix(svg) + '-';
    for (auto at = svg.find(prefix); at != std::string::npos; at = svg.find(prefix, at)) {
        svg.replace(at, prefix.size(), "P-");
    }
    return svg;
}

// A path from its d text ("M1 2 l3 4 ..."), as Path's commands build it.
Path pathOf(const std::string& d) {
    // Each round reads one letter and two numbers, so "l3 4" needs no space after the letter. M
    // moves to an absolute point; any other letter adds a relative line. Reading stops at the end
    // of the text or at the first part that does not fit.
    Path path;
    std::istringstream in{d};
    char command = 0;
    double x = 0;
    double y = 0;
    while (in >> command >> x >> y) command == 'M' ? path.moveTo(x, y) : path.lineBy(x, y);
    return path;
}

// The d text the writer gives the path.
std::string written(Path path) {
    // The document holds one path and no definitions, so the first d=" in the text belongs to that
    // path. With a definition present, the same search would stop at the end of id=" instead.
    Document document{1, 1, 0, 0};
    document.append(element(std::move(path)));
    const std::string svg = svgOf(document);
    const auto from = svg.find("d=\"") + 3;
    return svg.substr(from, svg.find('"', from) - from);
}

// Where each subpath of a d text begins and ends.
std::vector<std::pair<double, double>> subpathEnds(const std::string& d) {
    // Holds two points for each subpath, its beginning and then its end. "M1 2 l3 4" gives (1, 2)
    // and (4, 6). The text must begin with M, since a line before any move would reach for the
    // last entry of an empty vector.
    std::vector<std::pair<double, double>> ends;
    double x = 0;
    double y = 0;
    const Path path = pathOf(d);
    for (const PathCommand& command : path.commands()) {
        if (command.kind == PathCommand::Kind::moveTo) {
            x = command.x;
            y = command.y;
            ends.emplace_back(x, y);  // where it begins
            ends.emplace_back(x, y);  // where it ends, so far
        } else {
            // Line commands are relative, so they are added to the running position, and the last
            // entry follows it until the next move.
            ends.back() = {x += command.x, y += command.y};
        }
    }
    return ends;
}

// Centering puts the origin at minus half the size, here -300. The group is written even with
// nothing in it, and no defs block appears.
TEST(CanvasWriter, AnEmptyCenteredDrawing) {
    EXPECT_EQ(svgOf(Document::centered(600, 600)),
              std::string{head} +
                  " width=\"600\" height=\"600\" viewBox=\"-300 -300 600 600\">\n"
                  "<g transform=\"scale(1,-1)\">\n</g>\n</svg>\n");
}

// SVG's y axis points down and the group flips it with scale(1,-1), so the top of the view box is
// minus the highest y shown.
TEST(CanvasWriter, TheViewBoxShowsOriginUpToOriginPlusSizeWithYUp) {
    const std::string svg = svgOf(Document{200, 100, 0, 0});
    EXPECT_NE(svg.find(" width=\"200\" height=\"100\" viewBox=\"0 -100 200 100\">"),
              std::string::npos);
    // With origin y 5 and height 20 the drawing reaches up to 25, so the box starts at y -25.
    EXPECT_NE(svgOf(Document{10, 20, -2.5, 5}).find("viewBox=\"-2.5 -25 10 20\""),
              std::string::npos);
    // Negating a zero height would give -0, and the writer does print a negative zero as "-0" in
    // shapes. The view box has to show a plain 0.
    EXPECT_NE(svgOf(Document{0, 0, 0, 0}).find("viewBox=\"0 0 0 0\""), std::string::npos);
}

TEST(CanvasWriter, ElementsInPaintOrderWithAttributesInGivenOrder) {
    Document document{10, 10, 0, 0};
    document.append(element(
        Circle(1, 2, 3), {attribute("stroke_width", 0.0), attribute("fill", std::string{"red"})}));
    // The sign of a negative zero is kept, so x1 and x2 differ in the text although they are equal
    // as numbers.
    document.append(
        element(Line(-0.0, -0.5, 0.0, 0.5), {attribute("stroke", std::string{"white"})}));
    Path path;
    path.moveTo(-103, -112);
    path.lineBy(206, 224);
    // 0.1 + 0.2 is not the double nearest 0.3, and the text has to keep the difference: it reads
    // 0.30000000000000004. Small values go to exponent form.
    path.lineBy(0.1 + 0.2, -1e-7);
    document.append(element(std::move(path), {attribute("fill", std::string{"none"})}));
    // An empty path is still written, with an empty d, so it keeps its place in the paint order.
    document.append(element(Path{}));
    // From 90 to 180 degrees at radius 180 the arc runs from (0, 180) to (-180, 0). The expected
    // text has exact zeros, not the tiny remainders that a cosine taken in radians would leave.
    document.append(element(ArcLine(0, 0, 180, 90, 180)));
    EXPECT_EQ(body(svgOf(document)),
              "<g transform=\"scale(1,-1)\">\n"
              "<circle cx=\"1\" cy=\"2\" r=\"3\" stroke-width=\"0\" fill=\"red\"/>\n"
              "<line x1=\"-0\" y1=\"-0.5\" x2=\"0\" y2=\"0.5\" stroke=\"white\"/>\n"
              "<path d=\"M-103 -112 l206 224 l0.30000000000000004 -1e-07\" fill=\"none\"/>\n"
              "<path d=\"\"/>\n"
              "<path d=\"M0 180 A180 180 0 0 1 -180 0\"/>\n"
              "</g>");
}

// Arcs run counterclockwise from start to end in the y-up drawing, so swapping the angles gives
// the rest of the circle and not the same arc reversed.
TEST(CanvasWriter, ArcsOfEveryKind) {
    auto arcText = [](double start, double end) {
        Document document{1, 1, 0, 0};
        document.append(element(ArcLine(0, 0, 10, start, end)));
        const std::string svg = svgOf(document);
        const auto from = svg.find("d=\"") + 3;
        return svg.substr(from, svg.find('"', from) - from);
    };
    EXPECT_EQ(arcText(0, 90), "M10 0 A10 10 0 0 1 0 10");
    // From 90 on to 0 is a turn of 270 degrees. That is more than half a circle, hence the
    // large-arc flag 1.
    EXPECT_EQ(arcText(90, 0), "M0 10 A10 10 0 1 1 10 0");
    // Equal angles mean no turn at all, so only the move is written.
    EXPECT_EQ(arcText(180, 180), "M-10 0");
    // A full turn is split into two half circles, because SVG draws nothing for an arc whose end
    // points coincide.
    EXPECT_EQ(arcText(0, 360), "M10 0 A10 10 0 0 1 -10 0 A10 10 0 0 1 10 0");
}

// Gradients and markers are numbered separately, and a definition comes before those that its own
// content uses. Here rusty is g1 through the first circle. The last path then reaches dot (m1),
// whose circle uses dash (m2), whose line uses silver (g2).
TEST(CanvasWriter, SharedDefinitionsAreWrittenOnceInOrderOfFirstUse) {
    auto rusty = std::make_shared<RadialGradient>(0, 0, 260);
    rusty->addStop(0.5, "#d17b0a", 1);
    auto silver = std::make_shared<RadialGradient>(0, 0, 260);
    silver->addStop(0.5, "white", 0.8);
    silver->addStop(1, "grey", std::nullopt);
    auto unused = std::make_shared<RadialGradient>(1, 1, 1);
    auto dash = std::make_shared<Marker>(-0.5, -0.5, 0.5, 0.5, 5, std::string{"auto"});
    dash->append(element(Line(-0.0, -0.5, 0.0, 0.5), {attribute("stroke", silver)}));
    // The box from (-0.8, -0.5) to (0.5, 0.5) is 1.3 wide and 1 high. At 5 for each unit the
    // marker is written 6.5 by 5.
    auto dot = std::make_shared<Marker>(-0.8, -0.5, 0.5, 0.5, 5, 30.0);
    dot->append(element(Circle(-0.3, 0, 0.3), {attribute("marker_end", dash)}));

    Document document = Document::centered(600, 600);
    document.append(element(Circle(0, 0, 260), {attribute("fill", rusty)}));
    // Three more uses of rusty must not add a second definition or change its number.
    for (int i = 0; i < 3; ++i) {
        document.append(element(ArcLine(0, 0, 180, 0, 90), {attribute("stroke", rusty)}));
    }
    document.append(element(Path{}, {attribute("marker_start", dot), attribute("marker_end", dash),
                                     attribute("stroke", silver)}));
    const std::string svg = svgOf(document);
    const std::string plain = withPlainIds(svg);
    EXPECT_EQ(
        body(plain).substr(0, body(plain).find("<g ")),
        "<defs>\n"
        "<radialGradient id=\"P-g1\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" "
        "r=\"260\">\n"
        "<stop offset=\"0.5\" stop-color=\"#d17b0a\" stop-opacity=\"1\"/>\n"
        "</radialGradient>\n"
        "<marker id=\"P-m1\" viewBox=\"-0.8 -0.5 1.3 1\" markerWidth=\"6.5\" markerHeight=\"5\" "
        "markerUnits=\"strokeWidth\" orient=\"30\">\n"
        "<circle cx=\"-0.3\" cy=\"0\" r=\"0.3\" marker-end=\"url(#P-m2)\"/>\n"
        "</marker>\n"
        "<marker id=\"P-m2\" viewBox=\"-0.5 -0.5 1 1\" markerWidth=\"5\" markerHeight=\"5\" "
        "markerUnits=\"strokeWidth\" orient=\"auto\">\n"
        "<line x1=\"-0\" y1=\"-0.5\" x2=\"0\" y2=\"0.5\" stroke=\"url(#P-g2)\"/>\n"
        "</marker>\n"
        "<radialGradient id=\"P-g2\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" "
        "r=\"260\">\n"
        "<stop offset=\"0.5\" stop-color=\"white\" stop-opacity=\"0.8\"/>\n"
        "<stop offset=\"1\" stop-color=\"grey\"/>\n"
        "</radialGradient>\n"
        "</defs>\n");
    EXPECT_NE(plain.find("<path d=\"\" marker-start=\"url(#P-m1)\" marker-end=\"url(#P-m2)\" "
                         "stroke=\"url(#P-g2)\"/>"),
              std::string::npos);
    // Radius 1 belongs to the unused gradient alone; the other shapes here have radii 0.3, 180 and
    // 260.
    EXPECT_EQ(svg.find("r=\"1\""), std::string::npos) << "an unused gradient is not written";
    EXPECT_EQ(svg, svgOf(document)) << "the same drawing gives the same bytes";

    // Ids belong to one document: another drawing numbers from 1 again, with
    // a prefix of its own.
    Document other{1, 1, 0, 0};
    // The same gradient was g2 in the first drawing and is g1 here, so its number cannot be a
    // property of the gradient object.
    other.append(element(Circle(0, 0, 1), {attribute("fill", silver)}));
    const std::string otherSvg = svgOf(other);
    EXPECT_NE(withPlainIds(otherSvg).find("fill=\"url(#P-g1)\""), std::string::npos);
    EXPECT_NE(idPrefix(otherSvg), idPrefix(svg));
}

// Numbers of the longest forms, in every place one is written, over and over:
// the text is whole wherever the room runs out.
TEST(CanvasWriter, NumbersOfTheLongestFormsAreWrittenWhole) {
    // Both values print in 24 characters: a sign, 17 digits, a point and an exponent with three
    // digits.
    constexpr double tiny = -2.2250738585072014e-308;
    constexpr double huge = -1.7976931348623157e+308;
    constexpr const char* group = "<g transform=\"scale(1,-1)\">\n";
    const auto line = element(Line(tiny, huge, tiny, huge), {attribute("stroke_width", tiny)});
    Path path;
    path.moveTo(tiny, huge);
    path.lineBy(tiny, huge);
    const auto shape = element(std::move(path));
    const auto arc = element(ArcLine(0, 0, 1.2345678901234567e+300, 0.1, 200.1));
    Document single{1, 1, 0, 0};
    single.append(arc);
    // The arc's end points come from trigonometry, so their digits are taken from a drawing
    // holding just this arc. The check below makes sure that the sample really has the long radius
    // in it.
    const std::string arcText = body(svgOf(single)).substr(std::string_view{group}.size());
    ASSERT_NE(arcText.find(" A1.2345678901234567e+300 1.2345678901234567e+300 0 1 1 -1."),
              std::string::npos)
        << arcText;

    Document document{1, 1, 0, 0};
    std::string expected = group;
    // The lines and plain paths alone come to more than 80,000 characters over the 300 rounds.
    for (int i = 0; i < 300; ++i) {
        for (const auto& each : {line, shape, arc}) document.append(each);
        // The arc sample still ends with the group's closing tag, so its last four characters are
        // cut off before it is added. The tag goes on once, after the loop.
        expected +=
            "<line x1=\"-2.2250738585072014e-308\" y1=\"-1.7976931348623157e+308\" "
            "x2=\"-2.2250738585072014e-308\" y2=\"-1.7976931348623157e+308\" "
            "stroke-width=\"-2.2250738585072014e-308\"/>\n"
            "<path d=\"M-2.2250738585072014e-308 -1.7976931348623157e+308 "
            "l-2.2250738585072014e-308 -1.7976931348623157e+308\"/>\n" +
            arcText.substr(0, arcText.size() - 4);
    }
    EXPECT_EQ(body(svgOf(document)), expected + "</g>");
}

// Every kind of write, each shifted a byte at a time across where the text first outgrows its
// room and where it outgrows that again, behind a text that also comes in one piece larger than
// the room: the text is whole and the same each time (and the sanitizer build sees no write past
// the room).
TEST(CanvasWriter, EveryKindOfWriteIsWholeWhereverTheRoomRunsOut) {
    constexpr double tiny = -2.2250738585072014e-308;
    constexpr double fraction = -0.30000000000000004;
    // Each entry pairs a name for failure messages with a function that fills a fresh document, so
    // no shape or definition is carried over from one length to the next.
    const std::pair<const char*, std::function<void(Document&)>> kinds[] = {
        {"texts",
         [](Document& document) {
             document.append(
                 element(Circle(1, 2, 3), {attribute("fill", std::string{"plain"}),
                                           attribute("data_note", std::string{"<&>\"'\t\n\r"
                                                                              "é"})}));
         }},
        {"numbers",
         [=](Document& document) {
             document.append(
                 element(Circle(tiny, fraction, 1e300), {attribute("stroke_width", fraction)}));
             document.append(element(Line(fraction, tiny, 0.1, -0.0)));
         }},
        {"ids and references",
         [](Document& document) {
             auto paint = std::make_shared<RadialGradient>(0, 0, 1);
             auto end = std::make_shared<Marker>(0, 0, 1, 1, 1, std::string{"auto"});
             document.append(
                 element(Path{}, {attribute("fill", paint), attribute("stroke", paint),
                                  attribute("marker_start", end), attribute("marker_end", end)}));
         }},
        {"definitions",
         [=](Document& document) {
             // The fill sits inside a marker that the circle uses, so nested definitions are
             // shifted too, along with escaped text in the gradient's attribute, the stop colour
             // and the marker's orientation.
             auto paint = std::make_shared<RadialGradient>(
                 tiny, fraction, 7,
                 std::vector{
                     makeAttribute("RadialGradient", "spreadMethod", std::string{"<pad>"}, false)});
             paint->addStop(fraction, "\"red\"", tiny);
             paint->addStop(1, "grey", std::nullopt);
             auto end = std::make_shared<Marker>(tiny, fraction, 0.5, 0.5, 3, fraction);
             auto start = std::make_shared<Marker>(-1, -1, 1, 1, 5, std::string{"a'b"});
             end->append(element(Circle(0, 0, 1), {attribute("fill", paint)}));
             document.append(element(Circle(0, 0, 1), {attribute("marker_end", end),
                                                       attribute("marker_start", start)}));
         }},
        {"path commands",
         [=](Document& document) {
             // The zero-length segment lies between two real ones and is therefore written. The
             // final move starts a subpath with no lines.
             Path path;
             path.moveTo(tiny, fraction);
             path.lineBy(fraction, tiny);
             path.lineBy(0, 0);
             path.lineBy(1, 2);
             path.moveTo(-0.0, 1e300);
             document.append(element(std::move(path)));
             document.append(element(ArcLine(fraction, tiny, 1.2345678901234567e+300, 0.1, 200.1)));
             // Minus a negative fraction gives a positive radius with 17 digits, and the full turn
             // writes two arcs.
             document.append(element(ArcLine(0, 0, -fraction, 0, 360)));
         }},
    };
    for (const auto& [kind, build] : kinds) {
        // The init capture gives the lambda a reference of its own, since a structured binding
        // cannot be captured directly before C++20.
        auto svgAfter = [&build = build](std::size_t length) {
            // The filler is an attribute of the root element, so each added x pushes all that
            // follows one byte further along.
            Document document{
                1, 1, 0, 0, {makeAttribute("Drawing", "class", std::string(length, 'x'), false)}};
            build(document);
            // The filler is part of the drawing and can change the id prefix, so the ids are made
            // plain before texts of different lengths are compared.
            return withPlainIds(svgOf(document));
        };
        const std::string empty = svgAfter(0);
        // Eight characters on from the space before class is the point between the two quotes,
        // where the filler belongs.
        const std::size_t at = empty.find(" class=\"\"") + 8;
        // The expected text is the unshifted one with the filler put in, so a byte lost, doubled
        // or changed at any of these lengths shows up.
        for (std::size_t length = 1; length < 6000; ++length) {
            std::string expected = empty;
            expected.insert(at, length, 'x');
            ASSERT_EQ(svgAfter(length), expected) << kind << " after " << length << " bytes";
        }
    }
}

// Far more definitions than a picture has, each used again later: numbered
// in order of first use all the same.
TEST(CanvasWriter, ManyDefinitionsAreNumberedInOrderOfFirstUse) {
    // The circles go round both lists, 300 gradients and 70 markers. Circle 305 uses gradient
    // index 5 and marker index 25, so it must refer to g6 and m26.
    constexpr int gradients = 300;
    constexpr int markers = 70;
    std::vector<std::shared_ptr<RadialGradient>> paints;
    std::vector<std::shared_ptr<Marker>> ends;
    for (int i = 0; i < gradients; ++i) paints.push_back(std::make_shared<RadialGradient>(0, 0, i));
    for (int i = 0; i < markers; ++i) {
        ends.push_back(std::make_shared<Marker>(0, 0, 1, 1, i, std::string{"auto"}));
    }
    Document document{1, 1, 0, 0};
    for (int i = 0; i < 2 * gradients; ++i) {
        document.append(element(Circle(0, 0, i), {attribute("fill", paints[i % gradients]),
                                                  attribute("marker_end", ends[i % markers])}));
    }
    const std::string svg = withPlainIds(svgOf(document));
    for (int i = 0; i < 2 * gradients; ++i) {
        const std::string circle = "<circle cx=\"0\" cy=\"0\" r=\"" + std::to_string(i) +
                                   "\" fill=\"url(#P-g" + std::to_string(i % gradients + 1) +
                                   ")\" marker-end=\"url(#P-m" + std::to_string(i % markers + 1) +
                                   ")\"/>";
        ASSERT_NE(svg.find(circle), std::string::npos) << circle;
    }
    // The radius of a gradient equals its index, so this ties each number to the right object and
    // not just to some definition.
    for (int i = 0; i < gradients; ++i) {
        const std::string definition =
            "<radialGradient id=\"P-g" + std::to_string(i + 1) +
            "\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"" + std::to_string(i) +
            "\">";
        ASSERT_NE(svg.find(definition), std::string::npos) << definition;
    }
    // Numbers end at 300, so finding g301 would mean that a repeated use had been given a new
    // definition.
    EXPECT_EQ(svg.find("P-g" + std::to_string(gradients + 1)), std::string::npos);
}

// Pictures inlined in one page must not take each other's definitions, yet a
// drawing always gives the same bytes, wherever its objects lie in memory.
TEST(CanvasWriter, TheIdPrefixIsTheSameForTheSameDrawingAndDiffersForAnother) {
    // Each call makes new objects, so equal results cannot come from reusing the same addresses.
    auto picture = [](double radius, const char* color) {
        auto gradient = std::make_shared<RadialGradient>(0, 0, 260);
        gradient->addStop(0, color, std::nullopt);
        Document document = Document::centered(600, 600);
        document.append(element(Circle(0, 0, radius), {attribute("fill", gradient)}));
        return svgOf(document);
    };
    const std::string first = picture(260, "red");
    EXPECT_EQ(picture(260, "red"), first);
    EXPECT_EQ(first.find('_'), std::string::npos) << "no placeholder is left";
    const std::string prefix = idPrefix(first);
    EXPECT_EQ(prefix.size(), 8u);
    EXPECT_TRUE(prefix[0] >= 'a' && prefix[0] <= 'z') << "a valid XML name and CSS identifier";
    // A radius larger by one, one changed letter in the colour, or a radius that differs only in
    // its last digits must each give a prefix unlike the first picture's.
    for (const std::string& other : {picture(261, "red"), picture(260, "ree"),
                                     picture(0.1 + 0.2, "red"), picture(0.3, "red")}) {
        EXPECT_NE(idPrefix(other), prefix) << other;
    }
    EXPECT_EQ(idPrefix(svgOf(Document::centered(600, 600))), "") << "no ids, no prefix";
}

// The accepted samples have eight lowercase letters or digits beginning with a letter, then a
// hyphen, g or m, and digits, where leading zeros are fine. The refused ones each miss some part
// of that, such as the prefix, its length or the number.
TEST(CanvasWriter, OnlyTextsOfTheFormOfItsIdsAreDefinitionIds) {
    for (const char* id : {"k2v9x0qa-g1", "a0000000-m12", "zzzzzzzz-g007"}) {
        EXPECT_TRUE(isDefinitionId(id)) << id;
    }
    for (const char* id : {"g1", "m12", "K2v9x0qa-g1", "2k2v9x0q-g1", "k2v9x0q-g1", "k2v9x0qa-g",
                           "k2v9x0qa-x1", "k2v9x0qa-g1x", "k2v9x0qa_g1", "k2v9x0qa-g-1", ""}) {
        EXPECT_FALSE(isDefinitionId(id)) << id;
    }
}

// Each subpath is judged by itself. Zero-length segments go from its start and its end, those
// between real segments stay, and a subpath made only of them is kept whole. A negative zero
// counts as zero, but 5e-324, the smallest positive double, does not.
TEST(CanvasWriter, ZeroLengthSegmentsAtTheEndsOfASubpathAreLeftOut) {
    const std::pair<const char*, const char*> cases[] = {
        {"M1 2 l0 0 l3 4 l0 0", "M1 2 l3 4"},
        {"M1 2 l0 0 l-0 0 l3 4 l0 0 l5 6 l0 -0 l0 0", "M1 2 l3 4 l0 0 l5 6"},
        {"M-103 -112 l0 0 l0 0 l0 0", "M-103 -112 l0 0 l0 0 l0 0"},
        {"M1 2", "M1 2"},
        {"M1 2 l5e-324 0 l0 0", "M1 2 l5e-324 0"},
        {"M0 0 l0 0 l1 0 M5 5 l0 0 l0 0 M7 7 l0 0 l2 2 l0 0", "M0 0 l1 0 M5 5 l0 0 l0 0 M7 7 l2 2"},
        {"M0 0 M1 1 l0 0 l1 1", "M0 0 M1 1 l1 1"},
    };
    for (const auto& [given, expected] : cases) {
        const std::string d = written(pathOf(given));
        EXPECT_EQ(d, expected) << given;
        // A segment of no length moves nothing, so leaving it out may not shift where a subpath
        // begins or ends.
        EXPECT_EQ(subpathEnds(d), subpathEnds(given)) << given;
    }
}

// Covers the root's attribute, a gradient's attribute, a stop colour, a marker's orientation and
// an element's attribute. The line break must become a character reference, because an XML reader
// turns a raw one inside an attribute into a space.
TEST(CanvasWriter, TextsAreEscapedEverywhere) {
    auto gradient = std::make_shared<RadialGradient>(
        0, 0, 1,
        std::vector{makeAttribute("RadialGradient", "spreadMethod", std::string{"<&>"}, false)});
    gradient->addStop(0, "\"red\"", std::nullopt);
    auto marker = std::make_shared<Marker>(0, 0, 1, 1, 1, std::string{"a'b"});
    Document document{1, 1, 0, 0, {makeAttribute("Drawing", "class", std::string{"x\ny"}, false)}};
    document.append(
        element(Circle(0, 0, 1), {attribute("fill", gradient), attribute("marker_end", marker),
                                  attribute("data_note", std::string{"1 < 2 & \"q\""})}));
    const std::string svg = svgOf(document);
    for (const char* escaped : {" class=\"x&#10;y\">", " spreadMethod=\"&lt;&amp;&gt;\">",
                                "stop-color=\"&quot;red&quot;\"", "orient=\"a&apos;b\"",
                                "data-note=\"1 &lt; 2 &amp; &quot;q&quot;\""}) {
        EXPECT_NE(svg.find(escaped), std::string::npos) << escaped;
    }
}

}  // namespace
