"""drawSigil: the calls that make the picture, in order, and what a failure leaves."""
import os

import pytest

import runify
from recording import Recorder
from runify_testing import progress

# Values drawSigil must hand on untouched.
LAT, LON, EPOCH = object(), object(), object()
SQUARE, RADIAL, FILE = object(), object(), object()

CALLS = [
    ("svg.Drawing", (("int", "600"), ("int", "600")), [("origin", "center")]),
    ("svg.RadialGradient", (("int", "0"), ("int", "0"), ("int", "260")), []),
    ("RadialGradient1.addStop", (("int", "0"), "#211d05", ("int", "1")), []),
    ("RadialGradient1.addStop", (("int", "1"), "black", ("int", "1")), []),
    ("svg.RadialGradient", (("int", "0"), ("int", "0"), ("int", "260")), []),
    ("RadialGradient2.addStop", (("float", "0.5"), "#d17b0a", ("int", "1")), []),
    ("RadialGradient2.addStop", (("int", "1"), "#453905", ("int", "1")), []),
    ("svg.RadialGradient", (("int", "0"), ("int", "0"), ("int", "260")), []),
    ("RadialGradient3.addStop", (("float", "0.5"), "white", ("float", "0.8")), []),
    ("RadialGradient3.addStop", (("int", "1"), "grey", ("int", "1")), []),
    ("svg.Circle", (("int", "0"), ("int", "0"), ("int", "260")),
     [("fill", "RadialGradient1"), ("stroke_width", ("int", "0"))]),
    ("Drawing1.append", ("Circle1",), []),
    ("astroChart", (LAT, LON, EPOCH, "Drawing1", ["RadialGradient2"] * 8), []),
    ("radialSigil", (RADIAL, "Drawing1", "RadialGradient2"), []),
    ("magicSquareSigil", (SQUARE, "Drawing1", "RadialGradient3"), []),
    ("Drawing1.saveSvg", (FILE,), []),
]


@pytest.fixture
def fakes(monkeypatch):
    """The canvas package and the three drawing functions, all logging into one list."""
    log = Recorder()
    monkeypatch.setattr(runify, "svg", log.maker("svg"))
    for name in ("astroChart", "radialSigil", "magicSquareSigil"):
        monkeypatch.setattr(runify, name, log.function(name))
    return log


@pytest.mark.parametrize("args, kwargs", [
    ((LAT, LON, EPOCH, SQUARE, RADIAL, FILE), {}),
    ((LAT, LON), {"fileName": FILE, "radialRunify": RADIAL, "epoch": EPOCH,
                  "squareRunify": SQUARE}),
    ((), {"squareRunify": SQUARE, "fileName": FILE, "lon": LON, "radialRunify": RADIAL,
          "lat": LAT, "epoch": EPOCH}),
], ids=["by position", "mixed", "by keyword"])
def test_makes_the_picture_layer_by_layer_and_saves_last(fakes, args, kwargs, capsys):
    assert runify.drawSigil(*args, **kwargs) is None
    assert fakes == CALLS
    assert capsys.readouterr() == ("", "")


def test_the_chart_gets_a_new_list_each_time(fakes):
    for _ in range(2):
        runify.drawSigil(LAT, LON, EPOCH, SQUARE, RADIAL, FILE)
    first, second = [args[4] for args in fakes.arguments if len(args) == 5]
    assert type(first) is list and first is not second
    assert all(paint is first[0] for paint in first)


@pytest.mark.parametrize("failing", dict.fromkeys(name for name, *_ in CALLS))
def test_a_failing_step_ends_the_call_there(fakes, failing):
    fakes.fail_at = failing
    with pytest.raises(RuntimeError, match=failing):
        runify.drawSigil(LAT, LON, EPOCH, SQUARE, RADIAL, FILE)
    names = [name for name, *_ in CALLS]
    assert [name for name, *_ in fakes] == names[:names.index(failing) + 1]


def draw_real(folder, name="picture.svg", **changes):
    """drawSigil with the real canvas, chart and sigils; returns the file's path."""
    values = {"lat": 47.5, "lon": 8.5, "epoch": 0.0, "squareRunify": "2222+22",
              "radialRunify": "8FVC", "fileName": str(folder / name), **changes}
    runify.drawSigil(**values)
    return folder / name


def test_keywords_in_any_order_give_the_same_file(tmp_path, capsys):
    runify.drawSigil(47.5, 8.5, 0.0, "2222+22", "8FVC", str(tmp_path / "by position.svg"))
    by_name = draw_real(tmp_path, "by name.svg")
    assert by_name.read_bytes() == (tmp_path / "by position.svg").read_bytes()
    assert capsys.readouterr().out == progress(0.0, "8FVC", "2222+22") * 2


@pytest.mark.parametrize("changes, error", [
    ({"epoch": "noon"}, TypeError),
    ({"radialRunify": "8F/C"}, ValueError),
    ({"squareRunify": "22a2"}, KeyError),
    ({"fileName": "."}, OSError),
], ids=["chart", "radial sigil", "magic square", "save"])
def test_a_failure_leaves_an_existing_file_as_it_was(tmp_path, monkeypatch, changes, error):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "picture.svg").write_text("earlier picture")
    with pytest.raises(error):
        draw_real(tmp_path, **changes)
    assert os.listdir(tmp_path) == ["picture.svg"]
    assert (tmp_path / "picture.svg").read_text() == "earlier picture"
