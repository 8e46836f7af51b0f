"""The world from Python under a lowered address-space limit, each case in a
process of its own: the link count a refusal names is accepted and steps,
ropes laid into one another are each refused at their build or step, a step
whose memory cannot be had is taken back with a MemoryError that says so,
links bunched on one point are refused with a message that says how to lay
the rope, and builders that run out of memory part of the way change
nothing."""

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

# A rope of n links of 0.1 m hanging from (x, 100, 0).
def hang_rope_at(w, x, n):
    return w.add_rope([x, 100, 0], [x, 100 - 0.1 * (n - 1), 0], 0.1 * n, 0.065, 0.1, 50, 5)

# Ropes of n links hung 1 m apart from x = 0 on, `after` called after each,
# until one is refused: how many were built, and the refusal's message.
def hang_ropes_until_refused(w, n, after=lambda: None):
    k = 0
    while True:
        try:
            hang_rope_at(w, k, n)
        except MemoryError as refused:
            return k, str(refused)
        after()
        k += 1

def data_in_use():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmData:"))

# A limit on the data segment, which the world's memory rule does not read,
# as memory that another thread takes meanwhile would be; None lifts it.
def limit_data_to(room):
    soft, hard = resource.getrlimit(resource.RLIMIT_DATA)
    resource.setrlimit(resource.RLIMIT_DATA, (hard if room is None else data_in_use() + room, hard))

def hang_rope(w, n):
    return w.add_rope([0, 5000, 0], [0.1, 5000 - 0.25 * (n - 1), 0], 0.25 * n, 0.065, 0.25, 50, 5)

def bits(values):
    return b"".join(struct.pack("<d", c) for p in values for c in p)
