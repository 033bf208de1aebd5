"""The swisseph module as a caller sees it, checked against libswe's own swetest program."""

import fractions
import inspect
import math
import os
import re
import subprocess

import pytest

import swisseph as swe
from build_tree import MODULES, PROGRAM, PYTHON

# (year, month, day, hour, minute, second), UT
MOMENTS = [(1970, 1, 1, 0, 0, 0), (2024, 3, 20, 3, 6, 30)]
BODIES = ["Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn"]
TOLERANCE = 1e-6  # degrees

JD_1970 = 2440587.5
TE_1970 = JD_1970 + swe.deltat(JD_1970)


def swetest(moment, *options):
    """swetest's values for `moment` in decimal degrees, by the names it prints."""
    year, month, day, hour, minute, second = moment
    output = subprocess.run(
        ["swetest", f"-b{day}.{month}.{year}", f"-ut{hour}:{minute}:{second}",
         "-fPl", "-head", "-ep", *options],
        capture_output=True, text=True, check=True).stdout
    values = {}
    for line in output.splitlines():
        name, _, value = line.rpartition(" ")
        try:
            values[" ".join(name.split())] = float(value)
        except ValueError:
            pass  # a note, such as that of the Porphyry fallback
    return values


def julian_day(moment):
    year, month, day, hour, minute, second = moment
    return swe.julday(year, month, day, hour + minute / 60 + second / 3600, swe.GREG_CAL)


def angle_difference(a, b):
    return abs((a - b + 180) % 360 - 180)


@pytest.mark.parametrize("moment", MOMENTS, ids=str)
@pytest.mark.parametrize("time_scale", ["calc", "calc_ut"])
def test_positions_match_swetest(moment, time_scale):
    expected = swetest(moment, "-p0123456")
    jd = julian_day(moment)
    for planet, name in enumerate(BODIES):
        if time_scale == "calc":
            position, flags = swe.calc(jd + swe.deltat(jd), planet)
        else:
            position, flags = swe.calc_ut(jd, planet)
        assert flags == swe.FLG_SWIEPH | swe.FLG_SPEED  # found the ephemeris files
        assert angle_difference(position[0], expected[name]) <= TOLERANCE, name


# Inside the polar circle Placidus cusps and Gauquelin sectors do not exist;
# swetest, like the module, shows Porphyry's, with the true Ascendant first.
@pytest.mark.parametrize("moment", MOMENTS, ids=str)
@pytest.mark.parametrize("lat, lon", [(47.5, 8.5), (70.0, 8.5)], ids=["temperate", "polar"])
@pytest.mark.parametrize("hsys", ["P", "g"])
def test_houses_match_swetest(moment, lat, lon, hsys):
    expected = swetest(moment, "-p0", f"-house{lon},{lat},{hsys}")
    cusps, ascmc = swe.houses_ex(julian_day(moment), lat, lon, hsys.encode(), 0)
    assert len(cusps) == len([name for name in expected if name.startswith("house ")])
    assert angle_difference(cusps[0], expected["Ascendant"]) <= TOLERANCE
    assert angle_difference(ascmc[1], expected["MC"]) <= TOLERANCE
    for house, cusp in enumerate(cusps, start=1):
        assert angle_difference(cusp, expected[f"house {house}"]) <= TOLERANCE, house


@pytest.mark.parametrize("args, kwargs, expected", [
    ((1970, 1, 1, 0.0, 1), {}, JD_1970),
    ((1970, 1, 1), {}, JD_1970 + 0.5),  # noon unless told
    ((1969, 12, 19, 0.0, swe.JUL_CAL), {}, JD_1970),
    ((), dict(year=1970, month=1, day=1, hour=0.0, cal=swe.GREG_CAL), JD_1970),
    ((1970, 1, 1, fractions.Fraction(1, 2)), {}, JD_1970 + 1 / 48),
])
def test_julday(args, kwargs, expected):
    assert swe.julday(*args, **kwargs) == expected


