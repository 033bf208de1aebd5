"""The wheel is the CMake build, installed: setuptools runs CMake and ships
what `cmake --install` lays out, the program as the script `runify`."""

import os
import shutil
import subprocess
from pathlib import Path

from distutils.command.build_scripts import build_scripts  # setuptools 66 has no own one

from setuptools import Distribution, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.install_scripts import install_scripts

SOURCE = Path(__file__).resolve().parent


def staged(command):
    """Where `cmake --install` lays out the build for the wheel."""
    return Path(command.get_finalized_command("build").build_temp, "cmake-install")


class CMakeBuild(build_ext):
    """Builds the program and the modules only (no tests) and installs them
    into the wheel's root, as a site-packages holds them."""

    def run(self):
        tree = Path(self.build_temp, "cmake")
        stage = staged(self)
        subprocess.run(["cmake", "-S", SOURCE, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                        "-DRUNIFY_TESTS=OFF", "-DCMAKE_INSTALL_BINDIR=bin",
                        "-DCMAKE_INSTALL_LIBDIR=lib"], check=True)
        subprocess.run(["cmake", "--build", tree, "-j", str(len(os.sched_getaffinity(0)))], check=True)
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.run(["cmake", "--install", tree, "--prefix", stage], check=True)
        shutil.copytree(stage / "lib" / "runify", self.build_lib, dirs_exist_ok=True)


class ProgramScript(build_scripts):
    """The program is an executable, copied as built, not a script to edit."""

    def get_source_files(self):
        return []

    def run(self):
        self.run_command("build_ext")
        self.mkpath(self.build_dir)
        self.copy_file(staged(self) / "bin" / "runify", self.build_dir)


class ProgramInstall(install_scripts):
    """Installs the program; there are no entry-point scripts to make."""

    def run(self):
        self.run_command("build_scripts")
        self.outfiles = self.copy_tree(self.build_dir, self.install_dir)


class CMakeDistribution(Distribution):
    """Built code and a program, though setup() lists neither."""

    def has_ext_modules(self):
        return True

    def has_scripts(self):
        return True


setup(distclass=CMakeDistribution,
      cmdclass={"build_ext": CMakeBuild, "build_scripts": ProgramScript,
                "install_scripts": ProgramInstall})