"""

CASES = {
    # The count a refusal names is accepted when asked for, and steps: for a
    # rope alone, and for one laid along it, whose links overlap its links.
    "the count a refusal names is accepted and steps": """
        limit_to(600 * MIB)
        w = vx.PyCorvaneWorld(9.81)
        def most(n, lay):
            try:
                lay(n)
                raise SystemExit(f"{n} links accepted under 600 MB")
            except MemoryError as refused:
                text = str(refused)
            assert text.startswith(f"a rope of {n} links cannot be built: at most "), text
            return int(text.split("at most ")[1].split()[0]), text
        limit, _ = most(50_000, lambda n: hang_rope(w, n))
        assert limit > 10_000, limit
        # Not far below the most that fits: 5 % more is refused.
        try:
            hang_rope(w, limit * 105 // 100)
            raise SystemExit("5 % more than the count named accepted")
        except MemoryError:
            pass
        links = hang_rope(w, limit)
        w.add_climber(links[-1], 80.0)
        frames = w.step_n(3, 1 / 240).frames
        assert [f.timestamp_ms for f in frames] == [1000 / 240, 2000 / 240, 3000 / 240]
        # The climber starts 0.4 m from where the joint holds him: it moves him.
        assert w.get_force_at_anchor() > 0
        # A second rope fits fewer links laid along the first than apart
        # from it: the pairs its links overlap in take memory too.
        apart = lambda n: w.add_rope([50, 5000, 0], [50.1, 5000 - 0.25 * (n - 1), 0], 0.25 * n, 0.065, 0.25, 50, 5)
        along = lambda n: w.add_rope([0, 5000, 0], [0.1, 5000 - 0.25 * (n - 1), 0], 0.25 * n, 0.065, 0.25, 50, 5)
        alone, _ = most(limit, apart)
        beside, _ = most(limit, along)
        assert 0 < beside < alone * 0.9, (beside, alone)
        along(beside)
        w.step_n(2, 1 / 240)
        assert all(math.isfinite(c) for p in w.get_rope_positions() for c in p)
    """,
    # 20 ropes of 2,000 links laid on one line under a limit of 1,000 MiB
    # (prlimit --as=1048576000): each is refused at its build or steps, built
    # all before the first step or stepped one after another. Each rope's
    # links overlap those of every rope before it, so that the memory its
    # first step needs grows with their number.
    "ropes laid together are refused or step": """
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (1048576000, hard))
        refusals = []
        def lay(w, n):
            try:
                w.add_rope([0, 100, 0], [0, 100 - 0.1 * (n - 1), 0], 0.1 * n, 0.065, 0.1, 50, 5)
                return True
            except MemoryError as refused:
                refusals.append(str(refused))
                return False
        w = vx.PyCorvaneWorld(9.81)
        built = [lay(w, 2000) for _ in range(20)]
        assert 2 <= sum(built) < 20, built
        # Far more room than their links take: their overlaps are refused.
        assert all("overlapping one another or other bodies" in text for text in refusals), refusals
        w.step(1 / 240)
        assert all(math.isfinite(c) for p in w.get_rope_positions() for c in p)
        del w
        # One after another, a step after each, within 80 MB.
        limit_to(80 * MIB)
        w = vx.PyCorvaneWorld(9.81)
        built = []
        for _ in range(20):
            built.append(lay(w, 500))
            w.step(1 / 240)
        assert 2 <= sum(built) < 20, built
    """,
    # Too little room for the first step, then for a step that must also
    # copy the world and rebuild the engine's caches: both taken back, the
    # world usable and, with the limit lifted, on the bits of a twin that
    # never met the limit (stepped afterwards, so that its freed memory does
    # not make room for the limited steps).
    "a step without memory is taken back": """
        n = 20_000
        def furnished():
            w = vx.PyCorvaneWorld(9.81)
            links = hang_rope(w, n)
            w.add_climber(links[-1], 80.0)
            w.add_ledge([[-5, -10, -5], [5, -10, -5], [5, -10, 5], [-5, -10, 5]], 0.6)
            return w
        w = furnished()
        before = bits(w.get_rope_positions())
        messages = []
        for room in (4 * MIB, 4 * MIB):
            limit_to(room)
            try:
                w.step(1 / 240)
                raise SystemExit(f"stepped within {room} bytes")
            except MemoryError as refused:
                messages.append(str(refused))
            finally:
                lift_limit()
            assert bits(w.get_rope_positions()) == before
        taken_back = "the step ran out of memory and was taken back: the world is as it was before it; "
        unchanged = "not enough memory to take a step: the world is unchanged; "
        # Each says what the next step needs and what the caller can do.
        later = "can succeed only once this process has more free: free some"
        assert messages[0].startswith(taken_back), messages
        assert messages[1].startswith(taken_back) or messages[1].startswith(unchanged), messages
        assert all(later in text for text in messages), messages
        w.step(1 / 240)
        twin = furnished()
        twin.step(1 / 240)
        assert bits(w.get_rope_positions()) == bits(twin.get_rope_positions())
    """,
    # A rope folded 5 cm above the centre of a fan ledge 30 m round, where
    # every sliver meets: the step that lands it finds thousands of slivers
    # under its links that none of its boxes met before, and takes several
    # times what its links took. The rule weighs them where the links will
    # land: the rope is accepted and every step taken, or it is refused with
    # a count that is then accepted and every step taken. Under 1 GiB a fan
    # of 4,001 vertices took 0.9 GB at the landing, stepping for seconds a
    # step; here one of 401, under 60 MB more than the process holds, which
    # the rope's links and pairs alone would fit in.
    "a rope that lands on a ledge keeps stepping": """
        limit_to(60 * MIB)
        w = vx.PyCorvaneWorld(9.81)
        fan = [[0.0, 0.0, 0.0]]
        fan += [[15 * math.cos(math.pi * k / 200), 0.0, 15 * math.sin(math.pi * k / 200)] for k in range(400)]
        w.add_ledge(fan, 0.6)
        lay = lambda n: w.add_rope([-5, 0.05, 0], [5, 0.05, 0], 0.1 * n, 0.065, 0.1, 50, 5)
        try:
            lay(2000)
            laid = 2000
        except MemoryError as refused:
            text = str(refused)
            assert text.startswith("a rope of 2000 links cannot be built: at most "), text
            assert "triangles of the meshes beneath them" in text, text
            laid = int(text.split("at most ")[1].split()[0])
            assert laid >= 2, text
            lay(laid)
        for _ in range(40):
            w.step(1 / 240)
        # Landed, the fixed first link aside.
        heights = sorted(p[1] for p in w.get_rope_positions()[1:])
        assert len(heights) == laid - 1 and all(math.isfinite(y) for y in heights), heights
        assert heights[len(heights) // 2] < 0.02, heights[len(heights) // 2]
    """,
    # Ropes built one after another without a step: a refusal names the room
    # kept for the first step of those not yet stepped, which a step takes
    # up. A ledge added beneath ropes already built is weighed for what they
    # will lie on once they land: one whose contacts would not fit is
    # refused, naming how many of its triangles would, and a coarser one
    # fits and steps.
    "the room kept for ropes is named, and a ledge beneath ropes is weighed": """
        limit_to(80 * MIB)
        w = vx.PyCorvaneWorld(9.81)
        k, text = hang_ropes_until_refused(w, 2000)
        assert k >= 1, text
        kept = f"beside the room kept for ropes built before: "
        assert kept in text and f"for the first step of the {2000 * k} links of ropes not yet stepped" in text, text
        w.step(1 / 240)
        try:
            hang_rope_at(w, k, 2000)
        except MemoryError as refused:
            assert "not yet stepped" not in str(refused), str(refused)
        del w
        lift_limit()
        limit_to(70 * MIB)
        w = vx.PyCorvaneWorld(9.81)
        w.add_rope([-5, 0.05, 0], [5, 0.05, 0], 200.0, 0.065, 0.1, 50, 5)

        def fan(n):
            # An outline of n points, from 0 to 399/400 of a turn, fanned round the origin.
            return [[0.0, 0.0, 0.0]] + [[15 * math.cos(2 * math.pi * 399 / 400 * k / (n - 1)), 0.0,
                                         15 * math.sin(2 * math.pi * 399 / 400 * k / (n - 1))] for k in range(n)]
        try:
            w.add_ledge(fan(400), 0.6)
            raise SystemExit("a fan of 401 vertices accepted beneath 2,000 links within 70 MB")
        except MemoryError as refused:
            text = str(refused)
        assert text.startswith("a mesh of 401 vertices (399 triangles) cannot be added: once they land, the 2000 "
                               "rope links above"), text
        # The outline in as many vertices as it names, asked for at once, fits and steps.
        named = int(text.split("the same outline in at most ")[1].split()[0])
        assert 3 <= named < 401, text
        w.add_ledge(fan(named - 1), 0.6)
        for _ in range(40):
            w.step(1 / 240)
        assert all(math.isfinite(c) for p in w.get_rope_positions() for c in p)
    """,
    # A level disc of 20,000 slivers, its rim cut into edges of a millimetre
    # (a digitised outline), and a rope of 10 links laid on it under a 3 GB
    # address space: its noses follow the rim's shape, not its
    # edges, and 40 steps go by with none taken back. One nose per edge
    # overlapped thousands of others, and such a disc alone could not step.
    "a disc of 20,000 slivers with a rope on it steps": """
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (3 << 30, hard))
        w = vx.PyCorvaneWorld(9.81)
        n = 20000
        w.add_ledge([[0, 10, 0]] + [[3 * math.cos(2 * math.pi * j / n), 10, 3 * math.sin(2 * math.pi * j / n)]
                                    for j in range(n + 1)], 0.5)
        w.add_rope([0.5, 10.0055, 0.5], [0.5 + 9 * 0.25, 10.0055, 0.5], 2.5, 0.065, 0.25, 50, 5)
        for _ in range(40):
            w.step(1 / 240)
        assert all(abs(p[1] - 10.0055) < 0.01 for p in w.get_rope_positions()), w.get_rope_positions()
    """,
    # Ropes of 2,000 links laid 1 m apart, a step after each, under 512 MiB
    # (prlimit --as=536870912): near 65,536 links in all the arrays of
    # bodies, colliders and joints double, in the world and in the copy a
    # step keeps to take itself back, which a figure per link cannot see. No
    # step is taken back, and the count the refusal names is accepted and
    # steps.
    "ropes laid one after another step until one is refused": """
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (536870912, hard))
        w = vx.PyCorvaneWorld(9.81)
        k, text = hang_ropes_until_refused(w, 2000, after=lambda: w.step(1 / 240))
        assert k >= 5, k
        assert text.startswith("a rope of 2000 links cannot be built: "), text
        if "at most " in text:
            hang_rope_at(w, k, int(text.split("at most ")[1].split()[0]))
            w.step(1 / 240)
            w.step(1 / 240)
        else:
            assert "not even a rope of 2 links fits in memory" in text, text
        assert all(math.isfinite(c) for p in w.get_rope_positions() for c in p)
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
    # An outline that the memory cannot hold while it is built (1,000,000
    # points under 2 GB, prlimit --as=2147483648, scaled down here) is
    # refused at once, naming the most vertices that fit: the same outline
    # in that many is accepted, and a rope dropped on it steps 40 steps.
    "an outline beyond the memory names a count that is then accepted": """
        limit_to(150 * MIB)
        def disc(n):
            # n vertices: the centre, then a ring of n - 1 points, the last closing it.
            m = n - 2
            return [[0.0, 0.0, 0.0]] + [[30 * math.cos(2 * math.pi * k / m), 0.0, 30 * math.sin(2 * math.pi * k / m)]
                                        for k in range(m + 1)]
        w = vx.PyCorvaneWorld(9.81)
        outline = disc(100_000)
        try:
            w.add_ledge(outline, 0.5)
            raise SystemExit("an outline of 100,000 vertices built within 150 MB")
        except MemoryError as refused:
            text = str(refused)
        del outline
        assert text.startswith("not enough memory to add the mesh: the world is unchanged; a mesh of 100000 "
                               "vertices needs up to "), text
        thin = ": thin the outline, or free memory (drop other worlds or recorded frames) or raise the process's limit"
        assert thin in text, text
        named = int(text.split("the same outline in at most ")[1].split()[0])
        assert 1000 < named < 100_000, text
        w.add_ledge(disc(named), 0.5)
        w.add_rope([-1, 0.0055, 0.5], [1.25, 0.0055, 0.5], 2.5, 0.065, 0.25, 50, 5)
        for _ in range(40):
            w.step(1 / 240)
        assert all(abs(p[1] - 0.0055) < 0.01 for p in w.get_rope_positions()), w.get_rope_positions()
    """,
    # Small meshes added until one is refused, without a step: the message
    # says that none fits and what to change, in kB or MB that are not 0;
    # raising the limit as it says, the same mesh is accepted at once, and
    # the world steps 40 steps.
    "a flood of small meshes is refused saying what to change": """
        limit_to(30 * MIB)
        w = vx.PyCorvaneWorld(9.81)
        def cell(k):
            x, z = 0.1 * (k % 500), 0.1 * (k // 500)
            return [[x, 0, z], [x + 0.05, 0, z], [x + 0.05, 0, z + 0.05], [x, 0, z + 0.05]]
        k = 0
        while True:
            try:
                w.add_ledge(cell(k), 0.5)
            except MemoryError as refused:
                text = str(refused)
                break
            k += 1
        assert k > 100, (k, text)
        assert "rope links" not in text and " 0 MB" not in text and " 0 kB" not in text.split(" are left")[0], text
        assert "no mesh fits now, not even one of 3 vertices: step the world" in text, text
        assert "or raise the process's limit" in text, text
        lift_limit()
        w.add_ledge(cell(k), 0.5)
        for _ in range(40):
            w.step(1 / 240)
    """,
    # A ledge whose mesh cannot be had under the address-space limit, and a
    # rope that the memory rule accepts and whose build runs out under the
    # data limit: MemoryErrors that say so, the world as it was, and then
    # on the bits of a twin that never made the calls.
    "builders without memory change nothing": """
        n = 2_000
        def furnished():
            w = vx.PyCorvaneWorld(9.81)
            links = hang_rope(w, n)
            w.add_climber(links[-1], 80.0)
            w.step(1 / 240)
            return w
        w = furnished()
        before = bits(w.get_rope_positions())
        ledge = [[0.001 * k, -20.0, float(k % 2)] for k in range(300_000)]
        limit_to(40 * MIB)
        try:
            w.add_ledge(ledge, 0.5)
            raise SystemExit("a ledge of 300,000 vertices built within 40 MB")
        except MemoryError as refused:
            # Refused before it is cut, naming what fits.
            assert str(refused).startswith("not enough memory to add the mesh: the world is unchanged; a mesh of "
                                           "300000 vertices needs up to "), str(refused)
            assert "the same outline in at most " in str(refused), str(refused)
        finally:
            lift_limit()
        limit_data_to(30 * MIB)
        try:
            w.add_rope([10, 5000, 0], [10.1, 5000 - 0.25 * 49_999, 0], 0.25 * 50_000, 0.065, 0.25, 50, 5)
            raise SystemExit("a rope of 50,000 links built within 30 MB")
        except MemoryError as refused:
            # The rule reads no data-segment limit: it still finds room.
            assert str(refused) == (
                "not enough memory to build the rope: the world is unchanged; the memory rule still finds room for "
                "its 50000 links: the memory is held where the rule cannot see (another thread, a limit it cannot "
                "read)"
            ), str(refused)
        finally:
            limit_data_to(None)
        assert bits(w.get_rope_positions()) == before
        # The registry did not grow: the next body gets index n + 1.
        assert w.add_bolt([0, 5000, 0], 25.0, "glue-in") == n + 1
        w.step(1 / 240)
        twin = furnished()
        assert twin.add_bolt([0, 5000, 0], 25.0, "glue-in") == n + 1
        twin.step(1 / 240)
        assert bits(w.get_rope_positions()) == bits(twin.get_rope_positions())
    """,
}


# A bound that only a hang reaches, not a pace: the slowest case takes
# about half a minute, and took up to a minute and a half on a loaded core.
HANG_S = 3600


@pytest.mark.parametrize("case", list(CASES))
def test_under_a_lowered_memory_limit(vx, case):
    code = PRELUDE.format(module=vx.__file__) + textwrap.dedent(CASES[case])
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=HANG_S)
    assert done.returncode == 0, done.stdout + done.stderr