@pytest.mark.parametrize("function, args, kwargs", [
    (swe.deltat, (), dict(tjd=JD_1970)),
    (swe.calc, (TE_1970,), dict(planet=swe.MOON, flags=swe.FLG_MOSEPH)),
    (swe.calc_ut, (), dict(tjdut=JD_1970, planet=swe.SATURN, flags=swe.FLG_SWIEPH)),
    (swe.houses_ex, (JD_1970,), dict(lat=-33.9, lon=18.4, hsys=b"K", flags=0)),
])
def test_keywords_name_the_parameters(function, args, kwargs):
    positional = args + tuple(kwargs.values())
    assert function(*args, **kwargs) == function(*positional)


def test_results_have_pyswisseph_shapes():
    position, flags = swe.calc(TE_1970, swe.SUN)
    assert len(position) == 6 and all(type(value) is float for value in position)
    assert type(flags) is int
    assert swe.calc_ut(JD_1970, swe.SUN) == swe.calc(TE_1970, swe.SUN)
    cusps, ascmc = swe.houses_ex(JD_1970, 47.5, 8.5)
    assert (len(cusps), len(ascmc)) == (12, 8)
    assert isinstance(cusps, tuple) and isinstance(ascmc, tuple)
    assert cusps[0] == ascmc[0]
    assert len(swe.houses_ex(JD_1970, 47.5, 8.5, b"G")[0]) == 36


# libswe reads every house-system letter in either case but I (Sunshine
# houses by Makransky) and i (by Treindl).
@pytest.mark.parametrize("lat", [47.5, 70.0], ids=["temperate", "polar"])
def test_house_systems_ignore_case(lat):
    for upper in sorted(set(map(chr, range(ord("A"), ord("Z") + 1))) - {"I"}):
        assert (swe.houses_ex(JD_1970, lat, 8.5, upper.lower().encode())
                == swe.houses_ex(JD_1970, lat, 8.5, upper.encode())), upper


def test_constants():
    assert [swe.SUN, swe.MOON, swe.MERCURY, swe.VENUS, swe.MARS, swe.JUPITER,
            swe.SATURN] == list(range(7))
    assert (swe.GREG_CAL, swe.JUL_CAL) == (1, 0)
    assert (swe.FLG_SWIEPH, swe.FLG_MOSEPH, swe.FLG_SPEED) == (2, 4, 256)
    assert issubclass(swe.Error, Exception) and swe.Error.__module__ == "swisseph"


NAN = math.nan
INF = math.inf


