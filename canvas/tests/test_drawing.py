"""The drawSvg module as the sigils, the chart and the composition call it."""
import decimal
import fractions
import xml.dom.minidom
import xml.etree.ElementTree as ElementTree

import pytest

import drawSvg as svg
from pictures import GRID, sigil_path, whole_picture

NS = "{http://www.w3.org/2000/svg}"


def test_a_sigil_is_written_exactly():
    d = svg.Drawing(600, 600, origin="center")
    d.append(sigil_path("white", [GRID[c] for c in "2XC"]))
    assert d.asSvg() == """\
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="600" height="600" viewBox="-300 -300 600 600">
<defs>
<marker id="nihitpaa-m1" viewBox="-0.8 -0.5 1.3 1" markerWidth="6.5" markerHeight="5" markerUnits="strokeWidth" orient="auto">
<circle cx="-0.3" cy="0" r="0.3" stroke-width="0.2" stroke="white" fill="none"/>
</marker>
<marker id="nihitpaa-m2" viewBox="-0.5 -0.5 1 1" markerWidth="5" markerHeight="5" markerUnits="strokeWidth" orient="auto">
<line x1="-0" y1="-0.5" x2="0" y2="0.5" stroke-width="0.2" stroke="white"/>
</marker>
</defs>
<g transform="scale(1,-1)">
<path d="M-103 -112 l206 224 l-206 -112" stroke-width="7" stroke="white" fill="none" marker-start="url(#nihitpaa-m1)" marker-end="url(#nihitpaa-m2)"/>
</g>
</svg>
"""


def test_the_whole_picture_holds_each_definition_once_in_order_of_first_use():
    root = ElementTree.fromstring(whole_picture().asSvg())
    defs = root.find(NS + "defs")
    prefix = defs[0].get("id").split("-")[0]
    assert [(child.tag[len(NS):], child.get("id")) for child in defs] == [
        (tag, f"{prefix}-{id}") for tag, id in [
            ("radialGradient", "g1"), ("radialGradient", "g2"), ("marker", "m1"),
            ("marker", "m2"), ("radialGradient", "g3"), ("marker", "m3"), ("marker", "m4")]]
    layers = list(root.find(NS + "g"))
    assert [layer.tag[len(NS):] for layer in layers] == ["circle"] + ["path"] * 10
    assert layers[0].get("fill") == f"url(#{prefix}-g1)"
    assert {layer.get("stroke") for layer in layers[1:10]} == {f"url(#{prefix}-g2)"}
    assert layers[10].get("stroke") == f"url(#{prefix}-g3)"
    assert whole_picture().asSvg() == whole_picture().asSvg()


def test_a_definition_shows_its_state_when_written():
    gradient = svg.RadialGradient(0, 0, 10)
    d = svg.Drawing(20, 20)
    d.append(svg.Circle(0, 0, 10, fill=gradient))
    gradient.addStop(0, "red")
    gradient.addStop(1, "blue", opacity=0.5)
    p = svg.Path(stroke="black")
    d.append(p)
    p.M(1, 2)
    text = d.asSvg()
    assert '<stop offset="0" stop-color="red"/>\n<stop offset="1" stop-color="blue" stop-opacity="0.5"/>' in text
    assert '<path d="M1 2" stroke="black"/>' in text


@pytest.mark.parametrize("value, text", [
    (0, "0"), (-0.0, "-0"), (7, "7"), (7.0, "7"), (-206, "-206"), (0.1 + 0.2, "0.30000000000000004"),
    (1e-7, "1e-07"), (1e16, "1e+16"), (10**15, "1000000000000000"), (2**63, "9223372036854775808"),
    (fractions.Fraction(1, 4), "0.25"), (decimal.Decimal("2.5"), "2.5"),
])
def test_numbers_are_written_in_the_shortest_form_that_reads_back(value, text):
    d = svg.Drawing(1, 1)
    d.append(svg.Circle(value, 0, 1, stroke_width=value))
    assert f'<circle cx="{text}" cy="0" r="1" stroke-width="{text}"/>' in d.asSvg()


