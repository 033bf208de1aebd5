"""Odd and hostile command lines, from a user's shell. Each gives either one
picture, named as the rules say, or a clear error (the exception's type and
message on standard error's last line, status 1); never a signal, a hang, a
partial or temporary file, or a file outside the working folder."""
import os
import re

import pytest

from build_tree import run_program
from stress_testing import PLACE, check_picture, last_line

AT_160 = PLACE + ["160"]
CODE = "8FVC2222+22"  # the location code of PLACE
LONG = 10**5
# A name of this many ASCII letters fills a file name to the kernel's 255 bytes.
LONGEST = 255 - len("Berg_.svg")


class Picture(str):
    """The file a run writes."""


class Error(str):
    """A pattern of the last line of standard error."""


def too_long(name):
    return Error(rf"OSError: \[Errno 36\] File name too long: '{name}'")


def missing_ephemeris(name):
    return Error(r"swisseph\.Error: tjd -?[\d.]+ lies outside the system's ephemeris files in "
                 r"/usr/share/libswe/ephe, which cover Julian days [\d.]+ to [\d.]+ \(1800-01-01 "
                 r"to 2400-01-10\), and libswe's analytic ephemeris \(about 3000 BC to 3000 AD\): "
                 rf"SwissEph file '{name}' not found in PATH '.*'")