@pytest.mark.parametrize("call, error, message", [
    # the binding of arguments
    (lambda: swe.julday(), TypeError, "julday() takes at least 3 positional arguments (0 given)"),
    (lambda: swe.calc(TE_1970, 0, 2, 1), TypeError, "calc() takes at most 3 positional arguments (4 given)"),
    (lambda: swe.calc(TE_1970, 0, planet=1), TypeError, "multiple values for keyword argument 'planet'"),
    (lambda: swe.deltat(jd=JD_1970), TypeError, "deltat() got an unexpected keyword argument 'jd'"),
    # types
    (lambda: swe.julday("1970", 1, 1), TypeError, "julday() argument 'year' must be an integer, not str"),
    (lambda: swe.julday(1970, 1.0, 1), TypeError, "argument 'month' must be an integer, not float"),
    (lambda: swe.julday(1970, 1, 1, "0"), TypeError, "argument 'hour' must be a real number, not str"),
    (lambda: swe.julday(1970, 1, 1, 0, None), TypeError, "argument 'cal' must be an integer, not NoneType"),
    (lambda: swe.julday(2**31, 1, 1), OverflowError, "'year' is out of range for a C int: 2147483648"),
    (lambda: swe.deltat(None), TypeError, "deltat() argument 'tjd' must be a real number, not NoneType"),
    (lambda: swe.calc(TE_1970, 0.0), TypeError, "calc() argument 'planet' must be an integer, not float"),
    (lambda: swe.calc(TE_1970, 0, "2"), TypeError, "argument 'flags' must be an integer, not str"),
    (lambda: swe.calc_ut(str(JD_1970), 0), TypeError, "calc_ut() argument 'tjdut' must be a real number"),
    (lambda: swe.houses_ex(JD_1970, "47.5", 8.5), TypeError, "argument 'lat' must be a real number, not str"),
    (lambda: swe.houses_ex(JD_1970, 0, 0, "P"), TypeError, "argument 'hsys' must be a one-byte bytes, not str"),
    (lambda: swe.houses_ex(JD_1970, 0, 0, b"PP"), TypeError, "one-byte bytes, not bytes of length 2"),
    (lambda: swe.houses_ex(JD_1970, 0, 0, b""), TypeError, "one-byte bytes, not bytes of length 0"),
    (lambda: swe.houses_ex(JD_1970, 0, 0, bytearray(b"P")), TypeError, "one-byte bytes, not bytearray"),
    (lambda: swe.houses_ex(JD_1970, 0, 0, ord("P")), TypeError, "one-byte bytes, not int"),
    (lambda: swe.set_ephe_path(b"/tmp"), TypeError, "argument 'path' must be str or None, not bytes"),
    (lambda: swe.set_ephe_path("/tmp", "/"), TypeError, "takes at most 1 positional argument (2 given)"),
    # values libswe cannot take
    (lambda: swe.julday(1970, 1, 1, NAN), swe.Error, "hour must be finite, not nan"),
    (lambda: swe.julday(1970, 1, 1, 0, 2), swe.Error, "cal must be GREG_CAL (1) or JUL_CAL (0), not 2"),
    (lambda: swe.deltat(INF), swe.Error, "tjd must be finite, not inf"),
    (lambda: swe.deltat(1e300), swe.Error, "tjd 1e+300 is out of range"),
    (lambda: swe.calc(NAN, 0), swe.Error, "tjd must be finite, not nan"),
    (lambda: swe.calc(1e300, 0, swe.FLG_MOSEPH), swe.Error, "tjd 1e+300 is out of range"),
    (lambda: swe.calc_ut(-INF, 0), swe.Error, "tjdut must be finite, not -inf"),
    (lambda: swe.houses_ex(NAN, 0, 0), swe.Error, "tjdut must be finite, not nan"),
    (lambda: swe.houses_ex(JD_1970, NAN, 0), swe.Error, "lat must be finite, not nan"),
    (lambda: swe.houses_ex(JD_1970, 91, 0), swe.Error, "lat must lie between -90 and 90, not 91"),
    (lambda: swe.houses_ex(JD_1970, -90.5, 0), swe.Error, "not -90.5"),
    (lambda: swe.houses_ex(JD_1970, 0, INF), swe.Error, "lon must be finite, not inf"),
    (lambda: swe.houses_ex(JD_1970, 0, 0, b"P", 0x50000), swe.Error, "flags 327680 has bits"),
    # libswe would read its default path, the working folder first, instead
    (lambda: swe.set_ephe_path("/" + "d" * 242), swe.Error, "is 243 bytes long: libswe takes at most"),
    (lambda: swe.set_ephe_path("/tmp\0/etc"), swe.Error, "path must not contain a NUL character"),
    # libswe's own messages
    (lambda: swe.calc(TE_1970, 23), swe.Error, "illegal planet number 23."),
    (lambda: swe.calc_ut(JD_1970, -5), swe.Error, "illegal planet number -5."),
    (lambda: swe.calc(1e7, swe.MOON, swe.FLG_MOSEPH), swe.Error, "outside Moshier's Moon range"),
])
def test_rejects(call, error, message):
    with pytest.raises(error, match=re.escape(message)):
        call()



