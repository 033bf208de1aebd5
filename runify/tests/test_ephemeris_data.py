"""The ephemeris reads the system's data files alone: files in the working folder
and SE_EPHE_PATH change nothing, in the program or in a host of the module, and
a host chooses other files only through swisseph.set_ephe_path."""
import json
import os
import pathlib
import stat
import subprocess

import pytest

from build_tree import MODULES, PYTHON, SOURCE_DIR, run_program

SYSTEM_DATA = pathlib.Path("/usr/share/libswe/ephe")
EXAMPLE = (SOURCE_DIR / "docs" / "example.svg").read_bytes()
EXAMPLE_RUN = ["47.0000625", "8.0000625", "160"]

# Each crafted to do harm where libswe reads it.
CRAFTED = {
    # the loader writes 1.0 at an index the file chooses: a crash
    "sedeltat.txt": "-2000000000 1.0\n",
    # delta T of 1000 s in 1970 instead of 40 s
    "swe_deltat.txt": "1969 1000.0\n1970 1000.0\n1971 1000.0\n",
    # a NaN eccentricity: Kepler's equation never converges
    "seorbel.txt": "J2000, J2000, 10, 1, nan, 10, 10, 1, Spinner\n",
    "sepl_18.se1": "not an ephemeris\n" * 100,
    "semo_18.se1": "not an ephemeris\n" * 100,
}

# What a host computes: every function at two moments, and the first
# fictitious body, which libswe computes from the orbital-elements file.
COMPUTE = """
import json
import swisseph as swe
def values():
    result = []
    for jd in (2440587.5, 2460390.5):
        result.append(swe.deltat(jd))
        result += [swe.calc(jd, body) for body in range(7)]
        result += [swe.calc_ut(jd, body) for body in range(7)]
        result += [swe.houses_ex(jd, 47.5, 8.5, hsys) for hsys in (b"P", b"G")]
    return result + [swe.calc_ut(2440587.5, 40)]
"""


def host(script, cwd, env):
    """Runs `script` after COMPUTE in a host Python; its standard output as JSON.
    A spinning libswe fails the test by the timeout."""
    run = subprocess.run([PYTHON, "-c", COMPUTE + script], cwd=cwd, capture_output=True,
                         text=True, timeout=60, env={**env, "PYTHONPATH": str(MODULES)})
    assert (run.returncode, run.stderr) == (0, "")
    return json.loads(run.stdout)


def clean_env():
    return {name: value for name, value in os.environ.items() if name != "SE_EPHE_PATH"}


@pytest.fixture(scope="module")
def expected(tmp_path_factory):
    """The values in an empty folder, without SE_EPHE_PATH."""
    return host("print(json.dumps(values()))", tmp_path_factory.mktemp("clean"), clean_env())


def craft(folder, names):
    folder.mkdir(exist_ok=True)
    for name in names:
        (folder / name).write_text(CRAFTED[name])
    return folder


# (files crafted in the working folder, SE_EPHE_PATH: None for unset, else the
# name of its folder in the test's folder and the files crafted there, None
# for no folder at all)
CASES = {
    "sedeltat.txt in the working folder": (["sedeltat.txt"], None),
    "swe_deltat.txt in the working folder": (["swe_deltat.txt"], None),
    "seorbel.txt in the working folder": (["seorbel.txt"], None),
    "planet files in the working folder": (["sepl_18.se1", "semo_18.se1"], None),
    "all in the working folder": (list(CRAFTED), None),
    "SE_EPHE_PATH at crafted files": ([], ("crafted", list(CRAFTED))),
    "SE_EPHE_PATH at an empty folder": ([], ("empty", [])),
    "SE_EPHE_PATH at no folder": ([], ("missing", None)),
}


def setting(tmp_path, case):
    """The working folder and the environment of a case."""
    in_folder, variable = CASES[case]
    work = craft(tmp_path / "work", in_folder)
    env = clean_env()
    if variable is not None:
        name, files = variable
        if files is not None:
            craft(tmp_path / name, files)
        env["SE_EPHE_PATH"] = str(tmp_path / name)
    return work, env


@pytest.mark.parametrize("case", CASES)
def test_the_program_draws_the_same_picture(tmp_path, case):
    work, env = setting(tmp_path, case)
    run = run_program(EXAMPLE_RUN, work, env=env)
    assert (run.returncode, run.stderr) == (0, "")
    assert (work / "8FVC2222+22-160.0.svg").read_bytes() == EXAMPLE


@pytest.mark.parametrize("case", CASES)
def test_a_host_computes_the_same(tmp_path, case, expected):
    work, env = setting(tmp_path, case)
    # set_ephe_path(None) restores the system's data, not libswe's default path
    script = "first = values(); swe.set_ephe_path(None); print(json.dumps([first, values()]))"
    assert host(script, work, env) == [expected, expected]


def test_set_ephe_path_reads_the_folders_a_host_chooses(tmp_path, expected):
    copy = tmp_path / "copy"
    copy.mkdir()
    for name in ("sepl_18.se1", "semo_18.se1", "seorbel.txt"):
        (copy / name).symlink_to(SYSTEM_DATA / name)
    own = tmp_path / "own"
    own.mkdir()
    (own / "seorbel.txt").write_text("J2000, J2000, 10, 1, 0.1, 10, 10, 1, Own\n")
    empty = tmp_path / "empty"
    empty.mkdir()
    crafted = craft(tmp_path / "crafted", ["swe_deltat.txt", "sedeltat.txt"])
    work = craft(tmp_path / "work", list(CRAFTED))
    env = {**clean_env(), "SE_EPHE_PATH": str(crafted)}
    script = f"""
swe.set_ephe_path({str(copy)!r}); same = values()
swe.set_ephe_path(path={str(empty)!r}); moshier = swe.calc(2440587.5, 0)
swe.set_ephe_path("{empty}:{own}"); body = swe.calc_ut(2440587.5, 40)
# delta T stays the system's: libswe read its table at the import
swe.set_ephe_path({str(crafted)!r}); deltat = swe.deltat(2440587.5)
swe.set_ephe_path(); restored = values()
print(json.dumps([same, moshier, body, deltat, restored]))
"""
    same, moshier, body, deltat, restored = host(script, work, env)
    assert same == restored == expected
    assert moshier[1] == 4 | 256  # FLG_MOSEPH, FLG_SPEED: no planet files there
    assert abs(moshier[0][0] - expected[1][0][0]) < 1e-4
    assert abs(body[0][0] - expected[-1][0][0]) > 1  # from our elements, not the system's
    assert deltat == expected[0]


def test_a_host_that_sets_se_ephe_path_later_changes_nothing(tmp_path, expected):
    crafted = craft(tmp_path / "crafted", ["seorbel.txt", "sepl_18.se1", "semo_18.se1"])
    script = f"""
import os
os.environ["SE_EPHE_PATH"] = {str(crafted)!r}
swe.set_ephe_path(None)
print(json.dumps([values(), os.environ["SE_EPHE_PATH"]]))
"""
    computed, variable = host(script, tmp_path, clean_env())
    assert computed == expected and variable == str(crafted)


def test_the_system_data_is_roots_alone():
    for path in [SYSTEM_DATA, *SYSTEM_DATA.iterdir()]:
        status = path.stat()
        assert status.st_uid == 0 and not status.st_mode & (stat.S_IWGRP | stat.S_IWOTH), path
