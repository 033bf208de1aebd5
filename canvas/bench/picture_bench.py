"""Whole pictures per second through the Python interface: built, written
with asSvg, and saved to /dev/shm. Run with build/python on PYTHONPATH:

    PYTHONPATH=build/python /usr/bin/python3 canvas/bench/picture_bench.py
"""
import os
import sys
import tempfile
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pictures import whole_picture  # noqa: E402  (1 disc, 3 gradients, 8 arcs, 2 sigils)


def rate(statement):
    """Calls per second, the best of five rounds of about 0.2 s each."""
    timer = timeit.Timer(statement)
    number, _ = timer.autorange()
    return number / min(timer.repeat(repeat=5, number=number))


def main():
    folder = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    target = os.path.join(folder, "picture.svg")
    try:
        built = rate(whole_picture)
        written = rate(lambda: whole_picture().asSvg())
        saved = rate(lambda: whole_picture().saveSvg(target))
    finally:
        if os.path.exists(target):
            os.remove(target)
        os.rmdir(folder)
    size = len(whole_picture().asSvg())
    print(f"picture of {size} bytes of SVG")
    for label, per_second in [("built", built), ("built + asSvg", written),
                              ("built + saveSvg to " + os.path.dirname(folder), saved)]:
        print(f"{label:32s} {per_second:10.0f} per second  {1e6 / per_second:8.1f} us each")


if __name__ == "__main__":
    main()
