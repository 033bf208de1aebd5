#!/usr/bin/python3
"""Lists the functions a picture's run of the program executes, in the order
the linker is to lay them out at the front of the program's code
(runify/start_order.txt):

    /usr/bin/python3 runify/start_order.py [program]    # default build/runify

The kernel maps a program's code in blocks around each page a run touches, so
a start that touches pages spread over the whole program makes nearly all of
it resident; laid out together, the code a run needs leaves about 1.1 MiB
less of it resident. The list comes from one run under valgrind's callgrind.
The interpreter's archive was built without a section for each function, so
the linker moves each of its functions with the rest of its object's hot,
plain or cold code. Run this again when the program's code changes much: a
function missing from the list only lies elsewhere, and a name that no longer
exists is passed over.
"""
import bisect
import os
import pathlib
import subprocess
import sys
import tempfile

TOP = pathlib.Path(__file__).resolve().parents[1]
PICTURE = ["47.0000625", "8.0000625", "160"]
HEADER = """\
# The functions a picture's run of the program executes, for the linker to lay
# out together (--symbol-ordering-file); made by runify/start_order.py.
"""


def executed_addresses(program):
    """The addresses of the program's own instructions that one picture's run
    executes."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes",
                        "--compress-strings=no", "--compress-pos=no",
                        f"--callgrind-out-file={trace}", program, *PICTURE],
                       cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        addresses, current = set(), None
        with open(trace) as lines:
            for line in lines:
                if line.startswith("ob="):
                    current = os.path.realpath(line[3:].strip())
                elif current == program and line.startswith("0x"):
                    addresses.add(int(line.split()[0], 16))
    return addresses


def functions(program):
    """(start, size, name) of each function the program defines, by start."""
    listing = subprocess.run(["nm", "--defined-only", "--print-size", program],
                             capture_output=True, text=True, check=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTwW" and int(fields[1], 16) > 0:
            found.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    return sorted(found)


def main():
    program = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else TOP / "build/runify")
    table = functions(program)
    starts = [start for start, _, _ in table]
    executed = {}
    for address in executed_addresses(program):
        index = bisect.bisect_right(starts, address) - 1
        if index >= 0 and address < starts[index] + table[index][1]:
            executed[index] = table[index][2]
    names = list(dict.fromkeys(executed[index] for index in sorted(executed)))
    (TOP / "runify/start_order.txt").write_text(HEADER + "".join(f"{n}\n" for n in names))


if __name__ == "__main__":
    main()
