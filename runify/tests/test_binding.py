"""How calls bind: the binder's messages for the four keyword functions and the
host's own (which name the module) for nameToPlusCode and main, all before any
work is done; what every module's binding keeps when the host frees what it
passed, or has no room for the copies a call makes."""
import gc
import os
import subprocess

import pytest

import runify
import swisseph
from openlocationcode import openlocationcode as olc
from build_tree import MODULES, PYTHON
from recording import Recorder

# A call made with one of these is refused whatever the values are.
A, B, C, D, E, F, G = range(7)

CASES = [
    ("drawSigil", (A, B, C, D, E), {},
     "drawSigil() takes exactly 6 positional arguments (5 given)"),
    ("drawSigil", (A, B, C, D, E, F, G), {},
     "drawSigil() takes exactly 6 positional arguments (7 given)"),
    ("drawSigil", (), {"lat": A, "lon": B, "epoch": C, "squareRunify": D, "radialRunify": E},
     "drawSigil() takes exactly 6 positional arguments (5 given)"),
    ("drawSigil", (), {"lon": B, "epoch": C},
     "drawSigil() takes exactly 6 positional arguments (0 given)"),
    ("drawSigil", (A, B, C, D, E, F), {"filename": F},
     "drawSigil() got an unexpected keyword argument 'filename'"),
    ("drawSigil", (A, B, C, D, E, F), {"fileName": F},
     "drawSigil() got multiple values for keyword argument 'fileName'"),
    ("drawSigil", (A, B, C, D, E, F), {1: F},
     "drawSigil() keywords must be strings"),
    ("astroChart", (A, B, C), {},
     "astroChart() takes at least 4 positional arguments (3 given)"),
    ("astroChart", (A, B, C, D, E, F), {},
     "astroChart() takes at most 5 positional arguments (6 given)"),
    ("astroChart", (A, B), {"canvas": D, "colors": E},
     "astroChart() takes at least 4 positional arguments (2 given)"),
    ("astroChart", (A, B, C, D), {"color": E},
     "astroChart() got an unexpected keyword argument 'color'"),
    ("astroChart", (A, B, C, D, E), {"colors": E},
     "astroChart() got multiple values for keyword argument 'colors'"),
    ("astroChart", (A, B, C, D), {b"colors": E},
     "astroChart() keywords must be strings"),
    ("magicSquareSigil", (A,), {},
     "magicSquareSigil() takes at least 2 positional arguments (1 given)"),
    ("magicSquareSigil", (A, B, C, D), {},
     "magicSquareSigil() takes at most 3 positional arguments (4 given)"),
    ("magicSquareSigil", (), {"canvas": B},
     "magicSquareSigil() takes at least 2 positional arguments (0 given)"),
    ("magicSquareSigil", (A, B), {"colour": C},
     "magicSquareSigil() got an unexpected keyword argument 'colour'"),
    ("radialSigil", (A,), {"canvas": B, "plusCode": A},
     "radialSigil() got multiple values for keyword argument 'plusCode'"),
    ("radialSigil", (), {},
     "radialSigil() takes at least 2 positional arguments (0 given)"),
    ("radialSigil", (A, B), {None: C},
     "radialSigil() keywords must be strings"),
    ("radialSigil", (A, B, C), {"\udcff": D},
     "radialSigil() got an unexpected keyword argument '\udcff'"),
    ("nameToPlusCode", (), {}, "runify.nameToPlusCode() takes exactly one argument (0 given)"),
    ("nameToPlusCode", ("Anna", "Berg"), {},
     "runify.nameToPlusCode() takes exactly one argument (2 given)"),
    ("nameToPlusCode", (), {"name": "Anna"}, "runify.nameToPlusCode() takes no keyword arguments"),
    ("main", (1,), {}, "runify.main() takes no arguments (1 given)"),
    ("main", (), {"argv": []}, "runify.main() takes no keyword arguments"),
]


@pytest.mark.parametrize("function, args, kwargs, message", CASES,
                         ids=[message for *_, message in CASES])
def test_refused_with_the_message_before_any_work(function, args, kwargs, message,
                                                  monkeypatch, capsys):
    log = Recorder()
    monkeypatch.setattr(runify, "svg", log.maker("svg"))
    for name in ("astroChart", "radialSigil", "magicSquareSigil"):
        if name != function:
            monkeypatch.setattr(runify, name, log.function(name))
    with pytest.raises(TypeError) as raised:
        getattr(runify, function)(*args, **kwargs)
    assert str(raised.value) == message
    assert log == []
    assert capsys.readouterr() == ("", "")


