"""Each form of the command line under valgrind: no memory error and no
definite leak.

The program runs isolated, so it ignores PYTHONMALLOC and keeps Python's
small objects in pymalloc's arenas, where valgrind sees neither their misuse
nor their loss: the program's own run checks the C++ code and libswe. The same
command lines through Debian's python3 with PYTHONMALLOC=malloc put every
object on malloc, so that a leaked reference is a definite leak too."""
import concurrent.futures
import os
import shutil
import subprocess

import pytest

from build_tree import BUILD_DIR, PROGRAM, PYTHON, SANITIZED
from stress_testing import PLACE

pytestmark = [
    pytest.mark.skipif(SANITIZED, reason="valgrind cannot run AddressSanitizer's programs"),
    pytest.mark.skipif(shutil.which("valgrind") is None, reason="valgrind is not installed"),
]

FORMS = {  # arguments, exit status
    "place": (PLACE, 0),
    "place and moment": (PLACE + ["160"], 0),
    "person": (PLACE + ["160", "Anna", "Berg"], 0),
    "usage": (["47", "8", "160", "Anna"], 0),
    "failing run": (PLACE + ["160", "Zoë", "Berg"], 1),
}
HOSTS = {
    "program": ([str(PROGRAM)], {}),
    "python3 on malloc": ([PYTHON, "-S", "-c", "import runify; runify.main()"],
                          {"PYTHONMALLOC": "malloc", "PYTHONPATH": str(BUILD_DIR / "python")}),
}
VALGRIND = ["valgrind", "--leak-check=full", "--errors-for-leak-kinds=definite",
            "--error-exitcode=9"]


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """All runs at once, each in its own folder: valgrind is slow but
    single-threaded."""
    def run(host, form):
        folder = tmp_path_factory.mktemp("valgrind")
        command, environment = HOSTS[host]
        log = folder / "valgrind.log"
        process = subprocess.run(
            [*VALGRIND, f"--log-file={log}", *command, *FORMS[form][0]], cwd=folder,
            capture_output=True, text=True, timeout=300, env={**os.environ, **environment})
        return process, log.read_text()

    with concurrent.futures.ThreadPoolExecutor(len(HOSTS) * len(FORMS)) as pool:
        futures = {(host, form): pool.submit(run, host, form) for host in HOSTS for form in FORMS}
        return {key: future.result() for key, future in futures.items()}


@pytest.mark.parametrize("host", HOSTS)
@pytest.mark.parametrize("form", FORMS)
def test_no_memory_error_and_no_definite_leak(runs, host, form):
    process, log = runs[host, form]
    assert process.returncode == FORMS[form][1], f"{process.stderr}\n{log}"
    assert "ERROR SUMMARY: 0 errors" in log, log
    assert "definitely lost: 0 bytes" in log or "All heap blocks were freed" in log, log
