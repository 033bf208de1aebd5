"""python3 -m runify from the build tree is the program: the same output, the
same exit status, the same picture."""

import os
import subprocess

import pytest

from build_tree import ENVIRONMENT, MODULES, PYTHON, run_program


def run_module(arguments, cwd):
    return subprocess.run([PYTHON, "-m", "runify", *arguments], cwd=cwd, capture_output=True,
                          env={**ENVIRONMENT, "PYTHONPATH": str(MODULES)}, encoding="utf-8",
                          errors="backslashreplace", timeout=120)


def last_line(text):
    return text.splitlines()[-1] if text else ""


@pytest.mark.parametrize("arguments", [
    ["47.0000625", "8.0000625", "160"],
    ["47.0000625", "8.0000625", "160", "Anna", "Berg"],
    [],
    ["1", "2", "abc"],
    ["1", "2", "3", "A/B", "C"],
], ids=["location", "names", "usage", "a bad number", "a name the sigils refuse"])
def test_the_module_run_as_main_is_the_program(tmp_path, arguments):
    (tmp_path / "module").mkdir()
    (tmp_path / "program").mkdir()
    module = run_module(arguments, tmp_path / "module")
    program = run_program(arguments, tmp_path / "program")
    # The tracebacks differ in their frames only: the module's starts in runpy.
    assert (module.returncode, module.stdout, last_line(module.stderr)) \
        == (program.returncode, program.stdout, last_line(program.stderr))
    pictures = {p.name: p.read_bytes() for p in (tmp_path / "module").iterdir()}
    assert pictures == {p.name: p.read_bytes() for p in (tmp_path / "program").iterdir()}
    assert bool(pictures) == (module.returncode == 0 and arguments != [])


def test_runify_is_a_package_whose_import_runs_nothing():
    loaded = subprocess.run(
        [PYTHON, "-c", "import runify; print(runify.__path__, runify.__spec__.origin)"],
        capture_output=True, text=True, env={**os.environ, "PYTHONPATH": str(MODULES)})
    assert loaded.stdout == f"{[str(MODULES / 'runify')]} " \
        f"{next((MODULES / 'runify').glob('__init__.*.so'))}\n"
    assert loaded.stderr == ""
