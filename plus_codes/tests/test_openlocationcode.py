import csv
import decimal
import fractions
import importlib
import math
from pathlib import Path

import pytest

from openlocationcode import openlocationcode as olc

VECTORS = Path(__file__).parent / "data" / "olc-encoding.csv"


def vectors():
    with VECTORS.open(newline="") as file:
        rows = csv.reader(line for line in file if not line.startswith("#"))
        for latitude, longitude, _, _, length, code in rows:
            yield pytest.param(float(latitude), float(longitude), int(length), code,
                               id=f"{latitude},{longitude},{length}")


@pytest.mark.parametrize("latitude, longitude, length, code", vectors())
def test_vectors(latitude, longitude, length, code):
    if code:
        assert olc.encode(latitude, longitude, length) == code
    else:
        with pytest.raises(ValueError):
            olc.encode(latitude, longitude, length)


def test_the_default_length_gives_the_eleven_characters_runify_cuts():
    code = olc.encode(47.0000625, 8.0000625)
    assert code == "8FVC2222+22"
    assert type(code) is str
    assert code == olc.encode(latitude=47.0000625, longitude=8.0000625, codeLength=10)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real:
    def __float__(self):
        return 47.0000625


class FloatSubclass(float):
    pass


@pytest.mark.parametrize("latitude", [
    47.0000625, FloatSubclass(47.0000625), Real(), decimal.Decimal("47.0000625"),
    fractions.Fraction(752001, 16000)])
def test_coordinates_are_anything_float_accepts(latitude):
    assert olc.encode(latitude, 8.0000625) == "8FVC2222+22"


@pytest.mark.parametrize("latitude, longitude", [(47, 8), (True, False), (Index(47), Index(8))])
def test_integral_coordinates(latitude, longitude):
    assert olc.encode(latitude, longitude) == olc.encode(float(latitude), float(longitude))


@pytest.mark.parametrize("length, code", [
    (Index(4), "8FVC0000+"), (10**30, "8FVC2222+2222222"), (16, "8FVC2222+2222222")])
def test_lengths_are_any_integer_and_long_ones_are_cut(length, code):
    assert olc.encode(47, 8, length) == code


@pytest.mark.parametrize("length", [0, 1, 3, 5, 7, 9, -1, True, -10**30, Index(-3)])
def test_a_bad_length_is_a_value_error_naming_it(length):
    with pytest.raises(ValueError, match=rf"length {int(length)}:"):
        olc.encode(47, 8, length)


@pytest.mark.parametrize("latitude, longitude, name, value", [
    (math.nan, 8, "latitude", "nan"), (math.inf, 8, "latitude", "inf"),
    (47, -math.inf, "longitude", "-inf"), (47, math.nan, "longitude", "nan"),
    (decimal.Decimal("NaN"), 8, "latitude", "nan")])
def test_a_coordinate_that_is_not_finite_is_a_value_error_naming_it(latitude, longitude, name,
                                                                   value):
    with pytest.raises(ValueError, match=rf"^{name} must be a finite number, not {value}$"):
        olc.encode(latitude, longitude)


@pytest.mark.parametrize("arguments, message", [
    (("47", 8), "argument 'latitude' must be a real number, not str"),
    ((47, None), "argument 'longitude' must be a real number, not NoneType"),
    ((47, b"8"), "argument 'longitude' must be a real number, not bytes"),
    ((47, 8, 10.0), "argument 'codeLength' must be an integer, not float"),
    ((47, 8, "10"), "argument 'codeLength' must be an integer, not str"),
    ((47,), r"encode\(\) takes at least 2 positional arguments \(1 given\)"),
    ((47, 8, 10, 1), r"encode\(\) takes at most 3 positional arguments \(4 given\)"),
])
def test_wrong_arguments_are_type_errors(arguments, message):
    with pytest.raises(TypeError, match=message):
        olc.encode(*arguments)


@pytest.mark.parametrize("keywords, message", [
    ({"lat": 47, "longitude": 8}, "unexpected keyword argument 'lat'"),
    ({"latitude": 47, "longitude": 8, "length": 10}, "unexpected keyword argument 'length'"),
])
def test_unknown_keywords_are_type_errors(keywords, message):
    with pytest.raises(TypeError, match=message):
        olc.encode(**keywords)


def test_an_error_in_a_conversion_passes_through():
    class Broken:
        def __float__(self):
            raise ZeroDivisionError("no float here")

    with pytest.raises(ZeroDivisionError, match="no float here"):
        olc.encode(Broken(), 8)


def test_the_type_error_comes_before_the_value_error():
    with pytest.raises(TypeError):
        olc.encode(math.nan, "8", 3)


def test_the_import_forms():
    package = importlib.import_module("openlocationcode")
    module = importlib.import_module("openlocationcode.openlocationcode")
    assert module is olc is package.openlocationcode
    assert module.__name__ == "openlocationcode.openlocationcode"
    assert Path(module.__file__).parent == Path(package.__file__).parent
    assert module.encode.__text_signature__ == "($module, /, latitude, longitude, codeLength=10)"
    assert module.encode.__doc__.startswith("The Open Location Code of the point")
