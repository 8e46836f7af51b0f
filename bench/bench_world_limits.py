"""Limits a user meets on rock, built through the Python face as a user
builds them. The figures of a climber laid on a slab, of a climber hanging
with his feet against the wall and of a rope under a roof (docs/limits.md,
docs/terrain.md, docs/figures.md) come from here.

  slab   a slab 20 m square, tilted 15, 20 or 25 degrees from level about the
         x axis (falling towards +z), friction 0.6; a rope of 30 links of
         0.1 m laid 0.0055 m above it from its fixed first link 1.5 m from
         the slab's middle, an 80 kg climber standing on its line beyond its
         end (his capsule sunk into the slab, out of which the contacts lift
         him). The rope laid level across the slope (his axis across it),
         up the fall line and down it (his axis along it; laid down it, he
         starts sunk into the slab and is refused). Over 5 s at dt
         1/240 s: how far his centre travelled from where it was 0.5 s in,
         and his top speed after that.
  wall   a top rope hanging plumb from its fixed first link at (0, 10, 0),
         3 m of 0.25 m links or 0.1 m links, a bolt where the third link
         meets the fourth (0.1 m links: the seventh the eighth), an 80 kg
         climber on its end, and a plumb face 0.1, 0.15, 0.2 or 0.25 m from
         the rope (his feet reach 0.15 m towards it at rest), or none; the
         scene turned 0, 25, 90, 137, 180 and 271 degrees about the
         vertical, each also mirrored. Over 3 s at dt 1/240 s from his hanging at rest: the
         largest get_force_at_anchor and its spread over the twelve turns,
         and the bolt's mean over the last 2 s, both in his weights.

  roof   a roof's underside (y = 10, x from 0 to 3, z from -2 to 2) over the
         wall under its back (x = 0), friction 0.6, alone and with the face
         that rises 1 m from its lip (x = 3), added before or after it; 40
         links of 0.1 m laid 2 or 6 cm under the roof from x = 0.3 out past
         the lip, an 80 kg climber on the end. Whether the rope is accepted
         and, over 4 s at dt 1/240 s, how near the roof any link centre under
         it came.

Run it against a built module (no argument runs every part):
    CORVANE_BUILD_DIR=build/dev python bench/bench_world_limits.py [slab|wall|roof]
"""

import math
import multiprocessing
import os
import sys

from vornex_build import load

DT = 1 / 240
G = 9.81
KG = 80.0
WEIGHT_KN = KG * G / 1000


def module():
    return load(os.environ.get("CORVANE_BUILD_DIR", "build/release"))


def jobs():
    return int(os.environ.get("BENCH_JOBS", "2"))


# --- slab ---


def laid_on_a_slab(args):
    degrees, way = args
    vx = module()
    a = math.radians(degrees)
    # A point `s` m down the slab's fall line from its middle, `x` along the
    # level, `up` m off it along its normal.
    normal = (0.0, math.cos(a), math.sin(a))

    def at(x, s, up=0.0):
        return [x + up * normal[0], 10 - s * math.sin(a) + up * normal[1], s * math.cos(a) + up * normal[2]]

    w = vx.PyCorvaneWorld(G)
    w.add_ledge([at(-10, -10), at(10, -10), at(10, 10), at(-10, 10)], 0.6)
    link, n = 0.1, 30
    reach = (n - 1) * link
    start, end = {
        "across": ((-1.5, 0.0), (-1.5 + reach, 0.0)),
        "up": ((0.0, 1.5), (0.0, 1.5 - reach)),
        "down": ((0.0, -1.5), (0.0, -1.5 + reach)),
    }[way]
    rope = w.add_rope(at(*start, 0.0055), at(*end, 0.0055), n * link, 0.065, link, 50, 5)
    try:
        w.add_climber(rope[-1], KG)
    except ValueError as refusal:
        return args, str(refusal).split(":")[0], None
    for _ in range(round(0.5 / DT)):
        w.step(DT)
    settled = w.get_climber_position()
    travel = speed = 0.0
    for _ in range(round(4.5 / DT)):
        w.step(DT)
        travel = max(travel, math.dist(w.get_climber_position(), settled))
        speed = max(speed, math.hypot(*w.get_climber_velocity()))
    return args, travel, speed


def slab():
    print("== slab: an 80 kg climber laid on a slab, friction 0.6; from 0.5 to 5 s, his travel and top speed")
    cases = [(d, way) for way in ("across", "up", "down") for d in (15, 20, 25)]
    with multiprocessing.Pool(jobs()) as pool:
        for (degrees, way), travel, speed in pool.map(laid_on_a_slab, cases):
            if speed is None:
                print(f"  {degrees:2d} degrees, the rope laid {way:6s}: refused, {travel}")
            else:
                print(f"  {degrees:2d} degrees, the rope laid {way:6s}: travelled {travel:.2f} m, up to {speed:.2f} m/s")