def test_keywords_become_attributes_in_the_order_given():
    d = svg.Drawing(1, 1)
    d.append(svg.Line(0, 0, 1, 1, stroke="red", stroke_width=2, stroke_dasharray="1 2",
                      **{"data-x": "a", "opacity": None}))
    assert ('<line x1="0" y1="0" x2="1" y2="1" stroke="red" stroke-width="2" '
            'stroke-dasharray="1 2" data-x="a"/>') in d.asSvg()


@pytest.mark.parametrize("make", [
    lambda: svg.Circle(cx=1, cy=2, r=3, fill="red"),
    lambda: svg.Circle(1, 2, r=3, fill="red"),
    lambda: svg.Circle.__new__(svg.Circle, 1, 2, 3, fill="red"),
])
def test_parameters_bind_by_position_or_name(make):
    d = svg.Drawing(1, 1)
    d.append(make())
    assert '<circle cx="1" cy="2" r="3" fill="red"/>' in d.asSvg()


def test_path_commands_chain_and_take_names():
    p = svg.Path()
    assert p.M(1, 2) is p
    assert p.l(dx=3, dy=4).l(0, -1) is p
    d = svg.Drawing(1, 1)
    d.append(p)
    assert '<path d="M1 2 l3 4 l0 -1"/>' in d.asSvg()


@pytest.mark.parametrize("code, d", [
    ("H66", "M103 0 l-206 -56"),                      # a name's code
    ("226222", "M-103 -112 l0 56 l0 -56"),            # the square of 2V2X2262+22
    ("2V2X", "M-103 -112 l68 224 l-68 -224 l206 224"),  # nothing to leave out
    ("2X22X", "M-103 -112 l206 224 l-206 -224 l0 0 l206 224"),  # one inside stays
    ("2222", "M-103 -112 l0 0 l0 0 l0 0"),            # all on one point: as given
])
def test_a_sigil_path_leaves_out_zero_length_segments_at_its_ends(code, d):
    """So that its start ring and end bar point along the path in every
    renderer; the segment between two equal characters inside stays."""
    drawing = svg.Drawing(600, 600, origin="center")
    drawing.append(sigil_path("white", [GRID[c] for c in code]))
    assert f'<path d="{d}"' in drawing.asSvg()


@pytest.mark.parametrize("origin, view_box", [
    ((0, 0), "0 -100 200 100"), ("center", "-100 -50 200 100"), ([-10, 5.5], "-10 -105.5 200 100"),
])
def test_the_origin_is_the_lower_left_corner_or_the_centre(origin, view_box):
    assert f'viewBox="{view_box}"' in svg.Drawing(200, 100, origin=origin).asSvg()
    assert f'viewBox="{view_box}"' in svg.Drawing(200, 100, origin).asSvg()


def test_an_origin_list_changed_while_it_is_read_is_read_as_it_was():
    origin = []

    class Shrinking:
        def __float__(self):
            origin.clear()
            return 1.0

    origin += [Shrinking(), 2.0]
    assert 'viewBox="1 -12 10 10"' in svg.Drawing(10, 10, origin=origin).asSvg()


@pytest.mark.parametrize("taken, free", [
    ("k2v9x0qa-g1", "g1"), ("a0000000-m07", "m1"), ("zzzzzzzz-m1", "Zzzzzzzz-m1"),
])
def test_an_element_cannot_take_the_id_of_a_definition(taken, free):
    with pytest.raises(ValueError, match=f"'id' value '{taken}' is taken"):
        svg.Circle(0, 0, 1, id=taken)
    d = svg.Drawing(2, 2)
    gradient = svg.RadialGradient(0, 0, 1)
    d.append(svg.Circle(0, 0, 1, id=free, fill=gradient))
    root = ElementTree.fromstring(d.asSvg())
    assert [e.get("id") for e in root.iter() if e.get("id")][1:] == [free]
    assert root.find(NS + "defs")[0].get("id") != free


