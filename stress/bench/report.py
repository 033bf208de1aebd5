#!/usr/bin/python3
"""Runs every benchmark of the project against one build and prints their
figures as one Markdown table, with the machine they ran on:

    /usr/bin/python3 stress/bench/report.py [build folder]    (default build/)

`scripts/bench` builds first, then runs this. The figures come from the
Google Benchmark programs in <build>/plus_codes and <build>/canvas and from
the scripts glyphs/bench/bench_functions.py, runify/bench/whole_run.py and
canvas/bench/*.py, read from their output; drawSigil's growth with the
length of its code strings is measured here.
"""
import contextlib
import json
import os
import pathlib
import platform
import random
import re
import subprocess
import sys
import tempfile
import time

TOP = pathlib.Path(__file__).resolve().parents[2]
PYTHON = "/usr/bin/python3"
SIZES = (10**3, 10**4, 10**5)
ALPHABET = "23456789CFGHJMPQRVWX"
SUPERSCRIPTS = str.maketrans("0123456789", "⁰¹²³⁴⁵⁶⁷⁸⁹")


def duration(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            return f"{seconds / scale:.3g} {unit}"


def per_second(rate, unit):
    """As 6.48k pictures/s."""
    for suffix, scale in (("M", 1e6), ("k", 1e3), ("", 1)):
        if rate >= scale or not suffix:
            return f"{rate / scale:.3g}{suffix} {unit}/s"


def per_character(seconds, size):
    return f"{seconds / size * 1e9:.3g} ns/char"


def count(n):
    """Powers of ten as 10³ and the like."""
    power = len(str(n)) - 1
    return "10" + str(power).translate(SUPERSCRIPTS) if n == 10**power and power > 1 else str(n)


def run(command, build):
    done = subprocess.run(command, capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": str(build / "python")})
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed:\n{done.stderr}")
    return done.stdout


def read(pattern, text, source):
    """Every match of pattern in text; none stops the report, naming the
    benchmark whose output changed."""
    found = [match.groupdict() for match in re.finditer(pattern, text, re.MULTILINE)]
    if not found:
        sys.exit(f"{source}: no line of its output matches {pattern!r}:\n{text}")
    return found


def machine():
    model = next((line.split(":", 1)[1].strip() for line in
                  pathlib.Path("/proc/cpuinfo").read_text().splitlines()
                  if line.startswith("model name")), platform.machine())
    debian = pathlib.Path("/etc/debian_version")
    system = f"Debian {debian.read_text().strip()}" if debian.exists() else platform.platform()
    load = ", ".join(f"{value:.1f}" for value in os.getloadavg())
    return (f"nproc {len(os.sched_getaffinity(0))}, {model}; {system}, Linux "
            f"{platform.release()}; Python {platform.python_version()}; load average {load} "
            f"at the start")


def whole_runs(build):
    script = "runify/bench/whole_run.py"
    text = run([PYTHON, TOP / script, build], build)
    [wall] = read(r"one picture\s+(?P<runify>[\d.]+) ms\s+python3 -c pass\s+(?P<bare>[\d.]+) ms"
                  r"\s+ratio (?P<ratio>[\d.]+)", text, script)
    [peak] = read(r"peak memory\s+(?P<runify>[\d.]+) MiB\s+python3 -c pass\s+(?P<bare>[\d.]+) "
                  r"MiB\s+difference (?P<more>[-+\d.]+) MiB", text, script)
    [rate] = read(r"drawSigil\s+(?P<rate>\d+) pictures/s", text, script)
    pictures = float(rate["rate"])
    yield ("drawSigil in-process, saved to /dev/shm", "1 picture", duration(1 / pictures),
           per_second(pictures, "pictures"))
    yield ("the runify program, one picture (median wall time)", "3 arguments",
           f"{wall['runify']} ms", f"{wall['ratio']} × `python3 -c pass` ({wall['bare']} ms)")
    yield ("the runify program, peak memory (max RSS)", "3 arguments", f"{peak['runify']} MiB",
           f"{peak['more']} MiB over `python3 -c pass` ({peak['bare']} MiB)")


def canvas_pictures(build):
    for script in sorted((TOP / "canvas/bench").glob("*.py")):
        text = run([PYTHON, script], build)
        for row in read(r"^(?P<label>\S.*?)\s+(?P<rate>[\d.]+) per second\s+(?P<us>[\d.]+) us "
                        r"each", text, script.relative_to(TOP)):
            yield (f"drawSvg picture, {row['label']}", "1 picture",
                   duration(float(row["us"]) * 1e-6), per_second(float(row["rate"]), "pictures"))


def functions(build):
    script = "glyphs/bench/bench_functions.py"
    text = run([PYTHON, TOP / script], build)
    for row in read(r"^(?P<what>\S.*?)\s+(?P<size>\d+)\s+(?P<us>[\d.]+) us", text, script):
        size, seconds = int(row["size"]), float(row["us"]) * 1e-6
        if size in SIZES:
            yield row["what"], f"{count(size)} chars", duration(seconds), \
                per_character(seconds, size)
        elif size == 1:
            yield row["what"], "1 chart", duration(seconds), per_second(1 / seconds, "charts")


def draw_sigil_sizes(build):
    """drawSigil with both code strings of each size, best of five."""
    sys.path.insert(0, str(build / "python"))
    import runify
    rng = random.Random(1)
    ram = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=ram) as folder, \
            open(os.devnull, "w") as devnull, contextlib.redirect_stdout(devnull):
        target = os.path.join(folder, "sigil.svg")
        for size in SIZES:
            code = "".join(rng.choice(ALPHABET) for _ in range(size))
            times = []
            for _ in range(5):
                start = time.perf_counter()
                runify.drawSigil(47.0, 8.0, 160.0, code, code, target)
                times.append(time.perf_counter() - start)
            seconds = min(times)
            yield ("drawSigil, saved to /dev/shm", f"two codes of {count(size)} chars",
                   duration(seconds), per_character(seconds, size))


def cores(build):
    for program in sorted([*build.glob("plus_codes/*bench*"), *build.glob("canvas/*bench*")]):
        if not program.is_file() or not os.access(program, os.X_OK):
            continue
        for result in json.loads(run([program, "--benchmark_format=json"], build))["benchmarks"]:
            name, _, argument = result["name"].partition("/")
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[result["time_unit"]]
            seconds = result["real_time"] * scale
            if "bytes_per_second" in result:
                rate = f"{result['bytes_per_second'] / 2**20:.3g} MiB/s"
            elif "items_per_second" in result:
                rate = per_second(result["items_per_second"], "items")
            else:
                rate = per_second(1 / seconds, "runs")
            yield (f"{program.name} {name} (C++ core)",
                   f"n = {count(int(argument))}" if argument else "1", duration(seconds), rate)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else TOP / "build").resolve()
    header = f"Machine: {machine()}\n"
    rows = [row for section in (whole_runs, canvas_pictures, functions, draw_sigil_sizes, cores)
            for row in section(build)]
    print(header)
    print("| measure | input | time | rate or comparison |\n|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
