#!/usr/bin/python3
"""Many pictures at once: drawSigil in N processes against 1, 2 and N
threads of one process, a new day each picture.

    /usr/bin/python3 runify/bench/parallel.py [build folder] [--workers N]

Prints the pictures per second of one worker, of N processes (in one folder,
and in a folder each), and of 1, 2 and N threads of this process saving to
tmpfs and to a folder on disk (median of several rounds, the counts taking
turns). A picture holds the GIL for all but its save, so threads take turns;
saves into one folder contend on its directory lock in the kernel. The
threads' floor, in the same rounds: threads of pure Python work as long as a
picture, which take turns at the interpreter's switch interval alone, and so
show what threads holding the GIL can make on this machine.
"""
import argparse
import contextlib
import math
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOP = pathlib.Path(__file__).resolve().parents[2]
PICTURES = 2000  # per process
THREAD_PICTURES = 600  # per thread and round
ROUNDS = 7
DAY = 86400

# One worker's loop; the workers wait for a common start, so that their
# loops overlap although they start at different times.
WORKER = """
import os, sys, time
sys.path.insert(0, sys.argv[1])
import runify
folder, worker, start = sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
target = os.path.join(folder, f"sigil-{worker}.svg")
time.sleep(max(0.0, start - time.time()))
began = time.time()
for day in range(PICTURES):
    runify.drawSigil(47.0000625, 8.0000625, 160.0 + 86400 * day, "2222+22", "8FVC", target)
print(began, time.time(), file=sys.stderr)
""".replace("PICTURES", str(PICTURES))


def in_processes(build, folder, workers, own_folders=False):
    """Pictures per second of `workers` processes, from the first start to the
    last end; each in a folder of its own if so asked."""
    start = time.time() + 0.5 + 0.05 * workers
    folders = [folder] * workers
    if own_folders:
        folders = [os.path.join(folder, str(worker)) for worker in range(workers)]
        for own in folders:
            os.mkdir(own)
    processes = [subprocess.Popen([sys.executable, "-c", WORKER, str(build / "python"),
                                   folders[worker], str(worker), repr(start)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                 for worker in range(workers)]
    spans = []
    for process in processes:
        _, report = process.communicate()
        if process.returncode != 0:
            sys.exit(report)
        spans.append([float(value) for value in report.split()[-2:]])
    return workers * PICTURES / (max(end for _, end in spans) - min(began for began, _ in spans))


def pure_python(day):
    """Some 100 µs of the interpreter's own work, about a picture's length."""
    return "".join(f"{math.sin(day + i):.3f}" for i in range(300))


def in_threads(runify, folder, workers, first_day):
    """Pictures per second of `workers` threads of this process, each saving
    under a name of its own, each picture a new day from `first_day` on; with
    no folder, as many rounds of pure_python instead."""
    barrier = threading.Barrier(workers + 1)

    def work(worker):
        if folder is None:
            picture = pure_python
        else:
            target = os.path.join(folder, f"sigil-{worker}.svg")

            def picture(n):
                runify.drawSigil(47.0000625, 8.0000625, 160.0 + DAY * n, "2222+22", "8FVC",
                                 target)
        day = first_day + worker * THREAD_PICTURES
        barrier.wait()
        for n in range(day, day + THREAD_PICTURES):
            picture(n)

    threads = [threading.Thread(target=work, args=(worker,)) for worker in range(workers)]
    for thread in threads:
        thread.start()
    barrier.wait()
    began = time.perf_counter()
    for thread in threads:
        thread.join()
    return workers * THREAD_PICTURES / (time.perf_counter() - began)


def thread_table(build, folders, counts):
    """{(folder's name, threads): median pictures per second}. Days from 1800
    on (the system's ephemeris data covers 1800 to 2400), a new one each
    picture of a round, each round's after the last's."""
    sys.path.insert(0, str(build / "python"))
    import runify
    first_day = -62000  # 1800-03-31, in days since 1970
    rates = {}
    with open(os.devnull, "w") as devnull, contextlib.redirect_stdout(devnull):
        runify.drawSigil(47.0, 8.0, 0.0, "2222+22", "8FVC", os.path.join(folders[0][1], "warm"))
        for _ in range(ROUNDS):
            for name, folder in folders:
                for count in counts:
                    rate = in_threads(runify, folder, count, first_day)
                    rates.setdefault((name, count), []).append(rate)
                    first_day += count * THREAD_PICTURES
    assert first_day < 157000, "beyond 2400"
    return {key: statistics.median(values) for key, values in rates.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", type=pathlib.Path, default=TOP / "build")
    parser.add_argument("--workers", type=int, default=min(4, len(os.sched_getaffinity(0))))
    parser.add_argument("--threads-only", action="store_true")
    options = parser.parse_args()
    build, workers = options.build.resolve(), options.workers
    counts = sorted({1, 2, workers})
    with tempfile.TemporaryDirectory(dir="/dev/shm") as ram, \
            tempfile.TemporaryDirectory(dir=build) as disk:
        if not options.threads_only:
            one = in_processes(build, ram, 1)
            processes = in_processes(build, ram, workers)
            apart = in_processes(build, ram, workers, own_folders=True)
            print(f"one worker: {one:.0f} pictures/s")
            print(f"{workers} processes: {processes:.0f} pictures/s, {processes / one:.2f} "
                  "times one")
            print(f"{workers} processes, a folder each: {apart:.0f} pictures/s, "
                  f"{apart / one:.2f} times one")
        rates = thread_table(build, [("tmpfs", ram), ("disk", disk), ("Python", None)],
                             counts)
    for (name, count), rate in rates.items():
        alone = rates[(name, 1)]
        unit = "rounds" if name == "Python" else "pictures"
        print(f"{count} thread{'s' if count > 1 else ''}, {name}: {rate:.0f} {unit}/s, "
              f"{rate / alone:.2f} times one thread")


if __name__ == "__main__":
    main()