def test_two_pictures_in_one_page_keep_their_own_definitions():
    """Inlined in one HTML page, each picture's references must reach its own
    gradient: different drawings name their definitions differently."""
    def picture(color):
        d = svg.Drawing(10, 10)
        gradient = svg.RadialGradient(0, 0, 5)
        gradient.addStop(0, color)
        d.append(svg.Circle(0, 0, 5, fill=gradient))
        return d.asSvg()

    ids = [ElementTree.fromstring(picture(color)).find(NS + "defs")[0].get("id")
           for color in ("red", "blue", "red")]
    assert ids[0] != ids[1] and ids[0] == ids[2]
    assert all(id[0].isalpha() and id.endswith("-g1") for id in ids)


def drawing_of(*elements, **keywords):
    d = svg.Drawing(600, 600, **keywords)
    for element in elements:
        d.append(element)
    return d


def gradient_of(*colors):
    gradient = svg.RadialGradient(0, 0, 260)
    for offset, color in enumerate(colors):
        gradient.addStop(offset, color)
    return gradient


def marker_of(*elements):
    marker = svg.Marker(-0.8, -0.5, 0.5, 0.5, scale=5, orient="auto")
    for element in elements:
        marker.append(element)
    return marker


@pytest.mark.parametrize("make, text", [
    (lambda: drawing_of(origin="center"), "<drawSvg.Drawing 600x600, origin center, 0 elements>"),
    (lambda: drawing_of(svg.Circle(0, 0, 1), svg.Path(), origin=(-1.5, 0)),
     "<drawSvg.Drawing 600x600, origin (-1.5, 0), 2 elements>"),
    (lambda: gradient_of("red"), "<drawSvg.RadialGradient cx=0 cy=0 r=260, 1 stop>"),
    (lambda: marker_of(svg.Circle(-0.3, 0.0, 0.3)),
     "<drawSvg.Marker minx=-0.8 miny=-0.5 maxx=0.5 maxy=0.5 scale=5 orient='auto', 1 element>"),
    (lambda: svg.Circle(0, 0, 300, fill=gradient_of()), "<drawSvg.Circle cx=0 cy=0 r=300>"),
    (lambda: svg.Line(0, 0.5, 1e-7, 2**60),
     "<drawSvg.Line sx=0 sy=0.5 ex=1e-07 ey=1152921504606846976>"),
    (lambda: svg.ArcLine(0, 0, 180, 90, -20),
     "<drawSvg.ArcLine cx=0 cy=0 r=180 startDeg=90 endDeg=-20>"),
    (lambda: svg.Path(marker_end=marker_of()).M(-103, -112).l(206, 224).l(0, 0),
     "<drawSvg.Path from (-103, -112), 2 segments>"),
    (lambda: svg.Path(), "<drawSvg.Path empty>"),
])
def test_each_object_says_what_it_is(make, text):
    assert repr(make()) == text


def test_a_notebook_shows_the_drawing_as_its_svg_element_without_the_declaration():
    d = whole_picture()
    document = d.asSvg()
    declaration, element = document.split("\n", 1)
    assert declaration == '<?xml version="1.0" encoding="UTF-8"?>'
    assert d._repr_svg_() == d._repr_html_() == element
    assert ElementTree.fromstring(element).tag == NS + "svg"


def test_drawing_and_definitions_take_extra_attributes():
    d = svg.Drawing(10, 10, style="background:black")
    gradient = svg.RadialGradient(0, 0, 5, fx=1)
    marker = svg.Marker(0, 0, 1, 1, 2, 45, refX=0.5)
    d.append(svg.Path(fill=gradient, marker_end=marker))
    text = d.asSvg()
    assert 'viewBox="0 -10 10 10" style="background:black">' in text
    assert 'r="5" fx="1">' in text
    assert 'markerWidth="2" markerHeight="2" markerUnits="strokeWidth" orient="45" refX="0.5">' in text


