"""runify: sigil pictures from a place, a moment and a name.

Every function looks up the modules below, and the other functions, in this
module when it runs: rebind one to draw or compute with another.
"""

import math as math
import os
import sys as sys
import time as time
from collections.abc import Sequence
from typing import TypeAlias

# Typed as the modules runify installs; a module of the same name that you
# installed yourself (the well-known packages) is the one imported.
from runify_standins import drawSvg as svg
from runify_standins import swisseph as swe
from runify_standins.openlocationcode import openlocationcode as olc

__all__ = [
    "__version__",
    "sys",
    "time",
    "math",
    "swe",
    "svg",
    "olc",
    "astroChart",
    "magicSquareSigil",
    "radialSigil",
    "nameToPlusCode",
    "drawSigil",
    "main",
]

__version__: str

# An SVG colour name, "#" and six hexadecimal digits, "none", or a gradient.
_Paint: TypeAlias = str | svg.RadialGradient

def astroChart(
    lat: float, lon: float, epoch: float, canvas: svg.Drawing, colors: Sequence[_Paint] = ...
) -> None:
    """Appends the sky chart to canvas: eight arcs about (0, 0), radii 180 to
    250 units, placed by the first house cusp and the Sun to Saturn.

    lat and lon are degrees (north and east positive, lat within -90 and 90),
    epoch seconds since 1970-01-01 00:00:00 UTC. colors are eight paints,
    the first house cusp's ring first, then the Sun's to Saturn's; by
    default the eight colours its signature shows.

    Prints its progress line, a pair of its words and epoch, first. Before
    any ring is drawn, raises ValueError for an epoch that is not finite and
    swe.Error for a place it cannot take (a latitude outside -90 to 90, a
    coordinate that is not finite) or a moment the ephemeris files do not
    cover. A paint it cannot take (TypeError) or a missing one (IndexError,
    fewer than eight) stops it after the rings before that one.
    """

def magicSquareSigil(plusCode: str, canvas: svg.Drawing, color: _Paint = "white") -> None:
    """Appends plusCode as a path over a grid of 20 points about (0, 0), 4
    columns by 5 rows within 206 by 224 units, a ring at its start and a bar
    at its end, stroked with color.

    Each "+" is skipped; every other character must be one of the 20 of
    the code alphabet, 23456789CFGHJMPQRVWX. Prints ('runifying', [the
    characters]) first. Raises KeyError naming a character outside the
    alphabet, TypeError for a color that is no paint; canvas is then
    unchanged.
    """

def radialSigil(plusCode: str, canvas: svg.Drawing, color: _Paint = "red") -> None:
    """Appends plusCode as a path over 20 rays from (0, 0), one ray for each
    character of the code alphabet, the first character 145 units out and
    each next one 20 units nearer (from the ninth on, past the centre), a
    ring at its start and a bar at its end, stroked with color.

    Each "+" is skipped. Prints ('runifying', [the characters]) first.
    Raises ValueError for a character outside the alphabet
    (23456789CFGHJMPQRVWX), TypeError for a color that is no paint; canvas
    is then unchanged.
    """

def nameToPlusCode(name: str, /) -> str:
    """name as a code string: upper-cased, its blanks and the vowels A E I O U
    dropped, the consonants B D K L N S T Z Y as 2 3 4 5 6 7 8 9 J, every
    other character kept. Prints nothing. A name of the letters A to Z and
    blanks gives a text the sigils take; any other character reaches them
    as it is, and they refuse it."""

def drawSigil(
    lat: float,
    lon: float,
    epoch: float,
    squareRunify: str,
    radialRunify: str,
    fileName: str | os.PathLike[str],
) -> None:
    """Draws the whole picture, 600 by 600 units (disc, chart, radial sigil of
    radialRunify, magic-square sigil of squareRunify), and saves it as SVG
    to fileName.

    lat, lon in degrees and epoch in seconds since the Unix epoch, as for
    astroChart. Prints the three progress lines of the chart and the
    sigils. Raises what they raise, and OSError for a file it cannot save;
    a failed call writes no file and leaves an existing one whole.
    """

def main() -> None:
    """The program: reads sys.argv, LAT LON [EPOCH [FIRST LAST]], and draws
    one picture into the working folder, named after the location code and
    the moment (LAT LON, LAT LON EPOCH) or LAST_FIRST.svg; the epoch is now
    when not given. Any other number of arguments prints the usage text.
    Raises ValueError for a number it cannot read."""
