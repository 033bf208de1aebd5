"""Pictures rendered by librsvg: pixels that only come out right when y points
up, arcs run counter-clockwise and markers sit on and turn with their path."""
import math

import pytest

import drawSvg as svg
import rendering
from pictures import whole_picture

CLEAR = 0  # alpha of an untouched pixel


def near(pixel, rgb, tolerance=40):
    return pixel[3] > 200 and all(abs(a - b) <= tolerance for a, b in zip(pixel, rgb))


def polar(radius, degrees):
    return radius * math.cos(math.radians(degrees)), radius * math.sin(math.radians(degrees))


def test_a_disc_with_a_radial_gradient_has_the_centre_colour_at_its_centre(render):
    d = svg.Drawing(200, 200, origin="center")
    gradient = svg.RadialGradient(40, 40, 60)  # off centre, up and to the right
    gradient.addStop(0, "#ff0000")
    gradient.addStop(1, "#0000ff", 1)
    d.append(svg.Circle(0, 0, 100, fill=gradient, stroke_width=0))
    picture = render(d, "gradient", -100, 100)
    assert near(picture.at(40, 40), (255, 0, 0))
    assert near(picture.at(-40, -40), (0, 0, 255))  # beyond the gradient's radius
    assert picture.at(-99, 99)[3] == CLEAR            # outside the disc


def test_an_arc_from_0_to_90_lights_the_upper_right_quadrant(render):
    d = svg.Drawing(200, 200, origin="center")
    d.append(svg.ArcLine(0, 0, 80, 0, 90, stroke="#00ff00", stroke_width=10, fill="none"))
    picture = render(d, "quarter", -100, 100)
    assert near(picture.at(*polar(80, 45)), (0, 255, 0))
    for degrees in (-45, 135, 225):
        assert picture.at(*polar(80, degrees))[3] == CLEAR, degrees


def test_an_arc_from_90_to_minus_20_runs_counter_clockwise_over_250_degrees(render):
    d = svg.Drawing(200, 200, origin="center")
    d.append(svg.ArcLine(0, 0, 80, 90, -20, stroke="#00ff00", stroke_width=10, fill="none"))
    picture = render(d, "ring", -100, 100)
    for degrees in (100, 180, 270, 320):
        assert near(picture.at(*polar(80, degrees)), (0, 255, 0)), degrees
    for degrees in (0, 45, 80):
        assert picture.at(*polar(80, degrees))[3] == CLEAR, degrees


@pytest.mark.parametrize("renderer", [rendering.render, rendering.render_cairosvg],
                         ids=["librsvg", "cairosvg"])
@pytest.mark.parametrize("zero_length_ends", [False, True], ids=["plain", "zero-length ends"])
def test_a_paths_markers_show_at_its_ends_and_turn_with_it(render, renderer, zero_length_ends):
    """Also when the path begins and ends with zero-length segments, as a code
    with repeated characters makes it: renderers disagree on the direction
    there, so that no renderer may see them."""
    d = svg.Drawing(200, 200, origin="center")
    bar = svg.Marker(-0.5, -0.5, 0.5, 0.5, scale=5, orient="auto")
    bar.append(svg.Line(-0.0, -0.5, 0.0, 0.5, stroke_width=0.2, stroke="#0000ff"))
    ring = svg.Marker(-0.8, -0.5, 0.5, 0.5, scale=5, orient="auto")
    ring.append(svg.Circle(-0.3, 0.0, 0.3, stroke_width=0.2, stroke="#ff0000", fill="none"))
    # One stroke width is 4 units, so a marker unit is 20: the bar is 20 long
    # across the path, the ring's centre 6 behind the start, its radius 6.
    for moves in [((-60, -60), (80, 0)),   # to the right
                  ((40, 0), (0, 70))]:     # upwards
        p = svg.Path(stroke="#000000", stroke_width=4, fill="none",
                     marker_start=ring, marker_end=bar)
        (x, y), (dx, dy) = moves
        p.M(x, y)
        if zero_length_ends:
            p.l(0, 0).l(-0.0, 0).l(dx, dy).l(0, 0)
        else:
            p.l(dx, dy)
        d.append(p)
    picture = render(d, "markers", -100, 100, renderer)

    blue, red = (0, 0, 255), (255, 0, 0)
    # Rightward path: the bar at (20, -60) stands upright, the ring lies left of (-60, -60).
    assert near(picture.at(20, -60 + 7), blue) and near(picture.at(20, -60 - 7), blue)
    assert picture.at(20 + 7, -60)[3] == CLEAR
    assert near(picture.at(-66 - 6, -60), red) and picture.at(-66, -60)[3] == CLEAR
    # Upward path: the bar at (40, 70) lies flat, the ring sits below (40, 0).
    assert near(picture.at(40 - 7, 70), blue) and near(picture.at(40 + 7, 70), blue)
    assert picture.at(40, 70 + 7)[3] == CLEAR
    assert near(picture.at(40, -6 - 6), red) and picture.at(40, -6)[3] == CLEAR


def test_the_whole_picture_renders(render):
    picture = render(whole_picture(), "picture", -300, 300)
    assert picture.at(0, 0)[3] == 255 and picture.at(-299, 299)[3] == CLEAR
