"""runify: sigil pictures from a place, a moment and a name."""

import os
from collections.abc import Sequence
from types import ModuleType
from typing import TypeAlias

from drawSvg import Drawing, RadialGradient

__version__: str

# Looked up in the module at each use: rebind them to draw with other modules.
sys: ModuleType
time: ModuleType
math: ModuleType
swe: ModuleType
svg: ModuleType
olc: ModuleType

_Paint: TypeAlias = str | RadialGradient

def astroChart(
    lat: float, lon: float, epoch: float, canvas: Drawing, colors: Sequence[_Paint] = ...
) -> None: ...
def magicSquareSigil(plusCode: str, canvas: Drawing, color: _Paint = "white") -> None: ...
def radialSigil(plusCode: str, canvas: Drawing, color: _Paint = "red") -> None: ...
def nameToPlusCode(name: str, /) -> str: ...
def drawSigil(
    lat: float,
    lon: float,
    epoch: float,
    squareRunify: str,
    radialRunify: str,
    fileName: str | os.PathLike[str],
) -> None: ...
def main() -> None: ...
