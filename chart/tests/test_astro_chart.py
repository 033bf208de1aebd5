import contextlib
import inspect
import io
import types

import pytest

import runify
from matchers import f, i
from recording import Recorder

# Longitudes of the bodies 0 to 6 and the first house cusp the fake
# ephemeris answers, all exact in binary so the expected angles are too.
LONGITUDES = [280.25, 190.5, 299.0, 274.5, 342.25, 212.25, 32.0]
CUSP = 193.75
JD = 2440587.5
DELTA_T = 0.000451
DEFAULT_COLORS = ["violet", "yellow", "white", "orange", "green", "red", "royalblue", "indigo"]


class Result:
    """An ephemeris result that logs being looked into."""

    def __init__(self, recorder, name, value):
        self.recorder, self.name, self.value = recorder, name, value

    def __getitem__(self, key):
        self.recorder.append((f"{self.name}[{key!r}]",))
        return self.value[key]


class Fakes(Recorder):
    """`swe`, `svg` and a canvas, recording every call."""

    def __init__(self, longitudes=LONGITUDES, cusp=CUSP, fail_at=None, flat=False):
        # flat: calc answers (longitude, flags), without the sequence of values.
        super().__init__(fail_at)
        position = (lambda x: x) if flat else (lambda x: (x, 0.0, 1.0))
        self.swe = self.owner(
            "swe", julday=lambda *args: JD, deltat=lambda jd: DELTA_T,
            calc=lambda te, body: Result(self, f"calc{body}", (position(longitudes[body]), 258)),
            houses_ex=lambda *args: Result(self, "houses", ((cusp,) + (0.0,) * 11, (0.0,) * 8)))
        self.arcs = 0
        self.svg = self.owner("svg", ArcLine=self.arc_line)
        self.canvas = self.owner("canvas")

    def arc_line(self, *args, **kwargs):
        self.arcs += 1
        return f"arc{self.arcs}"

    def appended(self):
        return [call[1][0] for call in self if call[0] == "canvas.append"]


def use(monkeypatch, fakes):
    monkeypatch.setattr(runify, "swe", fakes.swe)
    monkeypatch.setattr(runify, "svg", fakes.svg)
    return fakes


@pytest.fixture
def fakes(monkeypatch):
    return use(monkeypatch, Fakes())


def test_calls_in_order(fakes, capsys):
    assert runify.astroChart(47.5, 8.5, 0, fakes.canvas) is None
    assert capsys.readouterr().out == "('drawing astro chart for', 0)\n"
    te = f(JD + DELTA_T)
    rings = []
    for ring, (degree, color) in enumerate(zip([CUSP] + LONGITUDES, DEFAULT_COLORS)):
        rings += [
            ("svg.ArcLine", (i(0), i(0), i(180 + 10 * ring), f(degree + 90), f(degree - 20)),
             [("stroke", color), ("stroke_width", i(7)), ("fill", "none")]),
            ("canvas.append", (f"arc{ring + 1}",), []),
        ]
    assert fakes == (
        [("swe.julday", (i(1970), i(1), i(1), f(0.0), i(1)), []),
         ("swe.deltat", (f(JD),), [])]
        + [("swe.calc", (te, i(body)), []) for body in range(7)]
        + [(f"calc{body}[0]",) for body in range(7)]
        + [("swe.houses_ex", (f(JD), f(47.5), f(8.5), b"P", i(0)), []), ("houses[0]",)]
        + rings)


@pytest.mark.parametrize(
    "epoch, line, date, hours",
    [
        (0, "0", (1970, 1, 1), 0.0),
        (0.0, "0.0", (1970, 1, 1), 0.0),
        (200, "200", (1970, 1, 1), 3 / 60 + 20 / 3600),
        (200.75, "200.75", (1970, 1, 1), 3 / 60 + 20 / 3600),
        (-1, "-1", (1969, 12, 31), (23 + 59 / 60) + 59 / 3600),
        (1592179200.5, "1592179200.5", (2020, 6, 15), 0.0),
    ],
)
def test_the_moment_becomes_the_julian_day_arguments(epoch, line, date, hours, fakes, capsys):
    runify.astroChart(lat=47.5, lon=8.5, epoch=epoch, canvas=fakes.canvas)
    assert capsys.readouterr().out == f"('drawing astro chart for', {line})\n"
    assert fakes[0] == ("swe.julday", tuple(map(i, date)) + (f(hours), i(1)), [])


def test_rings_take_their_colors_in_order(fakes):
    colors = [f"#0000{k:02x}" for k in range(9)]
    given = list(colors)
    runify.astroChart(47.5, 8.5, 0, fakes.canvas, given)
    runify.astroChart(47.5, 8.5, 0, fakes.canvas, colors=tuple(colors))
    runify.astroChart(47.5, 8.5, 0, fakes.canvas)
    runify.astroChart(47.5, 8.5, 0, fakes.canvas)
    strokes = [dict(call[2])["stroke"] for call in fakes if call[0] == "svg.ArcLine"]
    # Nine colours: the first eight used; none: the default list, unchanged.
    assert strokes == colors[:8] * 2 + DEFAULT_COLORS * 2
    assert given == colors


def test_the_signature_shows_the_colours_drawn_without_colors(fakes):
    shown = inspect.signature(runify.astroChart).parameters["colors"].default
    runify.astroChart(47.5, 8.5, 0, fakes.canvas, shown)
    runify.astroChart(47.5, 8.5, 0, fakes.canvas)
    strokes = [dict(call[2])["stroke"] for call in fakes if call[0] == "svg.ArcLine"]
    assert strokes[:8] == strokes[8:] == DEFAULT_COLORS


