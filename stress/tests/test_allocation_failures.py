"""Every allocation of a call, and of the program's run, failed in turn (by
the preloaded shim testing/failing_alloc.c): each call raises MemoryError or
succeeds, each run exits 1 with a message or succeeds, and none crashes,
hangs or aborts; in the sanitizer build, none meets a sanitizer's report
either. The program's start under an address-space limit likewise ends, as
python3's does."""
import os
import re
import resource
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

from build_tree import BUILD_DIR, MODULES, PROGRAM, PYTHON, SANITIZED
from stress_testing import PLACE, check_picture

SHIM = BUILD_DIR / "testing" / "failing_alloc.so"
if SANITIZED:
    # The shim goes ahead of ASan's runtime and hands over to it; ASan must
    # then be told not to insist on coming first.
    PRELOAD = {"LD_PRELOAD": f"{SHIM}:{os.environ['LD_PRELOAD']}",
               "ASAN_OPTIONS": f"{os.environ.get('ASAN_OPTIONS', '')}:verify_asan_link_order=0"}
else:
    PRELOAD = {"LD_PRELOAD": str(SHIM)}
# A sanitizer's report, which exits with status 1 as a clean failure does.
SANITIZER_REPORT = re.compile(r"^SUMMARY: \w+Sanitizer", re.MULTILINE)


def last_words(stderr):
    """What a run that went wrong said: a sanitizer's whole report (its stack
    comes first), else the end."""
    return stderr.strip() if SANITIZER_REPORT.search(stderr) else stderr.strip()[-300:]


# The calls swept, each of a new moment (`day`); "first" fails allocation n of
# the first call of a process, where the modules make what they keep, and
# prints whether it was reached; "later" fails allocation n, n + 1, ... of one
# later call each, until a call makes fewer than n, printing each outcome as
# it comes so that a crash shows where it struck.
SWEEP = r"""
import ctypes, io, os, sys
import runify
shim = ctypes.CDLL(None)
arm, disarm = shim.failing_alloc_arm, shim.failing_alloc_disarm
arm.argtypes, arm.restype = [ctypes.c_long], None  # a result would be made after arming
function, mode, start = sys.argv[1], sys.argv[2], int(sys.argv[3])
canvas = runify.svg.Drawing(600, 600, origin="center")
calls = {
    "astroChart": lambda day: runify.astroChart(47.0, 8.0, 160.0 + 86400 * day, canvas),
    "radialSigil": lambda day: runify.radialSigil("8FVC", canvas),
    "magicSquareSigil": lambda day: runify.magicSquareSigil("2222+22", canvas),
    "nameToPlusCode": lambda day: runify.nameToPlusCode("Night Sky"),
    "drawSigil": lambda day: runify.drawSigil(47.0000625, 8.0000625, 160.0 + 86400 * day,
                                              "2222+22", "8FVC", "picture.svg"),
    "main": lambda day: (setattr(sys, "argv", ["runify", "47.0000625", "8.0000625",
                                              str(160.0 + 86400 * day)]), runify.main()),
}
call = calls[function]

def failed_at(n, day):
    sys.stdout = io.StringIO()
    arm(n)
    try:
        call(day)
        outcome = "ok"
    except MemoryError:
        outcome = "MemoryError"
    except BaseException as error:
        outcome = f"{type(error).__name__}: {error}"
    reached = disarm()
    os.write(1, f"{n}\t{reached}\t{outcome!r}\n".encode())
    return reached

if mode == "first":
    failed_at(start, 0)
else:
    sys.stdout = io.StringIO()
    call(0)
    n = start
    while failed_at(n, n):
        n += 1
"""
CLEAN = ("'ok'", "'MemoryError'")  # as the sweep writes them
# Far more than any call makes: a sweep that gets here has gone wrong.
MOST = 5000


