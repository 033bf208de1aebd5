"""What the stress tests share: the place they draw, and what a run's
picture and error must be."""
import xml.etree.ElementTree as ElementTree

import rendering

# The place of the README's example: location code 8FVC2222+22.
PLACE = ["47.0000625", "8.0000625"]


def check_picture(path):
    """A whole SVG document: it parses, and rsvg-convert renders it."""
    root = ElementTree.parse(path).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
    rendering.check_renders(path)


def last_line(stderr):
    lines = stderr.splitlines()
    return lines[-1] if lines else ""
