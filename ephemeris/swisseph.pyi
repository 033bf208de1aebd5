"""The Swiss Ephemeris (libswe), with pyswisseph's names, signatures and results."""

__version__: str

SUN: int
MOON: int
MERCURY: int
VENUS: int
MARS: int
JUPITER: int
SATURN: int
GREG_CAL: int
JUL_CAL: int
FLG_SWIEPH: int
FLG_MOSEPH: int
FLG_SPEED: int

class Error(Exception): ...

def set_ephe_path(path: str | None = None) -> None: ...
def julday(year: int, month: int, day: int, hour: float = 12.0, cal: int = 1) -> float: ...
def deltat(tjd: float) -> float: ...
def calc(
    tjd: float, planet: int, flags: int = 258
) -> tuple[tuple[float, float, float, float, float, float], int]: ...
def calc_ut(
    tjdut: float, planet: int, flags: int = 258
) -> tuple[tuple[float, float, float, float, float, float], int]: ...
def houses_ex(
    tjdut: float, lat: float, lon: float, hsys: bytes = b"P", flags: int = 0
) -> tuple[tuple[float, ...], tuple[float, float, float, float, float, float, float, float]]: ...
