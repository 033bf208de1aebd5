"""Every public function of the four modules, on good and bad input, thousands
of times in one process. A leaked reference, buffer or file descriptor shows
up as a count that keeps growing once the allocators have settled."""
import contextlib
import ctypes
import gc
import os
import sys
import tempfile
import tracemalloc

import pytest

import drawSvg as svg
import runify
import swisseph as swe
from openlocationcode import openlocationcode as olc

from build_tree import SANITIZED
from memory import resident_bytes
from stress_testing import PLACE

NAN, INF = float("nan"), float("inf")


def fails(error, function, *args, **kwargs):
    try:
        function(*args, **kwargs)
    except error:
        return
    raise AssertionError(f"{function.__qualname__}{args} did not raise {error.__name__}")


def canvas_round():
    d = svg.Drawing(600, 600, origin="center")
    svg.Drawing(10, 20, origin=(1, 2), id="picture")
    gradient = svg.RadialGradient(0, 0, 260, spreadMethod="pad")
    gradient.addStop(0, "#211d05", 1)
    gradient.addStop(1, "black")
    marker = svg.Marker(-0.8, -0.5, 0.5, 0.5, scale=5, orient="auto")
    marker.append(svg.Circle(-0.3, 0.0, 0.3, stroke_width=0.2, stroke=gradient, fill="none"))
    svg.Marker(0, 0, 1, 1, orient=90).append(svg.Line(-0.0, -0.5, 0.0, 0.5, stroke="red"))
    d.append(svg.Circle(0, 0, 260, fill=gradient, stroke_width=0))
    d.append(svg.ArcLine(0, 0, 180, 90, -20, stroke=gradient, stroke_width=7, fill="none"))
    path = svg.Path(stroke_width=7, stroke="white", fill="none", marker_start=marker,
                    marker_end=marker)
    path.M(-103, -112).l(206, 224).l(-206, -112)
    d.append(path)
    d.asSvg()
    d.saveSvg("canvas.svg")

    fails(ValueError, svg.Drawing, 1, 1, origin="middle")
    fails(TypeError, svg.Drawing, 1, 1, origin=5)
    fails(ValueError, svg.Drawing, 1, 1, origin=(1, 2, 3))
    fails(ValueError, svg.Drawing, NAN, 1)
    fails(TypeError, svg.RadialGradient, 0, 0, "1")
    fails(TypeError, gradient.addStop, "x", "red")
    fails(TypeError, gradient.addStop, 0, 5)
    fails(ValueError, gradient.addStop, NAN, "red")
    fails(TypeError, gradient.addStop, 0, "red", "x")
    fails(TypeError, svg.Circle, 0, 0)
    fails(TypeError, svg.Circle, 0, 0, 1, cx=2)
    fails(TypeError, svg.Circle, 0, 0, 1, fill=object())
    fails(ValueError, svg.Circle, 0, 0, 1, stroke="\x01")
    fails(ValueError, svg.Circle, 0, 0, 1, stroke_width=INF)
    fails(TypeError, svg.Line, 0, 0, 1, 1, 1)
    fails(TypeError, svg.ArcLine, 0, 0, 1, 0, "x")
    fails(TypeError, svg.Marker, 0, 0, 1, 1, orient=[])
    fails(TypeError, svg.Marker, 0, 0, 1, 1, scale="x")
    fails(TypeError, marker.append, marker)
    fails(TypeError, svg.Path, 1)
    fails(ValueError, path.M, INF, 0)
    fails(TypeError, path.l, "a", 1)
    fails(TypeError, path.l, dx=1, dy=2, dz=3)
    fails(TypeError, d.append, gradient)
    fails(TypeError, d.asSvg, 1)
    fails(FileNotFoundError, d.saveSvg, "missing/canvas.svg")
    fails(IsADirectoryError, d.saveSvg, ".")
    fails(OSError, d.saveSvg, "/dev/full")  # opened, then the write fails
    fails(ValueError, d.saveSvg, "a\0b")
    fails(TypeError, d.saveSvg, 3)


def ephemeris_round():
    jd = swe.julday(2000, 1, 1, 12.0, swe.GREG_CAL)
    swe.julday(1970, 1, 1)
    te = jd + swe.deltat(jd)
    for body in range(7):
        swe.calc(te, body)
    swe.calc(te, swe.MOON, swe.FLG_MOSEPH)
    swe.calc_ut(jd, swe.SUN, flags=swe.FLG_SWIEPH | swe.FLG_SPEED)
    swe.houses_ex(jd, 47.0, 8.0, b"P", 0)
    swe.houses_ex(jd, 89.0, 8.0)  # within the polar circle: Porphyry's cusps
    swe.houses_ex(jd, 47.0, 8.0, hsys=b"G")  # 36 sectors

    fails(TypeError, swe.julday, "x", 1, 1)
    fails(OverflowError, swe.julday, 2**40, 1, 1)
    fails(TypeError, swe.deltat, "x")
    fails(swe.Error, swe.deltat, NAN)
    fails(swe.Error, swe.calc, 1e9, 0)
    fails(swe.Error, swe.calc, jd, 999)
    fails(swe.Error, swe.calc_ut, -1e9, 0)
    fails(TypeError, swe.calc, jd)
    fails(TypeError, swe.houses_ex, jd, 47, 8, "P", 0)
    fails(swe.Error, swe.houses_ex, jd, 91, 8, b"P", 0)
    fails(TypeError, swe.houses_ex, jd, 47, 8, hsys=b"P", bogus=0)


