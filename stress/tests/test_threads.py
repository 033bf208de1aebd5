"""runify in many threads of a host: every thread computes with the system's
ephemeris data, whatever lies in the working folder, takes up the data a host
chooses, and leaves no file open when it ends; saves of one name race each
other, and each lands whole."""
import contextlib
import io
import json
import os
import subprocess
import threading
import time

import pytest

import runify

from build_tree import MODULES, PYTHON, SOURCE_DIR
from stress_testing import check_picture

THREADS, PICTURES = 8, 100
EXAMPLE = (SOURCE_DIR / "docs" / "example.svg").read_bytes()


def test_threads_drawing_at_once_save_whole_pictures(tmp_path):
    failures = []

    def draw(thread):
        try:
            for n in range(PICTURES):
                runify.drawSigil(47.0, 8.0, float(n), "2222+22", "8FVC", str(tmp_path / "same.svg"))
                runify.drawSigil(47.0, 8.0, 0.0, "2X+C", "8FVC", str(tmp_path / f"{thread}.svg"))
        except Exception as error:  # reported below, with the thread's number
            failures.append((thread, error))

    with contextlib.redirect_stdout(io.StringIO()):
        threads = [threading.Thread(target=draw, args=(n,)) for n in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert failures == []
    assert sorted(os.listdir(tmp_path)) == sorted([f"{n}.svg" for n in range(THREADS)]
                                                  + ["same.svg"])
    for name in os.listdir(tmp_path):
        check_picture(tmp_path / name)


# What a host computes, and the README's picture, in the main thread or in a
# new one; libswe keeps its state per thread.
HOST = """
import contextlib, io, json, sys, threading
import runify, swisseph as swe

def values():
    result = [swe.deltat(2440587.5)]
    result += [swe.calc(2440587.5, body) for body in range(7)]
    result.append(swe.houses_ex(2440587.5, 47.5, 8.5))
    return result + [swe.calc_ut(2440587.5, 40)]

def work():
    global result
    with contextlib.redirect_stdout(io.StringIO()):
        runify.drawSigil(47.0000625, 8.0000625, 160.0, "2222+22", "8FVC", "picture.svg")
    result = values()

if sys.argv[1] == "thread":
    thread = threading.Thread(target=work)
    thread.start()
    thread.join()
else:
    work()
print(json.dumps(result))
"""

# Each does harm where libswe reads it.
CRAFTED = {
    # the loader writes 1.0 at an index the file chooses: a crash
    "sedeltat.txt": "-2000000000 1.0\n",
    # delta T of 1000 s in 1970 instead of 40 s
    "swe_deltat.txt": "1969 1000.0\n1970 1000.0\n1971 1000.0\n",
    # a NaN eccentricity: Kepler's equation never converges
    "seorbel.txt": "J2000, J2000, 10, 1, nan, 10, 10, 1, Spinner\n",
}


def host(folder, where):
    run = subprocess.run([PYTHON, "-c", HOST, where], cwd=folder, capture_output=True, text=True,
                         timeout=60, env={**os.environ, "PYTHONPATH": str(MODULES)})
    assert (run.returncode, run.stderr) == (0, "")
    return json.loads(run.stdout), (folder / "picture.svg").read_bytes()


@pytest.fixture(scope="module")
def clean(tmp_path_factory):
    """The values and the picture of the main thread, in an empty folder."""
    return host(tmp_path_factory.mktemp("clean"), "main")


@pytest.mark.parametrize("name", CRAFTED)
def test_a_new_thread_ignores_the_working_folder(tmp_path, name, clean):
    (tmp_path / name).write_text(CRAFTED[name])
    values, picture = host(tmp_path, "thread")
    assert values == clean[0]
    assert picture == clean[1] == EXAMPLE


CHOICE = """
import json, threading, swisseph as swe

def flags():
    seen.append(swe.calc(2451545.0, 0)[1])

def in_thread(target):
    thread = threading.Thread(target=target)
    thread.start()
    return thread

seen = []
computed, chosen = threading.Event(), threading.Event()

def before_and_after():
    flags()                      # before the host's choice
    computed.set()
    chosen.wait()
    flags()                      # after it, in a thread that had computed

other = in_thread(before_and_after)
computed.wait()
swe.set_ephe_path(EMPTY)
chosen.set()
other.join()
in_thread(flags).join()          # a thread new to libswe
swe.set_ephe_path(None)
in_thread(flags).join()
print(json.dumps(seen))
"""


def test_every_thread_takes_up_the_hosts_choice_at_its_next_call(tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    run = subprocess.run([PYTHON, "-c", CHOICE.replace("EMPTY", repr(str(empty)))],
                         cwd=tmp_path, capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": str(MODULES)})
    assert (run.returncode, run.stderr) == (0, "")
    files, analytic = 2 | 256, 4 | 256  # FLG_SWIEPH or FLG_MOSEPH, with FLG_SPEED
    assert json.loads(run.stdout) == [files, analytic, analytic, files]


def test_ended_threads_leave_no_file_open():
    def descriptors():
        return len(os.listdir("/proc/self/fd"))

    def compute():
        runify.swe.calc(2451545.0, runify.swe.MOON)

    compute()  # this thread's files, open for good
    before = descriptors()
    for _ in range(50):
        thread = threading.Thread(target=compute)
        thread.start()
        thread.join()
    # join returns before the thread's own last steps, where its files close
    for _ in range(1000):
        if descriptors() <= before:
            break
        time.sleep(0.01)
    assert descriptors() == before