@pytest.mark.parametrize(
    "make, call, error, appended",
    [
        # Ephemeris failures come before any arc.
        (lambda: Fakes(fail_at="swe.julday"), {}, RuntimeError, 0),
        (lambda: Fakes(fail_at="swe.calc"), {}, RuntimeError, 0),
        (lambda: Fakes(fail_at="swe.houses_ex"), {}, RuntimeError, 0),
        (lambda: Fakes(flat=True), {}, TypeError, 0),
        # The angles are taken as each ring is drawn.
        (lambda: Fakes(longitudes=["north"] * 7), {}, TypeError, 1),
        (lambda: Fakes(fail_at="svg.ArcLine"), {}, RuntimeError, 0),
        (Fakes, {"colors": DEFAULT_COLORS[:7]}, IndexError, 7),
        (Fakes, {"colors": []}, IndexError, 0),
        (Fakes, {"epoch": "noon"}, TypeError, 0),
        (Fakes, {"epoch": 1e300}, (OverflowError, OSError), 0),
    ],
)
def test_a_failure_ends_the_chart_where_it_happens(make, call, error, appended, monkeypatch,
                                                   capsys):
    fakes = use(monkeypatch, make())
    arguments = {"lat": 47.5, "lon": 8.5, "epoch": 0, "canvas": fakes.canvas} | call
    with pytest.raises(error):
        runify.astroChart(**arguments)
    assert capsys.readouterr().out.startswith("('drawing astro chart for', ")
    assert fakes.appended() == [f"arc{k + 1}" for k in range(appended)]
    if fakes.fail_at:
        assert fakes.names()[-1] == fakes.fail_at
        assert fakes.names().count(fakes.fail_at) == 1


def test_the_hosts_own_sequences_are_subscripted_their_own_way(fakes, monkeypatch):
    seen = []

    class Seen(tuple):
        def __getitem__(self, key):
            seen.append((tuple(self)[0], key))
            return super().__getitem__(key)

    class Shades(list):
        def __getitem__(self, key):
            return f"shade{key}"

    monkeypatch.setattr(runify, "swe", types.SimpleNamespace(
        julday=lambda *args: JD, deltat=lambda jd: DELTA_T,
        calc=lambda te, body: Seen((Seen((LONGITUDES[body], 0.0)), 258)),
        houses_ex=lambda *args: Seen((Seen((CUSP,) * 12), (0.0,) * 8))))
    runify.astroChart(47.5, 8.5, 0, fakes.canvas, Shades(DEFAULT_COLORS))
    arcs = [call for call in fakes if call[0] == "svg.ArcLine"]
    assert [dict(call[2])["stroke"] for call in arcs] == [f"shade{k}" for k in range(8)]
    assert [call[1][3] for call in arcs] == [f(degree + 90) for degree in [CUSP] + LONGITUDES]
    outer = [(LONGITUDES[body], 0.0) for body in range(7)] + [(CUSP,) * 12]
    inner = LONGITUDES + [CUSP]
    assert seen == [entry for pair in zip(outer, inner) for entry in ((pair[0], 0), (pair[1], 0))]


@pytest.mark.parametrize(
    "result, message",
    [((), "tuple index out of range"), ([], "list index out of range"),
     (((), 258), "tuple index out of range"), (([], 258), "list index out of range")],
)
def test_a_calc_result_without_a_first_item_is_an_index_error(result, message, monkeypatch):
    fakes = Fakes()
    use(monkeypatch, fakes)
    monkeypatch.setattr(runify, "swe", types.SimpleNamespace(
        julday=lambda *args: JD, deltat=lambda jd: DELTA_T, calc=lambda te, body: result))
    with pytest.raises(IndexError, match=f"^{message}$"):
        runify.astroChart(47.5, 8.5, 0, fakes.canvas)


def test_a_bad_calc_result_fails_after_every_body_is_asked(monkeypatch):
    fakes = use(monkeypatch, Fakes(flat=True))
    with pytest.raises(TypeError, match="'float' object is not subscriptable"):
        runify.astroChart(47.5, 8.5, 0, fakes.canvas)
    assert fakes.names() == ["swe.julday", "swe.deltat"] + ["swe.calc"] * 7 + ["calc0[0]"]


def test_the_progress_line_goes_through_the_hosts_print(fakes):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        runify.astroChart(47.5, 8.5, 86400.0, fakes.canvas)
    assert out.getvalue() == "('drawing astro chart for', 86400.0)\n"


# `swetest -b1.1.1970 -ut00:00:00 -p0123456 -house8.5,47.5,P -fPl -head` (the
# Swiss Ephemeris 2.10.03 of Debian 12): house 1, then the Sun to Saturn.
SWETEST_1970 = [193.8439997, 280.1562840, 190.6990492, 299.0214682, 274.4532670, 342.2362501,
                212.3250201, 32.0623110]


def test_the_rings_of_1970_lie_where_swetest_puts_the_bodies(monkeypatch):
    fakes = Fakes()
    monkeypatch.setattr(runify, "svg", fakes.svg)
    runify.astroChart(47.5, 8.5, 0, fakes.canvas)
    arcs = [call[1] for call in fakes if call[0] == "svg.ArcLine"]
    assert [float(arc[3][1]) - 90 for arc in arcs] == pytest.approx(SWETEST_1970, abs=1e-6)
    assert [float(arc[4][1]) + 20 for arc in arcs] == pytest.approx(SWETEST_1970, abs=1e-6)
    assert [arc[2] for arc in arcs] == [i(r) for r in range(180, 260, 10)]


def test_the_text_signature_shows_the_default_colours_as_a_list():
    colors = ", ".join(map(repr, DEFAULT_COLORS))
    assert runify.astroChart.__text_signature__ == (
        f"($module, /, lat, lon, epoch, canvas, colors=[{colors}])")
