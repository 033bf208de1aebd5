"""Pictures rendered by rsvg-convert, and by CairoSVG where two renderers
must agree, read back pixel by pixel for the render checks of every test
suite."""
import functools
import shutil
import subprocess

import pytest
from PIL import Image, ImageChops


def rsvg_convert():
    """The path of rsvg-convert, or a skip when librsvg2-bin is missing."""
    program = shutil.which("rsvg-convert")
    if program is None:
        pytest.skip("rsvg-convert (librsvg2-bin) is not installed")
    return program


def check_renders(svg_path):
    """rsvg-convert makes a PNG of the SVG file."""
    png = subprocess.run([rsvg_convert(), str(svg_path)], capture_output=True, timeout=60)
    assert png.returncode == 0 and png.stdout.startswith(b"\x89PNG"), png.stderr


def render(svg_path, png_path):
    """Renders the SVG file to png_path (kept for a look) and reads it back:
    (width, height, rows), each row the bytes of its RGBA values."""
    subprocess.run([rsvg_convert(), "-o", str(png_path), str(svg_path)], check=True)
    return read_png(png_path)


def render_cairosvg(svg_path, png_path):
    """As render, with CairoSVG (python3-cairosvg): a second reading of markers
    and gradients, which renderers do not all read alike."""
    cairosvg = pytest.importorskip("cairosvg", reason="CairoSVG (python3-cairosvg) is missing")
    cairosvg.svg2png(url=str(svg_path), write_to=str(png_path))
    return read_png(png_path)


def read_png(png_path):
    """(width, height, rows) of a PNG file, each row the bytes of its RGBA values."""
    with Image.open(png_path) as image:
        width, height = image.size
        pixels = image.convert("RGBA").tobytes()
    stride = 4 * width
    return width, height, [pixels[y * stride:(y + 1) * stride] for y in range(height)]


def pixels_apart(png_a, png_b, by):
    """How many pixels of two PNG files of one size differ by more than `by`
    in some channel: antialiasing moves a few by a little, a shape drawn
    elsewhere moves a patch by much."""
    with Image.open(png_a) as a, Image.open(png_b) as b:
        a, b = a.convert("RGBA"), b.convert("RGBA")
    assert a.size == b.size
    bands = [band.point(lambda value: 255 if value > by else 0)
             for band in ImageChops.difference(a, b).split()]
    return functools.reduce(ImageChops.lighter, bands).histogram()[255]
