"""Keywords bound through the canvas, whose calls take attributes: a call
site's calls bind, hold and release alike each time, however many of their
keywords are attributes."""
import sys

import pytest

import drawSvg as svg

# More attributes than an Arguments holds without allocating.
TWELVE = {f"data_{i}": i for i in range(12)}
TWELVE_TEXT = " ".join(f'data-{i}="{i}"' for i in range(12))


def drawn(element):
    drawing = svg.Drawing(1, 1)
    drawing.append(element)
    return drawing.asSvg().splitlines()[-3]


def constant_tuple(value):
    return svg.Line(0, 0, 1, 1, data_0=value, data_1=1, data_2=2, data_3=3, data_4=4,
                    data_5=5, data_6=6, data_7=7, data_8=8, data_9=9, data_10=10, data_11=11)


@pytest.mark.parametrize("call, expected", [
    (lambda: constant_tuple(0), f'<line x1="0" y1="0" x2="1" y2="1" {TWELVE_TEXT}/>'),
    (lambda: svg.Line(0, 0, 1, 1, **TWELVE), f'<line x1="0" y1="0" x2="1" y2="1" {TWELVE_TEXT}/>'),
    (lambda: svg.Line(0, 0, 1, **TWELVE, ey=1), f'<line x1="0" y1="0" x2="1" y2="1" {TWELVE_TEXT}/>'),
    (lambda: svg.Circle(1, 2, 3, fill="red", stroke="blue"),
     '<circle cx="1" cy="2" r="3" fill="red" stroke="blue"/>'),
    (lambda: svg.Circle(1, 2, r=3, fill="red"), '<circle cx="1" cy="2" r="3" fill="red"/>'),
])
def test_a_call_site_binds_as_its_first_call_did(call, expected):
    assert [drawn(call()) for _ in range(5)] == [expected] * 5


@pytest.mark.parametrize("call", [
    lambda value: constant_tuple(value),
    lambda value: svg.Line(0, 0, 1, 1, **{**TWELVE, "data_0": value}),
    lambda value: svg.Circle(1, 2, 3, stroke_width=value, stroke="blue"),
    lambda value: svg.Circle(1, 2, r=value),
])
def test_a_call_site_releases_what_it_held(call):
    value = float("2.5")  # an object of this test's own
    call(value)  # anything made once, on the first call, is made
    before = sys.getrefcount(value)
    for _ in range(100):
        call(value)
    assert sys.getrefcount(value) == before