def plus_codes_round():
    olc.encode(47.0000625, 8.0000625, 10)
    olc.encode(-33.8688, 151.2093)
    olc.encode(latitude=90, longitude=-181, codeLength=15)
    olc.encode(1e308, 1e308, 11)

    fails(ValueError, olc.encode, NAN, 0)
    fails(ValueError, olc.encode, 0, INF)
    fails(TypeError, olc.encode, "x", 0)
    fails(ValueError, olc.encode, 0, 0, 1)
    fails(TypeError, olc.encode, 0, 0, 10, 1)


def runify_round():
    d = svg.Drawing(600, 600, origin="center")
    runify.nameToPlusCode("Night Sky")
    runify.nameToPlusCode("Straße Noël 😀\t")
    runify.magicSquareSigil("2X+C", d)
    runify.magicSquareSigil(plusCode="", canvas=d, color="grey")
    runify.radialSigil("8FVC2222+22", d, "red")
    runify.astroChart(47.0, 8.0, 0.0, d)
    runify.astroChart(-33.9, -151.2, -1, canvas=d, colors=["red"] * 9)
    runify.drawSigil(47.0, 8.0, 160.0, "2222+22", "8FVC", "sigil.svg")
    runify.drawSigil(fileName="sigil.svg", radialRunify="2RG", squareRunify="66",
                     epoch=0, lon=8, lat=47)
    for arguments in [PLACE, PLACE + ["160"], PLACE + ["1.6e2", "Anna", "Berg"], []]:
        sys.argv = ["runify", *arguments]
        runify.main()

    fails(AttributeError, runify.nameToPlusCode, 3)
    fails(TypeError, runify.nameToPlusCode, name="x")
    fails(KeyError, runify.magicSquareSigil, "2zz", d)
    fails(AttributeError, runify.magicSquareSigil, 3, d)
    fails(TypeError, runify.magicSquareSigil, "2")
    fails(ValueError, runify.radialSigil, "2zz", d)
    fails(TypeError, runify.radialSigil, "2", d, colour="red")
    fails(AttributeError, runify.radialSigil, "2", 5)
    fails(TypeError, runify.astroChart, 47, 8, "x", d)
    fails(OverflowError, runify.astroChart, 47, 8, 1e20, d)
    fails(swe.Error, runify.astroChart, 91, 8, 0, d)
    fails(IndexError, runify.astroChart, 47, 8, 0, d, ["red"] * 7)
    fails(TypeError, runify.astroChart, 47, 8, 0, d, [object()] * 8)
    fails(TypeError, runify.drawSigil, 1, 2, 3, 4, 5)
    fails(TypeError, runify.drawSigil, 47, 8, 0, "2", "2", fileName="x.svg", other=1)
    fails(FileNotFoundError, runify.drawSigil, 47, 8, 0.0, "2", "2", "missing/x.svg")
    fails(ValueError, runify.drawSigil, 47, 8, 0.0, "2", "z", "x.svg")
    fails(TypeError, runify.main, 1)
    for arguments, error in [(["abc", "8"], ValueError), (PLACE + ["nan"], ValueError),
                             (PLACE + ["160", "Zoë", "Berg"], KeyError)]:
        sys.argv = ["runify", *arguments]
        fails(error, runify.main)

    # The two-argument form names each picture after the current time.
    for entry in os.scandir():
        os.unlink(entry.name)


class Discard:
    def write(self, text):
        return len(text)

    def flush(self):
        pass


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


_mallinfo2 = ctypes.CDLL(None).mallinfo2
_mallinfo2.restype = MallInfo2


def malloc_bytes():
    """Bytes in use from malloc: C++ buffers and large Python objects."""
    info = _mallinfo2()
    return info.uordblks + info.hblkhd


# Gauge, and the growth over the measured rounds that it tolerates: well
# under what one leaked object or buffer per round would add. ASan replaces
# malloc and holds freed memory in quarantine, so only Python's own counts
# apply there; its unoptimised build is ten times slower.
ROUNDS = 500 if SANITIZED else 2000
GAUGES = {
    "Python memory blocks": (sys.getallocatedblocks, ROUNDS // 10),
    "objects tracked by gc": (lambda: len(gc.get_objects()), ROUNDS // 10),
    "open file descriptors": (lambda: len(os.listdir("/proc/self/fd")), 0),
}
if not SANITIZED:
    GAUGES["bytes from malloc"] = (malloc_bytes, 16 * ROUNDS)
    GAUGES["resident bytes"] = (resident_bytes, 1 << 20)


def measure():
    gc.collect()
    return {name: gauge() for name, (gauge, _) in GAUGES.items()}


def growing_lines(one_round, rounds=100):
    """Where a leak allocates, as tracemalloc sees it."""
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    for _ in range(rounds):
        one_round()
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    return [str(line) for line in after.compare_to(before, "lineno")[:5]]


@pytest.fixture
def ram_folder():
    """The working folder, on a RAM disk where there is one: on a disk, the
    saves' renames would take most of the time."""
    cwd = os.getcwd()
    ram = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=ram) as folder:
        os.chdir(folder)
        yield
        os.chdir(cwd)


@pytest.mark.parametrize("one_round", [canvas_round, ephemeris_round, plus_codes_round,
                                       runify_round], ids=lambda f: f.__name__[:-6])
def test_memory_stays_flat(one_round, ram_folder, monkeypatch):
    monkeypatch.setattr(sys, "argv", list(sys.argv))
    with contextlib.redirect_stdout(Discard()):
        for _ in range(ROUNDS // 4):  # let allocators and caches settle
            one_round()
        before = measure()
        for _ in range(ROUNDS):
            one_round()
        after = measure()
        growth = {name: after[name] - before[name] for name in GAUGES}
        grown = {name: value for name, value in growth.items() if value > GAUGES[name][1]}
        if grown:
            pytest.fail(f"memory grew over {ROUNDS} rounds: {grown}; allocations that "
                        f"stayed: {growing_lines(one_round)}")
