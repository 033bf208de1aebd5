"""A vector canvas written as SVG: a compatible subset of the drawSvg package."""

import os
from typing import TypeAlias

__version__: str

_Number: TypeAlias = int | float
# What an attribute keyword takes: text and numbers as written, a gradient or
# a marker by reference.
_Attribute: TypeAlias = str | _Number | RadialGradient | Marker
_Element: TypeAlias = Circle | Line | ArcLine | Path

class Drawing:
    def __new__(
        cls,
        width: _Number,
        height: _Number,
        origin: str | tuple[_Number, _Number] = (0, 0),
        **attributes: _Attribute,
    ) -> Drawing: ...
    def __repr__(self) -> str: ...
    def append(self, element: _Element, /) -> None: ...
    def asSvg(self) -> str: ...
    def saveSvg(self, fname: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> None: ...
    def _repr_svg_(self) -> str: ...

class RadialGradient:
    def __new__(
        cls, cx: _Number, cy: _Number, r: _Number, **attributes: _Attribute
    ) -> RadialGradient: ...
    def __repr__(self) -> str: ...
    def addStop(self, offset: _Number, color: str, opacity: _Number | None = None) -> None: ...

class Marker:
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
    def append(self, element: _Element, /) -> None: ...

class Circle:
    def __new__(cls, cx: _Number, cy: _Number, r: _Number, **attributes: _Attribute) -> Circle: ...
    def __repr__(self) -> str: ...

class Line:
    def __new__(
        cls, sx: _Number, sy: _Number, ex: _Number, ey: _Number, **attributes: _Attribute
    ) -> Line: ...
    def __repr__(self) -> str: ...

class ArcLine:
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
    def __new__(cls, **attributes: _Attribute) -> Path: ...
    def __repr__(self) -> str: ...
    def M(self, x: _Number, y: _Number) -> Path: ...
    def l(self, dx: _Number, dy: _Number) -> Path: ...
