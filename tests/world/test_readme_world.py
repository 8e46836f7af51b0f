"""The README's world examples run as printed: each Python block that the
README follows with what it prints prints exactly that."""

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
