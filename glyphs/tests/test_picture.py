"""A picture drawn with the chart, both sigils and the real drawSvg, rendered
by rsvg-convert: the pixels show each ring and each path where it belongs."""
import math

import pytest

import drawSvg as svg
import rendering
import runify

# swetest's longitudes for 1970-01-01 00:00 UT at 47.5 N, 8.5 E: house 1,
# then the Sun to Saturn.
LONGITUDES = [193.844, 280.156, 190.699, 299.021, 274.453, 342.236, 212.325, 32.062]
RING_COLORS = [(238, 130, 238), (255, 255, 0), (255, 255, 255), (255, 165, 0), (0, 128, 0),
               (255, 0, 0), (65, 105, 225), (75, 0, 130)]
BLACK, WHITE, RED = (0, 0, 0), (255, 255, 255), (255, 0, 0)


@pytest.fixture(scope="module")
def pixels(tmp_path_factory):
    folder = tmp_path_factory.mktemp("picture")
    d = svg.Drawing(600, 600, origin="center")
    d.append(svg.Circle(0, 0, 300, fill="black"))
    runify.astroChart(47.5, 8.5, 0, d)
    runify.radialSigil("2X", d)
    runify.magicSquareSigil("2X", d)
    d.saveSvg(str(folder / "picture.svg"))
    _, _, rows = rendering.render(folder / "picture.svg", folder / "picture.png")

    def at(x, y):
        row = rows[round(300 - y)]
        column = round(300 + x) * 4
        return tuple(row[column:column + 3])

    return at


def looks(color):
    """A colour as rendered, give or take the smoothing of edges."""
    return pytest.approx(color, abs=16)


def polar(radius, degrees):
    return radius * math.cos(math.radians(degrees)), radius * math.sin(math.radians(degrees))


@pytest.mark.parametrize("ring", range(8))
def test_each_ring_leaves_its_gap_about_its_angle(pixels, ring):
    radius, degree = 180 + 10 * ring, LONGITUDES[ring]
    # The arc runs counter-clockwise from degree + 90 round to degree - 20.
    assert pixels(*polar(radius, degree + 215)) == looks(RING_COLORS[ring])
    assert pixels(*polar(radius, degree + 35)) == looks(BLACK)
    assert pixels(*polar(radius + 5, degree + 215)) == looks(BLACK)  # between the rings


def along(start, end, fraction):
    return tuple(s + (e - s) * fraction for s, e in zip(start, end))


def offset(point, direction, distance):
    norm = math.hypot(*direction)
    return tuple(p + d / norm * distance for p, d in zip(point, direction))


MAGIC_2, MAGIC_X = (-103, -112), (103, 112)
RADIAL_2, RADIAL_X = (145.0, 0.0), polar(125, math.degrees(342))


@pytest.mark.parametrize(
    "point, color",
    [
        # The paths.
        (along(MAGIC_2, MAGIC_X, 0.5), WHITE),
        (along(RADIAL_2, RADIAL_X, 0.25), RED),
        # The ring behind each start: a hollow of radius 10.5 units, its
        # stroke 7 wide, tangent to the path's first point.
        (offset(MAGIC_2, (206, 224), -10.5), BLACK),
        (offset(MAGIC_2, (206, 224), -21), WHITE),
        (offset(RADIAL_2, (-258.4, 52.5), -10.5), BLACK),
        (offset(RADIAL_2, (-258.4, 52.5), -21), RED),
        # The bar across each end, 35 units long; nothing beyond the end.
        (offset(MAGIC_X, (-224, 206), 12), WHITE),
        (offset(MAGIC_X, (224, -206), 12), WHITE),
        (offset(MAGIC_X, (206, 224), 9), BLACK),
        (offset(RADIAL_X, (-52.5, -258.4), 12), RED),
        (offset(RADIAL_X, (-258.4, 52.5), 9), BLACK),
    ],
)
def test_the_sigils_lie_on_their_points(pixels, point, color):
    assert pixels(*point) == looks(color)
