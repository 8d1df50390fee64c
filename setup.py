"""The build of the package orvex (pyproject.toml has its metadata): the
extension orvex._orvex comes from the project's own CMake build, configured
for the interpreter that runs this build, and only the module's target and
the libraries under it are built. Setuptools' own files go to build-py/,
away from scripts/build's tree in build/.

CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs (default: every CPU);
ORVEX_CMAKE_ARGS adds arguments to the configuration (space-separated)."""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_BASE = os.path.join(HERE, "build-py")


def project_version():
    """The version of project(Orvex VERSION x.y.z) in CMakeLists.txt."""
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*Orvex\s+VERSION\s+([0-9.]+)", f.read())
    if not match:
        sys.exit("setup.py: no project(Orvex VERSION ...) in CMakeLists.txt")
    return match.group(1)


def cpu_count():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class CMakeExtension(Extension):
    """An extension that CMake builds: no sources of its own for setuptools."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
            "-DORVEX_TESTS=OFF", "-DORVEX_BENCH=OFF", "-DORVEX_PYTHON=ON",
            "-DPython_EXECUTABLE=" + sys.executable,
        ]
        try:
            import pybind11
            configure.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
        except ImportError:
            pass  # CMake looks for pybind11's package config on its own
        # A generator is chosen once per build tree.
        if shutil.which("ninja") and not os.path.exists(os.path.join(build_dir,
                                                                     "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("ORVEX_CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(cpu_count())
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build_dir, "--target", ext.target, "-j", jobs],
                       check=True)

        built = glob.glob(os.path.join(build_dir, "python", "orvex", "_orvex*.so"))
        if len(built) != 1:
            sys.exit("setup.py: CMake built no single orvex/_orvex*.so in " + build_dir)
        dest = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(built[0], dest)
        shutil.copymode(built[0], dest)


# Setuptools requires the folder of its egg-info to exist.
os.makedirs(BUILD_BASE, exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[CMakeExtension("orvex._orvex", target="orvex_python")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