class Real:
    """A number that only the keyword dict of a call holds."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return float(self.value)

    def __index__(self):
        return int(self.value)


class Emptying(Real):
    """A number that, once the host converts it or writes it, empties every dict
    that holds it: the keyword dict of the call it was given to, and so frees
    the other values there."""

    def _empty(self):
        for referrer in gc.get_referrers(self):
            if isinstance(referrer, dict):
                referrer.clear()

    def __float__(self):
        self._empty()
        return super().__float__()

    def __index__(self):
        self._empty()
        return super().__index__()

    def __repr__(self):
        self._empty()
        return repr(self.value)


class Canvas:
    def append(self, element):
        pass


EMPTIED_KEYWORDS = {
    "swisseph.houses_ex": (lambda: swisseph.houses_ex(
        **{"tjdut": Emptying(2440587.5), "lat": Real(47.5), "lon": Real(8.5)}), tuple),
    "olc.encode": (lambda: olc.encode(
        **{"latitude": Emptying(47.0000625), "longitude": Real(8.0000625)}), str),
    "runify.astroChart": (lambda: runify.astroChart(
        **{"lat": Real(47.5), "lon": Real(8.5), "epoch": Emptying(160), "canvas": Canvas()}),
        type(None)),
}


@pytest.mark.parametrize("call, result", EMPTIED_KEYWORDS.values(), ids=EMPTIED_KEYWORDS)
def test_a_call_keeps_its_values_when_their_dict_is_emptied(call, result):
    assert isinstance(call(), result)


# A text made before the address space is limited: the host holds it once,
# and room is left for one more copy (two for nameToPlusCode, whose upper-
# casing is the host's) but not for the copy the call makes.
SIZE = 64 * 2**20
OUT_OF_MEMORY = {
    "nameToPlusCode": ("runify.nameToPlusCode(text)", 1.5),
    "drawSvg attribute": ("drawSvg.Circle(0, 0, 1, fill=text)", 0.5),
    "addStop": ("drawSvg.RadialGradient(0, 0, 1).addStop(0, text)", 0.5),
    "Marker orient": ("drawSvg.Marker(0, 0, 1, 1, orient=text)", 0.5),
    "keyword name": ("runify.drawSigil(**{text: 1})", 0.5),
}


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer cannot run under an address-space limit")
@pytest.mark.parametrize("call, room", OUT_OF_MEMORY.values(), ids=OUT_OF_MEMORY)
def test_a_text_too_large_to_copy_is_a_memory_error(call, room):
    code = f"""
import resource, drawSvg, runify
text = "a" * {SIZE}
drawSvg.Circle(0, 0, 1)  # what the call needs besides, loaded before the limit
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize"))
limit = used + int({SIZE} * {room})
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    {call}
except MemoryError:
    print("MemoryError")
"""
    ran = subprocess.run([PYTHON, "-c", code], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": str(MODULES)})
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, "MemoryError\n", "")


# Each allocation of a call made to fail in turn: every outcome is the
# result or MemoryError, never another error, a crash, or a NULL handed on
# to the host (math.cos, here a Python function, would crash on it). The
# canvas and the chart are fakes; the sigils, drawSigil and main are real.
FAILING_ALLOCATIONS = """
import collections, math, sys, _testcapi
import runify
class Anything:
    def __getattr__(self, name):
        return lambda *args, **kwargs: Anything()
runify.svg, runify.print = Anything(), lambda line: None
runify.astroChart = lambda *args: None
runify.math = type(sys)("math")
runify.math.cos, runify.math.sin = (lambda a: math.cos(a)), (lambda a: math.sin(a))
sys.argv = ["runify", "47.0000625", "8.0000625", "160"]
outcomes = collections.Counter()
for k in range(1500):
    try:
        _testcapi.set_nomemory(k, k + 1)
        CALL
        outcome = "done"
    except MemoryError:
        outcome = "MemoryError"
    except BaseException as error:
        outcome = repr(error)
    finally:
        _testcapi.remove_mem_hooks()
    outcomes[outcome] += 1
print(sorted(outcomes))
"""


@pytest.mark.parametrize("call", [
    "runify.radialSigil('2XC9VW', Anything())",
    "runify.drawSigil(47.5, 8.5, 0.0, '2X+C', '2XC9VW', 'picture.svg')",
    "runify.main()",
])
def test_a_failing_allocation_is_a_memory_error(call, tmp_path):
    ran = subprocess.run([PYTHON, "-c", FAILING_ALLOCATIONS.replace("CALL", call)],
                         capture_output=True, text=True, timeout=300, cwd=tmp_path,
                         env={**os.environ, "PYTHONPATH": str(MODULES)})
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, "['MemoryError', 'done']\n", "")


# A second runify module, cleared as the collector clears one in a cycle,
# then called by whatever still holds its functions.
AFTER_CLEAR = """
import ctypes, importlib.util, sys
found = importlib.util.find_spec("runify")
module = importlib.util.module_from_spec(found)
found.loader.exec_module(module)
definition = ctypes.pythonapi.PyModule_GetDef
definition.restype = ctypes.POINTER(ctypes.c_void_p)
definition.argtypes = [ctypes.py_object]
clear = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.py_object)(definition(module)[11])  # m_clear
assert clear(module) == 0
print(module.nameToPlusCode("Anna Berg"))
sys.argv = ["runify"]
try:
    module.main()
except NameError as error:
    print(error)
"""


def test_a_function_called_after_its_module_was_cleared_does_not_crash():
    ran = subprocess.run([PYTHON, "-c", AFTER_CLEAR], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": str(MODULES)})
    assert (ran.returncode, ran.stdout, ran.stderr) == \
        (0, "662RG\nname 'print' is not defined\n", "")
