"""Pictures rendered by rsvg-convert, and by CairoSVG where two renderers
must agree, read back pixel by pixel for the render checks of every test
suite."""
import functools
import shutil
import struct
import subprocess
import zlib

import pytest


def rsvg_convert():
    """The path of rsvg-convert, or a skip when librsvg2-bin is missing."""
    program = shutil.which("rsvg-convert")
    if program is None:
        pytest.skip("rsvg-convert (librsvg2-bin) is not installed")
    return program


def render(svg_path, png_path):
    """Renders the SVG file to png_path (kept for a look) and decodes it."""
    subprocess.run([rsvg_convert(), "-o", str(png_path), str(svg_path)], check=True)
    return decode_png(png_path.read_bytes())


def render_cairosvg(svg_path, png_path):
    """As render, with CairoSVG (python3-cairosvg): a second reading of markers
    and gradients, which renderers do not all read alike."""
    cairosvg = pytest.importorskip("cairosvg", reason="CairoSVG (python3-cairosvg) is missing")
    cairosvg.svg2png(url=str(svg_path), write_to=str(png_path))
    return decode_png(png_path.read_bytes())


def pixels_apart(png_a, png_b, by):
    """How many pixels of two PNG files of one size differ by more than `by`
    in some channel: antialiasing moves a few by a little, a shape drawn
    elsewhere moves a patch by much."""
    Image = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) is missing")
    ImageChops = pytest.importorskip("PIL.ImageChops")
    a, b = (Image.open(path).convert("RGBA") for path in (png_a, png_b))
    assert a.size == b.size
    bands = [band.point(lambda value: 255 if value > by else 0)
             for band in ImageChops.difference(a, b).split()]
    return functools.reduce(ImageChops.lighter, bands).histogram()[255]


def decode_png(data):
    """(width, height, rows) of an 8-bit RGBA PNG as rsvg-convert writes it;
    each row a bytearray of RGBA values."""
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
