"""Times runify's nameToPlusCode, magicSquareSigil, radialSigil and astroChart
in-process, with cheap fakes (the functions' own work) and with the real
drawSvg and swisseph (what a user pays). Best of several runs, one table.

    PYTHONPATH=<build>/python /usr/bin/python3 glyphs/bench/bench_functions.py
"""
import contextlib
import itertools
import random
import sys
import time
import types

import runify


class Element:
    """A canvas, path or marker that does nothing, cheaply."""

    def append(self, element):
        pass

    def M(self, x, y):
        pass

    def l(self, dx, dy):
        pass


ELEMENT = Element()


def make(*args, **kwargs):
    return ELEMENT


CHEAP_SVG = types.SimpleNamespace(Marker=make, Line=make, Circle=make, Path=make, ArcLine=make)


class ConstantSwe:
    """An ephemeris that answers every question with the same numbers."""

    position = ((180.0, 0.0, 1.0, 0.0, 0.0, 0.0), 258)
    houses = ((90.0,) * 12, (0.0,) * 8)

    def julday(self, year, month, day, hours, calendar):
        return 2440587.5

    def deltat(self, jd):
        return 0.0005

    def calc(self, te, body):
        return self.position

    def houses_ex(self, jd, lat, lon, system, flags):
        return self.houses


class Quiet:
    def write(self, text):
        pass

    def flush(self):
        pass


def best(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def row(what, size, seconds):
    per = f"{seconds / size * 1e9:10.1f} ns/char" if size > 1 else ""
    print(f"{what:<50}{size:>9}{seconds * 1e6:14.1f} us{per}", file=sys.__stdout__)


def main():
    rng = random.Random(1)
    real_swe, real_svg = runify.swe, runify.svg
    print(f"{'call':<50}{'length':>9}{'time':>17}")

    for size in (10, 10**3, 10**4, 10**5, 10**6):
        name = "".join(rng.choice("Night Sky abcdeßë") for _ in range(size))
        row("nameToPlusCode", size, best(lambda: runify.nameToPlusCode(name), 20))

    with contextlib.redirect_stdout(Quiet()):
        for sigil in ("magicSquareSigil", "radialSigil"):
            function = getattr(runify, sigil)
            for size in (4, 10**3, 10**4, 10**5):
                code = "".join(rng.choice("23456789CFGHJMPQRVWX") for _ in range(size))
                runify.svg = CHEAP_SVG
                row(f"{sigil}, fake canvas", size, best(lambda: function(code, ELEMENT), 20))
                runify.svg = real_svg
                canvas = real_svg.Drawing(600, 600, origin="center")
                row(f"{sigil}, drawSvg", size, best(lambda: function(code, canvas), 5))

        runify.svg = CHEAP_SVG
        runify.swe = ConstantSwe()
        row("astroChart, fake swe and canvas", 1,
            best(lambda: runify.astroChart(47.5, 8.5, 0.0, ELEMENT), 2000))
        # A new day each chart: libswe answers a repeated moment from its cache.
        days = itertools.count()
        runify.swe = real_swe
        row("astroChart, swisseph, fake canvas, a new day each", 1,
            best(lambda: runify.astroChart(47.5, 8.5, 86400.0 * next(days), ELEMENT), 200))
        runify.svg = real_svg
        canvas = real_svg.Drawing(600, 600, origin="center")
        row("astroChart, swisseph and drawSvg, a new day each", 1,
            best(lambda: runify.astroChart(47.5, 8.5, 86400.0 * next(days), canvas), 200))


if __name__ == "__main__":
    main()
