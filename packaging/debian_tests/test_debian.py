"""The Debian packages as a user gets them: built from a copy of the tree
with dpkg-buildpackage (it writes beside and inside the tree it builds),
checked by lintian, unpacked with dpkg-deb into a folder of their own, and
drawing the README picture with the program and with the module from there.
Nothing is installed on the machine and the temporary folder goes at the end.

Slow-ish: the package build compiles the program and the modules once more."""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

SOURCE = Path(os.environ["RUNIFY_SOURCE_DIR"])
EXAMPLE = (SOURCE / "docs/example.svg").read_bytes()
PICTURE = "8FVC2222+22-160.0.svg"
# The tools each command comes with; installed by scripts/packages-test.txt.
TOOLS = {"dpkg-buildpackage": "dpkg-dev", "dh": "debhelper", "dh_python3": "dh-python",
         "scdoc": "scdoc", "lintian": "lintian", "man": "man-db"}
MODULE = """
import site, sys
site.addsitedir(sys.argv[1])
import runify, drawSvg, swisseph
from openlocationcode import openlocationcode
ours = [runify, drawSvg, swisseph, openlocationcode]
assert all(m.__file__.startswith(sys.argv[1]) for m in ours), [m.__file__ for m in ours]
runify.drawSigil(47.0000625, 8.0000625, 160.0, "2222+22", "8FVC", "module.svg")
sys.path.append(sys.argv[2])
del sys.modules["drawSvg"]
import drawSvg
assert drawSvg.__file__.startswith(sys.argv[2]), drawSvg.__file__
"""


def run(*command, cwd=None):
    """Without the build tree's modules and settings, as a user runs it."""
    environment = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "RUNIFY_"))}
    done = subprocess.run(command, cwd=cwd, env=environment, capture_output=True, text=True)
    assert done.returncode == 0, f"{command} failed:\n{done.stdout}\n{done.stderr}"
    return done


def copy_of_the_clone(folder):
    """The files a clone holds, as they are in the work tree."""
    tracked = run("git", "-C", SOURCE, "ls-files", "-z").stdout.split("\0")
    for name in filter(None, tracked):
        if (SOURCE / name).exists():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(SOURCE / name, folder / name)


@pytest.fixture(scope="module")
def built():
    """The folder that holds the .changes, the .deb files and their unpacked root."""
    missing = sorted({package for tool, package in TOOLS.items() if not shutil.which(tool)})
    if missing:
        pytest.skip(f"building Debian packages needs {', '.join(missing)} "
                    "(apt-get install them, or run scripts/test, which does)")
    with tempfile.TemporaryDirectory(prefix="runify-debian-") as temporary:
        folder = Path(temporary)
        copy_of_the_clone(folder / "runify")
        jobs = min(len(os.sched_getaffinity(0)), 8)
        run("dpkg-buildpackage", "-us", "-uc", "-b", f"-j{jobs}", cwd=folder / "runify")
        for deb in folder.glob("*.deb"):
            if "-dbgsym_" not in deb.name:
                run("dpkg-deb", "-x", deb, folder / "root")
        yield folder


def test_lintian_finds_nothing(built):
    (changes,) = built.glob("*.changes")
    run("lintian", "--fail-on", "error,warning", changes)


@pytest.mark.parametrize("package, needs", [
    # The shared libraries, so that their updates reach the program.
    ("runify", {"swe-basic-data", "libpython3.11", "libswe2.0"}),
    ("python3-runify", {"swe-basic-data", "python3"}),
])
def test_package_depends_on(built, package, needs):
    (deb,) = built.glob(f"{package}_*.deb")
    depends = run("dpkg-deb", "-f", deb, "Depends").stdout
    assert needs <= {re.match(r"[\w.+-]+", d.strip())[0] for d in depends.split(",")}


def test_program_draws_the_readme_picture(built, tmp_path):
    result = run(built / "root/usr/bin/runify", "47.0000625", "8.0000625", "160", cwd=tmp_path)
    assert result.stdout.count("\n") == 3
    assert (tmp_path / PICTURE).read_bytes() == EXAMPLE


def test_module_draws_the_readme_picture_and_yields_to_a_users_modules(built, tmp_path):
    site = built / "root/usr/lib/python3/dist-packages"
    user = tmp_path / "user-modules"
    user.mkdir()
    (user / "drawSvg.py").write_text("")
    run("/usr/bin/python3", "-c", MODULE, site, user, cwd=tmp_path)
    assert (tmp_path / "module.svg").read_bytes() == EXAMPLE


def test_manual_page_renders_without_warnings(built):
    page = built / "root/usr/share/man/man1/runify.1.gz"
    result = run("man", "--warnings", "-l", page)
    assert result.stderr == ""
    for section in ("SYNOPSIS", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"):
        assert f"\n{section}\n" in result.stdout
