"""Chains of markers, each holding a path that uses the next, built through the
Python interface from either end. Every append checks for a cycle; the time
per marker should not grow with the chain's length. Run with build/python on
PYTHONPATH:

    PYTHONPATH=build/python /usr/bin/python3 canvas/bench/marker_chain_bench.py
"""
import time

import drawSvg as svg

LENGTHS = [4000, 16000, 64000]


def chain(length, from_the_bottom):
    markers = [svg.Marker(-1, -1, 1, 1) for _ in range(length)]
    order = range(length - 2, -1, -1) if from_the_bottom else range(length - 1)
    for i in order:
        markers[i].append(svg.Path(marker_end=markers[i + 1]).M(0, 0).l(1, 0))
    return markers


def seconds(length, from_the_bottom):
    """The best of three builds."""
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        chain(length, from_the_bottom)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    for from_the_bottom in (True, False):
        taken = {length: seconds(length, from_the_bottom) for length in LENGTHS}
        floor = taken[LENGTHS[0]] / LENGTHS[0]
        for length, total in taken.items():
            print(f"{'bottom-up' if from_the_bottom else 'top-down':9s} {length:6d} markers "
                  f"{total * 1e3:8.1f} ms  {total / length * 1e6:6.2f} us each  "
                  f"{total / length / floor:5.2f}x the shortest chain's")


if __name__ == "__main__":
    main()
