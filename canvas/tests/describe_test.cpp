/*
 * Checks the one-line text that describe gives for drawings, gradients, markers and elements. Each
 * table row pairs a function that builds and describes an object with the exact text expected, and
 * the loop at the end runs them in turn. Together the rows fix the wording of counts, origins,
 * signed zeros, quoted strings and empty paths.
 */
#include "canvas/core/describe.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace canvas;

// The attribute list is empty, so the descriptions depend on the shape alone.
std::shared_ptr<Element> element(Element::Shape shape) {
    return std::make_shared<Element>(std::move(shape), std::vector<Attribute>{});
}

struct Described {
    std::function<std::string()> describe;
    const char* text;
};

TEST(CanvasDescribe, EachObjectSaysWhatItIsInOneLine) {
    const Described cases[] = {
        {[] { return describe(Document::centered(600, 600)); },
         "<drawSvg.Drawing 600x600, origin center, 0 elements>"},
        {[] {
             // Minus half the size would be (-100, -50.25), so this origin is spelled out instead
             // of being called center; a single child also takes the singular "element".
             Document document{200, 100.5, -10, 0.25};
             document.append(element(Circle(0, 0, 1)));
             return describe(document);
         },
         "<drawSvg.Drawing 200x100.5, origin (-10, 0.25), 1 element>"},
        {[] {
             Document document = Document::centered(1, 1);
             for (int i = 0; i < 12; ++i) document.append(element(Path{}));
             return describe(document);
         },
         "<drawSvg.Drawing 1x1, origin center, 12 elements>"},
        {[] {
             // The negative zero keeps its sign in the text, as cy=-0.
             RadialGradient gradient{0, -0.0, 260};
             gradient.addStop(0, "red", std::nullopt);
             gradient.addStop(1, "blue", 0.5);
             return describe(gradient);
         },
         "<drawSvg.RadialGradient cx=0 cy=-0 r=260, 2 stops>"},
        {[] {
             Marker marker{-0.8, -0.5, 0.5, 0.5, 5, std::string{"auto"}};
             marker.append(element(Circle(-0.3, 0, 0.3)));
             return describe(marker);
         },
         "<drawSvg.Marker minx=-0.8 miny=-0.5 maxx=0.5 maxy=0.5 scale=5 orient='auto', "
         "1 element>"},
        {[] {
             return describe(Marker{0, 0, 1, 1, 1, 22.5});
         },
         "<drawSvg.Marker minx=0 miny=0 maxx=1 maxy=1 scale=1 orient=22.5, 0 elements>"},
        {[] {
             // The quote and the newline must come out escaped; a raw newline would split the
             // description over two lines.
             return describe(Marker{0, 0, 1, 1, 1, std::string{"it's\n"}});
         },
         "<drawSvg.Marker minx=0 miny=0 maxx=1 maxy=1 scale=1 orient='it\\'s\\n', 0 elements>"},
        {[] { return describe(*element(Circle(0, 0, 300))); }, "<drawSvg.Circle cx=0 cy=0 r=300>"},
        {[] { return describe(*element(Line(-0.0, -0.5, 0.1 + 0.2, 1e-7))); },
         "<drawSvg.Line sx=-0 sy=-0.5 ex=0.30000000000000004 ey=1e-07>"},
        {[] { return describe(*element(ArcLine(0, 0, 180, 90, -20))); },
         "<drawSvg.ArcLine cx=0 cy=0 r=180 startDeg=90 endDeg=-20>"},
        {[] { return describe(*element(Path{})); }, "<drawSvg.Path empty>"},
        {[] {
             Path path;
             // A move alone gives the path a starting point but draws nothing, hence 0 segments.
             path.moveTo(-103, -112);
             return describe(*element(std::move(path)));
         },
         "<drawSvg.Path from (-103, -112), 0 segments>"},
        {[] {
             Path path;
             path.moveTo(-103, -112);
             path.lineBy(206, 224);
             // A line of zero length still counts: three lines make 3 segments, and the second
             // move opens the second subpath while the text keeps the first move as the start.
             path.lineBy(0, 0);
             path.moveTo(1, 2);
             path.lineBy(3, 4);
             return describe(*element(std::move(path)));
         },
         "<drawSvg.Path from (-103, -112), 3 segments in 2 subpaths>"},
    };
    for (const Described& described : cases) EXPECT_EQ(described.describe(), described.text);
}

}  // namespace
