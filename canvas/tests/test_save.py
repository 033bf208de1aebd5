"""saveSvg: the whole document or nothing, and the OSError of the failing step."""
import contextlib
import errno
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap

import pytest

import drawSvg as svg


def picture(circles=1):
    d = svg.Drawing(10, 10)
    for i in range(circles):
        d.append(svg.Circle(i, 0, 5, fill="red"))
    return d


@pytest.mark.parametrize("spell", [str, pathlib.Path, os.fsencode])
def test_the_file_holds_the_document_and_nothing_else_is_left(tmp_path, spell):
    d = picture()
    d.saveSvg(spell(tmp_path / "picture.svg"))
    assert (tmp_path / "picture.svg").read_text(encoding="utf-8") == d.asSvg()
    assert os.listdir(tmp_path) == ["picture.svg"]


def test_an_existing_file_is_replaced_and_no_extension_added(tmp_path):
    target = tmp_path / "picture"
    target.write_text("old")
    picture().saveSvg(fname=str(target))
    assert target.read_text() == picture().asSvg()
    assert os.listdir(tmp_path) == ["picture"]


@pytest.mark.parametrize("name, error, code", [
    ("missing/picture.svg", FileNotFoundError, errno.ENOENT),
    ("folder", IsADirectoryError, errno.EISDIR),
    ("folder/", IsADirectoryError, errno.EISDIR),
    ("file/picture.svg", NotADirectoryError, errno.ENOTDIR),
])
def test_a_failed_save_names_the_file_and_leaves_everything_as_it_was(tmp_path, name, error, code):
    (tmp_path / "folder").mkdir()
    (tmp_path / "file").write_text("kept")
    target = str(tmp_path / name)
    with pytest.raises(error) as raised:
        picture().saveSvg(target)
    assert raised.value.errno == code
    assert raised.value.filename == target
    assert sorted(os.listdir(tmp_path)) == ["file", "folder"]
    assert os.listdir(tmp_path / "folder") == []
    assert (tmp_path / "file").read_text() == "kept"


def test_an_empty_name_is_no_file():
    with pytest.raises(FileNotFoundError):
        picture().saveSvg("")


@pytest.mark.parametrize("path, error", [(5, TypeError), ("a\0b", ValueError), (None, TypeError)])
def test_a_path_must_be_a_path(path, error):
    with pytest.raises(error):
        picture().saveSvg(path)


def run_python(code, *, as_nobody=False, folder=None):
    """Runs code in a fresh interpreter that imports drawSvg as we do. As
    nobody it imports a copy in `folder`, since the build tree may lie where
    nobody cannot read."""
    env = os.environ
    if as_nobody:
        shutil.copy(svg.__file__, folder)
        env = {**os.environ, "PYTHONPATH": folder}

    def drop_privileges():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)

    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          preexec_fn=drop_privileges if as_nobody else None,
                          capture_output=True, text=True, env=env, cwd=folder)


def test_an_unwritable_folder_refuses_the_save_and_keeps_the_old_file():
    folder = tempfile.mkdtemp(prefix="canvas-locked-")
    modules = tempfile.mkdtemp(prefix="canvas-modules-")
    os.chmod(modules, 0o755)
    try:
        target = os.path.join(folder, "picture.svg")
        pathlib.Path(target).write_text("kept")
        os.chmod(folder, 0o755)  # root's: others may look but not write
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
        result = run_python(f"""
            import drawSvg as svg
            try:
                svg.Drawing(1, 1).saveSvg({target!r})
            except PermissionError as error:
                print(error.errno, error.filename)
            """, as_nobody=os.geteuid() == 0, folder=modules)
        assert result.stdout.split() == [str(errno.EACCES), target], result.stderr
        assert os.listdir(folder) == ["picture.svg"]
        assert pathlib.Path(target).read_text() == "kept"
    finally:
        os.chmod(folder, 0o755)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)
        shutil.rmtree(modules)


