"""A user's program checked by mypy and by Pyright against the installed
stubs: the mistakes refused, the rest accepted, every function and class a
checker shows documented. Pyright comes from the npm registry, pinned,
installed once into the build tree."""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

BUILD = Path(os.environ["RUNIFY_BUILD_DIR"])
PYRIGHT_VERSION = "1.1.414"
# The README's example, and three mistakes, each in a part of the typing of
# its own: the canvas, the drawing module's elements, the encoder's parameters.
PROGRAM = """\
import runify

d = runify.svg.Drawing(600, 600, origin="center")
runify.astroChart(47.5, 8.5, 0, d)
runify.radialSigil("8FVC", d)
runify.magicSquareSigil(runify.nameToPlusCode("Tidy"), d, color="gold")
d.append(runify.svg.Circle(0, 0, 10, fill="none", stroke_width=2))
gradient = runify.svg.RadialGradient(0, 0, 300)
gradient.addStop(0, "black", 0.5)
runify.magicSquareSigil("2222+22", d, gradient)
day: float = runify.swe.julday(2000, 1, 1, 12.5)
code: str = runify.olc.encode(47.0, 8.0)
runify.drawSigil(47.0, 8.0, 160.0, code[4:], code[:4], "picture.svg")
d.saveSvg("layers.svg")

runify.radialSigil("8FVC", "not a canvas")  # mistake
d.append("a circle")  # mistake
runify.olc.encode(47.0, 8.0, codeLength="10")  # mistake
"""
MISTAKES = {n for n, line in enumerate(PROGRAM.splitlines(), 1) if line.endswith("# mistake")}


@pytest.fixture(scope="module")
def user(tmp_path_factory):
    """The user's folder, and an environment whose interpreter finds the
    installed layout of cmake --install (nothing of the build tree)."""
    root = tmp_path_factory.mktemp("typed")
    subprocess.run(["cmake", "--install", BUILD, "--prefix", root / "prefix"], check=True,
                   capture_output=True)
    (site,) = (root / "prefix").glob("lib/**/runify_standins.pth")
    (root / "user.py").write_text(PROGRAM)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "MYPY"))}
    return root, {**env, "PYTHONPATH": str(site.parent)}


@pytest.fixture(scope="module")
def pyright():
    folder = BUILD / "pyright" / PYRIGHT_VERSION
    program = folder / "node_modules/.bin/pyright"
    if not program.exists():
        if shutil.which("npm") is None:
            pytest.skip("npm is missing (Debian package npm): Pyright is not checked")
        install = subprocess.run(
            ["npm", "install", "--prefix", folder, "--no-audit", "--no-fund", "--no-save",
             f"pyright@{PYRIGHT_VERSION}"], capture_output=True, text=True)
        if install.returncode != 0:
            pytest.skip(f"npm could not install pyright@{PYRIGHT_VERSION}:\n{install.stderr}")
    return program


def test_mypy_refuses_the_mistakes_alone(user):
    root, env = user
    result = subprocess.run(
        ["/usr/bin/python3", "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", root / "mypy-cache", "user.py"],
        cwd=root, env=env, capture_output=True, text=True)
    errors = {int(line.split(":")[1]) for line in result.stdout.splitlines()
              if ": error:" in line}
    assert errors == MISTAKES, result.stdout


def test_pyright_refuses_the_mistakes_alone(user, pyright):
    root, env = user
    result = subprocess.run(
        [pyright, "--pythonpath", "/usr/bin/python3", "--outputjson", "user.py"],
        cwd=root, env=env, capture_output=True, text=True)
    diagnostics = json.loads(result.stdout)["generalDiagnostics"]
    errors = {d["range"]["start"]["line"] + 1 for d in diagnostics if d["severity"] == "error"}
    assert errors == MISTAKES, diagnostics


@pytest.mark.parametrize("package", ["runify", "runify_standins"])
def test_pyright_finds_every_name_typed_and_documented(user, pyright, package):
    """What an editor's hover shows: each name with a known type and, for a
    function or class, a text."""
    root, env = user
    result = subprocess.run(
        [pyright, "--pythonpath", "/usr/bin/python3", "--outputjson", "--ignoreexternal",
         "--verifytypes", package],
        cwd=root, env=env, capture_output=True, text=True)
    report = json.loads(result.stdout)["typeCompleteness"]
    undocumented = [s["name"] for s in report["symbols"]
                    if any("No docstring" in d["message"] for d in s["diagnostics"])]
    assert (report["completenessScore"], undocumented) == (1, [])
