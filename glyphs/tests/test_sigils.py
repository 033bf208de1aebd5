import builtins
import contextlib
import inspect
import io
import math
import random

import pytest

import runify
from matchers import f, i
from recording import Recorder

ALPHABET = "23456789CFGHJMPQRVWX"


def drawing(fail_at=None):
    """A recorder with `svg` and a `canvas` that log into it."""
    recorder = Recorder(fail_at)
    recorder.svg, recorder.canvas = recorder.maker("svg"), recorder.owner("canvas")
    return recorder


def markers(color):
    return [
        ("svg.Marker", (f(-0.5), f(-0.5), f(0.5), f(0.5)), [("scale", i(5)), ("orient", "auto")]),
        ("svg.Line", (f(-0.0), f(-0.5), f(0.0), f(0.5)),
         [("stroke_width", f(0.2)), ("stroke", color)]),
        ("Marker1.append", ("Line1",), []),
        ("svg.Marker", (f(-0.8), f(-0.5), f(0.5), f(0.5)), [("scale", i(5)), ("orient", "auto")]),
        ("svg.Circle", (f(-0.3), f(0.0), f(0.3)),
         [("stroke_width", f(0.2)), ("stroke", color), ("fill", "none")]),
        ("Marker2.append", ("Circle1",), []),
        ("svg.Path", (), [("stroke_width", i(7)), ("stroke", color), ("fill", "none"),
                          ("marker_start", "Marker2"), ("marker_end", "Marker1")]),
    ]