def test_a_write_failing_half_way_keeps_the_old_file(tmp_path):
    target = tmp_path / "picture.svg"
    target.write_text("old")
    # A file size limit stops the write part way, as a full disk does;
    # the interpreter ignores SIGXFSZ, so write() fails with EFBIG.
    result = run_python(f"""
        import resource, drawSvg as svg
        d = svg.Drawing(1, 1)
        for i in range(1000):
            d.append(svg.Circle(i, i, 1))
        resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        try:
            d.saveSvg({str(target)!r})
        except OSError as error:
            print(error.errno, error.filename)
        """)
    assert result.stdout.split() == [str(errno.EFBIG), str(target)], result.stderr
    assert target.read_text() == "old"
    assert os.listdir(tmp_path) == ["picture.svg"]


@contextlib.contextmanager
def small_disk(tmp_path):
    folder = tmp_path / "disk"
    folder.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", str(folder)],
                             capture_output=True)
    if mounted.returncode != 0:
        pytest.skip("a small tmpfs cannot be mounted here (needs root)")
    try:
        yield folder
    finally:
        subprocess.run(["umount", str(folder)], check=True)


def test_a_full_disk_gives_the_error_and_keeps_the_old_file(tmp_path):
    with small_disk(tmp_path) as disk:
        target = disk / "picture.svg"
        target.write_text("old")
        with pytest.raises(OSError) as raised:
            picture(circles=2000).saveSvg(target)
        assert raised.value.errno == errno.ENOSPC
        assert raised.value.filename == str(target)
        assert target.read_text() == "old"
        assert os.listdir(disk) == ["picture.svg"]


def test_a_device_is_written_through_never_replaced():
    picture().saveSvg("/dev/null")
    with pytest.raises(OSError) as raised:
        picture().saveSvg("/dev/full")
    assert (raised.value.errno, raised.value.filename) == (errno.ENOSPC, "/dev/full")
    assert stat.S_ISCHR(os.stat("/dev/full").st_mode)
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)


# ---- an existing picture, saved as writing it would -------------------------

NOBODY = 65534
needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="owners are set and dropped as root")


@pytest.fixture
def shared():
    """Two folders nobody may enter (tmp_path lies under a folder only its
    owner may): one for the pictures, one for the module nobody imports."""
    folders = [pathlib.Path(tempfile.mkdtemp(prefix=f"canvas-{use}-")) for use in ("save", "mod")]
    for folder in folders:
        os.chmod(folder, 0o755)
    yield folders
    for folder in folders:
        shutil.rmtree(folder)


def save_as_nobody(target, modules, circles=1):
    """(errno, filename) of the save, or None when it got through."""
    result = run_python(f"""
        import os, drawSvg as svg
        os.umask(0o022)
        d = svg.Drawing(10, 10)
        for i in range({circles}):
            d.append(svg.Circle(i, 0, 5, fill="red"))
        try:
            d.saveSvg({str(target)!r})
        except OSError as error:
            print(error.errno, error.filename)
        """, as_nobody=True, folder=str(modules))
    assert result.returncode == 0, result.stderr
    return (int(result.stdout.split()[0]), result.stdout.split()[1]) if result.stdout else None


