#!/usr/bin/python3
"""Runs every benchmark of the project against one build and prints their
figures as one Markdown table, with the machine they ran on:

    /usr/bin/python3 stress/bench/report.py [build folder]    (default build/)

`scripts/bench` builds first, then runs this. The figures come from the
Google Benchmark programs in <build>/plus_codes and <build>/canvas and from
the scripts glyphs/bench/bench_functions.py, runify/bench/whole_run.py (with
the C++ floor, <build>/runify-module/bench/picture_floor),
runify/bench/parallel.py (processes, and threads to tmpfs and to disk) and
canvas/bench/picture_bench.py, read from their output;
drawSigil's growth with the length of its code strings, and its memory over
many calls, are measured here. Every picture is of a new moment, but for
the one row that shows a repeated moment as such. Last, the ratios against
their targets.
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


def ratio(value, target, stretch=None):
    """As 0.87 (target ≤ 1.0, stretch 0.9: stretch met)."""
    goal = f"target ≤ {target}" + (f", stretch {stretch}" if stretch else "")
    if float(value) > target:
        verdict = "not met"
    elif stretch is not None:
        verdict = "stretch met" if float(value) <= stretch else "met, stretch not met"
    else:
        verdict = "met"
    return f"{value} ({goal}: {verdict})"


def whole_runs(build):
    """The rows, and the lines that hold the ratios against their targets."""
    rows, targets = [], []
    script = "runify/bench/whole_run.py"
    text = run([PYTHON, TOP / script, build], build)
    for row in read(r"^drawSigil, (?P<moments>.+?): (?P<sigil>[\d.]+) us, floor (?P<floor>[\d.]+) "
                    r"us, ratio (?P<ratio>[\d.]+)", text, script):
        sigil, floor = float(row["sigil"]) * 1e-6, float(row["floor"]) * 1e-6
        label = f"drawSigil in-process, {row['moments']}, saved to /dev/shm"
        comparison = f"{row['ratio']} × the C++ floor ({duration(floor)})"
        rows.append((label, "1 picture", duration(sigil),
                     f"{comparison}; {per_second(1 / sigil, 'pictures')}"))
        if "cache" not in row["moments"]:
            targets.append(f"drawSigil, {row['moments']}: "
                           f"{ratio(row['ratio'], 1.4, 1.25)} × the C++ floor")
    [counted] = read(r"^instructions a picture, (?P<moments>.+?): drawSigil (?P<sigil>[\d.]+k), "
                     r"floor (?P<floor>[\d.]+k), ratio (?P<ratio>[\d.]+)", text, script)
    rows.append((f"drawSigil in-process, {counted['moments']}, instructions (callgrind)",
                 "1 picture", f"{counted['sigil']} instructions",
                 f"{counted['ratio']} × the C++ floor's ({counted['floor']})"))
    targets.append(f"drawSigil, {counted['moments']}, in instructions (the same on a loaded "
                   f"machine): {ratio(counted['ratio'], 1.4, 1.25)} × the C++ floor")
    [program] = read(r"^program, one picture: (?P<ms>[\d.]+) ms, (?P<mib>[\d.]+) MiB", text,
                     script)
    for row in read(r"^against (?P<bare>.+?): (?P<ms>[\d.]+) ms, ratio (?P<ratio>[\d.]+); "
                    r"(?P<mib>[\d.]+) MiB, difference (?P<more>[-+\d.]+) MiB", text, script):
        bare = f"`{row['bare']}`"
        rows.append(("the runify program, one picture (median wall time)", "3 arguments",
                     f"{program['ms']} ms", f"{row['ratio']} × {bare} ({row['ms']} ms)"))
        rows.append(("the runify program, peak memory (median max RSS)", "3 arguments",
                     f"{program['mib']} MiB", f"{row['more']} MiB over {bare} ({row['mib']} MiB)"))
        if "-I -S" in row["bare"]:
            targets.append(f"the program: {ratio(row['ratio'], 1.0, 0.9)} × {bare} wall time")
            targets.append(f"the program: {ratio(row['more'], 1.0)} MiB peak memory over {bare}")
    return rows, targets


def many_at_once(build):
    """The rows, and the lines of the threads against their targets."""
    script = "runify/bench/parallel.py"
    text = run([PYTHON, TOP / script, build], build)
    rows, targets = [], []
    for row in read(r"^(?P<who>\d+ process.*?|one worker): (?P<rate>\d+) pictures/s"
                    r"(, (?P<times>[\d.]+) times one)?", text, script):
        comparison = f"{row['times']} × one worker" if row["times"] else "one worker"
        rows.append((f"drawSigil, many at once: {row['who']}, to /dev/shm",
                     "a new day each picture", duration(1 / float(row["rate"])),
                     f"{per_second(float(row['rate']), 'pictures')}; {comparison}"))
    threads = read(r"^(?P<count>\d+) threads?, (?P<where>\w+): (?P<rate>\d+) \w+/s, "
                   r"(?P<times>[\d.]+) times one thread", text, script)
    for row in threads:
        rate = float(row["rate"])
        threads_of = f"{row['count']} thread{'s' if row['count'] != '1' else ''}"
        if row["where"] == "Python":  # the threads' floor
            label, work, unit = f"pure Python, {threads_of} of one process", "~100 µs a round", \
                "rounds"
        else:
            label, work, unit = f"drawSigil, {threads_of} of one process, to {row['where']}", \
                "a new day each picture", "pictures"
        rows.append((label, work, duration(1 / rate),
                     f"{per_second(rate, unit)}; {row['times']} × one thread"))
    most = max(int(row["count"]) for row in threads)
    [floor] = [row["times"] for row in threads
               if int(row["count"]) == most and row["where"] == "Python"]
    for row in threads:
        if int(row["count"]) == most > 1 and row["where"] != "Python":
            times = float(row["times"])
            goal, met = (("≥ 0.9", times >= 0.9) if row["where"] == "tmpfs" else
                         ("> 1", times > 1))
            targets.append(f"{most} threads to {row['where']}: {row['times']} × one thread "
                           f"(target {goal}: {'met' if met else 'not met'}; {most} threads of "
                           f"pure Python: {floor} ×)")
    return rows, targets


def memory_over_calls(build):
    """The resident memory of this process after many more drawSigil calls
    than the first ones, a new day each."""
    sys.path.insert(0, str(build / "python"))
    import runify
    page = os.sysconf("SC_PAGE_SIZE")

    def resident():
        return int(pathlib.Path("/proc/self/statm").read_text().split()[1]) * page

    with tempfile.TemporaryDirectory(dir="/dev/shm") as folder, \
            open(os.devnull, "w") as devnull, contextlib.redirect_stdout(devnull):
        target = os.path.join(folder, "sigil.svg")
        measured, done = [], 0
        for calls in (2000, 20000):
            for day in range(done, calls):
                runify.drawSigil(47.0, 8.0, 160.0 + 86400 * day, "2222+22", "8FVC", target)
            measured.append(resident())
            done = calls
    growth = (measured[1] - measured[0]) / 2**10
    yield ("drawSigil, resident memory after 20,000 calls against after 2,000", "a new day each",
           f"{growth:+.0f} KiB", f"{measured[1] / 2**20:.1f} MiB in all")


def canvas_pictures(build):
    # The canvas's other scripts (marker chains) report in their own form.
    for script in [TOP / "canvas/bench/picture_bench.py"]:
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
                runify.drawSigil(47.0, 8.0, 160.0 + 86400 * len(times), code, code, target)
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
    rows, targets = whole_runs(build)
    parallel_rows, parallel_targets = many_at_once(build)
    rows += parallel_rows
    targets += parallel_targets
    rows += [row for section in (memory_over_calls, canvas_pictures, functions,
                                 draw_sigil_sizes, cores)
             for row in section(build)]
    print(header)
    print("| measure | input | time | rate or comparison |\n|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print("\nAgainst the targets, measured in this run:\n")
    for line in targets:
        print(f"- {line}")


if __name__ == "__main__":
    main()
