"""Saves as root and as nobody, in a fresh interpreter each: what the save
tests of this folder share."""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

import pytest

import drawSvg as svg

from build_tree import MODULES

NOBODY = 65534
AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to act as root and nobody")

# Draws `circles` circles and saves them at argv[1], or, with argv[3] "open",
# writes the same text through os.open as open(path, "w") would (without
# blocking on a pipe no one reads); prints the errno of a failure.
SAVE = r"""
import fcntl, os, sys
import drawSvg as svg
target, circles, how = sys.argv[1], int(sys.argv[2]), sys.argv[3]
d = svg.Drawing(10, 10)
for i in range(circles):
    d.append(svg.Circle(i, 0, 5, fill="red"))
os.write(2, b"<save>\n")
try:
    if how == "open":
        fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOCTTY | os.O_NONBLOCK, 0o666)
        fcntl.fcntl(fd, fcntl.F_SETFL, 0)
        with open(fd, "w", encoding="utf-8") as file:
            file.write(d.asSvg())
    else:
        d.saveSvg(target)
except OSError as error:
    print(error.errno, error.filename, flush=True)
os.write(2, b"</save>\n")
"""


def picture(circles=1):
    """The bytes SAVE writes."""
    d = svg.Drawing(10, 10)
    for i in range(circles):
        d.append(svg.Circle(i, 0, 5, fill="red"))
    return d.asSvg().encode()


@pytest.fixture(scope="session")
def modules():
    """drawSvg where nobody may read it: the build tree may lie where nobody
    cannot."""
    folder = tempfile.mkdtemp(prefix="save-modules-")
    os.chmod(folder, 0o755)
    for module in MODULES.glob("drawSvg*.so"):
        shutil.copy(module, folder)
    yield folder
    shutil.rmtree(folder)


def command(modules, target, *, user="root", circles=1, how="save", prefix=()):
    """The command line and environment of SAVE as `user`, under `prefix`
    (strace, prlimit)."""
    return ([*prefix, *(AS_NOBODY if user == "nobody" else []), sys.executable, "-c", SAVE,
             str(target), str(circles), how], {**os.environ, "PYTHONPATH": modules})


def save(modules, target, *, timeout=60, **options):
    """SAVE run to its end: its CompletedProcess, standard output as bytes."""
    argv, env = command(modules, target, **options)
    return subprocess.run(argv, env=env, capture_output=True, timeout=timeout)


def failure(done):
    """(errno, filename) of the save, or None when it got through."""
    assert done.returncode == 0, done.stderr.decode()
    words = done.stdout.split()
    return (int(words[0]), os.fsdecode(words[1])) if words else None


def acl(*entries):
    """The raw system.posix_acl_access value of (tag, permissions, id)
    entries, tags as getfacl names them, as the kernel keeps it."""
    tags = {"user::": 0x01, "user": 0x02, "group::": 0x04, "group": 0x08, "mask": 0x10,
            "other": 0x20}
    return struct.pack("<I", 2) + b"".join(
        struct.pack("<HHI", tags[tag], permissions, 0xFFFFFFFF if who is None else who)
        for tag, permissions, who in entries)


def metadata(path):
    """Owner, group, mode, and every extended attribute (ACLs among them)."""
    status = os.lstat(path)
    attributes = {name: os.getxattr(path, name, follow_symlinks=False)
                  for name in sorted(os.listxattr(path, follow_symlinks=False))}
    return status.st_uid, status.st_gid, status.st_mode, attributes


def snapshot(top):
    """What a folder holds, each entry by its path under `top`: its bytes,
    link text or kind, owner, group, mode, number of names and inode."""
    entries = {}
    for folder, names, files in os.walk(top):
        for name in names + files:
            path = pathlib.Path(folder, name)
            status = os.lstat(path)
            if path.is_symlink():
                held = os.readlink(path)
            elif path.is_file():
                held = path.read_bytes()
            else:
                held = oct(status.st_mode >> 12)
            entries[str(path.relative_to(top))] = (held, status.st_uid, status.st_gid,
                                                   status.st_mode, status.st_nlink, status.st_ino)
    return entries


def changes(before, after):
    """`after`, each entry's inode told as whether it is the same as before."""
    return {name: (*entry[:5], before.get(name, (None,) * 6)[5] == entry[5])
            for name, entry in after.items()}