# The two sigils written out in plain Python: the calls they make, in order,
# are the behaviour the module must show a host's canvas.
def magic_square_in_python(plusCode, canvas, color="white"):
    codeList = list(plusCode.replace("+", ""))
    print(("runifying", codeList))
    grid = {ch: ((-103, -35, 35, 103)[k % 4], -112 + 56 * (k // 4))
            for k, ch in enumerate(ALPHABET)}
    p = path_in_python(color)
    originX = originY = None  # set by the first character, read from the second on
    for c in range(len(codeList)):
        x, y = grid[codeList[c]]
        if c == 0:
            p.M(x, y)
        else:
            p.l(x - originX, y - originY)
        originX, originY = x, y
    canvas.append(p)


def radial_in_python(plusCode, canvas, color="red"):
    codeList = list(plusCode.replace("+", ""))
    print(("runifying", codeList))
    decoder = list(ALPHABET)
    p = path_in_python(color)
    originX = originY = None  # set by the first character, read from the second on
    for c in range(len(codeList)):
        index = decoder.index(codeList[c])
        radius = 145 - c * 20
        angle = 18 * index
        x = radius * math.cos(angle)
        y = radius * math.sin(angle)
        if c == 0:
            p.M(x, y)
        else:
            p.l(x - originX, y - originY)
        originX, originY = x, y
    canvas.append(p)


def path_in_python(color):
    svg = runify.svg
    end = svg.Marker(-0.5, -0.5, 0.5, 0.5, scale=5, orient="auto")
    end.append(svg.Line(-0.0, -0.5, 0.0, 0.5, stroke_width=0.2, stroke=color))
    start = svg.Marker(-0.8, -0.5, 0.5, 0.5, scale=5, orient="auto")
    start.append(svg.Circle(-0.3, 0.0, 0.3, stroke_width=0.2, stroke=color, fill="none"))
    return svg.Path(stroke_width=7, stroke=color, fill="none", marker_start=start,
                    marker_end=end)


SIGILS = {
    "magicSquareSigil": (runify.magicSquareSigil, magic_square_in_python, "white"),
    "radialSigil": (runify.radialSigil, radial_in_python, "red"),
}


@pytest.fixture
def recorder(monkeypatch):
    recorder = drawing()
    monkeypatch.setattr(runify, "svg", recorder.svg)
    return recorder


def test_magic_square_calls(recorder, capsys):
    runify.magicSquareSigil("2X+C", recorder.canvas)
    assert capsys.readouterr().out == "('runifying', ['2', 'X', 'C'])\n"
    assert recorder == markers("white") + [
        ("Path1.M", (i(-103), i(-112)), []),
        ("Path1.l", (i(206), i(224)), []),
        ("Path1.l", (i(-206), i(-112)), []),
        ("canvas.append", ("Path1",), []),
    ]
    line = recorder.calls("svg.Line")[0][1]
    assert math.copysign(1, float(line[0][1])) == -1 and math.copysign(1, float(line[2][1])) == 1


def test_radial_calls(recorder, capsys):
    runify.radialSigil("2X+C", recorder.canvas)
    assert capsys.readouterr().out == "('runifying', ['2', 'X', 'C'])\n"
    assert recorder[:7] == markers("red")
    assert recorder[7] == ("Path1.M", (f(145.0), f(0.0)), [])
    segments = [[float(v[1]) for v in call[1]] for call in recorder[8:10]]
    assert segments == [pytest.approx([-258.4324, 52.5175], abs=1e-4),
                        pytest.approx([204.9029, -104.0747], abs=1e-4)]
    assert [call[0] for call in recorder[8:]] == ["Path1.l", "Path1.l", "canvas.append"]
    assert all(v[0] == "float" for call in recorder[7:10] for v in call[1])


@pytest.mark.parametrize("sigil", SIGILS)
@pytest.mark.parametrize(
    "plus_code",
    ["", "+", "+++", "2", "66", "2X+C", "2XC", "+2X+C+", "8FVC9G8F+6X", ALPHABET * 3,
     "".join(random.Random(3).choice(ALPHABET + "+") for _ in range(500))],
)
def test_draws_as_written_in_python(sigil, plus_code, recorder, capsys):
    function, in_python, _ = SIGILS[sigil]
    function(plus_code, recorder.canvas)
    drawn = recorder[:]
    printed = capsys.readouterr().out
    recorder.reset()
    in_python(plus_code, recorder.canvas)
    assert drawn == recorder
    assert printed == capsys.readouterr().out
    assert len(recorder.calls("Path1.M") + recorder.calls("Path1.l")) == \
        len(plus_code.replace("+", ""))


@pytest.mark.parametrize("sigil", SIGILS)
def test_an_empty_code_string_appends_a_path_with_markers_only(sigil, recorder, capsys):
    SIGILS[sigil][0]("++", recorder.canvas)
    assert capsys.readouterr().out == "('runifying', [])\n"
    assert recorder == markers(SIGILS[sigil][2]) + [("canvas.append", ("Path1",), [])]


def test_repeated_characters_are_kept(recorder):
    runify.magicSquareSigil("66", recorder.canvas)
    assert recorder.calls("Path1.l") == [("Path1.l", (i(0), i(0)), [])]
    recorder.clear()
    runify.radialSigil("X" * 9, recorder.canvas)
    # The eighth to the ninth point: through the centre, 20 units along the ray.
    dx, dy = (float(v[1]) for v in recorder.calls("Path2.l")[-1][1])
    assert math.hypot(dx, dy) == pytest.approx(20)


@pytest.mark.parametrize("sigil", SIGILS)
def test_the_paint_is_passed_unchanged(sigil, recorder):
    gradient = recorder.svg.RadialGradient(0, 0, 300)
    SIGILS[sigil][0]("2X", canvas=recorder.canvas, color=gradient)
    strokes = [dict(call[2])["stroke"] for call in recorder if call[2]
               and call[0] != "svg.Marker"]
    assert strokes == ["RadialGradient1"] * 3


@pytest.mark.parametrize(
    "sigil, error, text",
    [("magicSquareSigil", KeyError, "{!r}"), ("radialSigil", ValueError, "{!r} is not in list")],
)
@pytest.mark.parametrize("bad", ["c", "0", "1", " ", "-", "É"])
def test_a_character_outside_the_alphabet_fails_before_the_canvas(
        sigil, error, text, bad, recorder, capsys):
    with pytest.raises(error) as raised:
        SIGILS[sigil][0](f"2X+{bad}C", recorder.canvas)
    if error is KeyError:
        assert raised.value.args == (bad,)
    assert str(raised.value) == text.format(bad)
    assert capsys.readouterr().out == f"('runifying', ['2', 'X', {bad!r}, 'C'])\n"
    assert not recorder.calls("canvas.append")
    assert len(recorder.calls("Path1.l")) == 1  # the path stopped at that character


@pytest.mark.parametrize("sigil", SIGILS)
@pytest.mark.parametrize("plus_code, error", [(5, AttributeError), (b"2X", TypeError)])
def test_a_code_string_that_is_not_text_fails_before_printing(
        sigil, plus_code, error, recorder, capsys):
    with pytest.raises(error):
        SIGILS[sigil][0](plus_code, recorder.canvas)
    assert capsys.readouterr().out == ""
    assert recorder == []


@pytest.mark.parametrize("sigil", SIGILS)
@pytest.mark.parametrize(
    "fail_at", ["svg.Marker", "svg.Line", "Marker1.append", "svg.Circle", "svg.Path", "Path1.M",
                "Path1.l", "canvas.append"])
def test_the_first_failing_drawing_call_ends_the_work(sigil, fail_at, monkeypatch):
    recorder = drawing(fail_at)
    monkeypatch.setattr(runify, "svg", recorder.svg)
    with pytest.raises(RuntimeError, match=f"{fail_at} failed"):
        SIGILS[sigil][0]("2XC", recorder.canvas)
    assert recorder[-1][0] == fail_at
    assert [call[0] for call in recorder].count(fail_at) == 1


@pytest.mark.parametrize("sigil", SIGILS)
def test_the_progress_line_goes_through_the_hosts_print(sigil, recorder):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        SIGILS[sigil][0]("2X", recorder.canvas)
    assert out.getvalue() == "('runifying', ['2', 'X'])\n"


@pytest.mark.parametrize("sigil", SIGILS)
def test_a_host_print_that_changes_the_code_list(sigil, recorder, monkeypatch):
    # Emptied while printed: the walk has nothing to draw, as in Python.
    monkeypatch.setattr(builtins, "print", lambda line: line[1].clear())
    SIGILS[sigil][0]("2X", recorder.canvas)
    assert recorder[-1] == ("canvas.append", ("Path1",), [])
    assert not recorder.calls("Path1.M")

    # Emptied after the first point: the next entry is gone.
    printed = []
    monkeypatch.setattr(builtins, "print", lambda line: printed.append(line[1]))
    monkeypatch.setattr(recorder.svg, "Path",
                        lambda **kwargs: type("Path", (), {"M": lambda *a: printed[0].clear()})(),
                        raising=False)
    with pytest.raises(IndexError, match="list index out of range"):
        SIGILS[sigil][0]("2X", recorder.canvas)


def test_radial_takes_cosine_and_sine_from_the_modules_math(recorder, monkeypatch):
    asked = []

    class Math:
        def cos(self, angle):
            asked.append(("cos", angle))
            return 1.0

        def sin(self, angle):
            asked.append(("sin", angle))
            return 0.5

    monkeypatch.setattr(runify, "math", Math())
    runify.radialSigil("2X+C", recorder.canvas)
    assert asked == [("cos", 0), ("sin", 0), ("cos", 342), ("sin", 342), ("cos", 144),
                     ("sin", 144)]
    assert all(type(angle) is int for _, angle in asked)
    assert recorder.calls("Path1.l")[0][1] == (f(-20.0), f(-10.0))


@pytest.mark.parametrize("sigil", SIGILS)
def test_the_code_lists_length_is_taken_once_after_printing(sigil, recorder, monkeypatch):
    # A host's print keeps the list; a later call lengthens it.
    printed = []
    monkeypatch.setattr(builtins, "print", lambda line: printed.append(line[1]))
    made = recorder.svg.Marker
    monkeypatch.setattr(recorder.svg, "Marker",
                        lambda *a, **k: printed[0].append("2") or made(*a, **k), raising=False)
    SIGILS[sigil][0]("2X", recorder.canvas)
    assert len(printed[0]) == 4
    assert [call[0] for call in recorder[-3:]] == ["Path1.M", "Path1.l", "canvas.append"]


@pytest.mark.parametrize("sigil", SIGILS)
def test_the_signature_shows_the_default_paint(sigil):
    function, _, paint = SIGILS[sigil]
    assert function.__text_signature__ == f"($module, /, plusCode, canvas, color={paint!r})"
    assert [(p.name, p.default) for p in inspect.signature(function).parameters.values()] == [
        ("plusCode", inspect.Parameter.empty), ("canvas", inspect.Parameter.empty),
        ("color", paint)]
