"""Every function's text signature is made from its one declaration: the
interpreter, inspect and help() read its parameters, and a function
declared without documentation has none."""
import inspect
import pydoc

import pytest

import drawSvg as svg
import runify
import swisseph
from openlocationcode import openlocationcode as olc

P = inspect.Parameter


@pytest.mark.parametrize("function, text", [
    (runify.astroChart, "($module, /, lat, lon, epoch, canvas, colors=['violet', 'yellow', "
                        "'white', 'orange', 'green', 'red', 'royalblue', 'indigo'])"),
    (runify.magicSquareSigil, "($module, /, plusCode, canvas, color='white')"),
    (runify.radialSigil, "($module, /, plusCode, canvas, color='red')"),
    (runify.nameToPlusCode, "($module, name, /)"),
    (runify.drawSigil, "($module, /, lat, lon, epoch, squareRunify, radialRunify, fileName)"),
    (runify.main, "($module, /)"),
    (swisseph.julday, "($module, /, year, month, day, hour=12.0, cal=GREG_CAL)"),
    (swisseph.calc, "($module, /, tjd, planet, flags=FLG_SWIEPH|FLG_SPEED)"),
    (swisseph.houses_ex, "($module, /, tjdut, lat, lon, hsys=b'P', flags=0)"),
    (swisseph.set_ephe_path, "($module, /, path=None)"),
    (olc.encode, "($module, /, latitude, longitude, codeLength=10)"),
    (svg.Drawing.append, "($self, element, /)"),
    (svg.Drawing.saveSvg, "($self, /, fname)"),
    (svg.Drawing.asSvg, "($self, /)"),
    (svg.Path.M, "($self, /, x, y)"),
    (svg.RadialGradient.addStop, "($self, /, offset, color, opacity=None)"),
    (svg.Drawing, "(width, height, origin=(0, 0), **attributes)"),
    (svg.RadialGradient, "(cx, cy, r, **attributes)"),
    (svg.Marker, "(minx, miny, maxx, maxy, scale=1, orient='auto', **attributes)"),
    (svg.Circle, "(cx, cy, r, **attributes)"),
    (svg.Line, "(sx, sy, ex, ey, **attributes)"),
    (svg.ArcLine, "(cx, cy, r, startDeg, endDeg, **attributes)"),
    (svg.Path, "(**attributes)"),
], ids=lambda value: getattr(value, "__qualname__", ""))
def test_the_text_signature_is_the_declarations(function, text):
    assert function.__text_signature__ == text


@pytest.mark.parametrize("function, parameters", [
    (runify.radialSigil, [("plusCode", P.POSITIONAL_OR_KEYWORD, P.empty),
                          ("canvas", P.POSITIONAL_OR_KEYWORD, P.empty),
                          ("color", P.POSITIONAL_OR_KEYWORD, "red")]),
    (runify.nameToPlusCode, [("name", P.POSITIONAL_ONLY, P.empty)]),
    (runify.main, []),
    (swisseph.julday, [("year", P.POSITIONAL_OR_KEYWORD, P.empty),
                       ("month", P.POSITIONAL_OR_KEYWORD, P.empty),
                       ("day", P.POSITIONAL_OR_KEYWORD, P.empty),
                       ("hour", P.POSITIONAL_OR_KEYWORD, 12.0),
                       ("cal", P.POSITIONAL_OR_KEYWORD, swisseph.GREG_CAL)]),
    (svg.Drawing(1, 1).append, [("element", P.POSITIONAL_ONLY, P.empty)]),
    (svg.Drawing, [("width", P.POSITIONAL_OR_KEYWORD, P.empty),
                   ("height", P.POSITIONAL_OR_KEYWORD, P.empty),
                   ("origin", P.POSITIONAL_OR_KEYWORD, (0, 0)),
                   ("attributes", P.VAR_KEYWORD, P.empty)]),
], ids=lambda value: getattr(value, "__qualname__", ""))
def test_inspect_reads_the_parameters(function, parameters):
    signature = inspect.signature(function)
    assert [(p.name, p.kind, p.default) for p in signature.parameters.values()] == parameters


def test_runifys_functions_carry_no_documentation_and_the_stand_ins_keep_theirs():
    functions = [runify.astroChart, runify.magicSquareSigil, runify.radialSigil,
                 runify.nameToPlusCode, runify.drawSigil, runify.main]
    assert [function.__doc__ for function in functions] == [None] * 6
    assert swisseph.deltat.__doc__ == "Delta T (ET - UT) in days at Julian day tjd."
    assert olc.encode.__doc__.startswith("The Open Location Code of the point")
    assert svg.Marker.__doc__.startswith("A shape for marker_start")


def test_help_shows_the_parameters():
    text = pydoc.render_doc(runify, renderer=pydoc.plaintext)
    assert "magicSquareSigil(plusCode, canvas, color='white')" in text
    assert "nameToPlusCode(name, /)" in text
    assert "drawSigil(...)" not in text
