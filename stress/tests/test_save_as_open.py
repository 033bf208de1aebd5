"""A save ends as opening the name for writing would, or better, whoever
owns what the name holds: links, pipes and other names are written through
as the kernel opens them, metadata is kept or the file written in place,
and a failure at any step leaves the old picture whole and nothing else."""
import contextlib
import errno
import fcntl
import os
import pathlib
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time

import pytest

from build_tree import SANITIZED
from save_cases import (NOBODY, acl, changes, command, failure, metadata,  # noqa: F401
                        modules, needs_root, picture, save, snapshot)

needs_strace = pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace")
OLD = b"an older picture, longer than the new one " * 100


@pytest.fixture
def top():
    """A folder nobody may enter (tmp_path lies in one only root may)."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="save-"))
    os.chmod(folder, 0o755)
    yield folder
    shutil.rmtree(folder)


def sticky(top):
    """top as /tmp is (root's, sticky, anyone's to write), with a root-only
    file in a folder of its own."""
    os.chmod(top, 0o1777)
    (top / "secret").mkdir(mode=0o755)
    (top / "secret/passwd").write_bytes(b"root:x:0:0::/root:/bin/sh\n")
    os.chmod(top / "secret/passwd", 0o600)


def old_picture(path, owner=NOBODY, group=NOBODY, mode=0o666, content=OLD):
    path.write_bytes(content)
    os.chown(path, owner, group)
    os.chmod(path, mode)


def two_names(top):
    old_picture(top / "picture.svg")
    os.link(top / "picture.svg", top / "other.svg")


SCENES = {
    "a link to a root-only file": lambda top: (top / "picture.svg").symlink_to("secret/passwd"),
    "a dangling link": lambda top: (top / "picture.svg").symlink_to("missing.svg"),
    "a link to a folder": lambda top: (top / "picture.svg").symlink_to("secret"),
    "a link to standard output, a pipe": lambda top: (top / "picture.svg").symlink_to(
        "/proc/self/fd/1"),
    "a FIFO no one reads": lambda top: os.mkfifo(top / "picture.svg", 0o666),
    "a picture with two names": two_names,
    "nobody's picture, saved by root": lambda top: old_picture(top / "picture.svg"),
}


def saved_between_markers(log):
    """The system calls strace logged between SAVE's two markers."""
    lines = pathlib.Path(log).read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if '"<save>\\n"' in line)
    end = next(i for i, line in enumerate(lines) if '"</save>\\n"' in line)
    return lines[start + 1:end]


# Each name saved, then written by os.open as open(path, "w") would, in two
# folders set alike: the folder, standard output and the error must come out
# the same (fs.protected_* are off here, so the kernel follows every link;
# where they are on, the save gets the kernel's refusal as open() does). The
# save reads no link in user space.
@needs_root
@needs_strace
@pytest.mark.parametrize("user", ["root", "nobody"])
@pytest.mark.parametrize("scene", SCENES)
def test_a_save_does_what_open_does_on_the_same_name(tmp_path, modules, scene, user):
    if scene == "nobody's picture, saved by root" and user == "nobody":
        pytest.skip("nobody's own picture is replaced by rename: the table below")
    outcomes = {}
    for how in ("open", "save"):
        top = pathlib.Path(tempfile.mkdtemp(prefix=f"save-{how}-"))
        try:
            sticky(top)
            SCENES[scene](top)
            before = snapshot(top)
            log = tmp_path / f"{how}.strace"
            done = save(modules, top / "picture.svg", user=user, how=how, timeout=20,
                        prefix=["strace", "-f", "-qq", "-o", log, "-e",
                                "trace=readlink,readlinkat,write"])
            assert done.returncode == 0, done.stderr.decode()
            outcomes[how] = (done.stdout.replace(os.fsencode(top), b"TOP"),
                             changes(before, snapshot(top)))
            if how == "save":
                assert not [c for c in saved_between_markers(log) if "readlink" in c]
        finally:
            shutil.rmtree(top)
    assert outcomes["save"] == outcomes["open"]


ROOT_ONLY = [("user::", 6, None), ("user", 6, 2005), ("group::", 4, None), ("mask", 4, None),
             ("other", 0, None)]


