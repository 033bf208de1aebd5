import pytest

import rendering


class Picture:
    """A rendered drawing, read in canvas coordinates (y up)."""

    def __init__(self, png, left, top):
        self.width, self.height, self.rows = png
        self.left, self.top = left, top

    def at(self, x, y):
        """(r, g, b, a) of the pixel holding the canvas point (x, y)."""
        column, row = int(x - self.left), int(self.top - y)
        line = self.rows[row]
        return tuple(line[4 * column:4 * column + 4])


@pytest.fixture
def render(tmp_path):
    """Saves a drawing, renders it with rsvg-convert (or the renderer given)
    and returns the Picture; the PNG stays in tmp_path for a look."""
    rendering.rsvg_convert()

    def render(drawing, name, left, top, renderer=rendering.render):
        svg_path, png_path = tmp_path / f"{name}.svg", tmp_path / f"{name}.png"
        drawing.saveSvg(svg_path)
        return Picture(renderer(svg_path, png_path), left, top)

    return render
