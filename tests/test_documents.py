"""The documents hold as a user reads them: the README and every document
under docs/ are reachable from the README and from the contents list, their
links land on a document and a heading that exist; each Python block they
follow with what it prints prints exactly that; the Python and C calls they
name exist; the reference lists every public call of the module and every
function of the C header, as they are, and nothing else; and the commands of
the measured figures name programs, parts, tests and files that exist."""

import builtins
import contextlib
import io
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
README = ROOT / "README.md"
DOCS = ROOT / "docs"
CONTENTS = DOCS / "README.md"
HEADER = ROOT / "include" / "corvane.h"
DOCUMENTS = [README, *sorted(DOCS.glob("*.md"))]


def text(path):
    return path.read_text()


def named(path):
    return str(path.relative_to(ROOT))


# --- Reachable, and links that land ---

LINK = re.compile(r"\]\(([^)\s]+)\)")


def slug(heading):
    """The anchor a heading gets: lower case, punctuation but '-' dropped,
    spaces as '-'."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def anchors(path):
    seen, out = {}, set()
    for heading in re.findall(r"^#+ (.*)$", text(path), re.M):
        base = slug(heading)
        out.add(base if base not in seen else f"{base}-{seen[base]}")
        seen[base] = seen.get(base, 0) + 1
    return out


def links(path):
    """(target file, anchor or None) of every relative link in `path`."""
    out = []
    for target in LINK.findall(text(path)):
        if re.match(r"[a-z]+:", target):
            continue
        file, _, anchor = target.partition("#")
        out.append(((path.parent / file).resolve() if file else path, anchor or None))
    return out


@pytest.mark.parametrize("start", [README, CONTENTS], ids=named)
def test_every_document_is_linked_from_the_readme_and_the_contents(start):
    linked = {target for target, _ in links(start)}
    assert sorted(named(d) for d in DOCUMENTS if d not in linked and d != start) == []


@pytest.mark.parametrize("document", DOCUMENTS, ids=named)
def test_every_link_lands_on_a_document_and_a_heading(document):
    broken = []
    for target, anchor in links(document):
        if not target.exists():
            broken.append(str(target))
        elif anchor and target.suffix == ".md" and anchor not in anchors(target):
            broken.append(f"{named(target)}#{anchor}")
    assert broken == []


# --- Examples ---

# A Python block, then "It prints:" with a plain block or "It prints `...`".
EXAMPLE = re.compile(
    r"```python\n(?P<code>.*?)```\s*\n\s*It prints(?::\s*\n\s*```\n(?P<block>.*?)```|\s+`(?P<line>[^`]*)`)", re.S
)


def examples():
    found = [
        pytest.param(m.group("code"), m.group("block") or m.group("line") + "\n", id=f"{named(d)} example {k + 1}")
        for d in DOCUMENTS
        for k, m in enumerate(EXAMPLE.finditer(text(d)))
    ]
    assert found, "the documents show no example with its output"
    return found


@pytest.mark.parametrize("code, printed", examples())
def test_an_example_prints_what_the_document_says(vx, code, printed):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, "example", "exec"), {})
    assert out.getvalue() == printed


# --- The calls the documents name ---

# Named as what they are elsewhere: a CMake command, the library's targets
# and the C world's handle type.
NOT_CALLS_OF_CORVANE = {"find_package", "corvane_geometry", "corvane_core", "corvane_world"}


def all_text():
    return "\n".join(text(d) for d in DOCUMENTS)


def test_the_c_functions_the_documents_name_are_declared():
    header = text(HEADER)
    # A name ending in "_" is the prefix of a family, not a function.
    names = set(re.findall(r"\b(corvane_[a-z0-9_]*[a-z0-9])\b", all_text())) - NOT_CALLS_OF_CORVANE
    assert names
    assert sorted(n for n in names if not re.search(rf"\b{n}\(", header)) == []


def test_the_python_calls_the_documents_name_exist(vx):
    calls = set(re.findall(r"`(?:[A-Za-z_]\w*\.)?([A-Za-z_]\w*)\([^`]*\)`", all_text()))
    calls -= NOT_CALLS_OF_CORVANE | {n for n in calls if n.startswith("corvane_")}
    owners = [builtins, vx] + [getattr(vx, n) for n in vx.__all__ if isinstance(getattr(vx, n), type)]
    assert calls
    assert sorted(n for n in calls if not any(callable(getattr(owner, n, None)) for owner in owners)) == []


# --- The reference ---

REFERENCE = DOCS / "reference.md"
WORLD_CLASSES = ["PyCorvaneWorld", "SimFrameData", "SimFrame", "FailureEvent", "PendulumResult"]
C_PARTS = ["C: the world", "C: the formulas"]
PY_FORMULAS = "Python: the formulas"
# An entry of the reference: a bullet that opens with a bold code span, and
# the rest of the bullet.
ENTRY = re.compile(r"^- \*\*`([^`]*)`\*\*(.*?)(?=^- |^\S|\Z)", re.M | re.S)


def reference_parts():
    """The reference's subsections, by title: {title: [(entry, rest), ...]}."""
    parts = re.split(r"^### (.*)$", text(REFERENCE), flags=re.M)
    return {title.strip().strip("`"): ENTRY.findall(body) for title, body in zip(parts[1::2], parts[2::2])}


