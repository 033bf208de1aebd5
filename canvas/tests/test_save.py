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
