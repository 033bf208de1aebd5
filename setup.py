"""The wheel is the CMake build, installed: setuptools runs CMake and ships
what `cmake --install` lays out, the program as the script `runify`. An
editable install keeps its CMake tree in build-editable/ and adds that tree's
installed layout as a site folder: `cmake --build build-editable --target
install` takes source changes."""

import os
import shutil
import subprocess
from pathlib import Path

from distutils.command.build_scripts import build_scripts  # setuptools 66 has no own one

from setuptools import Distribution, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.editable_wheel import editable_wheel
from setuptools.command.install_scripts import install_scripts

SOURCE = Path(__file__).resolve().parent


def cmake_folders(command):
    """The CMake tree and the prefix it installs into: throw-away folders for
    a wheel; for an editable install, folders a rebuild updates in place."""
    if command.get_finalized_command("build_ext").editable_mode:
        tree = SOURCE / "build-editable"
        return tree, tree / "installed"
    temp = Path(command.get_finalized_command("build").build_temp)
    return temp / "cmake", temp / "cmake-install"


def site_folder(prefix):
    return prefix / "lib" / "runify"


class CMakeBuild(build_ext):
    """Builds the program and the modules only (no tests) and installs them
    into the wheel's root, as a site-packages holds them."""

    def run(self):
        tree, prefix = cmake_folders(self)
        subprocess.run(["cmake", "-S", SOURCE, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                        "-DRUNIFY_TESTS=OFF", f"-DCMAKE_INSTALL_PREFIX={prefix}",
                        "-DCMAKE_INSTALL_BINDIR=bin", "-DCMAKE_INSTALL_LIBDIR=lib"], check=True)
        # CMake's own variable, when set, says how many jobs.
        jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else [
            "-j", str(len(os.sched_getaffinity(0)))]
        if not self.editable_mode:
            shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(["cmake", "--build", tree, "--target", "install", *jobs], check=True)
        if not self.editable_mode:
            shutil.copytree(site_folder(prefix), self.build_lib, dirs_exist_ok=True)


class ProgramScript(build_scripts):
    """The program is an executable, copied as built, not a script to edit."""

    def get_source_files(self):
        return []

    def run(self):
        self.run_command("build_ext")
        self.mkpath(self.build_dir)
        self.copy_file(cmake_folders(self)[1] / "bin" / "runify", self.build_dir)


class ProgramInstall(install_scripts):
    """Installs the program; there are no entry-point scripts to make."""

    def run(self):
        self.run_command("build_scripts")
        self.outfiles = self.copy_tree(self.build_dir, self.install_dir)


class EditableSiteFolder(editable_wheel):
    """setuptools' editable strategies map the Python packages setup() lists,
    and it lists none: the editable wheel's .pth instead adds the persistent
    tree's installed layout as a site folder, whose own .pth then installs
    the stand-ins' finder. (_select_strategy is the hook setuptools 64 and
    later give an editable wheel's layout.)"""

    def _select_strategy(self, name, tag, build_lib):
        return SiteFolderPth(name, site_folder(cmake_folders(self)[1]))


class SiteFolderPth:
    """The editable wheel's one .pth line, written as setuptools' own
    strategies write theirs."""

    def __init__(self, name, folder):
        self.name = name
        self.folder = folder

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        return None

    def __call__(self, wheel, files, mapping):
        line = f"import site; site.addsitedir({str(self.folder)!r})\n"
        wheel.writestr(f"__editable__.{self.name}.pth", line)


class CMakeDistribution(Distribution):
    """Built code and a program, though setup() lists neither."""

    def has_ext_modules(self):
        return True

    def has_scripts(self):
        return True

    def iter_distribution_names(self):
        """The top-level names the wheel installs (its top_level.txt)."""
        return iter(("runify", "runify_standins"))


setup(distclass=CMakeDistribution,
      cmdclass={"build_ext": CMakeBuild, "build_scripts": ProgramScript,
                "install_scripts": ProgramInstall, "editable_wheel": EditableSiteFolder})
