"""Installed as a user installs it: pip into a fresh virtual environment, with
no package index, from a copy of the source; and cmake --install under a
prefix. Each draws the README picture and finds a user's modules before ours.

Slow-ish: the pip install builds the program and the modules once more."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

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


def run(*command, cwd=None):
    return subprocess.run(command, cwd=cwd, env=clean_environment(), check=True,
                          capture_output=True, text=True)


def check_interpreter(python, site, tmp_path):
    user = tmp_path / "user-modules"
    user.mkdir()
    (user / "drawSvg.py").write_text("")
    run(python, "-c", CHECK, user, site, VERSION, cwd=tmp_path)
    assert (tmp_path / "module.svg").read_bytes() == EXAMPLE


def check_program(program, tmp_path):
    result = run(program, "47.0000625", "8.0000625", "160", cwd=tmp_path)
    assert result.stdout.count("\n") == 3
    assert (tmp_path / PICTURE).read_bytes() == EXAMPLE


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    root = tmp_path_factory.mktemp("pip")
    # The files a clone holds, as they are in the work tree: no build folders,
    # no virtual environments.
    source = root / "source"
    tracked = run("git", "-C", SOURCE, "ls-files", "-z").stdout.split("\0")
    for name in filter(None, tracked):
        if (SOURCE / name).exists():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(SOURCE / name, source / name)
    env = root / "env"
    run("/usr/bin/python3", "-m", "venv", "--system-site-packages", env)
    run(env / "bin/pip", "install", "--no-index", "--no-build-isolation",
        "--disable-pip-version-check", source)
    return env


def site_packages(venv):
    return next((venv / "lib").glob("python3*/site-packages"))


def test_pip_install_draws_from_the_venv(venv, tmp_path):
    installed = run(venv / "bin/python", "-c",
                    "import importlib.metadata as m; print(m.version('runify'))")
    assert installed.stdout == f"{VERSION}\n"
    check_interpreter(venv / "bin/python", site_packages(venv), tmp_path)
    check_program(venv / "bin/runify", tmp_path)


def test_a_users_module_in_site_packages_comes_first(venv):
    users = site_packages(venv) / "swisseph.py"
    users.write_text("USERS = True\n")
    try:
        result = run(venv / "bin/python", "-c",
                     "import swisseph, runify; print(swisseph.USERS, runify.swe is swisseph)")
    finally:
        users.unlink()
    assert result.stdout == "True True\n"


# Last of the venv's tests: it removes what they use.
def test_pip_uninstall_leaves_nothing(venv):
    run(venv / "bin/pip", "uninstall", "--yes", "runify")
    ours = {"runify", "runify_standins", "runify_standins.pth"}
    assert ours & {p.name for p in site_packages(venv).iterdir()} == set()
    assert not (venv / "bin/runify").exists()


def test_cmake_install_under_a_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    run("cmake", "--install", BUILD, "--prefix", prefix)
    (folder,) = prefix.glob("lib/**/runify_standins.pth")
    check_interpreter("/usr/bin/python3", folder.parent, tmp_path)
    check_program(prefix / "bin/runify", tmp_path)
