"""What the stress tests share: where the build is, how to run the program,
and what a written picture must be."""
import os
import pathlib
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

BUILD_DIR = pathlib.Path(os.environ["RUNIFY_BUILD_DIR"])
PROGRAM = BUILD_DIR / "runify"
PYTHON = "/usr/bin/python3"
# Set by ctest in the AddressSanitizer build.
SANITIZED = bool(os.environ.get("RUNIFY_SANITIZE"))

# The place of the README's example: location code 8FVC2222+22.
PLACE = ["47.0000625", "8.0000625"]

# A user's shell in a UTF-8 locale, so that argument bytes decode alike
# wherever the tests run.
ENVIRONMENT = {**os.environ, "LC_ALL": "C.UTF-8"}


def run_program(arguments, cwd, stdout=subprocess.PIPE):
    """The program as a user starts it; arguments may be texts or bytes.
    A hang fails the test through the timeout."""
    return subprocess.run([os.fsencode(PROGRAM), *map(os.fsencode, arguments)], cwd=cwd,
                          stdout=stdout, stderr=subprocess.PIPE, timeout=60, env=ENVIRONMENT)


def check_picture(path):
    """A whole SVG document: it parses, and rsvg-convert renders it."""
    root = ElementTree.parse(path).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
    if shutil.which("rsvg-convert"):
        png = subprocess.run(["rsvg-convert", path], capture_output=True, timeout=60)
        assert png.returncode == 0 and png.stdout.startswith(b"\x89PNG"), png.stderr


def last_line(stderr):
    lines = stderr.decode("utf-8", "backslashreplace").splitlines()
    return lines[-1] if lines else ""
