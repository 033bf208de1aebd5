#!/usr/bin/python3
"""drawSigil in-process against its C++ floor, and whole runs of the runify
program against a bare interpreter's start.

    /usr/bin/python3 runify/bench/whole_run.py [build folder] [--runs N]

In-process, every picture is of a new moment, as a user's are: a new day each
picture, or random moments from 1900 to 2100; the same moment again and again
is shown too, but only as what it is, since libswe then serves the planets
from its cache. Each sequence is drawn by drawSigil and by the floor
(<build>/runify-module/bench/picture_floor: the same work in plain C++ over
libswe, saved the same way), alternately, many times over; the figures are
the medians of the times and of the ratios of neighbouring pairs, against
the targets drawSigil <= 1.4 times the floor (stretch 1.25). The same for
the new day each picture in instructions, counted by callgrind, which a
machine's load changes far less than it changes times.

The program's median wall time over runs alternating with `python3 -c pass`
and `python3 -I -S -c pass` (the like-for-like start: no site, no
environment), and the median peak memory of each (GNU time), against the
targets at most 1.0 times `python3 -I -S -c pass` (stretch 0.9) and at most
1 MiB more.
"""
import argparse
import contextlib
import io
import os
import pathlib
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

TOP = pathlib.Path(__file__).resolve().parents[2]
# The place the floor draws too, with the codes the command line cuts from it.
PLACE = (47.0000625, 8.0000625)
CODES = ("2222+22", "8FVC")
# Short sequences many times over, so that each pair of measures lies close
# together in time on a machine whose load changes.
PICTURES = 200
REPETITIONS = 25
EPOCH = 160.0
BARE = {"python3 -c pass": ["/usr/bin/python3", "-c", "pass"],
        "python3 -I -S -c pass": ["/usr/bin/python3", "-I", "-S", "-c", "pass"]}


def sequences():
    rng = random.Random(12)
    year1900, year2100 = -2208988800, 4102444800
    return {
        "a new day each picture": [EPOCH + 86400 * i for i in range(PICTURES)],
        "random moments, 1900 to 2100": [rng.uniform(year1900, year2100)
                                         for _ in range(PICTURES)],
        "same moment, served from libswe's cache": [EPOCH] * PICTURES,
    }


