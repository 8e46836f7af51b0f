"""Locates the built extension for the Python tests.

Order: the build tree named by CORVANE_BUILD_DIR (a relative path is taken
from the checkout); else the newest build tree under ./build; else an
installed ``corvane._vornex``. The binding-layer probe
module is only ever found in a build tree.
"""

import ctypes
import importlib
import os
import pathlib
import shutil
import sys
import sysconfig
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXT = sysconfig.get_config_var("EXT_SUFFIX")


def _build_dirs():
    env = os.environ.get("CORVANE_BUILD_DIR")
    if env:
        # A relative tree is the checkout's, wherever pytest runs from; and
        # the module is linked from a temporary directory, where a relative
        # link would point nowhere.
        build = (ROOT / env).resolve()
        if not (build / f"_vornex{EXT}").exists():
            raise pytest.UsageError(f"CORVANE_BUILD_DIR={env}: no _vornex{EXT} in {build}")
        return [build]
    dirs = [p.parent for p in (ROOT / "build").glob(f"*/_vornex{EXT}")]
    return sorted(dirs, key=lambda d: (d / f"_vornex{EXT}").stat().st_mtime, reverse=True)


def _use_build_dir(build):
    pkg_root = pathlib.Path(tempfile.mkdtemp(prefix="corvane-test-"))
    pkg = pkg_root / "corvane"
    pkg.mkdir()
    shutil.copy(ROOT / "python" / "corvane" / "__init__.py", pkg / "__init__.py")
    os.symlink(build / f"_vornex{EXT}", pkg / f"_vornex{EXT}")
    sys.path.insert(0, str(pkg_root))


BUILD_DIRS = _build_dirs()
if BUILD_DIRS:
    _use_build_dir(BUILD_DIRS[0])


@pytest.fixture(scope="session")
def vx():
    return importlib.import_module("corvane._vornex")


@pytest.fixture(scope="session")
def probe():
    for build in BUILD_DIRS:
        so = build / "tests" / "module" / f"_binding_probe{EXT}"
        if so.exists():
            sys.path.insert(0, str(so.parent))
            return importlib.import_module("_binding_probe")
    pytest.skip("binding probe module not built")


@pytest.fixture(scope="session")
def libcorvane():
    """The C library of the build tree that the module came from."""
    for build in BUILD_DIRS:
        so = build / "libcorvane.so"
        if so.exists():
            return ctypes.CDLL(str(so))
    pytest.skip("libcorvane.so not built")
