"""python3 -m build from a fresh clone: the sdist holds what git tracks, and
the wheel built from it installs into a fresh virtual environment and draws.

Slow-ish: the wheel builds the program and the modules once more."""

import tarfile
import zipfile

import pytest

from install_testing import (VERSION, check_interpreter, check_program, fresh_clone,
                             fresh_venv, pip_install, run, site_packages, tracked)


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    return fresh_clone(tmp_path_factory.mktemp("clone") / "runify")


@pytest.fixture(scope="module")
def dist(clone):
    """python3 -m build: the sdist, then the wheel built from it."""
    run("/usr/bin/python3", "-m", "build", "--no-isolation", cwd=clone)
    return clone / "dist"


def test_the_sdist_holds_the_tracked_files_and_setuptools_own(dist):
    (sdist,) = dist.glob("runify-*.tar.gz")
    with tarfile.open(sdist) as archive:
        top = f"runify-{VERSION}/"
        names = {m.name.removeprefix(top) for m in archive.getmembers() if not m.isdir()}
    setuptools_own = {"PKG-INFO", "setup.cfg"} | {
        f"runify.egg-info/{name}"
        for name in ("PKG-INFO", "SOURCES.txt", "dependency_links.txt", "top_level.txt")}
    assert names == tracked() | setuptools_own


def test_the_wheel_from_the_sdist_draws_in_a_fresh_venv(dist, tmp_path):
    (wheel,) = dist.glob("runify-*.whl")
    env = fresh_venv(tmp_path / "env")
    pip_install(env, wheel)
    check_interpreter(env / "bin/python", site_packages(env), tmp_path)
    check_program([env / "bin/runify"], tmp_path)
    check_program([env / "bin/python", "-m", "runify"], tmp_path)
    with zipfile.ZipFile(wheel) as archive:
        top_level = archive.read(f"runify-{VERSION}.dist-info/top_level.txt")
    assert top_level == b"runify\nrunify_standins\n"


