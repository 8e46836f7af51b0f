"""The README's world examples run as printed: each Python block that the
README follows with what it prints prints exactly that; and the calls it
names are the module's and the C header's."""

import builtins
import contextlib
import io
import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"

# A Python block, then "It prints:" with a plain block or "It prints `...`".
EXAMPLE = re.compile(
    r"```python\n(?P<code>.*?)```\s*\n\s*It prints(?::\s*\n\s*```\n(?P<block>.*?)```|\s+`(?P<line>[^`]*)`)", re.S
)


def examples():
    found = [(m.group("code"), m.group("block") or m.group("line") + "\n") for m in EXAMPLE.finditer(README.read_text())]
    assert found, "the README shows no world example with its output"
    return found


@pytest.mark.parametrize("code, printed", [pytest.param(*e, id=f"example {k + 1}") for k, e in enumerate(examples())])
def test_a_readme_example_prints_what_the_readme_says(vx, code, printed):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, str(README), "exec"), {})
    assert out.getvalue() == printed


HEADER = README.parent / "include" / "corvane.h"
# Named in the README as what they are elsewhere: a CMake command and a target.
NOT_CALLS_OF_CORVANE = {"find_package", "corvane_geometry"}


def test_the_c_functions_the_readme_names_are_declared():
    header = HEADER.read_text()
    # A name ending in "_" is the prefix of a family, not a function.
    named = set(re.findall(r"\b(corvane_[a-z0-9_]*[a-z0-9])\b", README.read_text())) - NOT_CALLS_OF_CORVANE
    assert named
    missing = sorted(n for n in named if not re.search(rf"\b{n}\(", header))
    assert missing == []


def test_the_python_calls_the_readme_names_exist(vx):
    calls = set(re.findall(r"`(?:[A-Za-z_]\w*\.)?([A-Za-z_]\w*)\([^`]*\)`", README.read_text()))
    calls -= NOT_CALLS_OF_CORVANE | {n for n in calls if n.startswith("corvane_")}
    owners = [builtins, vx, vx.PyCorvaneWorld, vx.SimFrameData, vx.SimFrame, vx.FailureEvent, vx.PendulumResult]
    assert calls
    missing = sorted(n for n in calls if not any(callable(getattr(owner, n, None)) for owner in owners))
    assert missing == []
