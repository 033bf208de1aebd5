"""Loading runify: the imports in order, the first missing one named by the
host's own error, the names bound, the licence notice, and silence."""
import os
import pydoc
import subprocess
import sys

import pytest

import runify
from build_tree import MODULES, PYTHON, SOURCE_DIR

FUNCTIONS = ["astroChart", "magicSquareSigil", "radialSigil", "nameToPlusCode", "drawSigil",
             "main"]


def python(code, path=MODULES):
    return subprocess.run([PYTHON, "-c", code], capture_output=True, text=True, timeout=60,
                          env={**os.environ, "PYTHONPATH": str(path)})


def test_importing_prints_nothing():
    run = python("import runify")
    assert (run.returncode, run.stdout, run.stderr) == (0, "", "")


def test_imports_go_through_the_host_in_order():
    spy = python(
        "import builtins\n"
        "seen, real = [], builtins.__import__\n"
        "def spy(name, globals=None, locals=None, fromlist=(), level=0):\n"
        "    if (globals or {}).get('__name__') == 'runify':\n"
        "        seen.append((name, fromlist, level))\n"
        "    return real(name, globals, locals, fromlist, level)\n"
        "builtins.__import__ = spy\n"
        "import runify\n"
        "print(seen)\n")
    assert spy.stdout == str([("sys", None, 0), ("time", None, 0), ("math", None, 0),
                              ("swisseph", None, 0), ("drawSvg", None, 0),
                              ("openlocationcode", ("openlocationcode",), 0)]) + "\n"


def test_the_namespace_holds_the_modules_then_the_functions():
    names = [name for name in vars(runify) if not name.startswith("__")]
    assert names == ["sys", "time", "math", "swe", "svg", "olc", *FUNCTIONS]
    assert [getattr(runify, alias) for alias in ("sys", "time", "math", "swe", "svg", "olc")] \
        == [sys.modules[name] for name in ("sys", "time", "math", "swisseph", "drawSvg",
                                           "openlocationcode.openlocationcode")]


def test_the_docstring_is_the_licence_notice_and_functions_have_none():
    for words in ("GNU Affero General Public License", "either version 3 of the License, or",
                  "any later version", "AGPL-3.0-or-later", "LICENSE"):
        assert words in " ".join(runify.__doc__.split())
    assert (SOURCE_DIR / "LICENSE").read_text().startswith(
        "GNU AFFERO GENERAL PUBLIC LICENSE\nVersion 3,")
    assert [getattr(runify, name).__doc__ for name in FUNCTIONS] == [None] * len(FUNCTIONS)


@pytest.mark.parametrize("function, text", [
    (runify.drawSigil, "($module, /, lat, lon, epoch, squareRunify, radialRunify, fileName)"),
    (runify.main, "($module, /)"),
], ids=lambda value: getattr(value, "__name__", ""))
def test_the_text_signature_is_the_declaration(function, text):
    assert function.__text_signature__ == text


def test_help_shows_the_parameters():
    text = pydoc.render_doc(runify, renderer=pydoc.plaintext)
    assert "drawSigil(lat, lon, epoch, squareRunify, radialRunify, fileName)" in text
    assert "main()" in text and "drawSigil(...)" not in text


# (modules left out of the path, files written in their place, the host's
# statement whose error the import must fail with)
BROKEN = [
    ({"swisseph"}, {}, "import swisseph"),
    ({"swisseph", "drawSvg", "openlocationcode"}, {}, "import swisseph"),
    ({"drawSvg", "openlocationcode"}, {}, "import drawSvg"),
    ({"openlocationcode"}, {}, "import openlocationcode"),
    ({"swisseph"}, {"swisseph.py": "raise ImportError('broken ephemeris')"}, "import swisseph"),
    ({"openlocationcode"}, {"openlocationcode/__init__.py": ""},
     "from openlocationcode import openlocationcode"),
    ({"openlocationcode"}, {"openlocationcode/README": ""},
     "from openlocationcode import openlocationcode"),
    ({"openlocationcode"}, {"openlocationcode/__init__.py": "",
                            "openlocationcode/openlocationcode.py": "raise ImportError('bad')"},
     "from openlocationcode import openlocationcode"),
]


@pytest.mark.parametrize("missing, files, statement", BROKEN, ids=[
    "no ephemeris", "none", "no canvas", "no encoder", "failing ephemeris",
    "package without the module", "namespace package", "failing module"])
def test_a_missing_package_fails_the_import_as_the_host_says(tmp_path, missing, files,
                                                             statement):
    for entry in MODULES.iterdir():
        if entry.name.split(".")[0] not in missing:
            (tmp_path / entry.name).symlink_to(entry)
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_text(text)
    report = ("import sys\n"
              "def attempt(code):\n"
              "    try:\n"
              "        exec(code)\n"
              "    except ImportError as error:\n"
              "        print(type(error).__name__, error, error.name, error.path)\n"
              "attempt('import runify')\n"
              f"attempt({statement!r})\n"
              "print('runify' in sys.modules)\n")
    runs = python(report, tmp_path).stdout.splitlines()
    assert len(runs) == 3 and runs[0] == runs[1] and runs[2] == "False"


def test_a_rebound_module_is_used_from_then_on(monkeypatch):
    calls = []
    fake = type(sys)("swe")
    fake.julday = lambda *args: calls.append("julday") or 2440587.5
    fake.deltat = lambda jd: calls.append("deltat") or 0.0
    fake.calc = lambda te, body: calls.append("calc") or ((0.0,), 0)
    fake.houses_ex = lambda *args: calls.append("houses_ex") or ((0.0,) * 12, ())
    monkeypatch.setattr(runify, "swe", fake)
    runify.astroChart(47.0, 8.0, 0.0, type("Canvas", (), {"append": lambda s, e: None})())
    assert calls == ["julday", "deltat"] + ["calc"] * 7 + ["houses_ex"]