# The old picture's owner, group, mode and extended attributes, and who
# saves it; then how: "renamed" (a new file, all or nothing), "in place" (the
# same file), or the errno. Either way the metadata is the old picture's.
@needs_root
@pytest.mark.parametrize("owner, group, mode, attributes, user, outcome", [
    pytest.param(0, NOBODY, 0o664, {}, "nobody", "in place", id="root's, group-writable"),
    pytest.param(NOBODY, 0, 0o660, {}, "nobody", "in place", id="nobody's, of a group not its"),
    pytest.param(0, 0, 0o640, {"system.posix_acl_access": acl(*ROOT_ONLY), "user.origin": b"x"},
                 "root", "renamed", id="with an ACL and a user attribute, by root"),
    pytest.param(NOBODY, NOBODY, 0o640,
                 {"system.posix_acl_access": acl(*ROOT_ONLY), "user.origin": b"x"},
                 "nobody", "renamed", id="with an ACL and a user attribute, by nobody"),
    pytest.param(NOBODY, NOBODY, 0o2660, {}, "nobody", "renamed", id="set-group-id"),
    pytest.param(NOBODY, NOBODY, 0o600, {}, "nobody", "renamed", id="private"),
    pytest.param(NOBODY, NOBODY, 0o444, {}, "nobody", 13, id="read-only"),
])
def test_a_replaced_picture_keeps_every_bit_of_its_metadata(top, modules, owner, group, mode,
                                                             attributes, user, outcome):
    os.chown(top, NOBODY if user == "nobody" else 0, -1)
    target = top / "picture.svg"
    old_picture(target, owner, group, mode)
    for name, value in attributes.items():
        os.setxattr(target, name, value)
    before, inode = metadata(target), os.stat(target).st_ino

    error = failure(save(modules, target, user=user))

    assert metadata(target) == before
    assert os.listdir(top) == ["picture.svg"]
    if isinstance(outcome, int):
        assert error == (outcome, str(target))
        assert target.read_bytes() == OLD
        return
    assert error is None
    assert target.read_bytes() == picture()
    assert (os.stat(target).st_ino == inode) == (outcome == "in place")


DEFAULT = [("user::", 7, None), ("user", 6, 2005), ("group::", 5, None), ("mask", 7, None),
           ("other", 5, None)]


# A folder's default ACL: a new picture gets what any new file gets there,
# a replaced one keeps having none.
@needs_root
@pytest.mark.parametrize("user", ["root", "nobody"])
def test_a_folders_default_acl_applies_as_to_any_new_file(top, modules, user):
    os.chown(top, NOBODY if user == "nobody" else 0, -1)
    os.setxattr(top, "system.posix_acl_default", acl(*DEFAULT))
    assert failure(save(modules, top / "opened.svg", user=user, how="open")) is None
    assert failure(save(modules, top / "picture.svg", user=user)) is None
    assert metadata(top / "picture.svg") == metadata(top / "opened.svg")
    old_picture(top / "plain.svg", *[NOBODY if user == "nobody" else 0] * 2, 0o644)
    os.removexattr(top / "plain.svg", "system.posix_acl_access")
    before = metadata(top / "plain.svg")
    assert failure(save(modules, top / "plain.svg", user=user)) is None
    assert metadata(top / "plain.svg") == before


def kept_or_saved(top, names, done, error, new=picture()):
    """The folder holds `names` only; the picture is the old one after an
    error, the new one otherwise."""
    assert failure(done) == ((error, str(top / "picture.svg")) if error else None)
    assert sorted(os.listdir(top)) == names
    if "picture.svg" in names:
        assert (top / "picture.svg").read_bytes() == (OLD if error else new)


def ordinary(top):
    old_picture(top / "picture.svg", 0, 0, 0o644)


def new_name(top):
    pass


def someones(top):
    """nobody's picture with an attribute, which root gives a new file."""
    old_picture(top / "picture.svg")
    os.setxattr(top / "picture.svg", "user.origin", b"x")


# strace fails or interrupts one system call of the save (its first call of
# that name); the save gets through, or fails with that error and leaves the
# old picture whole and no temporary file. A kill leaves nothing either,
# where the new file has no name yet.
@needs_root
@needs_strace
@pytest.mark.parametrize("scene, fault, error", [
    (two_names, "ftruncate:error=EIO", errno.EIO),
    (two_names, "fallocate:error=ENOSPC", errno.ENOSPC),
    (two_names, "write:error=EIO", errno.EIO),
    (ordinary, "write:error=EIO", errno.EIO),
    (ordinary, "renameat:error=EXDEV", None),  # as over a mount point: written in place
    (ordinary, "linkat:error=ENOSPC", None),
    (new_name, "linkat:error=EDQUOT", None),
    *[(scene, f"{call}:error=EINTR", None) for scene, calls in [
        (someones, ["flistxattr", "fgetxattr", "fsetxattr", "fchown", "fchmod", "write",
                    "linkat", "renameat"]),
        (two_names, ["fallocate", "ftruncate", "write"]),
        (new_name, ["write", "linkat"])] for call in calls],
    (ordinary, "write:signal=SIGKILL", "killed"),
    (new_name, "write:signal=SIGKILL", "killed"),
], ids=lambda value: value.__name__ if callable(value) else None)
def test_a_failing_or_interrupted_step_leaves_the_old_picture_whole(tmp_path, top, modules, scene,
                                                                    fault, error):
    scene(top)
    names = sorted(os.listdir(top))
    call = fault.split(":")[0]
    if SANITIZED and call == "write":
        pytest.skip("AddressSanitizer's runtime makes writes of its own: the release build runs it")
    when = 2 if call == "write" else 1  # the first write is SAVE's marker
    log = tmp_path / "strace"
    done = save(modules, top / "picture.svg", circles=50,
                prefix=["strace", "-f", "-qq", "-o", log, "-e", f"trace={call}",
                        "-e", f"inject={fault}:when={when}"])
    traced = log.read_text()
    assert "(INJECTED" in traced or "killed by SIGKILL" in traced, "the save made no such call"
    if error == "killed":
        assert done.returncode == -signal.SIGKILL
        assert sorted(os.listdir(top)) == names
        assert names == [] or (top / "picture.svg").read_bytes() == OLD
        return
    kept_or_saved(top, sorted({*names, "picture.svg"}), done, error, new=picture(50))