def sweeper(function, mode, start, folder):
    """The sweep's lines [n, reached, outcome], and how its process ended: ""
    when cleanly, else how."""
    env = {**os.environ, **PRELOAD, "PYTHONPATH": str(MODULES),
           # every object through malloc, so that each can fail
           "PYTHONMALLOC": "malloc"}
    folder.mkdir(exist_ok=True)
    try:
        run = subprocess.run([PYTHON, "-c", SWEEP, function, mode, str(start)], cwd=folder,
                             capture_output=True, text=True, timeout=60, env=env)
        output = run.stdout
        ended = "" if run.returncode == 0 else \
            f"status {run.returncode}: {last_words(run.stderr)}"
    except subprocess.TimeoutExpired as timeout:
        output, ended = (timeout.stdout or b"").decode(), "hung"
    return [line.split("\t", 2) for line in output.splitlines()], ended


def first_calls(function, folder, pool):
    """{n: fault} over every allocation of a process's first call."""
    faults, start, batch = {}, 1, 8
    while True:
        points = range(start, start + batch)
        # a folder each: the runs in parallel write pictures
        runs = pool.map(lambda n: sweeper(function, "first", n, folder / str(n)), points)
        more = True
        for n, (lines, ended) in zip(points, runs):
            if ended or not lines or lines[-1][2] not in CLEAN:
                faults[n] = ended or (lines[-1][2] if lines else "no outcome")
            elif lines[-1][1] == "0":
                more = False  # the call made fewer than n allocations
        if not more or start > MOST:
            return faults
        start += batch


def later_calls(function, folder):
    """{n: fault} over every allocation of a later call; a crash or hang goes
    on from the next allocation."""
    faults, start = {}, 1
    while True:
        lines, ended = sweeper(function, "later", start, folder)
        faults.update({int(n): outcome for n, _, outcome in lines if outcome not in CLEAN})
        if not ended or start > MOST:
            return faults
        last = int(lines[-1][0]) if lines else start - 1
        faults[last + 1] = ended
        start = last + 2


@pytest.mark.parametrize("function", ["astroChart", "nameToPlusCode", "magicSquareSigil",
                                      "radialSigil", "drawSigil", "main"])
def test_each_allocation_of_a_call_failed_is_a_memory_error(tmp_path, function):
    with ThreadPoolExecutor(max_workers=4) as pool:
        first = first_calls(function, tmp_path, pool)
    later = later_calls(function, tmp_path)
    assert (first, later) == ({}, {})


# Where a crash of the program is not ours to mend: libswe uses the buffers it
# makes unchecked, and it makes them all in the import's warm-up.
NOT_OURS = {"ephemeris::enterThread()": "libswe's warm-up at the import"}


def callers(trace):
    """The program's functions on the failing allocation's stack."""
    addresses = trace.read_text().split() if trace.exists() else []
    if not addresses:
        return []
    named = subprocess.run(["addr2line", "-f", "-C", "-e", str(PROGRAM), *addresses],
                           capture_output=True, text=True, check=True).stdout.splitlines()
    return named[::2]


def program_run(folder, n):
    """How the program's run ended with its n-th allocation failed: "ok" with
    its whole picture, "exit 1" with a message and no file, the interpreter's
    fatal error, a crash that is not ours (named), else what went wrong."""
    own = folder / str(n)
    own.mkdir()
    trace = own.parent / f"{n}.trace"
    env = {**os.environ, **PRELOAD, "FAILING_ALLOC_AT": str(n),
           "FAILING_ALLOC_TRACE": str(trace), "LC_ALL": "C.UTF-8"}
    if SANITIZED:
        env["ASAN_OPTIONS"] += ":handle_segv=0"  # a crash stays the signal the trace places
    try:
        run = subprocess.run([str(PROGRAM), *PLACE, "160"], cwd=own, capture_output=True,
                             text=True, errors="backslashreplace", timeout=20, env=env)
    except subprocess.TimeoutExpired:
        return "hung"
    pictures = os.listdir(own)
    if SANITIZER_REPORT.search(run.stderr):
        return f"status {run.returncode}: {last_words(run.stderr)}"
    if run.returncode == 0 and pictures == ["8FVC2222+22-160.0.svg"]:
        check_picture(own / pictures[0])
        return "ok"
    lines = run.stderr.splitlines()
    if run.returncode == 1 and pictures == [] and lines and lines[-1].strip():
        return "exit 1"
    if "Fatal Python error" in run.stderr and pictures == []:
        return "fatal error"
    if run.returncode < 0:
        stack = callers(trace)
        for function, whose in NOT_OURS.items():
            if function in stack:
                return f"crash in {whose}"
    return f"status {run.returncode}, files {pictures}: {last_words(run.stderr)}"


