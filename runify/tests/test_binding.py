"""How calls bind: the binder's messages for the four keyword functions and the
host's own (which name the module) for nameToPlusCode and main, all before any
work is done."""
import pytest

import runify
from runify_testing import FakeSvg, Log

# A call made with one of these is refused whatever the values are.
A, B, C, D, E, F, G = range(7)

CASES = [
    ("drawSigil", (A, B, C, D, E), {},
     "drawSigil() takes exactly 6 positional arguments (5 given)"),
    ("drawSigil", (A, B, C, D, E, F, G), {},
     "drawSigil() takes exactly 6 positional arguments (7 given)"),
    ("drawSigil", (), {"lat": A, "lon": B, "epoch": C, "squareRunify": D, "radialRunify": E},
     "drawSigil() takes exactly 6 positional arguments (5 given)"),
    ("drawSigil", (), {"lon": B, "epoch": C},
     "drawSigil() takes exactly 6 positional arguments (0 given)"),
    ("drawSigil", (A, B, C, D, E, F), {"filename": F},
     "drawSigil() got an unexpected keyword argument 'filename'"),
    ("drawSigil", (A, B, C, D, E, F), {"fileName": F},
     "drawSigil() got multiple values for keyword argument 'fileName'"),
    ("drawSigil", (A, B, C, D, E, F), {1: F},
     "drawSigil() keywords must be strings"),
    ("astroChart", (A, B, C), {},
     "astroChart() takes at least 4 positional arguments (3 given)"),
    ("astroChart", (A, B, C, D, E, F), {},
     "astroChart() takes at most 5 positional arguments (6 given)"),
    ("astroChart", (A, B), {"canvas": D, "colors": E},
     "astroChart() takes at least 4 positional arguments (2 given)"),
    ("astroChart", (A, B, C, D), {"color": E},
     "astroChart() got an unexpected keyword argument 'color'"),
    ("astroChart", (A, B, C, D, E), {"colors": E},
     "astroChart() got multiple values for keyword argument 'colors'"),
    ("astroChart", (A, B, C, D), {b"colors": E},
     "astroChart() keywords must be strings"),
    ("magicSquareSigil", (A,), {},
     "magicSquareSigil() takes at least 2 positional arguments (1 given)"),
    ("magicSquareSigil", (A, B, C, D), {},
     "magicSquareSigil() takes at most 3 positional arguments (4 given)"),
    ("magicSquareSigil", (), {"canvas": B},
     "magicSquareSigil() takes at least 2 positional arguments (0 given)"),
    ("magicSquareSigil", (A, B), {"colour": C},
     "magicSquareSigil() got an unexpected keyword argument 'colour'"),
    ("radialSigil", (A,), {"canvas": B, "plusCode": A},
     "radialSigil() got multiple values for keyword argument 'plusCode'"),
    ("radialSigil", (), {},
     "radialSigil() takes at least 2 positional arguments (0 given)"),
    ("radialSigil", (A, B), {None: C},
     "radialSigil() keywords must be strings"),
    ("radialSigil", (A, B, C), {"\udcff": D},
     "radialSigil() got an unexpected keyword argument '\udcff'"),
    ("nameToPlusCode", (), {}, "runify.nameToPlusCode() takes exactly one argument (0 given)"),
    ("nameToPlusCode", ("Anna", "Berg"), {},
     "runify.nameToPlusCode() takes exactly one argument (2 given)"),
    ("nameToPlusCode", (), {"name": "Anna"}, "runify.nameToPlusCode() takes no keyword arguments"),
    ("main", (1,), {}, "runify.main() takes no arguments (1 given)"),
    ("main", (), {"argv": []}, "runify.main() takes no keyword arguments"),
]


@pytest.mark.parametrize("function, args, kwargs, message", CASES,
                         ids=[message for *_, message in CASES])
def test_refused_with_the_message_before_any_work(function, args, kwargs, message,
                                                  monkeypatch, capsys):
    log = Log()
    monkeypatch.setattr(runify, "svg", FakeSvg(log))
    for name in ("astroChart", "radialSigil", "magicSquareSigil"):
        if name != function:
            monkeypatch.setattr(runify, name, log.function(name))
    with pytest.raises(TypeError) as raised:
        getattr(runify, function)(*args, **kwargs)
    assert str(raised.value) == message
    assert log == []
    assert capsys.readouterr() == ("", "")
