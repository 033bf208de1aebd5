"""Attribute names: every name drawSvg takes is one Python's own XML parser
(expat, under xml.dom.minidom) reads, and every other name is a ValueError
naming the keyword."""
import random
import sys
import xml.dom.minidom
import xml.parsers.expat

import pytest

import drawSvg as svg

EVERY_CODE_POINT = [chr(c) for c in range(sys.maxunicode + 1)]


def accepted(keyword):
    try:
        svg.Path(**{keyword: 1})
    except ValueError as error:
        assert str(error).startswith("Path() keyword '"), error
        assert str(error).endswith(" is not an attribute name XML can hold"), error
        return False
    return True


def expat_reads(name):
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    try:
        parser.Parse(f'<a {name}="1"/>'.encode("utf-8", "surrogatepass"), True)
    except xml.parsers.expat.ExpatError:
        return False
    return True


def check(keywords):
    """drawSvg takes exactly the names expat reads, all of them in one document
    that minidom parses."""
    taken = {}
    for keyword in keywords:
        if keyword == "d":  # a name, but one the path writes itself
            continue
        if accepted(keyword):
            taken[keyword.replace("_", "-")] = 1
        else:
            name = keyword.replace("_", "-")
            # Blanks around a name, and names beginning with "xml", pass expat but no other
            # way: the one begins the next attribute, the other is reserved.
            if name == name.strip(" \t\n\r") and name[:3].lower() != "xml":
                assert not expat_reads(name), ascii(keyword)
    drawing = svg.Drawing(1, 1)
    # Many attributes on few paths, so that the whole walk is a few parses.
    names = list(taken)
    for start in range(0, len(names), 4096):
        drawing.append(svg.Path(**dict.fromkeys(names[start:start + 4096], 1)))
    parsed = xml.dom.minidom.parseString(drawing.asSvg())
    read = set()
    for path in parsed.getElementsByTagName("path"):
        read.update(path.attributes.keys())
    assert read >= set(taken)
    return taken


@pytest.mark.parametrize("prefix", ["", "a"], ids=["first character", "second character"])
def test_every_code_point_as_a_name_character(prefix):
    taken = check(prefix + c for c in EVERY_CODE_POINT)
    # The names of SVG and of many scripts are still names.
    assert {prefix + "A", prefix + "\u00e9", prefix + "\u4e00", prefix + "\uac00"} <= set(taken)
    assert prefix + "\u2070" not in taken and prefix + "\U00010000" not in taken


def test_random_names():
    generator = random.Random(10)
    near = "aZ_-.09\u00b7\u0300\u037f\u0387\u2070\u3001\u3005\u4e00\uac00\U00010000:xmlXML"
    keywords = set()
    while len(keywords) < 20000:
        length = generator.randint(1, 6)
        keywords.add("".join(generator.choice(near) if generator.random() < 0.7
                             else generator.choice(EVERY_CODE_POINT) for _ in range(length)))
    check(sorted(keywords))


def attribute_names(element):
    """The attribute names of an element as written, in order."""
    drawing = svg.Drawing(1, 1)
    drawing.append(element)
    circle = xml.dom.minidom.parseString(drawing.asSvg()).getElementsByTagName("circle")[0]
    return [circle.attributes.item(i).name for i in range(circle.attributes.length)]


class Float:
    """A number whose conversion makes elements of other keywords meanwhile."""

    def __float__(self):
        for i in range(20):
            svg.Circle(0, 0, 1, **{f"other_{i}": 1, "fill": "red"})
        return 2.0


def test_a_call_site_used_again_writes_its_own_names():
    """The same keyword names again, fresh ones of the same text, others in
    their place, a name first None then given, and a conversion that makes
    other elements mid-call: each call writes its own keywords' names."""
    def circle(**keywords):
        return attribute_names(svg.Circle(0, 0, 1, **keywords))

    for _ in range(3):
        assert circle(stroke_width=1, fill="red") == ["cx", "cy", "r", "stroke-width", "fill"]
        fresh = "".join(["stroke", "_", "width"])  # a str of its own, not the interned one
        assert circle(**{fresh: 1, "fill": "red"}) == ["cx", "cy", "r", "stroke-width", "fill"]
        assert circle(**{"data_" + str(_): 1}) == ["cx", "cy", "r", f"data-{_}"]
        assert circle(stroke_width=None, fill="red") == ["cx", "cy", "r", "fill"]
        assert circle(stroke_width=Float(), fill="red") == ["cx", "cy", "r", "stroke-width", "fill"]
    # None leaves a name out unchecked; given, the same keyword is checked.
    assert circle(**{"a b": None}) == ["cx", "cy", "r"]
    with pytest.raises(ValueError, match="keyword 'a b' is not an attribute name"):
        circle(**{"a b": 1})


def outcome(call):
    try:
        element = call()
    except TypeError as error:
        return str(error)
    drawing = svg.Drawing(1, 1)
    drawing.append(element)
    return drawing.asSvg().splitlines()[-3]


class Name(str):
    """A keyword name that is not exactly str."""


MANY = {f"data_{i}": i for i in range(20)}


def test_the_same_keywords_bind_the_same_way_every_time():
    """Each call shape many times over and in turn with more shapes than
    are kept: keywords in another order, a parameter by name, a refused
    call after one that bound, many attributes, names that are no str."""
    calls = [
        lambda: svg.Circle(1, 2, 3, fill="red", stroke="blue"),
        lambda: svg.Circle(1, 2, 3, stroke="blue", fill="red"),
        lambda: svg.Circle(1, 2, r=3, fill="red"),
        lambda: svg.Circle(1, 2, fill="red"),
        lambda: svg.Circle(1, 2, 3, r=3, fill="red"),
        lambda: svg.Circle(cy=2, cx=1, r=3),
        lambda: svg.Line(0, 0, 1, 1, **MANY),
        lambda: svg.Line(0, 0, 1, **MANY, ey=1),
        lambda: svg.Path(**{Name("stroke"): "red", "fill": "none"}),
        lambda: svg.Path().M(x=1, y=2).l(dy=4, dx=3),
        lambda: svg.Path().M(1, 2, z=3),
    ]
    first = [outcome(call) for call in calls]
    assert first[0].endswith('fill="red" stroke="blue"/>')
    assert first[1].endswith('stroke="blue" fill="red"/>')
    assert first[2] == '<circle cx="1" cy="2" r="3" fill="red"/>'
    assert first[3] == "Circle() missing 1 required positional argument: 'r'"
    assert first[4] == "Circle() got multiple values for argument 'r'"
    assert first[5] == '<circle cx="1" cy="2" r="3"/>'
    assert first[6].endswith('data-18="18" data-19="19"/>')
    assert first[7] == first[6]
    assert first[8] == '<path d="" stroke="red" fill="none"/>'
    assert first[9] == '<path d="M1 2 l3 4"/>'
    assert first[10] == "Path.M() got an unexpected keyword argument 'z'"
    for _ in range(3):
        assert [outcome(call) for call in calls] == first
        assert [outcome(call) for call in reversed(calls)] == first[::-1]


def test_keyword_names_that_are_str_subclasses_are_not_kept():
    # Releasing a kept one would run its code whenever the module lets go.
    freed = []

    class Name(str):
        def __del__(self):
            freed.append(str(self))

    for _ in range(2):
        svg.Circle(0, 0, 1, **{Name("fill"): "red", "stroke": "blue"})
    assert freed == ["fill", "fill"]