NASTY = "a&b<c>d\"e'f\tg\nh\ri é \u2028 \U0001f600 ]]> <!-- &amp;"


def test_any_text_xml_holds_comes_back_unchanged_from_a_parser():
    d = svg.Drawing(1, 1, **{"data-t": NASTY})
    gradient = svg.RadialGradient(0, 0, 1)
    gradient.addStop(0, NASTY)
    marker = svg.Marker(0, 0, 1, 1, orient=NASTY)
    d.append(svg.Circle(0, 0, 1, fill=gradient, stroke=NASTY, marker_end=marker,
                        **{"data-é": NASTY}))
    text = d.asSvg()
    root = ElementTree.fromstring(text)
    circle = root.find(f"{NS}g/{NS}circle")
    assert circle.get("stroke") == NASTY
    assert circle.get("data-é") == NASTY
    assert root.get("data-t") == NASTY
    assert root.find(f"{NS}defs/{NS}radialGradient/{NS}stop").get("stop-color") == NASTY
    assert root.find(f"{NS}defs/{NS}marker").get("orient") == NASTY
    xml.dom.minidom.parseString(text.encode())


def test_the_classes_are_the_modules_own_and_final():
    for name in ["Drawing", "RadialGradient", "Marker", "Circle", "Line", "ArcLine", "Path"]:
        cls = getattr(svg, name)
        assert cls.__module__ == "drawSvg" and cls.__doc__
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        svg.Circle.extra = 1


gradient = svg.RadialGradient(0, 0, 1)
marker = svg.Marker(0, 0, 1, 1)


