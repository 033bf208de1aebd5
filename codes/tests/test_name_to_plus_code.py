import inspect
import random

import pytest

import runify

VOWELS = "AEIOU"
TRANSLATE = dict(zip("BDKLNSTZY", "23456789J"))


def stepwise(name):
    """The rules read literally: each character's vowel removal and consonant
    replacement applied throughout the working text at its turn."""
    walk = name.upper().replace(" ", "")
    new_name = walk
    for x in walk:
        if x in VOWELS:
            new_name = new_name.replace(x, "")
        if x in TRANSLATE:
            new_name = new_name.replace(x, TRANSLATE[x])
    return new_name


@pytest.mark.parametrize(
    "name, code",
    [
        ("", ""),
        ("Aeiou  uoiea", ""),
        ("Night Sky", "6GH874J"),
        ("night sky", "6GH874J"),
        ("NIGHT SKY", "6GH874J"),
        ("Tidy", "83J"),
        ("Oui Aye", "J"),
        ("abcdefghijklmnopqrstuvwxyz", "2C3FGHJ45M6PQR78VWXJ9"),
        ("0123456789", "0123456789"),
        ("Red-Bay", "R3-2J"),
        ("2x+c", "2X+C"),
        ("a\tb\nd\u00a0k", "\t2\n3\u00a04"),
        ("Noël", "6Ë5"),
        ("Straße", "78R77"),
        ("ﬃ", "FF"),  # upper-cased to three letters first
        ("ÿ b", "Ÿ2"),  # upper-casing leaves Latin-1 storage
        ("b\x00d 😀 z", "2\x003😀9"),
    ],
)
def test_maps_the_upper_cased_name(name, code):
    assert runify.nameToPlusCode(name) == code


def test_equals_the_stepwise_rules_on_any_text():
    letters = "abcdeiklnostuyzABDEIKLNOSTUYZ" + " \t-+0123456789" + "ßëÿŸΣσﬃİı😀\x00\ud800"
    rng = random.Random(4)
    for _ in range(300):
        name = "".join(rng.choice(letters) for _ in range(rng.randrange(40)))
        assert runify.nameToPlusCode(name) == stepwise(name), repr(name)


def test_uses_the_hosts_upper_casing():
    class Shouting(str):
        def upper(self):
            return "BODY"

    assert runify.nameToPlusCode(Shouting("quiet")) == "23J"


@pytest.mark.parametrize(
    "name, error, message",
    [
        (5, AttributeError, "'int' object has no attribute 'upper'"),
        (None, AttributeError, "'NoneType' object has no attribute 'upper'"),
        (b"Tidy", TypeError, "a bytes-like object is required, not 'str'"),
        (bytearray(b"Tidy"), TypeError, "a bytes-like object is required, not 'str'"),
    ],
)
def test_a_name_that_is_not_text_fails_in_the_hosts_text_operations(name, error, message):
    with pytest.raises(error, match=message):
        runify.nameToPlusCode(name)


@pytest.mark.parametrize(
    "call",
    [
        lambda: runify.nameToPlusCode(),
        lambda: runify.nameToPlusCode("a", "b"),
        lambda: runify.nameToPlusCode(name="Tidy"),
    ],
    ids=["none", "two", "keyword"],
)
def test_takes_exactly_one_positional_argument(call):
    with pytest.raises(TypeError, match=r"nameToPlusCode\(\)"):
        call()


def test_prints_nothing(capsys):
    runify.nameToPlusCode("Tidy")
    assert capsys.readouterr().out == ""


def test_the_signature_takes_the_name_by_position_only():
    assert runify.nameToPlusCode.__text_signature__ == "($module, name, /)"
    [parameter] = inspect.signature(runify.nameToPlusCode).parameters.values()
    assert (parameter.name, parameter.kind) == ("name", inspect.Parameter.POSITIONAL_ONLY)
