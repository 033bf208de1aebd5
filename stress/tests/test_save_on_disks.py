"""Saves on the file systems where the easy ways fail: an ext2 that cannot
reserve room (fallocate is EOPNOTSUPP), full; an ext4 with no inode left; a
picture that is a mount point of its own. Each in a mount namespace of its
own (unshare -m), over a loop-mounted image or a tmpfs, gone with it."""
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from save_cases import modules, needs_root, picture  # noqa: F401

HERE = pathlib.Path(__file__).parent

# Runs in the namespace: makes the disk, sets the scene, saves in a fresh
# interpreter, and prints what came of it.
IN_NAMESPACE = r"""
import json, os, pathlib, subprocess, sys
from save_cases import failure, save
from test_save_as_open import OLD, old_picture

case, work, modules = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
disk = work / "disk"
disk.mkdir()

def mount(*arguments):
    done = subprocess.run(["mount", *arguments], capture_output=True, text=True)
    if done.returncode != 0:
        print(json.dumps({"skip": f"mount {' '.join(arguments)}: {done.stderr.strip()}"}))
        sys.exit()

def image(mkfs, size, *options):
    (work / "image").write_bytes(bytes(size))
    subprocess.run([mkfs, "-q", "-F", "-m", "0", *options, str(work / "image")], check=True,
                   capture_output=True)
    mount("-o", "loop", str(work / "image"), str(disk))

def fill(make):
    try:
        for n in range(100000):
            make(disk / f"filler{n}")
    except OSError as error:
        assert error.errno == 28, error

def no_room(path):
    with open(path, "wb", buffering=0) as filler:
        while True:
            filler.write(bytes(4096))

target = disk / "picture.svg"
if case.startswith("ext2"):
    image("mkfs.ext2", 1 << 20, "-b", "1024")
    old_picture(target)
    os.link(target, disk / "other.svg")
    if case == "ext2, full":
        fill(no_room)
elif case == "ext4, no inode left":
    image("mkfs.ext4", 4 << 20, "-N", "16", "-O", "^has_journal")
    old_picture(target, 0, 0, 0o644)
    fill(lambda path: path.touch())
else:  # a picture that is a mount point of its own
    mount("-t", "tmpfs", "tmpfs", str(disk))
    old_picture(disk / "source.svg", 0, 0, 0o644)
    target.touch()
    mount("--bind", str(disk / "source.svg"), str(target))
names, inode = sorted(os.listdir(disk)), os.stat(target).st_ino
done = save(modules, target, circles=2000)
print(json.dumps({"error": failure(done), "names": sorted(os.listdir(disk)) == names,
                  "same file": os.stat(target).st_ino == inode,
                  "old": target.read_bytes() == OLD, "content": target.read_bytes().decode()}))
subprocess.run(["umount", "--recursive", str(disk)], check=True)
"""


# The case, and what the save gives: the errno it fails with (the old
# picture whole), or None: written in place, the same file, whole.
@needs_root
@pytest.mark.parametrize("case, error", [
    ("ext2, full", 28),
    ("ext2, room enough", None),
    ("ext4, no inode left", None),
    ("a single file bind-mounted", None),
])
def test_a_save_on_a_hard_disk_ends_old_or_new(tmp_path, modules, case, error):
    for tool in ("unshare", "mkfs.ext2", "mkfs.ext4"):
        if shutil.which(tool) is None:
            pytest.skip(f"needs {tool}")
    done = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, "-c",
                           IN_NAMESPACE, case, str(tmp_path), modules],
                          env={**os.environ,
                               "PYTHONPATH": f"{HERE}{os.pathsep}{os.environ['PYTHONPATH']}"},
                          capture_output=True, text=True, timeout=120)
    if done.returncode != 0 and "unshare failed" in done.stderr:
        pytest.skip(f"no mount namespace here: {done.stderr.strip()}")
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    if "skip" in result:
        pytest.skip(result["skip"])
    assert result["names"] and result["same file"]
    if error is not None:
        assert result["error"] == [error, str(tmp_path / "disk/picture.svg")]
        assert result["old"]
        return
    assert result["error"] is None
    assert result["content"] == picture(2000).decode()
