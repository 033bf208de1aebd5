"""What the install tests share: the build and the source under test, the
commands as a user runs them, and the checks of a drawing installation."""

import os
import re
import shutil
import subprocess
from pathlib import Path

SOURCE = Path(os.environ["RUNIFY_SOURCE_DIR"])
BUILD = Path(os.environ["RUNIFY_BUILD_DIR"])
EXAMPLE = (SOURCE / "docs/example.svg").read_bytes()
VERSION = re.search(r'^version = "(.+)"$', (SOURCE / "pyproject.toml").read_text(), re.M)[1]
PICTURE = "8FVC2222+22-160.0.svg"
# What the venv's interpreter checks: our versions, the picture, and that a
# module of one of our stand-ins' names added to the end of the path at run
# time still comes before ours.
CHECK = """
import site, sys
site.addsitedir(sys.argv[2])  # a site folder of our own (no-op for the venv's own)
import runify, drawSvg, swisseph
from openlocationcode import openlocationcode
versions = {m.__version__ for m in (runify, drawSvg, swisseph, openlocationcode)}
assert versions == {sys.argv[3]}, versions
runify.drawSigil(47.0000625, 8.0000625, 160.0, "2222+22", "8FVC", "module.svg")
sys.path.append(sys.argv[1])
del sys.modules["drawSvg"]
import drawSvg
assert drawSvg.__file__.startswith(sys.argv[1]), drawSvg.__file__
"""


def clean_environment():
    """Ours without the build tree's modules on the path."""
    return {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "RUNIFY_"))}


def run(*command, cwd=None, env=None):
    return subprocess.run(command, cwd=cwd, env={**clean_environment(), **(env or {})},
                          check=True, capture_output=True, text=True)


def check_interpreter(python, site, tmp_path):
    user = tmp_path / "user-modules"
    user.mkdir()
    (user / "drawSvg.py").write_text("")
    run(python, "-c", CHECK, user, site, VERSION, cwd=tmp_path)
    assert (tmp_path / "module.svg").read_bytes() == EXAMPLE


def check_program(program, tmp_path, env=None):
    """The program, and the same through python3 -m runify: program is the
    command before the arguments."""
    for picture in tmp_path.glob("*.svg"):
        picture.unlink()
    result = run(*program, "47.0000625", "8.0000625", "160", cwd=tmp_path, env=env)
    assert result.stdout.count("\n") == 3
    assert (tmp_path / PICTURE).read_bytes() == EXAMPLE


def tracked():
    """The files a clone holds, as they are in the work tree."""
    names = run("git", "-C", SOURCE, "ls-files", "-z").stdout.split("\0")
    return {name for name in names if name and (SOURCE / name).exists()}


def copy_tracked(target):
    for name in tracked():
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(SOURCE / name, target / name)


def fresh_venv(env):
    run("/usr/bin/python3", "-m", "venv", "--system-site-packages", env)
    return env


def pip_install(env, *what):
    run(env / "bin/pip", "install", "--no-index", "--no-build-isolation",
        "--disable-pip-version-check", *what)


def site_packages(venv):
    return next((venv / "lib").glob("python3*/site-packages"))


# What a work tree holds besides its tracked files, which no sdist may carry.
UNTRACKED = ["build/CMakeCache.txt", "build-sanitize/runify", "ENV/bin/python",
             "8FVC2222+22-160.0.svg", "canvas/tests/__pycache__/test_x.cpython-311.pyc"]


def fresh_clone(clone):
    """A fresh clone, with the work tree's tracked files as they are now and
    the untracked files a work tree gathers."""
    run("git", "clone", "--quiet", SOURCE, clone)
    copy_tracked(clone)
    for name in UNTRACKED:
        (clone / name).parent.mkdir(parents=True, exist_ok=True)
        (clone / name).write_text("")
    return clone