# Past 3000 AD neither the system's files nor libswe's analytic ephemeris
# reach; the error says what the data covers, libswe's own words after it.
@pytest.mark.parametrize("call", [lambda: swe.calc(3019131.5, 0),
                                  lambda: swe.calc_ut(3019131.5, 0, swe.FLG_SWIEPH)])
def test_a_moment_beyond_the_data_names_its_range(call):
    with pytest.raises(swe.Error, match=re.escape(
            " 3019131.5 lies outside the system's ephemeris files in /usr/share/libswe/ephe, "
            "which cover Julian days 2378496.5 to 2597651.3591467496 (1800-01-01 to 2400-01-10), "
            "and libswe's analytic ephemeris (about 3000 BC to 3000 AD): SwissEph file "
            "'sepl_30.se1' not found in PATH '/usr/share/libswe/ephe/'")):
        call()


MISSING = ("swisseph:0: RuntimeWarning: no ephemeris files in /usr/share/libswe/ephe (Debian "
           "package swe-basic-data): libswe computes with its analytic ephemeris, within about "
           "3000 BC to 3000 AD")


def without_system_data(command, cwd):
    """`command` with an empty folder mounted over the system's data, in a
    mount namespace of its own: no package removed."""
    hidden = ["unshare", "--map-root-user", "--mount", "sh", "-c",
              'mount -t tmpfs none /usr/share/libswe/ephe && exec "$@"', "-", *command]
    probe = subprocess.run(hidden[:-len(command)] + ["true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip(f"no mount namespace here: {probe.stderr.decode().strip()}")
    return subprocess.run(hidden, cwd=cwd, capture_output=True, text=True, timeout=60,
                          env={**os.environ, "PYTHONPATH": str(MODULES)})


# A picture of the analytic ephemeris differs from one of the files by some
# 1e-5 degrees, far below a pixel: the program draws, and says why it differs.
def test_missing_system_data_is_said_and_the_picture_drawn(tmp_path):
    run = without_system_data([str(PROGRAM), "47.0000625", "8.0000625", "160"], tmp_path)
    assert (run.returncode, run.stderr.splitlines()) == (0, [MISSING])
    assert len(run.stdout.splitlines()) == 3
    assert (tmp_path / "8FVC2222+22-160.0.svg").exists()
    host = without_system_data([PYTHON, "-c", "import swisseph as swe; "
                                "print(swe.calc(2451545.0, 0)[1])"], tmp_path)
    assert (host.returncode, host.stderr.splitlines(), host.stdout) == (0, [MISSING], "260\n")


@pytest.mark.parametrize("function, text", [
    (swe.julday, "($module, /, year, month, day, hour=12.0, cal=GREG_CAL)"),
    (swe.calc, "($module, /, tjd, planet, flags=FLG_SWIEPH|FLG_SPEED)"),
    (swe.houses_ex, "($module, /, tjdut, lat, lon, hsys=b'P', flags=0)"),
    (swe.set_ephe_path, "($module, /, path=None)"),
], ids=lambda value: getattr(value, "__name__", ""))
def test_the_text_signature_is_the_declaration(function, text):
    assert function.__text_signature__ == text


def test_inspect_reads_the_parameters_and_the_documentation_is_kept():
    P = inspect.Parameter
    parameters = inspect.signature(swe.julday).parameters.values()
    assert [(p.name, p.kind, p.default) for p in parameters] == [
        ("year", P.POSITIONAL_OR_KEYWORD, P.empty), ("month", P.POSITIONAL_OR_KEYWORD, P.empty),
        ("day", P.POSITIONAL_OR_KEYWORD, P.empty), ("hour", P.POSITIONAL_OR_KEYWORD, 12.0),
        ("cal", P.POSITIONAL_OR_KEYWORD, swe.GREG_CAL)]
    assert swe.deltat.__doc__ == "Delta T (ET - UT) in days at Julian day tjd."
