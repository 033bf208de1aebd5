"""The Swiss Ephemeris (libswe), with pyswisseph's names, signatures and results.

Julian days are days (ephemeris or universal time, as each function says),
angles degrees, distances astronomical units. It reads only the system's data
files (Debian's swe-basic-data: 1800 to 2400) unless set_ephe_path chooses
others, in every thread; libswe computes other moments without files from
about 3000 BC to AD 3000, and a moment beyond raises Error naming the range.
Without the system's files the import warns (RuntimeWarning) and libswe
computes without them.
"""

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

class Error(Exception):
    """An error reported by the Swiss Ephemeris, or an argument it cannot take."""

def set_ephe_path(path: str | None = None) -> None:
    """Reads the ephemeris files from the folders in path, separated by ":",
    from each thread's next call on; None or "" stands for the system's data."""
def julday(year: int, month: int, day: int, hour: float = 12.0, cal: int = 1) -> float:
    """The Julian day (UT) of a calendar date; hour is the decimal hour, cal
    GREG_CAL (the default, 1) or JUL_CAL."""
def deltat(tjd: float) -> float:
    """Delta T (ET - UT) in days at Julian day tjd."""
def calc(
    tjd: float, planet: int, flags: int = 258
) -> tuple[tuple[float, float, float, float, float, float], int]:
    """The position of planet (SUN ... SATURN, ...) at Julian day tjd in
    ephemeris time: ((longitude, latitude, distance, and their speeds per
    day), the flags used). flags defaults to FLG_SWIEPH | FLG_SPEED."""
def calc_ut(
    tjdut: float, planet: int, flags: int = 258
) -> tuple[tuple[float, float, float, float, float, float], int]:
    """As calc, at Julian day tjdut in universal time."""
def houses_ex(
    tjdut: float, lat: float, lon: float, hsys: bytes = b"P", flags: int = 0
) -> tuple[tuple[float, ...], tuple[float, float, float, float, float, float, float, float]]:
    """House cusps and angles at Julian day tjdut (UT) and the place lat, lon
    (degrees, north and east positive; lat within -90 and 90, else Error):
    (12 cusps, the first house first, or 36 for b"G"; the Ascendant, MC,
    ARMC, Vertex, equatorial Ascendant, the co-Ascendants of Koch and
    Munkasey, the polar Ascendant). hsys is the house system, Placidus by
    default; within the polar circles Placidus and Koch give Porphyry's."""