class Floor:
    """The floor program, drawing the whole sequence once for each request."""

    def __init__(self, program, folder, moments):
        listing = pathlib.Path(folder, "moments.txt")
        listing.write_text("".join(f"{moment!r}\n" for moment in moments))
        self.process = subprocess.Popen([program, os.path.join(folder, "floor.svg"), listing],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def draw(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        if not answer:
            sys.exit(f"the floor program failed (status {self.process.wait()})")
        return float(answer[0])

    def close(self):
        self.process.stdin.close()
        if self.process.wait() != 0:
            sys.exit(f"the floor program failed (status {self.process.returncode})")


def draw_sigil(runify, moments, target, sink):
    start = time.perf_counter()
    for count, epoch in enumerate(moments):
        runify.drawSigil(*PLACE, epoch, *CODES, target)
        if count % 100 == 99:
            sink.seek(0)
            sink.truncate()
    return time.perf_counter() - start


def in_process(build, folder):
    """{sequence: (drawSigil's median seconds per picture, the floor's, the
    median ratio of the two over the repetitions)}."""
    sys.path.insert(0, str(build / "python"))
    import runify
    target = os.path.join(folder, "sigil.svg")
    figures = {}
    with contextlib.redirect_stdout(io.StringIO()) as sink:
        for name, moments in sequences().items():
            floor = Floor(build / "runify-module/bench/picture_floor", folder, moments)
            draw_sigil(runify, moments[:100], target, sink)  # warm, as the floor is after its first
            floor.draw()
            times = {"drawSigil": [], "floor": []}
            for _ in range(REPETITIONS):
                times["floor"].append(floor.draw())
                times["drawSigil"].append(draw_sigil(runify, moments, target, sink))
            floor.close()
            # The last moment's pictures: the floor formats the same elements.
            sizes = [os.path.getsize(os.path.join(folder, f)) for f in ("sigil.svg", "floor.svg")]
            if abs(sizes[0] - sizes[1]) > sizes[0] // 100:
                sys.exit(f"the floor's picture has {sizes[1]} bytes, drawSigil's {sizes[0]}")
            figures[name] = (*(statistics.median(times[k]) / len(moments)
                               for k in ("drawSigil", "floor")),
                             statistics.median(s / f for s, f in zip(times["drawSigil"],
                                                                     times["floor"])))
    return figures


def collected(command, **environment):
    """The instructions callgrind counted in a run of `command`."""
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(["valgrind", "--tool=callgrind",
                               f"--callgrind-out-file={folder}/counts", *command],
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, input="\n",
                              env={**os.environ, **environment})
    counts = re.findall(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not counts:
        sys.exit(f"{command[0]} under callgrind failed:\n{done.stderr}")
    return int(counts[-1])


def instructions(build, folder):
    """drawSigil's and the floor's instructions a picture, a new day each:
    counts, which a machine's load does not change as it changes times.
    drawSigil's from its call to its return; the floor's as the difference
    of two runs, one twice as long, so that its start is left out. The hash
    seed is fixed, so that the interpreter's dictionaries probe alike."""
    moments = sequences()["a new day each picture"]
    target = os.path.join(folder, "counted.svg")
    script = (f"import sys, io, contextlib\n"
              f"sys.path.insert(0, {str(build / 'python')!r})\n"
              f"import runify\n"
              f"with contextlib.redirect_stdout(io.StringIO()):\n"
              f"    for epoch in {moments!r}:\n"
              f"        runify.drawSigil(*{PLACE!r}, epoch, *{CODES!r}, {target!r})\n")
    sigil = collected(["--toggle-collect=runify::drawSigil*", "/usr/bin/python3", "-c", script],
                      PYTHONHASHSEED="0") / len(moments)
    runs = []
    for repeat in (1, 2):
        listing = pathlib.Path(folder, "counted.txt")
        listing.write_text("".join(f"{moment!r}\n" for moment in moments * repeat))
        runs.append(collected([str(build / "runify-module/bench/picture_floor"),
                               os.path.join(folder, "floor.svg"), str(listing)]))
    return sigil, (runs[1] - runs[0]) / len(moments)


def wall_time(command):
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed")
    return elapsed


def peak_memory(command):
    """Max RSS in KiB, through GNU time: a child spawned from this interpreter
    would inherit its high-water mark across exec."""
    report = subprocess.run(["/usr/bin/time", "-f", "%M", *command],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if report.returncode != 0:
        sys.exit(report.stderr)
    return int(report.stderr.split()[-1])


def whole_runs(program, runs):
    """Median wall seconds and median peak KiB of the program and of each
    bare start, from alternating runs in the current folder."""
    commands = {"runify": [str(program), *map(str, PLACE), str(int(EPOCH))], **BARE}
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            times[name].append(wall_time(command))
    memory = {name: statistics.median(peak_memory(command) for _ in range(21))
              for name, command in commands.items()}
    return {name: (statistics.median(times[name]), memory[name]) for name in commands}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", type=pathlib.Path, default=TOP / "build")
    parser.add_argument("--runs", type=int, default=200)
    options = parser.parse_args()
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    build = options.build.resolve()

    with tempfile.TemporaryDirectory(dir="/dev/shm") as folder:
        os.chdir(folder)
        runs = whole_runs(build / "runify", options.runs)
        os.chdir(TOP)
        pictures = in_process(build, folder)
        counted = instructions(build, folder)

    for name, (sigil, floor, ratio) in pictures.items():
        print(f"drawSigil, {name}: {sigil * 1e6:.1f} us, floor {floor * 1e6:.1f} us, "
              f"ratio {ratio:.2f} (target <= 1.4, stretch 1.25)")
    sigil, floor = counted
    print(f"instructions a picture, a new day each picture: drawSigil {sigil / 1e3:.1f}k, "
          f"floor {floor / 1e3:.1f}k, ratio {sigil / floor:.2f}")
    wall, peak = runs.pop("runify")
    print(f"program, one picture: {wall * 1e3:.2f} ms, {peak / 1024:.2f} MiB")
    for name, (bare_wall, bare_peak) in runs.items():
        print(f"against {name}: {bare_wall * 1e3:.2f} ms, ratio {wall / bare_wall:.3f}; "
              f"{bare_peak / 1024:.2f} MiB, difference {(peak - bare_peak) / 1024:+.2f} MiB")
    print("targets against python3 -I -S -c pass: ratio <= 1.0 (stretch 0.9), "
          "difference <= +1 MiB")


if __name__ == "__main__":
    main()
