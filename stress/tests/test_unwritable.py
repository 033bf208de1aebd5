"""The program where its picture cannot be written: a clear error and a
failing exit status, the folder as it was (no partial or temporary file, an
older picture of that name unchanged); where only a new file cannot be made,
the old picture written over.

Root ignores permission bits, so the folders are small tmpfs mounts, made
read-only or full; the tests skip where mounting is not allowed."""
import errno
import os
import subprocess

import pytest

from build_tree import run_program
from stress_testing import PLACE, check_picture, last_line

PICTURE = "8FVC2222+22-160.0.svg"
OLD = b"an older picture"


@pytest.fixture
def tmpfs(tmp_path):
    """A fresh 64 KiB tmpfs holding an older picture of the run's name."""
    folder = tmp_path / "tmpfs"
    folder.mkdir()

    def mount(*options):
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", ",".join(options), "runify-test",
                               str(folder)], capture_output=True, text=True)
        if done.returncode != 0:
            pytest.skip(f"cannot mount a tmpfs: {done.stderr.strip()}")

    mount("size=64k", "nr_inodes=16")
    try:
        (folder / PICTURE).write_bytes(OLD)
        yield folder, mount
    finally:
        subprocess.run(["umount", str(folder)], check=True)


def read_only(folder, mount):
    mount("remount", "ro")


def full(folder, mount):
    with open(folder / "filler", "wb", buffering=0) as filler:
        with pytest.raises(OSError) as error:
            while True:
                filler.write(bytes(4096))
        assert error.value.errno == errno.ENOSPC


def no_inode_left(folder, mount):
    mount("remount", "nr_inodes=3")  # the folder, the old picture, one more
    (folder / "filler").touch()


# A folder out of inodes takes no new file, but the old picture may still be
# written where it lies, as open() would: it is, whole, the same file.
@pytest.mark.parametrize("spoil, error", [
    (read_only, errno.EROFS),
    (full, errno.ENOSPC),
    (no_inode_left, None),
])
def test_an_unwritable_folder_fails_and_keeps_the_old_picture(tmpfs, spoil, error):
    folder, mount = tmpfs
    spoil(folder, mount)
    before = sorted(os.listdir(folder))
    inode = os.stat(folder / PICTURE).st_ino
    run = run_program(PLACE + ["160"], folder)
    assert sorted(os.listdir(folder)) == before
    if error is None:
        assert run.returncode == 0, run.stderr
        assert os.stat(folder / PICTURE).st_ino == inode
        check_picture(folder / PICTURE)
        return
    assert run.returncode == 1
    assert last_line(run.stderr) == f"OSError: [Errno {error}] {os.strerror(error)}: '{PICTURE}'"
    assert (folder / PICTURE).read_bytes() == OLD


@pytest.mark.parametrize("take, error", [
    (lambda path: path.mkdir(), "IsADirectoryError: [Errno 21] Is a directory"),
    (lambda path: path.symlink_to("/dev/full"), "OSError: [Errno 28] No space left on device"),
], ids=["a folder", "a link to /dev/full"])
def test_a_name_taken_by_what_holds_no_picture_fails(tmp_path, take, error):
    take(tmp_path / PICTURE)
    run = run_program(PLACE + ["160"], tmp_path)
    assert run.returncode == 1
    assert last_line(run.stderr) == f"{error}: '{PICTURE}'"
    assert os.listdir(tmp_path) == [PICTURE]


# Standard output on a full device. As python3 does, the program buffers it,
# so the progress lines fail at the flush on exit, with status 120, after the
# picture was saved whole. A progress line longer than the buffer fails at
# once, in the run, before anything is saved.
@pytest.mark.parametrize("arguments, picture", [
    (PLACE + ["160"], PICTURE),
    (["1", "2", "3", "4"], None),  # the usage text
    (PLACE + ["160", "Anna", "b" * 2000], None),
])
def test_a_full_standard_output_fails_with_status_120(tmp_path, arguments, picture):
    with open("/dev/full", "wb") as stdout:
        run = run_program(arguments, tmp_path, stdout=stdout)
    assert run.returncode == 120
    assert last_line(run.stderr) == "OSError: [Errno 28] No space left on device"
    assert os.listdir(tmp_path) == ([picture] if picture else [])
    if picture:
        check_picture(tmp_path / picture)
