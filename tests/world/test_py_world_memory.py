"""The world from Python under a lowered address-space limit, each case in a
process of its own: an accepted rope steps, a step whose memory cannot be had
is taken back with a MemoryError that says so, and links bunched on one
point are refused with a message that says how to lay the rope."""

import subprocess
import sys
import textwrap

import pytest

PRELUDE = """
import importlib.util, math, resource, struct, sys
spec = importlib.util.spec_from_file_location("_vornex", {module!r})
vx = importlib.util.module_from_spec(spec)
spec.loader.exec_module(vx)
MIB = 1 << 20

def in_use():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * resource.getpagesize()

def limit_to(room):
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (in_use() + room, hard))

def lift_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))

def hang_rope(w, n):
    return w.add_rope([0, 5000, 0], [0.1, 5000 - 0.25 * (n - 1), 0], 0.25 * n, 0.065, 0.25, 50, 5)

def bits(values):
    return b"".join(struct.pack("<d", c) for p in values for c in p)
"""

CASES = {
    # The longest rope the world accepts under the limit steps.
    "an accepted rope steps": """
        limit_to(600 * MIB)
        w = vx.PyCorvaneWorld(9.81)
        try:
            hang_rope(w, 50_000)
            raise SystemExit("50,000 links accepted under 600 MB")
        except MemoryError as refused:
            text = str(refused)
        assert text.startswith("a rope of 50000 links cannot be built: at most "), text
        limit = int(text.split("at most ")[1].split()[0])
        assert limit > 10_000, text
        n = limit * 98 // 100
        links = hang_rope(w, n)
        w.add_climber(links[-1], 80.0)
        frames = w.step_n(3, 1 / 240).frames
        assert [f.timestamp_ms for f in frames] == [1000 / 240, 2000 / 240, 3000 / 240]
        # The climber starts 0.4 m from where the joint holds him: it moves him.
        assert w.get_force_at_anchor() > 0
        assert all(math.isfinite(c) for p in w.get_rope_positions() for c in p)
    """,
    # Too little room for the step's copy of the world, then for the step
    # itself: both taken back, the world usable and, with the limit lifted,
    # on the bits of a twin that never met the limit.
    "a step without memory is taken back": """
        n = 20_000
        def furnished():
            w = vx.PyCorvaneWorld(9.81)
            links = hang_rope(w, n)
            w.add_climber(links[-1], 80.0)
            w.add_ledge([[-5, -10, -5], [5, -10, -5], [5, -10, 5], [-5, -10, 5]], 0.6)
            return w
        twin = furnished()
        twin.step(1 / 240)
        expected = bits(twin.get_rope_positions())
        del twin
        w = furnished()
        before = bits(w.get_rope_positions())
        messages = []
        for room in (4 * MIB, 60 * MIB):
            limit_to(room)
            try:
                w.step(1 / 240)
                raise SystemExit(f"stepped within {room} bytes")
            except MemoryError as refused:
                messages.append(str(refused))
            finally:
                lift_limit()
            assert bits(w.get_rope_positions()) == before
        assert messages == [
            "not enough memory to take a step: the world is unchanged",
            "the step ran out of memory and was taken back: the world is as it was before it",
        ], messages
        w.step(1 / 240)
        assert bits(w.get_rope_positions()) == expected
    """,
    # 3,000 links on one point: refused before the first step could look
    # for some 4.5 million pairs.
    "bunched links are refused": """
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (int(2.5 * 1024 * MIB), hard))
        w = vx.PyCorvaneWorld(9.81)
        try:
            w.add_rope([0, 10, 0], [0, 10, 0], 750.0, 0.065, 0.25, 50, 5)
            raise SystemExit("3000 links on one point accepted")
        except ValueError as refused:
            assert "would start bunched" in str(refused) and "lay the rope out over its length" in str(refused)
        hang_rope(w, 3000)
        w.step_n(2, 1 / 240)
        assert all(math.isfinite(c) for p in w.get_rope_positions() for c in p)
    """,
}


@pytest.mark.parametrize("case", list(CASES))
def test_under_a_lowered_memory_limit(vx, case):
    code = PRELUDE.format(module=vx.__file__) + textwrap.dedent(CASES[case])
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
