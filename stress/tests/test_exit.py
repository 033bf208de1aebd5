"""A daemon thread still inside a call at the interpreter's exit. The
interpreter ends such a thread when it next asks for the GIL, by unwinding
its stack: the process must then end as it would had the thread run Python
code only, with status 0 and nothing on stderr."""
import os
import subprocess
import textwrap

import pytest

from build_tree import ENVIRONMENT, MODULES, PYTHON, SANITIZED

# The thread waits, the GIL released, inside the call below until the main
# thread's exit has begun: the waker, held by a module of its own, is freed
# only when the interpreter, finalising, empties sys.modules, and only then
# lets the thread go on (with what it calls held: other globals may be gone).
SCRIPT = """\
import builtins, os, sys, threading, time, types
import drawSvg as svg, runify, swisseph

readable, writable = os.pipe()
entered = threading.Event()

def wait(*_):
    entered.set()
    os.read(readable, 1)

{waker}
sys.modules["waker"] = types.ModuleType("waker")
sys.modules["waker"].waker = Waker()

class SleepingCanvas:
    def append(self, element):
        wait()

class SleepingNumber:
    def __float__(self):
        wait()
        return 1.0

def call():
{call}

threading.Thread(target=call, daemon=True).start()
entered.wait()
"""

PIPE_WAKER = """\
class Waker:
    def __del__(self, write=os.write, sleep=time.sleep):
        write(writable, b"x")
        sleep(0.5)  # the GIL released: the thread asks for it
"""

# The save blocks in writing to a FIFO whose pipe is full until the waker
# empties it.
FIFO_WAKER = """\
reader = os.open({fifo!r}, os.O_RDONLY | os.O_NONBLOCK)
filler = os.open({fifo!r}, os.O_WRONLY | os.O_NONBLOCK)
try:
    while True:
        os.write(filler, bytes(4096))
except BlockingIOError:
    pass

class Waker:
    def __del__(self, read=os.read, sleep=time.sleep):
        try:
            while read(reader, 1 << 16):
                pass
        except BlockingIOError:
            pass
        sleep(0.5)
"""


# AddressSanitizer keeps the poisoned stack of the instrumented frames that
# the thread's unwinding skips, and then fails its own check in the next
# frame's cleanup; a plain build has no such state to keep.
BELOW_INSTRUMENTED_FRAMES = pytest.mark.xfail(
    SANITIZED, strict=False, reason="AddressSanitizer cannot follow a thread's forced unwinding")


@pytest.mark.parametrize("call", [
    pytest.param("runify.radialSigil('2', SleepingCanvas())", id="host append"),
    pytest.param("builtins.print = wait\nrunify.radialSigil('2', svg.Drawing(1, 1))",
                 id="host print"),
    pytest.param("swisseph.julday(2000, 1, 1, SleepingNumber())", id="swisseph's __float__",
                 marks=BELOW_INSTRUMENTED_FRAMES),
    pytest.param("runify.drawSigil(SleepingNumber(), 8.0, 0.0, '2222+22', '8FVC', 'unused.svg')",
                 id="runify's __float__", marks=BELOW_INSTRUMENTED_FRAMES),
    pytest.param("svg.Circle(SleepingNumber(), 0, 1)", id="drawSvg's __float__",
                 marks=BELOW_INSTRUMENTED_FRAMES),
])
def test_a_daemon_thread_in_a_host_callback_ends_quietly(call, tmp_path):
    script = SCRIPT.format(waker=PIPE_WAKER, call=textwrap.indent(call, "    "))
    finished = run(script, tmp_path)
    assert (finished.returncode, finished.stderr) == (0, "")


def test_a_daemon_thread_in_a_blocked_save_ends_quietly(tmp_path):
    fifo = tmp_path / "picture.svg"
    os.mkfifo(fifo)
    script = SCRIPT.format(waker=FIFO_WAKER.format(fifo=str(fifo)),
                           call=f"    entered.set()\n    svg.Drawing(1, 1).saveSvg({str(fifo)!r})")
    finished = run(script, tmp_path)
    assert (finished.returncode, finished.stderr) == (0, "")


def run(script, folder):
    environment = {**ENVIRONMENT, "PYTHONPATH": str(MODULES)}
    return subprocess.run([PYTHON, "-c", script], cwd=folder, env=environment,
                          capture_output=True, text=True, timeout=60)
