"""The program's pictures as users see them: the README's example as
committed, and pictures of codes with two equal neighbouring characters as
librsvg and CairoSVG render them. Such a code puts zero-length segments at an
end of a sigil's path, where renderers disagree on a marker's direction; a
turned start ring or end bar shows as a patch of hundreds of pixels that the
two renderings differ in by far more than antialiasing does. And a picture
drawn layer by layer with the chart and both sigils, rendered by
rsvg-convert: the pixels show each ring and each path where it belongs."""
import math

import pytest

import drawSvg as svg
import rendering
import runify
from build_tree import SOURCE_DIR, run_program

# Antialiasing and gradient steps differ by at most 16 per channel here; a
# turned marker moves about 200 pixels by more than 64.
FAR = 64
AT_MOST_FAR = 20


def test_the_readme_picture_is_what_the_program_draws(tmp_path):
    run = run_program(["47.0000625", "8.0000625", "160"], tmp_path)
    assert run.returncode == 0, run.stderr
    drawn = (tmp_path / "8FVC2222+22-160.0.svg").read_bytes()
    assert drawn == (SOURCE_DIR / "docs" / "example.svg").read_bytes()


@pytest.mark.parametrize("arguments", [
    ["52.52", "13.405", "631152000", "Hanna", "Berg"],  # square sigil H66
    ["-89.99", "179", "1234567890"],                    # 2V2X2262+22
    ["0", "-179.99", "0"],                              # 62G22226+22
])
def test_librsvg_and_cairosvg_draw_the_same_picture(tmp_path, arguments):
    rendering.rsvg_convert()
    run = run_program(arguments, tmp_path)
    assert run.returncode == 0, run.stderr
    [picture] = tmp_path.glob("*.svg")
    by_librsvg, by_cairosvg = tmp_path / "librsvg.png", tmp_path / "cairosvg.png"
    rendering.render(picture, by_librsvg)
    rendering.render_cairosvg(picture, by_cairosvg)
    assert rendering.pixels_apart(by_librsvg, by_cairosvg, FAR) <= AT_MOST_FAR


# swetest's longitudes for 1970-01-01 00:00 UT at 47.5 N, 8.5 E: house 1,
# then the Sun to Saturn.
LONGITUDES = [193.844, 280.156, 190.699, 299.021, 274.453, 342.236, 212.325, 32.062]
# Paints of the rings' own, so that the chart's default colours stay its
# own to change.
RINGS = {"#ee82ee": (238, 130, 238), "#ffff00": (255, 255, 0), "#ffffff": (255, 255, 255),
         "#ffa500": (255, 165, 0), "#008000": (0, 128, 0), "#ff0000": (255, 0, 0),
         "#4169e1": (65, 105, 225), "#4b0082": (75, 0, 130)}
RING_COLORS = list(RINGS.values())
BLACK, WHITE, RED = (0, 0, 0), (255, 255, 255), (255, 0, 0)


@pytest.fixture(scope="module")
def pixels(tmp_path_factory):
    folder = tmp_path_factory.mktemp("picture")
    d = svg.Drawing(600, 600, origin="center")
    d.append(svg.Circle(0, 0, 300, fill="black"))
    runify.astroChart(47.5, 8.5, 0, d, list(RINGS))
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