# --- wall ---


def beside_a_wall(args):
    gap, link, degrees, mirrored = args
    vx = module()
    turn = math.radians(degrees)

    def place(p):
        x = -p[0] if mirrored else p[0]
        return [math.cos(turn) * x - math.sin(turn) * p[2], p[1], math.sin(turn) * x + math.cos(turn) * p[2]]

    w = vx.PyCorvaneWorld(G)
    if gap is not None:
        w.add_rock_face([place(p) for p in ([-gap, 0, -3], [-gap, 0, 3], [-gap, 12, 3], [-gap, 12, -3])], 0.5)
    n = round(3 / link)
    rope = w.add_rope(place([0, 10, 0]), place([0, 10 - (n - 1) * link, 0]), 3, 0.065, link, 50, 5)
    k = round(0.7 / link) - 1
    bolt = w.add_bolt(place([0, 10 - (k + 0.5) * link, 0]), 30.0, "glue-in")
    w.clip_rope_to_gear(k, bolt)
    w.add_climber(rope[-1], KG)
    peak, late = 0.0, []
    for i in range(3 * 240):
        w.step(DT)
        peak = max(peak, w.get_force_at_anchor())
        if i >= 240:
            late.append(w.get_force_at_gear(bolt))
    return args, peak / WEIGHT_KN, sum(late) / len(late) / WEIGHT_KN


def wall():
    print("== wall: 80 kg hanging beside a plumb face, 3 s from rest; the largest anchor force over the twelve "
          "turns, its spread, and the bolt's mean over 1-3 s, in his weights")
    turns = [(d, m) for d in (0, 25, 90, 137, 180, 271) for m in (False, True)]
    cases = [(gap, link, d, m) for link in (0.25, 0.1) for gap in (None, 0.25, 0.2, 0.15, 0.1) for d, m in turns]
    with multiprocessing.Pool(jobs()) as pool:
        results = pool.map(beside_a_wall, cases)
    for link in (0.25, 0.1):
        for gap in (None, 0.25, 0.2, 0.15, 0.1):
            mine = [(peak, bolt) for (g, l, _, _), peak, bolt in results if (g, l) == (gap, link)]
            peaks = [p for p, _ in mine]
            bolts = [b for _, b in mine]
            where = "no face" if gap is None else f"a face {gap:.2f} m off"
            print(f"  {link:.2f} m links, {where}: anchor force peak {min(peaks):.2f} to {max(peaks):.2f} "
                  f"(spread {100 * (max(peaks) / min(peaks) - 1):.2f} %), bolt {min(bolts):.3f} to {max(bolts):.3f}")


# --- roof ---


def under_a_roof(args):
    front, front_first, below = args
    vx = module()
    w = vx.PyCorvaneWorld(G)
    meshes = [[[0, 10, -2], [3, 10, -2], [3, 10, 2], [0, 10, 2]], [[0, 10, -2], [0, 10, 2], [0, 0, 2], [0, 0, -2]]]
    if front:
        face = [[3, 10, -2], [3, 10, 2], [3, 11, 2], [3, 11, -2]]
        meshes = [face] + meshes if front_first else meshes + [face]
    for mesh in meshes:
        w.add_ledge(mesh, 0.6)
    link, n, y = 0.1, 40, 10 - below
    try:
        rope = w.add_rope([0.3, y, 0], [0.3 + (n - 1) * link, y, 0], n * link, 0.065, link, 50, 5)
    except ValueError as refusal:
        return args, "refused: " + str(refusal).split(" round the line")[0]
    w.add_climber(rope[-1], KG)
    nearest = -1.0
    for _ in range(4 * 240):
        w.step(DT)
        for x, y, z in w.get_rope_positions():
            if 0 < x < 3 and abs(z) < 2:
                nearest = max(nearest, y - 10)
    return args, f"accepted; the highest link centre under the roof {-100 * nearest:.1f} cm below it"


def roof():
    print("== roof: a rope laid under a roof out past its lip, 80 kg, 4 s")
    cases = [(f, ff, b) for f, ff in ((False, False), (True, False), (True, True)) for b in (0.02, 0.06)]
    with multiprocessing.Pool(jobs()) as pool:
        for (front, front_first, below), seen in pool.map(under_a_roof, cases):
            built = "with the face on its lip, added " + ("first" if front_first else "last") if front else "alone"
            print(f"  the roof {built}, the rope {100 * below:.0f} cm under it: {seen}")


PARTS = {"slab": slab, "wall": wall, "roof": roof}

if __name__ == "__main__":
    for name in sys.argv[1:] or list(PARTS):
        PARTS[name]()
