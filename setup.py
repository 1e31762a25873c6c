"""Builds the module velto through the project's CMake build, for the
interpreter that runs this (pip's), and hands it to setuptools.

Everything it writes goes to build-python/ in the tree, or to
$VELTO_PYTHON_BUILD_DIR: setuptools' scratch and, in cmake/, the CMake build.
CMAKE_BUILD_PARALLEL_LEVEL and the compiler launcher variables
(CMAKE_CXX_COMPILER_LAUNCHER) reach CMake as usual.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
SCRATCH = Path(os.environ.get("VELTO_PYTHON_BUILD_DIR") or ROOT / "build-python").resolve()
# egg_info's folder must exist beforehand.
SCRATCH.mkdir(parents=True, exist_ok=True)


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\S+ VERSION (\d+\.\d+\.\d+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = SCRATCH / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DVELTO_BUILD_TESTS=OFF", "-DVELTO_BUILD_BENCHMARKS=OFF", "-DVELTO_BUILD_TOOLS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "velto_python", "-j", jobs], check=True)
        built = sorted((build / "python").glob("velto.*.so"))
        if not built:
            sys.exit(f"setup.py: {build}/python holds no module: is python3-pybind11 installed? "
                     f"(see {build}/CMakeCache.txt)")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    # One extension module and no packages: the tree's src/ is C++, not a src-layout.
    packages=[],
    py_modules=[],
    ext_modules=[Extension("velto", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(SCRATCH)}, "egg_info": {"egg_base": str(SCRATCH)}},
    zip_safe=False,
)