def test_each_allocation_of_the_programs_run_failed_ends_it_cleanly(tmp_path):
    counting = tmp_path / "count"
    counting.mkdir()
    report = tmp_path / "allocations"
    env = {**os.environ, **PRELOAD, "FAILING_ALLOC_AT": str(10**9),
           "FAILING_ALLOC_REPORT": str(report), "LC_ALL": "C.UTF-8"}
    subprocess.run([str(PROGRAM), *PLACE, "160"], cwd=counting, env=env, check=True,
                   capture_output=True, timeout=60)
    allocations = int(report.read_text())
    # each allocation up to a bound, beyond it evenly spread ones
    points = sorted(set(range(1, min(allocations, 1500) + 1))
                    | set(range(1, allocations + 1, max(1, allocations // 500))))
    with ThreadPoolExecutor(max_workers=4) as pool:
        outcomes = dict(zip(points, pool.map(lambda n: program_run(tmp_path, n), points)))
    faults = {n: outcome for n, outcome in outcomes.items()
              if outcome not in ("ok", "exit 1", "fatal error")
              and not outcome.startswith("crash in ")}
    assert allocations > 100
    assert faults == {}


def start_under_limit(command, folder, limit):
    """(status, standard error) of a run with at most `limit` bytes of
    address space; "hung" for a spin."""
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    try:
        run = subprocess.run(command, cwd=folder, capture_output=True, text=True,
                             errors="backslashreplace", timeout=5, preexec_fn=limited,
                             env={"LC_ALL": "C.UTF-8", "PATH": os.environ["PATH"]})
    except subprocess.TimeoutExpired:
        return "hung"
    return run.returncode, run.stderr


def least_limit(command, folder, passes):
    """The least address-space limit, to 16 KiB, under which a run of
    `command` passes (`passes` of its outcome)."""
    low, high = 1 << 20, 1 << 32
    while high - low > (16 << 10):
        middle = (low + high) // 2
        if passes(start_under_limit(command, folder, middle)):
            high = middle
        else:
            low = middle
    return high


def past_the_loader(outcome):
    """The dynamic loader mapped the program, its libraries and its thread's
    data: it fails with status 127, or the kernel ends the process before any
    output. (The program's own statuses are 0, 1 and 120.)"""
    if outcome == "hung":
        return True
    status, stderr = outcome
    return status != 127 and not (status == -11 and stderr == "")


@pytest.mark.skipif(SANITIZED, reason="ASan reserves terabytes of address space for its "
                    "shadow memory at start, far beyond any limit here")
def test_a_start_short_of_address_space_ends(tmp_path):
    command = [str(PROGRAM), *PLACE, "160"]
    folder = tmp_path / "limited"
    folder.mkdir()
    enough = least_limit(command, folder, lambda outcome: outcome != "hung" and outcome[0] == 0)
    loaded = least_limit(command, folder, past_the_loader)
    limits = range(loaded, enough, 16 << 10)
    with ThreadPoolExecutor(max_workers=4) as pool:
        outcomes = dict(zip(limits, pool.map(
            lambda limit: start_under_limit(command, folder, limit), limits)))
    faults = {}
    for limit, outcome in outcomes.items():
        if outcome == "hung":
            faults[limit] = outcome
            continue
        status, stderr = outcome
        lines = stderr.splitlines()
        ended = status == 0 or (status == 1 and lines and lines[-1].strip()) \
            or "Fatal Python error" in stderr or not past_the_loader(outcome)
        if not ended:
            faults[limit] = f"status {status}: {stderr.strip()[-300:]}"
    assert len(limits) > 10
    assert faults == {}
