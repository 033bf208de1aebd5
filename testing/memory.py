"""Gauges of this process's memory, for the tests that look for growth."""
import os


def resident_bytes():
    """The resident set size, from /proc/self/statm."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
