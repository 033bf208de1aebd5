"""Each class's and method's text signature is made from its one
declaration: the interpreter, inspect and help() read its parameters."""
import inspect

import pytest

import drawSvg as svg

P = inspect.Parameter


@pytest.mark.parametrize("function, text", [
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
def test_the_text_signature_is_the_declaration(function, text):
    assert function.__text_signature__ == text


@pytest.mark.parametrize("function, parameters", [
    (svg.Drawing(1, 1).append, [("element", P.POSITIONAL_ONLY, P.empty)]),
    (svg.Drawing, [("width", P.POSITIONAL_OR_KEYWORD, P.empty),
                   ("height", P.POSITIONAL_OR_KEYWORD, P.empty),
                   ("origin", P.POSITIONAL_OR_KEYWORD, (0, 0)),
                   ("attributes", P.VAR_KEYWORD, P.empty)]),
], ids=lambda value: getattr(value, "__qualname__", ""))
def test_inspect_reads_the_parameters(function, parameters):
    signature = inspect.signature(function)
    assert [(p.name, p.kind, p.default) for p in signature.parameters.values()] == parameters


def test_the_classes_keep_their_documentation():
    assert svg.Marker.__doc__.startswith("A shape for marker_start")
