"""A vector canvas written as SVG: a compatible subset of the drawSvg package.

Coordinates are canvas units, x to the right and y up; angles are degrees,
counter-clockwise from +x. Every other keyword of an element becomes an SVG
attribute, in the order given, "_" written as "-" (stroke_width=2 writes
stroke-width="2"); a gradient or marker given as a value is written once
and referred to by id. A number that is not finite raises ValueError.
"""

import os
from typing import TypeAlias

__version__: str

_Number: TypeAlias = int | float
# What an attribute keyword takes: text and numbers as written, a gradient or
# a marker by reference.
_Attribute: TypeAlias = str | _Number | RadialGradient | Marker
_Element: TypeAlias = Circle | Line | ArcLine | Path

class Drawing:
    """A picture width by height units, y up. origin gives the coordinates of
    its lower left corner, (0, 0) by default; "center" puts (0, 0) in the
    middle."""

    def __new__(
        cls,
        width: _Number,
        height: _Number,
        origin: str | tuple[_Number, _Number] = (0, 0),
        **attributes: _Attribute,
    ) -> Drawing: ...
    def __repr__(self) -> str: ...
    def append(self, element: _Element, /) -> None:
        """Paints element over what the drawing holds."""
    def asSvg(self) -> str:
        """The drawing as one SVG document."""
    def saveSvg(self, fname: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> None:
        """Writes the document to fname as writing the file would: through a
        temporary file renamed into place where it can (a failure leaves the
        old file whole), in place otherwise. Raises the OSError of the
        failing step, naming what refused."""
    def _repr_svg_(self) -> str: ...
    def _repr_html_(self) -> str: ...

class RadialGradient:
    """A paint for fill and stroke: its centre (cx, cy) and radius r are in the
    coordinates of the element it paints."""

    def __new__(
        cls, cx: _Number, cy: _Number, r: _Number, **attributes: _Attribute
    ) -> RadialGradient: ...
    def __repr__(self) -> str: ...
    def addStop(self, offset: _Number, color: str, opacity: _Number | None = None) -> None:
        """A colour stop: offset 0 at the centre, 1 at the rim; opacity 0 to 1."""

class Marker:
    """A shape for marker_start, marker_mid and marker_end: its box (minx..maxx,
    miny..maxy) drawn scale stroke widths per unit, its point (0, 0) on the
    path's point; orient "auto" turns it with the path, a number in degrees
    fixes it."""

    def __new__(
        cls,
        minx: _Number,
        miny: _Number,
        maxx: _Number,
        maxy: _Number,
        scale: _Number = 1,
        orient: str | _Number = "auto",
        **attributes: _Attribute,
    ) -> Marker: ...
    def __repr__(self) -> str: ...
    def append(self, element: _Element, /) -> None:
        """Adds element to the marker's content."""

class Circle:
    """A circle of radius r about (cx, cy)."""

    def __new__(cls, cx: _Number, cy: _Number, r: _Number, **attributes: _Attribute) -> Circle: ...
    def __repr__(self) -> str: ...

class Line:
    """A straight line from (sx, sy) to (ex, ey)."""

    def __new__(
        cls, sx: _Number, sy: _Number, ex: _Number, ey: _Number, **attributes: _Attribute
    ) -> Line: ...
    def __repr__(self) -> str: ...

class ArcLine:
    """An open arc of radius r about (cx, cy), always counter-clockwise from
    startDeg to endDeg: start 90, end -20 is an arc of 250 degrees; the
    same angle twice draws nothing, angles whole turns apart a full circle."""

    def __new__(
        cls,
        cx: _Number,
        cy: _Number,
        r: _Number,
        startDeg: _Number,
        endDeg: _Number,
        **attributes: _Attribute,
    ) -> ArcLine: ...
    def __repr__(self) -> str: ...

class Path:
    """A path built with M (move) and l (relative line), each returning the path."""

    def __new__(cls, **attributes: _Attribute) -> Path: ...
    def __repr__(self) -> str: ...
    def M(self, x: _Number, y: _Number) -> Path:
        """Begins a subpath at (x, y)."""
    def l(self, dx: _Number, dy: _Number) -> Path:
        """A straight segment to the current point moved by (dx, dy)."""
