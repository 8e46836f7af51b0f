"""The README's world examples run as printed: each Python block that the
README follows with what it prints prints exactly that; the calls it names
are the module's and the C header's; and its reference lists every public
name of the world's Python classes and every function of the C header, as
they are, and nothing else."""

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
# Named in the README as what they are elsewhere: a CMake command, a target
# and the C world's handle type.
NOT_CALLS_OF_CORVANE = {"find_package", "corvane_geometry", "corvane_world"}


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


# --- The reference ---

WORLD_CLASSES = ["PyCorvaneWorld", "SimFrameData", "SimFrame", "FailureEvent", "PendulumResult"]
C_PARTS = ["C: the world", "C: the formulas"]
# An entry of the reference: a bullet that opens with a bold code span.
ENTRY = re.compile(r"^- \*\*`([^`]*)`\*\*", re.M)


def reference_parts():
    """The reference's subsections, by title: {title: [entry, ...]}."""
    text = README.read_text()
    found = re.search(r"^## Reference\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    assert found, "the README has no Reference section"
    parts = re.split(r"^### (.*)$", found.group(1), flags=re.M)
    return {title.strip().strip("`"): ENTRY.findall(body) for title, body in zip(parts[1::2], parts[2::2])}


def listed(entries):
    """{name: argument names, or None for an attribute} of a class's entries."""
    out = {}
    for entry in entries:
        m = re.fullmatch(r"(\w+)(?:\(([^)]*)\))?", entry)
        assert m, f"not a name or a call: {entry}"
        name, args = m.group(1), m.group(2)
        assert name not in out, f"{name} listed twice"
        out[name] = None if args is None else [a.strip() for a in args.split(",") if a.strip()]
    return out


def signature_of(member):
    """The argument names of a method's text signature, $self left out."""
    text = member.__text_signature__
    return [a.strip() for a in text.strip("()").split(",") if a.strip() and a.strip() != "$self"]


@pytest.mark.parametrize("name", WORLD_CLASSES)
def test_the_reference_lists_every_public_name_of_the_class_and_no_other(vx, name):
    cls = getattr(vx, name)
    entries = listed(reference_parts()[name])
    public = {n for n in dir(cls) if not n.startswith("_")}
    constructor = entries.pop(name, None)
    assert sorted(entries) == sorted(public)
    if name == "PyCorvaneWorld":
        assert constructor == signature_of(cls)
    for member, args in entries.items():
        attribute = getattr(cls, member)
        if args is None:
            assert not callable(attribute), f"{name}.{member} is a method: list its arguments"
        else:
            assert callable(attribute), f"{name}.{member} is an attribute, not a call"
            assert args == signature_of(attribute), f"{name}.{member}"


def declarations():
    """{name: prototype} of every function include/corvane.h exports, its
    whitespace as one blank each."""
    found = re.findall(r"CORVANE_API\s+([^;]*?\b(corvane_\w+)\s*\([^;]*\))\s*;", HEADER.read_text(), re.S)
    assert found
    return {name: " ".join(prototype.split()) for prototype, name in found}


def test_the_reference_lists_every_c_function_as_the_header_declares_it():
    parts = reference_parts()
    listed_c = {}
    for title in C_PARTS:
        for entry in parts[title]:
            name = re.search(r"\b(corvane_\w+)\s*\(", entry)
            assert name, f"not a C function: {entry}"
            assert name.group(1) not in listed_c, f"{name.group(1)} listed twice"
            listed_c[name.group(1)] = " ".join(entry.split())
    declared = declarations()
    assert sorted(listed_c) == sorted(declared)
    for name, prototype in listed_c.items():
        assert prototype == declared[name], name
    # The world's functions under the world, the formulas under the formulas.
    assert all(re.search(r"\bcorvane_world_", e) for e in parts["C: the world"])
    assert not any(re.search(r"\bcorvane_world_", e) for e in parts["C: the formulas"])
