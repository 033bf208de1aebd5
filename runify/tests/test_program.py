"""The runify program as a user runs it: one picture per run in the working
folder, the progress lines on standard output, the host's traceback and exit
status 1 on failure, nothing from the environment, and the installed copy."""
import contextlib
import os
import pathlib
import re
import resource
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

import pytest

import rendering
from build_tree import BUILD_DIR, PROGRAM, SANITIZED, run_program
from runify_testing import USAGE, progress

SVG = "{http://www.w3.org/2000/svg}"
ZURICH = ["47.0000625", "8.0000625"]
ZURICH_CODE = "8FVC", "2222+22"


def drawn(element):
    """The painted elements, in painting order: all but the definitions."""
    for child in element:
        if child.tag != SVG + "defs":
            yield child
            yield from drawn(child)


def check_picture(path):
    """The disc, eight arcs of one paint, the radial sigil in that paint and
    the magic square in another, and rsvg-convert renders it."""
    shapes = [e for e in drawn(ElementTree.parse(path).getroot())
              if e.tag in (SVG + "circle", SVG + "path")]
    disc, arcs, sigils = shapes[0], shapes[1:9], shapes[9:]
    assert disc.tag == SVG + "circle" and disc.get("r") == "260"
    assert disc.get("fill").startswith("url(#")
    assert all(" A" in arc.get("d") for arc in arcs) and len(sigils) == 2
    rusty, silver = {arc.get("stroke") for arc in arcs}, {sigils[1].get("stroke")}
    assert rusty == {sigils[0].get("stroke")} and len(rusty | silver) == 2
    assert all(s.get("marker-start") and s.get("marker-end") for s in sigils)
    rendering.check_renders(path)


@pytest.mark.parametrize("arguments, file_name, radial, square", [
    (ZURICH + ["160"], "8FVC2222+22-160.0.svg", *ZURICH_CODE),
    (ZURICH + ["1.6e2", "Anna", "Berg"], "Berg_Anna.svg", "2RG", "66"),
], ids=["place and moment", "person"])
def test_a_run_writes_one_picture(tmp_path, arguments, file_name, radial, square):
    run = run_program(arguments, tmp_path)
    assert (run.returncode, run.stdout, run.stderr) == (0, progress(160.0, radial, square), "")
    assert os.listdir(tmp_path) == [file_name]
    check_picture(tmp_path / file_name)


def test_a_run_without_a_moment_draws_the_current_time(tmp_path):
    before = time.time()
    run = run_program(ZURICH, tmp_path)
    after = time.time()
    [file_name] = os.listdir(tmp_path)
    epoch = float(re.fullmatch(r"8FVC2222\+22-(\d+\.\d+)\.svg", file_name)[1])
    assert before <= epoch <= after
    assert (run.returncode, run.stdout) == (0, progress(epoch, *ZURICH_CODE))
    check_picture(tmp_path / file_name)


@pytest.mark.parametrize("arguments, path, error", [
    (["abc", "8", "160"], ["main"], "ValueError: could not convert string to float: 'abc'"),
    (ZURICH + ["160", "Anna", "Zoë"], ["main", "drawSigil", "radialSigil"],
     "ValueError: 'Ë' is not in list"),
    (ZURICH + ["160", "Zoë", "Berg"], ["main", "drawSigil", "magicSquareSigil"],
     "KeyError: 'Ë'"),
])
def test_a_failing_run_writes_nothing_and_exits_1(tmp_path, arguments, path, error):
    run = run_program(arguments, tmp_path)
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    # The traceback names each function the error passed through, outermost first.
    assert lines[0] == "Traceback (most recent call last):"
    assert [line.rsplit(" in ", 1)[1] for line in lines[1:-1]] == path
    assert lines[-1] == error
    assert os.listdir(tmp_path) == []


def blocked_writing(process):
    """Waits until `process` sleeps in write, as on a full pipe."""
    write = "1"  # x86-64
    for _ in range(600):
        try:
            if pathlib.Path(f"/proc/{process.pid}/syscall").read_text().split()[0] == write:
                return
        except PermissionError:
            process.kill()
            pytest.skip("this system hides a process's system call")
        except IndexError:  # read while the process starts
            pass
        time.sleep(0.05)
    pytest.fail("the run never blocked on its picture")


@pytest.mark.skipif(os.uname().machine != "x86_64", reason="reads x86-64 system call numbers")
@pytest.mark.parametrize("command", [
    [str(PROGRAM)],
    [sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv.pop(1)); "
     "import runify; runify.main()", str(BUILD_DIR / "python")],
], ids=["runify", "python3"])
def test_ctrl_c_ends_the_run_by_sigint_after_the_traceback(tmp_path, command):
    # The picture is a FIFO whose reader reads nothing and whose pipe is
    # already full, so the save waits until the signal comes.
    fifo = tmp_path / "8FVC2222+22-160.0.svg"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    try:
        with contextlib.suppress(BlockingIOError):
            while True:
                os.write(filler, bytes(4096))
        process = subprocess.Popen([*command, *ZURICH, "160"], cwd=tmp_path, text=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        blocked_writing(process)
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=60)
    finally:
        os.close(filler)
        os.close(reader)
    assert process.returncode == -signal.SIGINT
    assert stderr.startswith("Traceback (most recent call last):\n")
    assert stderr.endswith("\nKeyboardInterrupt\n")


