"""The editable install from a fresh clone: it draws, and a rebuild of its
CMake tree takes a change of the source; the program stays as installed.

Slow-ish: the install builds the program and the modules once more."""

from install_testing import (check_interpreter, check_program, fresh_clone, fresh_venv,
                             pip_install, run, site_packages)


def test_an_editable_install_draws_and_a_rebuild_takes_changes(tmp_path):
    clone = fresh_clone(tmp_path / "runify")
    env = fresh_venv(tmp_path / "env")
    pip_install(env, "--editable", clone)
    check_interpreter(env / "bin/python", site_packages(env), tmp_path)
    check_program([env / "bin/python", "-m", "runify"], tmp_path)

    source = clone / "runify/command_line.cpp"
    original = source.read_text()
    assert "Please provide arguments" in original
    source.write_text(original.replace("Please provide arguments", "Please give arguments"))
    try:
        run("cmake", "--build", clone / "build-editable", "--target", "install")
    finally:
        source.write_text(original)
    usage = run(env / "bin/python", "-m", "runify", cwd=tmp_path).stdout
    assert "Please give arguments" in usage
    # The program was copied at the install: it is not editable.
    assert "Please provide arguments" in run(env / "bin/runify", cwd=tmp_path).stdout


