"""Pictures rendered by rsvg-convert and read back pixel by pixel, for the
render checks of every test suite."""
import shutil
import subprocess

import pytest
from PIL import Image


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
    with Image.open(png_path) as image:
        width, height = image.size
        pixels = image.convert("RGBA").tobytes()
    stride = 4 * width
    return width, height, [pixels[y * stride:(y + 1) * stride] for y in range(height)]
