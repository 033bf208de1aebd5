"""Pictures built the way the sigils, the chart and the composition build them."""
import math

import drawSvg as svg

ALPHABET = "23456789CFGHJMPQRVWX"
GRID = {c: ((-103, -35, 35, 103)[i % 4], -112 + 56 * (i // 4)) for i, c in enumerate(ALPHABET)}


def rays(code):
    """The radial sigil's points: each character on its ray, 20 nearer per step."""
    return [((145 - 20 * n) * math.cos(18 * ALPHABET.index(c)),
             (145 - 20 * n) * math.sin(18 * ALPHABET.index(c))) for n, c in enumerate(code)]


def sigil_path(color, points):
    """A sigil's path through points, with its start ring and end bar."""
    dash = svg.Marker(-0.5, -0.5, 0.5, 0.5, scale=5, orient="auto")
    dash.append(svg.Line(-0.0, -0.5, 0.0, 0.5, stroke_width=0.2, stroke=color))
    dot = svg.Marker(-0.8, -0.5, 0.5, 0.5, scale=5, orient="auto")
    dot.append(svg.Circle(-0.3, 0.0, 0.3, stroke_width=0.2, stroke=color, fill="none"))
    p = svg.Path(stroke_width=7, stroke=color, fill="none", marker_start=dot, marker_end=dash)
    (x, y), *rest = points
    p.M(x, y)
    for nextX, nextY in rest:
        p.l(nextX - x, nextY - y)
        x, y = nextX, nextY
    return p


def whole_picture():
    """Every layer of a picture: disc, eight rings, two sigils of ten
    characters, three gradients."""
    d = svg.Drawing(600, 600, origin="center")
    gradients = []
    for stops in [[(0, "#211d05", 1), (1, "black", 1)],
                  [(0.5, "#d17b0a", 1), (1, "#453905", 1)],
                  [(0.5, "white", 0.8), (1, "grey", 1)]]:
        gradient = svg.RadialGradient(0, 0, 260)
        for stop in stops:
            gradient.addStop(*stop)
        gradients.append(gradient)
    background, rusty, silver = gradients
    d.append(svg.Circle(0, 0, 260, fill=background, stroke_width=0))
    for i, degree in enumerate([0.0, 12.5, 100.25, 180.0, 200.0, 270.5, 300.0, 359.5]):
        d.append(svg.ArcLine(0, 0, 180 + i * 10, degree + 90, degree - 110 + 90,
                             stroke=rusty, stroke_width=7, fill="none"))
    d.append(sigil_path(rusty, rays("8FVC9X6MHP")))
    d.append(sigil_path(silver, [GRID[c] for c in "6FW2X9C3RM"]))
    return d
