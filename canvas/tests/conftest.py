import shutil
import struct
import subprocess
import zlib

import pytest


class Picture:
    """A rendered drawing, read in canvas coordinates (y up)."""

    def __init__(self, png, left, top):
        self.width, self.height, self.rows = _decode_png(png)
        self.left, self.top = left, top

    def at(self, x, y):
        """(r, g, b, a) of the pixel holding the canvas point (x, y)."""
        column, row = int(x - self.left), int(self.top - y)
        line = self.rows[row]
        return tuple(line[4 * column:4 * column + 4])


def _decode_png(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, compressed = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        chunk = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert (depth, colour, interlace) == (8, 6, 0), "expected 8-bit RGBA"
        elif kind == b"IDAT":
            compressed += chunk
    raw, stride, rows = zlib.decompress(compressed), 4 * width, []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, rows


@pytest.fixture
def render(tmp_path):
    """Saves a drawing, renders it with rsvg-convert and returns the Picture;
    the PNG stays in tmp_path for a look."""
    if shutil.which("rsvg-convert") is None:
        pytest.skip("rsvg-convert (librsvg2-bin) is not installed")

    def render(drawing, name, left, top):
        svg_path, png_path = tmp_path / f"{name}.svg", tmp_path / f"{name}.png"
        drawing.saveSvg(svg_path)
        subprocess.run(["rsvg-convert", "-o", str(png_path), str(svg_path)], check=True)
        return Picture(png_path.read_bytes(), left, top)

    return render
