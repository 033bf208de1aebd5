"""The build under test, as ctest describes it to every suite: its folders,
the interpreter its modules are for, and its program."""
import os
import pathlib
import subprocess

BUILD_DIR = pathlib.Path(os.environ["RUNIFY_BUILD_DIR"])
SOURCE_DIR = pathlib.Path(os.environ["RUNIFY_SOURCE_DIR"])
MODULES = BUILD_DIR / "python"
PROGRAM = pathlib.Path(os.environ.get("RUNIFY_PROGRAM", BUILD_DIR / "runify"))
PYTHON = "/usr/bin/python3"
# The AddressSanitizer build: ctest preloads the runtime into the interpreter.
SANITIZED = (bool(os.environ.get("RUNIFY_SANITIZE"))
             or "libasan" in os.environ.get("LD_PRELOAD", ""))

# A user's shell in a UTF-8 locale, so that argument bytes decode alike
# wherever the tests run.
ENVIRONMENT = {**os.environ, "LC_ALL": "C.UTF-8"}


def run_program(arguments, cwd, program=PROGRAM, stdout=subprocess.PIPE, env=ENVIRONMENT):
    """The program as a user starts it; arguments may be texts or bytes. Its
    output comes back as text, a byte that is not UTF-8 as an escape. A hang
    fails the test through the timeout."""
    return subprocess.run([os.fsencode(program), *map(os.fsencode, arguments)], cwd=cwd,
                          stdout=stdout, stderr=subprocess.PIPE, env=env, encoding="utf-8",
                          errors="backslashreplace", timeout=120)