# The folder's owner, the old picture's owner and mode (None: no picture yet),
# whether it has a second name; then what the save gives: whether the picture
# is a new file (a rename, so atomic) or the old one written over (in place),
# or the errno and what the error names.
@needs_root
@pytest.mark.parametrize("folder_owner, owner, mode, linked, outcome", [
    pytest.param(NOBODY, None, None, False, "renamed", id="a new picture"),
    pytest.param(NOBODY, NOBODY, 0o600, False, "renamed", id="an ordinary picture keeps its mode"),
    pytest.param(NOBODY, 0, 0o666, False, "in place", id="someone else's writable picture"),
    pytest.param(NOBODY, NOBODY, 0o640, True, "in place", id="a hard-linked picture"),
    pytest.param(NOBODY, NOBODY, 0o444, False, (errno.EACCES, "picture"), id="a read-only picture"),
    pytest.param(NOBODY, 0, 0o644, False, (errno.EACCES, "picture"), id="someone else's picture"),
    pytest.param(0, NOBODY, 0o640, False, "in place", id="a writable picture in a locked folder"),
    pytest.param(0, 0, 0o666, False, "in place", id="root's writable picture in a locked folder"),
    pytest.param(0, None, None, False, (errno.EACCES, "folder"), id="a new picture in a locked folder"),
])
def test_an_existing_picture_is_saved_as_writing_it_would(shared, folder_owner, owner, mode, linked,
                                                           outcome):
    folder, modules = shared
    os.chown(folder, folder_owner, folder_owner)
    target, other_name = folder / "picture.svg", folder / "other.svg"
    if owner is not None:
        target.write_text("old")
        os.chown(target, owner, owner)
        os.chmod(target, mode)
        if linked:
            os.link(target, other_name)
    before = os.stat(target) if owner is not None else None
    names = sorted(os.listdir(folder))

    error = save_as_nobody(target, modules)

    if isinstance(outcome, tuple):
        code, refuser = outcome
        assert error == (code, str(target if refuser == "picture" else folder))
        assert sorted(os.listdir(folder)) == names
        if owner is not None:
            assert target.read_text() == "old"
        return
    assert error is None
    after = os.stat(target)
    assert target.read_text() == picture().asSvg()
    assert sorted(os.listdir(folder)) == (names or ["picture.svg"])
    if linked:
        assert other_name.read_text() == picture().asSvg() and after.st_nlink == 2
    if before is None:
        assert (after.st_uid, stat.S_IMODE(after.st_mode)) == (NOBODY, 0o644)
        return
    assert stat.S_IMODE(after.st_mode) == mode
    assert (after.st_ino == before.st_ino) == (outcome == "in place")
    assert after.st_uid == owner


@needs_root
def test_a_picture_written_in_place_is_kept_whole_on_a_full_disk(shared, tmp_path):
    folder, modules = shared
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs",
                              str(folder)], capture_output=True)
    if mounted.returncode != 0:
        pytest.skip("a small tmpfs cannot be mounted here")
    try:
        target = folder / "picture.svg"
        target.write_text("old")
        os.chown(target, NOBODY, NOBODY)
        os.link(target, folder / "other.svg")
        with open(folder / "filler", "wb", buffering=0) as filler:
            with pytest.raises(OSError):
                while True:
                    filler.write(bytes(4096))
        os.unlink(folder / "other.svg")
        # In a folder nobody may not write, then with two names in one nobody may.
        for linked in (False, True):
            if linked:
                os.link(target, folder / "other.svg")
                os.chown(folder, NOBODY, NOBODY)
            names = sorted(os.listdir(folder))
            error = save_as_nobody(target, modules, circles=2000)
            assert error == (errno.ENOSPC, str(target))
            assert target.read_text() == "old"
            assert sorted(os.listdir(folder)) == names
    finally:
        subprocess.run(["umount", str(folder)], check=True)


# The owner's own writable picture, whose mode shows the save allowed: the
# flags that still refuse writing it refuse the save the same way.
@needs_root
@pytest.mark.parametrize("flag", ["i", "a"], ids=["immutable", "append only"])
def test_a_picture_whose_flags_refuse_writing_refuses_the_save(tmp_path, flag):
    target = tmp_path / "picture.svg"
    target.write_text("old")
    if subprocess.run(["chattr", f"+{flag}", str(target)], capture_output=True).returncode != 0:
        pytest.skip(f"chattr +{flag} is not allowed here")
    try:
        with pytest.raises(PermissionError) as raised:
            picture().saveSvg(target)
        assert (raised.value.errno, raised.value.filename) == (errno.EPERM, str(target))
        assert target.read_text() == "old"
        assert os.listdir(tmp_path) == ["picture.svg"]
    finally:
        subprocess.run(["chattr", f"-{flag}", str(target)], check=True)
