"""Names as the interpreter finds them at each use: a global in the module's
namespace, then in the builtins the module was loaded with; an owner's
attribute (svg.Circle, swe.calc, math.cos, time.gmtime) whatever the owner."""
import builtins
import math
import sys
import time
import types

import drawSvg
import pytest
import swisseph

import runify

# owner as runify names it, the module, an attribute, how often a picture calls it
USES = [("svg", drawSvg, "Circle", 3), ("swe", swisseph, "calc", 7), ("math", math, "cos", 4),
        ("time", time, "gmtime", 1)]
# What a picture asks the canvas package for, in order.
SVG_NAMES = (["Drawing"] + ["RadialGradient"] * 3 + ["Circle"] + ["ArcLine"] * 8 +
             ["Marker", "Line", "Marker", "Circle", "Path"] * 2)


def picture(folder, name):
    path = folder / name
    runify.drawSigil(47.0000625, 8.0000625, 160.0, "2222+22", "8FVC", str(path))
    return path.read_bytes()


@pytest.mark.parametrize("owner, module, name, uses", USES, ids=[u[0] for u in USES])
def test_an_attribute_rebound_between_two_pictures_counts_from_the_next(
        owner, module, name, uses, tmp_path, monkeypatch, capsys):
    assert type(getattr(runify, owner)) is types.ModuleType
    calls = []
    original = getattr(module, name)

    def counted(*args, **kwargs):
        calls.append(name)
        return original(*args, **kwargs)

    before = picture(tmp_path, "before.svg")
    monkeypatch.setattr(module, name, counted)
    assert picture(tmp_path, "rebound.svg") == before
    assert calls == [name] * uses
    monkeypatch.undo()
    assert picture(tmp_path, "restored.svg") == before
    assert calls == [name] * uses


def namespace(name, source, **extra):
    """A plain module holding a copy of `source`'s namespace."""
    copy = types.ModuleType(name)
    copy.__dict__.update({k: v for k, v in vars(source).items() if not k.startswith("__")})
    copy.__dict__.update(extra)
    return copy


def test_a_name_missing_from_an_owners_namespace_goes_to_its_getattr(
        tmp_path, monkeypatch, capsys):
    before = picture(tmp_path, "before.svg")
    asked = []

    def missing(name):
        asked.append(name)
        return getattr(drawSvg, name)

    svg = namespace("svg", types.SimpleNamespace(), __getattr__=missing)
    monkeypatch.setattr(runify, "svg", svg)
    assert picture(tmp_path, "asked.svg") == before
    assert asked == SVG_NAMES


def test_a_name_missing_from_an_owner_without_getattr_fails_as_the_host_says(
        tmp_path, monkeypatch, capsys):
    svg = types.ModuleType("svg")
    with pytest.raises(AttributeError) as expected:
        svg.Drawing
    monkeypatch.setattr(runify, "svg", svg)
    with pytest.raises(AttributeError) as raised:
        picture(tmp_path, "picture.svg")
    assert str(raised.value) == str(expected.value) == "module 'svg' has no attribute 'Drawing'"
    assert (raised.value.name, raised.value.obj) == ("Drawing", svg)
    assert list(tmp_path.iterdir()) == []


def test_an_owner_of_a_module_subclass_is_asked_through_its_class(tmp_path, monkeypatch, capsys):
    before = picture(tmp_path, "before.svg")
    asked = []

    class Ephemeris(types.ModuleType):
        @property
        def calc(self):  # found before the namespace's own calc
            asked.append("calc")
            return swisseph.calc

    swe = namespace("swe", swisseph, calc=None)
    swe.__class__ = Ephemeris
    monkeypatch.setattr(runify, "swe", swe)
    assert picture(tmp_path, "asked.svg") == before
    assert asked == ["calc"] * 7


# Every other name a function uses is a global: found in the module's
# namespace, then in the builtins the module got when it was loaded, never
# in its caller's.
class Canvas:
    def append(self, element):
        pass


def sigil_in(namespace):
    exec("runify.radialSigil('2', canvas)", namespace)


def draw_in(namespace):
    exec("runify.drawSigil(47.5, 8.5, 0.0, '2222+22', '8FVC', path)", namespace)


def main_in(namespace):
    exec("runify.main()", namespace)


@pytest.mark.parametrize("call, caller_builtins", [
    (sigil_in, {}),
    (sigil_in, {"print": None}),
    (draw_in, {}),
    (main_in, {"float": None, "print": None}),
], ids=["sigil, no builtins", "sigil, caller's print", "picture", "main"])
def test_the_callers_builtins_are_not_looked_in(call, caller_builtins, tmp_path, monkeypatch,
                                                capsys):
    monkeypatch.setattr(sys, "argv", ["runify", "47", "8", "0"])
    monkeypatch.chdir(tmp_path)
    call({"runify": runify, "canvas": Canvas(), "path": str(tmp_path / "p.svg"),
          "__builtins__": caller_builtins})
    assert capsys.readouterr().out


def test_a_module_level_name_shadows_the_builtin(tmp_path, monkeypatch, capsys):
    printed, converted = [], []
    monkeypatch.setattr(runify, "print", printed.append, raising=False)
    monkeypatch.setattr(runify, "float", lambda text: converted.append(text) or float(text),
                        raising=False)
    monkeypatch.setattr(sys, "argv", ["runify", "47", "8", "0"])
    monkeypatch.chdir(tmp_path)
    runify.main()
    assert converted == ["47", "8", "0"]
    assert [line[1] for line in printed] == [0.0, list("8FVC"), list("222222")]
    monkeypatch.setattr(sys, "argv", ["runify"])
    runify.main()
    assert len(printed) == 3 + 6 and printed[3].startswith("-----")
    assert capsys.readouterr().out == ""


def test_a_name_missing_from_the_namespace_is_found_in_builtins(tmp_path, monkeypatch,
                                                                 capsys):
    before = picture(tmp_path, "before.svg")
    monkeypatch.delattr(runify, "svg")
    monkeypatch.setattr(builtins, "svg", drawSvg, raising=False)
    assert picture(tmp_path, "from builtins.svg") == before


@pytest.mark.parametrize("name, call", [
    ("svg", lambda: runify.radialSigil("2", Canvas())),
    ("print", lambda: runify.radialSigil("2", Canvas())),
    ("float", runify.main),
    ("drawSigil", runify.main),
])
def test_a_name_found_nowhere_is_a_name_error(name, call, monkeypatch):
    monkeypatch.setattr(sys, "argv", ["runify", "47", "8", "0", "Anna", "Berg"])
    monkeypatch.delattr(runify, name, raising=False)
    monkeypatch.delattr(builtins, name, raising=False)
    with pytest.raises(NameError) as raised:
        call()
    assert (str(raised.value), raised.value.name) == (f"name '{name}' is not defined", name)