CASES = {
    # Names, in the five-argument form. Only what maps into the code alphabet
    # can be drawn; the last name is drawn first.
    "long first name": (AT_160 + ["b" * LONG, "Berg"], too_long(rf"Berg_b{{{LONG}}}\.svg")),
    "long last name": (AT_160 + ["Anna", "Night Sky " * (LONG // 10)],
                       too_long(r"(Night Sky )+_Anna\.svg")),
    "longest file name": (AT_160 + ["b" * LONGEST, "Berg"], Picture(f"Berg_{'b' * LONGEST}.svg")),
    "one byte more": (AT_160 + ["b" * (LONGEST + 1), "Berg"], too_long(r"Berg_b+\.svg")),
    "tab": (AT_160 + ["An\tna", "Berg"], Error(r"KeyError: '\\t'")),
    "newline": (AT_160 + ["Anna", "Be\nrg"], Error(r"ValueError: '\\n' is not in list")),
    "inner space": (AT_160 + ["Anna Maria", "Berg"], Picture("Berg_Anna Maria.svg")),
    "accent": (AT_160 + ["Noël", "Berg"], Error("KeyError: 'Ë'")),
    "combining accent": (AT_160 + ["Anna", "Zoe\u0308"],
                         Error("ValueError: '\u0308' is not in list")),
    "sharp s": (AT_160 + ["Straße", "Berg"], Picture("Berg_Straße.svg")),
    "long s and ligature": (AT_160 + ["Joſt", "ﬀ"], Picture("ﬀ_Joſt.svg")),
    "emoji": (AT_160 + ["Anna", "Berg 😀"], Error("ValueError: '😀' is not in list")),
    "not UTF-8, first name": (AT_160 + [b"\xff\xfe", "Berg"], Error(r"KeyError: '\\udcff'")),
    "not UTF-8, last name": (AT_160 + ["Anna", b"Berg\x80"],
                             Error(r"ValueError: '\\udc80' is not in list")),
    "slash": (AT_160 + ["Anna", "AC/DC"], Error("ValueError: '/' is not in list")),
    "dot dot": (AT_160 + ["Anna", ".."], Error(r"ValueError: '\.' is not in list")),
    "path": (AT_160 + ["../../x", "Berg"], Error(r"KeyError: '\.'")),
    "empty names": (AT_160 + ["", ""], Picture("_.svg")),
    "plus signs": (AT_160 + ["B+B", "Aia"], Picture("Aia_B+B.svg")),
    # Coordinates.
    "latitude nan": (["nan", "8", "160"],
                     Error("ValueError: latitude must be a finite number, not nan")),
    "longitude inf": (["47", "inf", "160"],
                      Error("ValueError: longitude must be a finite number, not inf")),
    "latitude nan, person": (["nan", "8", "160", "Anna", "Berg"],
                             Error(r"swisseph\.Error: lat must be finite, not nan")),
    "longitude -inf, person": (["47", "-inf", "160", "Anna", "Berg"],
                               Error(r"swisseph\.Error: lon must be finite, not -inf")),
    "minus zero": (["-0", "-0", "160"], Picture("6FG22222+22-160.0.svg")),
    "latitude 1e308": (["1e308", "8", "160"],
                       Error(r"swisseph\.Error: lat must lie between -90 and 90, not 1e\+308")),
    "longitude 1e308": (["47", "1e308", "160"], Picture("87V22222+22-160.0.svg")),
    "latitude 91": (["91", "8", "160"],
                    Error(r"swisseph\.Error: lat must lie between -90 and 90, not 91")),
    "latitude 90": (["90", "8", "160"], Picture("CFXCX2X2+X2-160.0.svg")),
    "longitude -181": (["47", "-181", "160"], Picture("8VVX2222+22-160.0.svg")),
    "a hundred thousand digits": (["1" * LONG, "8"],
                                  Error("ValueError: latitude must be a finite number, not inf")),
    "not UTF-8, latitude": ([b"4\xff", "8"],
                            Error(r"ValueError: could not convert string to float: '4\\udcff'")),
    # Moments. libswe falls back on its analytic ephemeris where Debian ships
    # no file, from 3000 BC to AD 3000.
    "negative": (PLACE + ["-1"], Picture(f"{CODE}--1.0.svg")),
    "minus zero moment": (PLACE + ["-0"], Picture(f"{CODE}--0.0.svg")),
    "fraction": (PLACE + ["0.5"], Picture(f"{CODE}-0.5.svg")),
    "tiny": (PLACE + ["1e-5"], Picture(f"{CODE}-1e-05.svg")),
    "1800 BC": (PLACE + ["-1.2e11"], Picture(f"{CODE}--120000000000.0.svg")),
    "AD 5000": (PLACE + ["9.6e10"], missing_ephemeris("sepl_48.se1")),
    "12000 BC": (PLACE + ["-4.4e11"], missing_ephemeris(r"seplm\d+\.se1")),
    "a million years": (PLACE + ["3e13"], Error(
        r"swisseph\.Error: tjd [\d.]+ is out of range: a Julian day must lie between "
        r"-1e\+08 and 1e\+08")),
    "past a year in an int": (PLACE + ["1e17"], Error(
        r"OSError: \[Errno 75\] Value too large for defined data type")),
    "1e20": (PLACE + ["1e20"],
             Error("OverflowError: timestamp out of range for platform time_t")),
    "-1e20, person": (PLACE + ["-1e20", "Anna", "Berg"],
                      Error("OverflowError: timestamp out of range for platform time_t")),
    "nan moment": (PLACE + ["nan"], Error(r"ValueError: Invalid value NaN \(not a number\)")),
    "inf moment": (PLACE + ["inf"],
                   Error("OverflowError: timestamp out of range for platform time_t")),
}


@pytest.mark.parametrize("arguments, outcome", CASES.values(), ids=CASES)
def test_a_picture_or_a_clear_error(tmp_path, arguments, outcome):
    folder = tmp_path / "work"
    folder.mkdir()
    run = run_program(arguments, folder)
    assert os.listdir(tmp_path) == ["work"]
    if isinstance(outcome, Picture):
        assert (run.returncode, last_line(run.stderr)) == (0, "")
        assert len(run.stdout.splitlines()) == 3
        assert os.listdir(folder) == [outcome]
        check_picture(folder / outcome)
    else:
        assert run.returncode == 1
        assert re.fullmatch(outcome, last_line(run.stderr)), last_line(run.stderr)[:500]
        assert os.listdir(folder) == []
