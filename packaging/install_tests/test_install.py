"""Installed as a user installs it: pip into a fresh virtual environment, with
no package index, from a copy of the source; the sdist and the wheel built
from it by python3 -m build; an editable install; and cmake --install under
a prefix. Each draws the README picture, as a module, as the program and
through python3 -m runify, and finds a user's modules before ours.

Slow-ish: pip, build and the editable install each build the program and the
modules once more (about 20 s each on 8 cores)."""

import os
import re
import shutil
import subprocess
import tarfile
import zipfile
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


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    root = tmp_path_factory.mktemp("pip")
    copy_tracked(root / "source")
    env = fresh_venv(root / "env")
    pip_install(env, root / "source")
    return env


# What a work tree holds besides its tracked files, which no sdist may carry.
UNTRACKED = ["build/CMakeCache.txt", "build-sanitize/runify", "ENV/bin/python",
             "8FVC2222+22-160.0.svg", "canvas/tests/__pycache__/test_x.cpython-311.pyc"]


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    """A fresh clone, with the work tree's tracked files as they are now and
    the untracked files a work tree gathers."""
    clone = tmp_path_factory.mktemp("clone") / "runify"
    run("git", "clone", "--quiet", SOURCE, clone)
    copy_tracked(clone)
    for name in UNTRACKED:
        (clone / name).parent.mkdir(parents=True, exist_ok=True)
        (clone / name).write_text("")
    return clone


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


def test_an_editable_install_draws_and_a_rebuild_takes_changes(clone, tmp_path):
    env = fresh_venv(tmp_path / "env")
    pip_install(env, "--editable", clone)
    check_interpreter(env / "bin/python", site_packages(env), tmp_path)
    check_program([env / "bin/python", "-m", "runify"], tmp_path)

    source = clone / "runify/command_line.cpp"
    original = source.read_text()
    assert "Please provide arguments" in original
    source.write_text(original.replace("Please provide arguments", "Please give arguments"))
    try:
        run("cmake", "--build", clone / "build-editable", "--target", "install")
    finally:
        source.write_text(original)
    usage = run(env / "bin/python", "-m", "runify", cwd=tmp_path).stdout
    assert "Please give arguments" in usage
    # The program was copied at the install: it is not editable.
    assert "Please provide arguments" in run(env / "bin/runify", cwd=tmp_path).stdout


def site_packages(venv):
    return next((venv / "lib").glob("python3*/site-packages"))


def test_pip_install_draws_from_the_venv(venv, tmp_path):
    installed = run(venv / "bin/python", "-c",
                    "import importlib.metadata as m; print(m.version('runify'))")
    assert installed.stdout == f"{VERSION}\n"
    check_interpreter(venv / "bin/python", site_packages(venv), tmp_path)
    check_program([venv / "bin/runify"], tmp_path)
    check_program([venv / "bin/python", "-m", "runify"], tmp_path)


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


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    """cmake --install under a prefix: the site folder it lays out."""
    prefix = tmp_path_factory.mktemp("cmake") / "prefix"
    run("cmake", "--install", BUILD, "--prefix", prefix)
    (pth,) = prefix.glob("lib/**/runify_standins.pth")
    return prefix, pth.parent


def test_cmake_install_under_a_prefix(prefix, tmp_path):
    prefix, folder = prefix
    check_interpreter("/usr/bin/python3", folder, tmp_path)
    check_program([prefix / "bin/runify"], tmp_path)
    # The README's line for python3 -m runify: the folder a site of the user's.
    user_base = {"PYTHONUSERBASE": str(tmp_path / "user")}
    user_site = Path(run("/usr/bin/python3", "-m", "site", "--user-site", env=user_base)
                     .stdout.strip())
    user_site.mkdir(parents=True)
    (user_site / "runify.pth").write_text(f"import site; site.addsitedir({str(folder)!r})\n")
    check_program(["/usr/bin/python3", "-m", "runify"], tmp_path, env=user_base)


WHICH = """
import site, sys
site.addsitedir(sys.argv[1])
import runify
print(*("ours" if "runify_standins" in (getattr(module, "__file__", None) or "") else "yours"
        for module in (runify.swe, runify.svg, runify.olc)))
"""


# Files in the working folder (a name ending in "/" a folder), and whose
# modules runify then imports: swisseph's, drawSvg's, openlocationcode's.
@pytest.mark.parametrize("files, found", [
    (["swisseph/", "drawSvg/", "openlocationcode/"], "ours ours ours"),
    (["swisseph/__init__.py", "drawSvg.py", "openlocationcode/"], "yours yours ours"),
    (["openlocationcode/__init__.py", "openlocationcode/openlocationcode.py"], "ours ours yours"),
], ids=["folders are no modules", "a package and a module win", "a package with its module"])
def test_a_folder_of_a_stand_ins_name_is_no_module(prefix, tmp_path, files, found):
    _, site = prefix
    for name in files:
        package, _, file = name.rpartition("/")
        (tmp_path / package).mkdir(exist_ok=True)
        if file:
            (tmp_path / name).write_text("")
    assert run("/usr/bin/python3", "-c", WHICH, site, cwd=tmp_path).stdout == f"{found}\n"
