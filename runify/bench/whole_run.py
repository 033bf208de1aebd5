#!/usr/bin/python3
"""Whole runs of the runify program against a bare interpreter start, and
drawSigil in-process.

    /usr/bin/python3 runify/bench/whole_run.py [build folder] [--runs N]

Prints the median wall time of one picture against `python3 -c pass`
(alternating runs; target at most 1.15 times), the peak memory of each (target
at most 2 MiB more), and drawSigil's pictures per second on one core, saved
to /dev/shm (target at least 10,000).
"""
import argparse
import contextlib
import io
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

TOP = pathlib.Path(__file__).resolve().parents[2]
PLACE = ["47.0000625", "8.0000625", "160"]
BARE = ["/usr/bin/python3", "-c", "pass"]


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


def pictures_per_second(modules, seconds=3.0):
    sys.path.insert(0, str(modules))
    import runify
    target = "/dev/shm/runify-bench.svg"
    arguments = (47.0000625, 8.0000625, 160.0, "2222+22", "8FVC", target)
    count = 0
    with contextlib.redirect_stdout(io.StringIO()) as sink:
        start = time.perf_counter()
        while (elapsed := time.perf_counter() - start) < seconds:
            for _ in range(100):
                runify.drawSigil(*arguments)
            count += 100
            sink.seek(0)
            sink.truncate()
    os.unlink(target)
    return count / elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", type=pathlib.Path, default=TOP / "build")
    parser.add_argument("--runs", type=int, default=200)
    options = parser.parse_args()
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

    build = options.build.resolve()
    program = build / "runify"
    picture = [str(program), *PLACE]
    with tempfile.TemporaryDirectory(dir="/dev/shm") as folder:
        os.chdir(folder)
        times = {"runify": [], "bare": []}
        for _ in range(options.runs):
            times["runify"].append(wall_time(picture))
            times["bare"].append(wall_time(BARE))
        runify, bare = (statistics.median(times[k]) * 1e3 for k in ("runify", "bare"))
        memory = {k: max(peak_memory(c) for _ in range(20))
                  for k, c in (("runify", picture), ("bare", BARE))}
        os.chdir(TOP)
    print(f"one picture   {runify:7.2f} ms   python3 -c pass {bare:7.2f} ms   "
          f"ratio {runify / bare:.3f} (target <= 1.15)")
    print(f"peak memory   {memory['runify'] / 1024:7.2f} MiB  python3 -c pass "
          f"{memory['bare'] / 1024:7.2f} MiB  difference "
          f"{(memory['runify'] - memory['bare']) / 1024:+.2f} MiB (target <= +2)")
    rate = pictures_per_second(build / "python")
    print(f"drawSigil     {rate:9.0f} pictures/s in-process, to /dev/shm (target >= 10000)")


if __name__ == "__main__":
    main()
