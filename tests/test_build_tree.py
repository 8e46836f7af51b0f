"""The tests find the module in the build tree that CORVANE_BUILD_DIR names,
a relative one taken from the checkout wherever pytest runs, and refuse a
tree without the module in so many words rather than with an error per test."""

import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
ONE_TEST = ROOT / "tests" / "module" / "test_module.py::test_module_doc_and_name"


# A bound that only a hang reaches, not a pace: the run of one test takes
# a second or two on a free core.
HANG_S = 600


def run_pytest(build_dir, cwd):
    env = dict(os.environ, CORVANE_BUILD_DIR=build_dir)
    return subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(ONE_TEST)],
        cwd=cwd, env=env, capture_output=True, text=True, timeout=HANG_S,
    )


@pytest.fixture(scope="module")
def relative_tree(vx):
    """This session's build tree, relative to the checkout."""
    module = pathlib.Path(os.path.realpath(vx.__file__))
    if module.parent.name == "corvane":
        pytest.skip("the module is the installed one, not a build tree's")
    return os.path.relpath(module.parent, ROOT)


@pytest.mark.parametrize("where", ["checkout", "elsewhere"])
def test_a_relative_build_dir_is_the_checkouts(relative_tree, tmp_path, where):
    done = run_pytest(relative_tree, ROOT if where == "checkout" else tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "1 passed" in done.stdout


def test_a_build_dir_without_the_module_is_refused_once(tmp_path):
    done = run_pytest("build/no-such-tree", tmp_path)
    assert done.returncode == pytest.ExitCode.USAGE_ERROR, done.stdout + done.stderr
    assert "CORVANE_BUILD_DIR=build/no-such-tree: no _vornex" in done.stdout + done.stderr
    assert str(ROOT / "build" / "no-such-tree") in done.stdout + done.stderr