def arguments(text_signature):
    """The arguments of a text signature, $self left out, as written."""
    return [a.strip() for a in text_signature.strip("()").split(",") if a.strip() and a.strip() != "$self"]


def listed(entries):
    """{name: argument list, or None for a name without one} of the entries."""
    out = {}
    for entry, _ in entries:
        m = re.fullmatch(r"(\w+)(?:\(([^)]*)\))?", entry)
        assert m, f"not a name or a call: {entry}"
        assert m.group(1) not in out, f"{m.group(1)} listed twice"
        out[m.group(1)] = None if m.group(2) is None else arguments(m.group(2))
    return out


@pytest.mark.parametrize("name", WORLD_CLASSES)
def test_the_reference_lists_every_public_name_of_a_world_class_and_no_other(vx, name):
    cls = getattr(vx, name)
    entries = listed(reference_parts()[name])
    constructor = entries.pop(name, None)
    assert sorted(entries) == sorted(n for n in dir(cls) if not n.startswith("_"))
    if name == "PyCorvaneWorld":
        assert constructor == arguments(cls.__text_signature__)
    for member, args in entries.items():
        attribute = getattr(cls, member)
        if args is None:
            assert not callable(attribute), f"{name}.{member} is a method: list its arguments"
        else:
            assert callable(attribute), f"{name}.{member} is an attribute, not a call"
            assert args == arguments(attribute.__text_signature__), f"{name}.{member}"


def test_the_reference_lists_every_formula_and_record_of_the_module(vx):
    entries = reference_parts()[PY_FORMULAS]
    calls = listed(entries)
    public = [n for n in vx.__all__ if n not in WORLD_CLASSES]
    assert sorted(calls) == sorted(public)
    for name, args in calls.items():
        member = getattr(vx, name)
        if isinstance(member, type):
            # A record: every public name of it in its entry.
            rest = dict(entries)[name]
            missing = [n for n in dir(member) if not n.startswith("_") and f"`{n}`" not in rest]
            assert missing == [], name
        else:
            assert args == arguments(member.__text_signature__), name


def declarations():
    """{name: prototype} of every function include/corvane.h exports, its
    whitespace as one blank each."""
    found = re.findall(r"CORVANE_API\s+([^;]*?\b(corvane_\w+)\s*\([^;]*\))\s*;", text(HEADER), re.S)
    assert found
    return {name: " ".join(prototype.split()) for prototype, name in found}


def test_the_reference_lists_every_c_function_as_the_header_declares_it():
    parts = reference_parts()
    listed_c = {}
    for title in C_PARTS:
        for entry, _ in parts[title]:
            name = re.search(r"\b(corvane_\w+)\s*\(", entry)
            assert name, f"not a C function: {entry}"
            assert name.group(1) not in listed_c, f"{name.group(1)} listed twice"
            listed_c[name.group(1)] = " ".join(entry.split())
    declared = declarations()
    assert sorted(listed_c) == sorted(declared)
    assert [n for n, prototype in listed_c.items() if prototype != declared[n]] == []
    # The world's functions under the world, the formulas under the formulas.
    assert all(re.search(r"\bcorvane_world_", e) for e, _ in parts["C: the world"])
    assert not any(re.search(r"\bcorvane_world_", e) for e, _ in parts["C: the formulas"])


# --- What the figures' commands name ---


def test_the_files_the_documents_name_exist():
    paths = set(re.findall(r"`((?:tests|bench|examples|src|include|cmake)/[\w./-]+\.\w+)`", all_text()))
    assert paths
    assert sorted(p for p in paths if not (ROOT / p).exists()) == []


def test_the_commands_name_programs_parts_and_tests_that_exist():
    figures = text(DOCS / "figures.md")
    tests = "\n".join(p.read_text() for p in (ROOT / "tests").rglob("*_test.cpp"))
    wrong = []
    for program, args in re.findall(r"`build/dev/bench/(\w+)([^`]*)`", figures):
        source = ROOT / "bench" / f"{program}.cpp"
        if not source.exists():
            wrong.append(program)
            continue
        for arg in args.split():
            want = arg.split("=", 1)[1] if arg.startswith("--benchmark_filter=") else arg
            if want not in ("<program>", "[part]") and not re.search(rf"\b{re.escape(want)}\b", source.read_text()):
                wrong.append(f"{program} {arg}")
    for script, args in re.findall(r"`\.venv/bin/python bench/([\w.]+\.py)([^`]*)`", figures):
        source = ROOT / "bench" / script
        if not source.exists() or any(f'"{a}"' not in source.read_text() for a in args.split()):
            wrong.append(f"{script}{args}")
    for pattern in re.findall(r"`ctest --test-dir build/dev -R '?([^`']*)'?`", figures):
        for alternative in pattern.split("|"):
            if alternative != "<name>" and not re.search(rf"\b{re.escape(alternative.split('.')[0])}\b", tests):
                wrong.append(alternative)
    for file in re.findall(r"`\.venv/bin/python -m pytest ([\w/.]+)", figures):
        if not (ROOT / file).exists():
            wrong.append(file)
    assert wrong == []
