"""Installed as a user installs it: pip into a fresh virtual environment, with
no package index, from a copy of the source; and cmake --install under a
prefix. Each draws the README picture, as a module, as the program and
through python3 -m runify, and finds a user's modules before ours.

Slow-ish: the pip install builds the program and the modules once more."""

from pathlib import Path

import pytest

from install_testing import (BUILD, VERSION, check_interpreter, check_program, copy_tracked,
                             fresh_venv, pip_install, run, site_packages)


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    root = tmp_path_factory.mktemp("pip")
    copy_tracked(root / "source")
    env = fresh_venv(root / "env")
    pip_install(env, root / "source")
    return env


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
