#!/usr/bin/python3
"""Many pictures at once: drawSigil in N processes against N threads of one
process, a new day each picture.

    /usr/bin/python3 runify/bench/parallel.py [build folder] [--workers N]

Prints the pictures per second of one worker, of N processes (in one folder,
and in a folder each) and of N threads.
Only the save releases the GIL, so threads mostly wait for each other; and
saves into one folder contend on its directory lock in the kernel.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

TOP = pathlib.Path(__file__).resolve().parents[2]
PICTURES = 2000  # per worker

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


def in_threads(build, folder, workers):
    sys.path.insert(0, str(build / "python"))
    import runify
    barrier = threading.Barrier(workers + 1)

    def work(worker):
        target = os.path.join(folder, f"sigil-{worker}.svg")
        barrier.wait()
        for day in range(PICTURES):
            runify.drawSigil(47.0000625, 8.0000625, 160.0 + 86400 * day, "2222+22", "8FVC",
                             target)

    threads = [threading.Thread(target=work, args=(worker,)) for worker in range(workers)]
    for thread in threads:
        thread.start()
    barrier.wait()
    began = time.perf_counter()
    for thread in threads:
        thread.join()
    return workers * PICTURES / (time.perf_counter() - began)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", type=pathlib.Path, default=TOP / "build")
    parser.add_argument("--workers", type=int, default=min(4, len(os.sched_getaffinity(0))))
    options = parser.parse_args()
    build, workers = options.build.resolve(), options.workers
    with tempfile.TemporaryDirectory(dir="/dev/shm") as folder, \
            open(os.devnull, "w") as devnull:
        one = in_processes(build, folder, 1)
        processes = in_processes(build, folder, workers)
        apart = in_processes(build, folder, workers, own_folders=True)
        sys.stdout, stdout = devnull, sys.stdout
        threads = in_threads(build, folder, workers)
        sys.stdout = stdout
    print(f"one worker: {one:.0f} pictures/s")
    print(f"{workers} processes: {processes:.0f} pictures/s, {processes / one:.2f} times one")
    print(f"{workers} processes, a folder each: {apart:.0f} pictures/s, "
          f"{apart / one:.2f} times one")
    print(f"{workers} threads: {threads:.0f} pictures/s, {threads / one:.2f} times one")


if __name__ == "__main__":
    main()
