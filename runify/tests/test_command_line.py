"""main: the three forms, their values and file names, the usage text, and
which bad value is reported first."""
import builtins
import sys

import pytest

import runify
from matchers import f
from recording import Recorder
from runify_testing import USAGE

PLUS_CODE = "9C3X2F4G+5V"
NOW = 1234.5


@pytest.fixture
def fakes(monkeypatch):
    """Everything main calls, logging into one list."""
    log = Recorder()
    monkeypatch.setattr(runify, "drawSigil", log.function("drawSigil"))
    monkeypatch.setattr(runify, "nameToPlusCode", log.function("nameToPlusCode",
                                                               lambda name: f"<{name}>"))
    monkeypatch.setattr(runify, "olc", type(sys)("olc"))
    runify.olc.encode = log.function("olc.encode", PLUS_CODE)
    monkeypatch.setattr(runify, "time", type(sys)("time"))
    runify.time.time = log.function("time.time", NOW)
    return log


def run(monkeypatch, *arguments):
    monkeypatch.setattr(sys, "argv", ["runify", *arguments])
    return runify.main()


@pytest.mark.parametrize("arguments, calls", [
    (["47.5", "-8", "1.6e9", "Anna", "Berg"], [
        ("nameToPlusCode", ("Anna",)),
        ("nameToPlusCode", ("Berg",)),
        ("drawSigil", (f(47.5), f(-8), f(1.6e9), "<Anna>", "<Berg>", "Berg_Anna.svg")),
    ]),
    (["+47.5", " -8 ", "0", "Zoë Anne", "de la Cruz"], [
        ("nameToPlusCode", ("Zoë Anne",)),
        ("nameToPlusCode", ("de la Cruz",)),
        ("drawSigil", (f(47.5), f(-8), f(0), "<Zoë Anne>", "<de la Cruz>",
                       "de la Cruz_Zoë Anne.svg")),
    ]),
    (["1", "2", "3", "x/y", "AC/DC"], [
        ("nameToPlusCode", ("x/y",)),
        ("nameToPlusCode", ("AC/DC",)),
        ("drawSigil", (f(1), f(2), f(3), "<x/y>", "<AC/DC>", "AC_DC_x_y.svg")),
    ]),
    (["-33.9", "151.2", "160"], [
        ("olc.encode", (f(-33.9), f(151.2), ("int", "10"))),
        ("drawSigil", (f(-33.9), f(151.2), f(160), "2F4G+5V", "9C3X",
                       "9C3X2F4G+5V-160.0.svg")),
    ]),
    (["-33.9", "151.2"], [
        ("time.time", ()),
        ("olc.encode", (f(-33.9), f(151.2), ("int", "10"))),
        ("drawSigil", (f(-33.9), f(151.2), f(NOW), "2F4G+5V", "9C3X",
                       "9C3X2F4G+5V-1234.5.svg")),
    ]),
], ids=["person", "names as typed", "slashes", "place and moment", "place now"])
def test_each_form_draws_once_with_its_values(fakes, monkeypatch, capsys, arguments, calls):
    assert run(monkeypatch, *arguments) is None
    assert fakes == [(name, args, []) for name, args in calls]
    assert capsys.readouterr() == ("", "")


@pytest.mark.parametrize("epoch, text", [
    ("160", "160.0"), ("1.6e2", "160.0"), ("-0.5", "-0.5"), ("1e16", "1e+16"),
    ("0.000025", "2.5e-05"), ("-inf", "-inf"), ("nan", "nan"),
])
def test_the_file_name_has_the_epoch_as_the_host_writes_a_float(fakes, monkeypatch, epoch,
                                                                 text):
    run(monkeypatch, "47", "8", epoch)
    assert fakes.arguments[-1][5] == f"{PLUS_CODE}-{text}.svg"


@pytest.mark.parametrize("count", [0, 1, 4, 6, 7])
def test_any_other_count_prints_the_usage_only(fakes, monkeypatch, capsys, count):
    assert run(monkeypatch, *["1"] * count) is None
    assert capsys.readouterr() == (USAGE, "")
    assert fakes == []


@pytest.mark.parametrize("arguments, bad", [
    (["abc", "8", "xyz"], "abc"),
    (["47", "8", "xyz"], "xyz"),
    (["47", "", "xyz", "Anna", "Berg"], ""),
    (["47", "8", "xyz", "Anna", "Berg"], "xyz"),
    (["47", "8e"], "8e"),
])
def test_the_first_bad_number_is_reported_before_anything_is_called(
        fakes, monkeypatch, capsys, arguments, bad):
    with pytest.raises(ValueError) as raised:
        run(monkeypatch, *arguments)
    assert str(raised.value) == f"could not convert string to float: {bad!r}"
    assert fakes == []
    assert capsys.readouterr() == ("", "")


def test_a_failing_first_name_stops_before_the_last(fakes, monkeypatch):
    fakes.fail_at = "nameToPlusCode"
    with pytest.raises(RuntimeError):
        run(monkeypatch, "1", "2", "3", "Anna", "Berg")
    assert fakes == [("nameToPlusCode", ("Anna",), [])]


def test_each_argument_is_read_from_sys_argv_when_it_is_used(fakes, monkeypatch):
    def translate(name):
        sys.argv[5] = "Changed"
        return name
    monkeypatch.setattr(runify, "nameToPlusCode", translate)
    run(monkeypatch, "1", "2", "3", "Anna", "Berg")
    assert fakes.arguments[-1][4:] == ("Changed", "Changed_Anna.svg")


def test_the_numbers_are_made_by_the_host_float_of_that_moment(fakes, monkeypatch):
    seen = []
    real_float = float

    class RecordingFloat(real_float):  # a type, so that isinstance() still takes it
        def __new__(cls, text):
            seen.append(text)
            return real_float(text)

    monkeypatch.setattr(builtins, "float", RecordingFloat)
    run(monkeypatch, "47.5", "-8", "160")
    assert seen == ["47.5", "-8", "160"]


def test_the_location_code_is_cut_as_code_4_and_code_to_4(fakes, monkeypatch):
    asked = []

    class Code(str):
        def __getitem__(self, key):
            asked.append(key)
            return str.__getitem__(self, key)

    runify.olc.encode = lambda *args: Code(PLUS_CODE)
    run(monkeypatch, "47", "8", "0")
    assert asked == [slice(4, None), slice(None, 4)]
    assert fakes.arguments[-1][3:5] == ("2F4G+5V", "9C3X")