def run_within(kib, folder):
    """A run with its address space limited to `kib` KiB."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
    return subprocess.run([str(PROGRAM), *ZURICH, "160"], cwd=folder, capture_output=True,
                          text=True, timeout=20, preexec_fn=limit)


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer cannot run under an address-space limit")
def test_a_start_short_of_memory_fails_and_never_hangs(tmp_path):
    low, high = 1024, 1024 * 1024  # KiB: no start, and a start
    while high - low > 64:
        middle = (low + high) // 2
        low, high = (low, middle) if run_within(middle, tmp_path).returncode == 0 else \
            (middle, high)
    # Below the least that draws, in steps finer than the interpreter's
    # allocations: the run fails at once with a message, or the loader
    # cannot even map the program.
    for kib in range(high - 3072, high, 16):
        run = run_within(kib, tmp_path)
        loader = ("error while loading shared libraries" in run.stderr or
                  "cannot allocate TLS" in run.stderr)
        assert run.returncode == 0 or (run.returncode == 1 and run.stderr) or \
            (run.returncode == 127 and loader), (kib, run.returncode, run.stderr)
    for picture in tmp_path.iterdir():
        picture.unlink()


@pytest.mark.parametrize("arguments", [[], ["47"], ZURICH + ["160", "Anna"]])
def test_the_usage_is_a_normal_run(tmp_path, arguments):
    run = run_program(arguments, tmp_path)
    assert (run.returncode, run.stdout, run.stderr) == (0, USAGE, "")
    assert os.listdir(tmp_path) == []


def test_a_failing_flush_of_standard_output_fails_the_run(tmp_path):
    with open("/dev/full", "w") as full:
        run = run_program(ZURICH + ["160"], tmp_path, stdout=full)
    assert run.returncode == 120
    assert "No space left on device" in run.stderr


@pytest.fixture(scope="module")
def latin1_locale(tmp_path_factory):
    """LOCPATH and LC_ALL for a locale whose texts are ISO-8859-1, made here."""
    folder = tmp_path_factory.mktemp("locales")
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-1",
                           str(folder / "de_DE.ISO-8859-1")], capture_output=True)
    if made.returncode != 0:
        pytest.skip("localedef cannot make a Latin-1 locale here")
    return {"LOCPATH": str(folder), "LC_ALL": "de_DE.ISO-8859-1"}


# The codecs a start needs are built into the program; any other comes from
# the standard library as in python3, here for arguments and output in
# Latin-1 (a name that fails, so that the traceback's text is Latin-1 too).
def test_a_latin1_locale_reads_and_writes_latin1(tmp_path, latin1_locale):
    arguments = [*ZURICH, "160", "Anna", "Bergé"]
    environment = {**os.environ, **latin1_locale}
    program = subprocess.run([str(PROGRAM), *arguments], cwd=tmp_path, capture_output=True,
                             env=environment, timeout=60)
    python = subprocess.run(
        [sys.executable, "-S", "-c", "import sys; sys.path.insert(0, sys.argv.pop(1)); "
         "import runify; runify.main()", str(BUILD_DIR / "python"), *arguments],
        cwd=tmp_path, capture_output=True, env=environment, timeout=60)
    assert program.stdout.endswith(b"'\xc3', '\xa9'])\n")
    assert (program.returncode, program.stdout) == (python.returncode, python.stdout) == \
        (1, python.stdout)
    assert program.stderr.splitlines()[-1] == python.stderr.splitlines()[-1] == \
        b"ValueError: '\xc3' is not in list"


def test_the_environment_is_not_read(tmp_path):
    broken = tmp_path / "broken"
    broken.mkdir()
    (broken / "drawSvg.py").write_text("raise ImportError('from PYTHONPATH')\n")
    run = run_program(ZURICH + ["160"], tmp_path,
                      env={**os.environ, "PYTHONPATH": str(broken), "PYTHONHOME": str(broken)})
    assert run.returncode == 0, run.stderr
    assert sorted(os.listdir(tmp_path)) == ["8FVC2222+22-160.0.svg", "broken"]


def test_the_installed_program_runs_from_anywhere(tmp_path):
    prefix, work = tmp_path / "prefix", tmp_path / "work"
    install = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)],
                             capture_output=True, text=True, timeout=120)
    assert install.returncode == 0, install.stderr
    work.mkdir()
    run = run_program(ZURICH + ["160"], work, program=prefix / "bin" / "runify")
    assert (run.returncode, run.stderr) == (0, "")
    assert os.listdir(work) == ["8FVC2222+22-160.0.svg"]
    # The modules, for Python users, sit together in one site folder of their own.
    imported = subprocess.run(
        [sys.executable, "-c", "import site, sys; site.addsitedir(sys.argv[1]); import runify; "
         "from openlocationcode import openlocationcode; print(runify.svg.__file__)",
         str(prefix / "lib" / "runify")],
        capture_output=True, text=True, timeout=60,
        env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    assert imported.returncode == 0, imported.stderr
    assert (pathlib.Path(imported.stdout.strip()).parent ==
            prefix / "lib" / "runify" / "runify_standins")