@pytest.mark.parametrize("call, error, message", [
    # wrong numbers of arguments, interpreter style
    (lambda: svg.Circle(1, 2), TypeError, "Circle() missing 1 required positional argument: 'r'"),
    (lambda: svg.ArcLine(0, 0), TypeError,
     "ArcLine() missing 3 required positional arguments: 'r', 'startDeg', and 'endDeg'"),
    (lambda: svg.Line(0, 0, 1, 1, 1), TypeError, "Line() takes 4 positional arguments but 5 were given"),
    (lambda: svg.Drawing(1, 1, (0, 0), 1), TypeError,
     "Drawing() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda: svg.Path(1), TypeError, "Path() takes 0 positional arguments but 1 was given"),
    (lambda: svg.Circle(1, 2, 3, cx=4), TypeError, "Circle() got multiple values for argument 'cx'"),
    (lambda: svg.Path().M(1, 2, z=3), TypeError, "Path.M() got an unexpected keyword argument 'z'"),
    # non-numbers and non-finite numbers
    (lambda: svg.Circle(1, 2, "3"), TypeError, "Circle() argument 'r' must be a real number, not str"),
    (lambda: svg.Circle(True, 2, 3), TypeError, "Circle() argument 'cx' must be a real number, not bool"),
    (lambda: svg.Circle(0, 0, 1j), TypeError, "Circle() argument 'r' must be a real number, not complex"),
    (lambda: svg.Circle(0, float("nan"), 1), ValueError, "Circle() argument 'cy' must be finite, not nan"),
    (lambda: svg.Circle(0, 0, -1), ValueError, "Circle() argument 'r' must not be negative, not -1"),
    (lambda: svg.Circle(10**400, 0, 1), OverflowError, "int too large to convert to float"),
    (lambda: svg.Line(0, 0, float("inf"), 0), ValueError, "Line() argument 'ex' must be finite, not inf"),
    (lambda: svg.ArcLine(0, 0, 1, 0, float("-inf")), ValueError,
     "ArcLine() argument 'endDeg' must be finite, not -inf"),
    (lambda: svg.Path().M(0, float("nan")), ValueError, "Path.M() argument 'y' must be finite, not nan"),
    (lambda: svg.Path().M(0, 0).l("1", 0), TypeError, "Path.l() argument 'dx' must be a real number, not str"),
    (lambda: svg.Path().l(1, 1), ValueError, "Path.l() needs a current point: call M() first"),
    (lambda: svg.RadialGradient(0, 0, float("inf")), ValueError,
     "RadialGradient() argument 'r' must be finite, not inf"),
    (lambda: gradient.addStop(0.5, 1), TypeError,
     "RadialGradient.addStop() argument 'color' must be str, not int"),
    (lambda: gradient.addStop(0.5, "red", "1"), TypeError,
     "RadialGradient.addStop() argument 'opacity' must be a real number, not str"),
    (lambda: gradient.addStop(float("nan"), "red"), ValueError,
     "RadialGradient.addStop() argument 'offset' must be finite, not nan"),
    (lambda: svg.Marker(0, 1, 1, 0), ValueError, "Marker() box is upside down: maxy 0 is less than miny 1"),
    (lambda: svg.Marker(0, 0, 1, 1, scale=float("nan")), ValueError,
     "Marker() argument 'scale' must be finite, not nan"),
    (lambda: svg.Marker(0, 0, 1, 1, orient=None), TypeError,
     "Marker() argument 'orient' must be str or a number, not NoneType"),
    (lambda: svg.Drawing(-1, 1), ValueError, "Drawing() argument 'width' must not be negative, not -1"),
    (lambda: svg.Drawing(1, 1, origin="middle"), ValueError,
     "Drawing() argument 'origin' must be 'center' or a pair of numbers, not 'middle'"),
    (lambda: svg.Drawing(1, 1, origin=(1, 2, 3)), ValueError,
     "Drawing() argument 'origin' must be a pair of numbers, not (1, 2, 3)"),
    (lambda: svg.Drawing(1, 1, origin=5), TypeError,
     "Drawing() argument 'origin' must be 'center' or a pair of numbers, not int"),
    (lambda: svg.Drawing(1, 1, origin=(0, "1")), TypeError,
     "Drawing() argument 'origin' must be a real number, not str"),
    # paints, markers and other attribute values
    (lambda: svg.Circle(0, 0, 1, fill=5), TypeError,
     "Circle() attribute 'fill' takes a text or a RadialGradient, not a number"),
    (lambda: svg.Circle(0, 0, 1, stroke=marker), TypeError,
     "Circle() attribute 'stroke' takes a text or a RadialGradient, not a Marker"),
    (lambda: svg.Path(marker_end=gradient), TypeError,
     "Path() attribute 'marker-end' takes a text or a Marker, not a RadialGradient"),
    (lambda: svg.Circle(0, 0, 1, stroke_width=gradient), TypeError,
     "Circle() attribute 'stroke-width' takes a text or a number, not a RadialGradient"),
    (lambda: svg.Circle(0, 0, 1, fill=[1]), TypeError,
     "Circle() attribute 'fill' must be a text, a number, a RadialGradient or a Marker, not list"),
    (lambda: svg.Circle(0, 0, 1, cw=True), TypeError,
     "Circle() attribute 'cw' must be a text, a number, a RadialGradient or a Marker, not bool"),
    (lambda: svg.RadialGradient(0, 0, 1, href=gradient), TypeError,
     "RadialGradient() attribute 'href' takes a text or a number, not a RadialGradient"),
    (lambda: svg.Circle(0, 0, 1, stroke_width=float("inf")), ValueError,
     "Circle() attribute 'stroke-width' must be finite, not inf"),
    # texts and names XML cannot hold
    (lambda: svg.Circle(0, 0, 1, stroke="red\x00"), ValueError,
     "Circle() attribute 'stroke' value 'red\\x00' is no XML text: U+0000 at offset 3 is not allowed in XML"),
    (lambda: svg.Circle(0, 0, 1, stroke="\ud800"), ValueError,
     "Circle() attribute 'stroke' value '\\ud800' is no XML text: it holds a lone surrogate"),
    (lambda: gradient.addStop(0, "\ufffe"), ValueError,
     "RadialGradient.addStop() argument 'color' value '\ufffe' is no XML text: "
     "U+FFFE at offset 0 is not allowed in XML"),
    (lambda: svg.Marker(0, 0, 1, 1, orient="auto\x1b"), ValueError,
     "Marker() argument 'orient' value 'auto\\x1b' is no XML text: U+001B at offset 4 is not allowed in XML"),
    (lambda: svg.Marker(0, 0, 1, 1, orient="\udfff"), ValueError,
     "Marker() argument 'orient' value '\\udfff' is no XML text: it holds a lone surrogate"),
    (lambda: svg.Circle(0, 0, 1, **{"a b": 1}), ValueError,
     "Circle() keyword 'a b' is not an attribute name XML can hold"),
    (lambda: svg.Circle(0, 0, 1, **{'x="1" onload="alert(1)': 1}), ValueError,
     "Circle() keyword 'x=\"1\" onload=\"alert(1)' is not an attribute name XML can hold"),
    (lambda: svg.Circle(0, 0, 1, _x=1), ValueError,
     "Circle() keyword '_x' (attribute '-x') is not an attribute name XML can hold"),
    (lambda: svg.Circle(0, 0, 1, xmlns="x"), ValueError,
     "Circle() keyword 'xmlns' is not an attribute name XML can hold"),
    (lambda: svg.Circle(0, 0, 1, **{"xlink:href": "#a"}), ValueError,
     "Circle() keyword 'xlink:href' is not an attribute name XML can hold"),
    (lambda: svg.Circle(0, 0, 1, **{"\ud800": 1}), ValueError,
     "Circle() keyword '\\ud800' is not an attribute name XML can hold"),
    (lambda: svg.Line(0, 0, 1, 1, x1=5), ValueError, "Line() attribute 'x1' is written by Line itself"),
    (lambda: svg.ArcLine(0, 0, 1, 0, 90, d="M0 0"), ValueError,
     "ArcLine() attribute 'd' is written by ArcLine itself"),
    (lambda: svg.Marker(0, 0, 1, 1, viewBox="0 0 9 9"), ValueError,
     "Marker() attribute 'viewBox' is written by Marker itself"),
    (lambda: svg.Circle(0, 0, 1, stroke_width=1, **{"stroke-width": 2}), ValueError,
     "Circle() attribute 'stroke-width' is given twice"),
    # appending
    (lambda: svg.Drawing(1, 1).append(gradient), TypeError,
     "Drawing.append() takes a Circle, Line, ArcLine or Path, not drawSvg.RadialGradient"),
    (lambda: svg.Drawing(1, 1).append(marker), TypeError,
     "Drawing.append() takes a Circle, Line, ArcLine or Path, not drawSvg.Marker"),
    (lambda: svg.Drawing(1, 1).append("circle"), TypeError,
     "Drawing.append() takes a Circle, Line, ArcLine or Path, not str"),
    (lambda: marker.append(svg.Drawing(1, 1)), TypeError,
     "Marker.append() takes a Circle, Line, ArcLine or Path, not drawSvg.Drawing"),
    (lambda: marker.append(svg.Path(marker_mid=marker)), ValueError,
     "Marker.append(): the element uses this marker, and a marker cannot contain itself"),
])
def test_bad_input_is_refused_with_a_clear_error(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_a_refused_call_changes_nothing():
    d = svg.Drawing(1, 1)
    before = d.asSvg()
    p = svg.Path()
    p.M(0, 0)
    with pytest.raises(ValueError):
        p.l(float("nan"), 0)
    with pytest.raises(TypeError):
        d.append(gradient)
    d.append(p)
    assert d.asSvg() == before.replace("</g>", '<path d="M0 0"/>\n</g>')