@needs_root
@needs_strace
def test_an_interrupted_open_of_the_folder_is_retried(top, modules):
    ordinary(top)
    done = save(modules, top / "picture.svg",
                prefix=["strace", "-f", "-qq", "-o", "/dev/null", "-P", top, "-e", "trace=openat",
                        "-e", "inject=openat:error=EINTR:when=1..3"])
    kept_or_saved(top, ["picture.svg"], done, None)


# Where the file system makes no unnamed file (O_TMPFILE), a new picture is
# made under its name, as open() makes it, and a failure takes it back.
@needs_root
@needs_strace
@pytest.mark.parametrize("fault, error", [
    (None, None),
    ("fallocate:error=ENOSPC", errno.ENOSPC),
    ("write:error=EIO", errno.EIO),
])
def test_a_new_picture_without_unnamed_files_is_made_whole_or_not_at_all(top, modules, fault,
                                                                       error):
    target = top / "picture.svg"
    faults = ["-e", "inject=openat:error=EOPNOTSUPP:when=2"]  # the folder, then the file
    if fault:
        faults += ["-e", f"inject={fault}"]
    done = save(modules, target, prefix=["strace", "-f", "-qq", "-o", "/dev/null", "-P", top,
                                         "-P", target, "-e", "trace=openat,fallocate,write",
                                         *faults])
    kept_or_saved(top, [] if error else ["picture.svg"], done, error)


# Over RLIMIT_FSIZE, a picture written in place fails before its first byte.
def test_a_size_limit_fails_before_the_old_picture_changes(top, modules):
    two_names(top)
    done = save(modules, top / "picture.svg", circles=200, prefix=["prlimit", "--fsize=4096"])
    kept_or_saved(top, ["other.svg", "picture.svg"], done, errno.EFBIG)


def pipe_content(reader):
    """Bytes waiting in the pipe."""
    waiting = bytearray(4)
    fcntl.ioctl(reader, termios.FIONREAD, waiting)
    return int.from_bytes(waiting, sys.byteorder)


# A pipe with no reader is ENXIO at once, not a hang; one whose reader reads
# gets every byte, more than the pipe holds; one whose reader does not holds
# the save until Ctrl-C stops it, as it stops a write.
def test_a_pipe_is_written_through_and_ctrl_c_stops_a_blocked_save(top, modules):
    fifo = top / "picture.svg"
    os.mkfifo(fifo)
    assert failure(save(modules, fifo, timeout=20)) == (errno.ENXIO, str(fifo))
    big = picture(3000)
    assert len(big) > 65536
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        for reads in (True, False):
            argv, env = command(modules, fifo, circles=3000)
            saving = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
            received, deadline = b"", time.monotonic() + 20
            while time.monotonic() < deadline and len(received) < len(big):
                select.select([reader], [], [], 1)
                if reads:
                    with contextlib.suppress(BlockingIOError):
                        received += os.read(reader, 1 << 20)
                elif pipe_content(reader) == 65536:
                    break
            if reads:
                assert received == big
                assert saving.wait(timeout=20) == 0 and saving.stdout.read() == b""
                continue
            assert pipe_content(reader) == 65536, "the save never filled the pipe"
            saving.send_signal(signal.SIGINT)
            assert saving.wait(timeout=20) == -signal.SIGINT
            assert b"KeyboardInterrupt" in saving.stderr.read()
            saving.stdout.close()
            saving.stderr.close()
    finally:
        os.close(reader)


# Another user watching the folder never opens a private picture on its way
# in: the new file has no name until it is whole and private.
@needs_root
def test_a_private_picture_cannot_be_read_on_its_way_in(top, modules):
    old_picture(top / "picture.svg", 0, 0, 0o600)
    watcher = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                sys.executable, "-c", f"""
import os
top, read = {str(top)!r}, 0
print("watching", flush=True)
while not os.path.exists(os.path.join(top, "done")):
    for name in os.listdir(top):
        try:
            with open(os.path.join(top, name), "rb") as file:
                read += len(file.read())
        except OSError:
            pass
print(read)
"""], stdout=subprocess.PIPE, text=True)
    assert watcher.stdout.readline() == "watching\n"
    argv, env = command(modules, top / "picture.svg")
    argv[argv.index(sys.executable) + 2] = SAVE_MANY
    assert subprocess.run(argv, env=env, timeout=60).returncode == 0
    (top / "done").touch()
    assert watcher.communicate(timeout=20)[0].split() == ["0"]
    assert stat.S_IMODE(os.stat(top / "picture.svg").st_mode) == 0o600


SAVE_MANY = """
import sys, drawSvg as svg
d = svg.Drawing(10, 10)
for i in range(2000):
    d.saveSvg(sys.argv[1])
"""
