"""A top rope over a ledge's lip built as a user builds it, through the
Python face: what the bolt behind the lip reads while the climber hangs past
it. The figures of a top rope over a lip (docs/figures.md) come from here.

The rock: a ledge's top (y = 10, x from -4 to 0, z from -4 to 4) and the
plumb face under its lip (x = 0, y from 0 to 10), both of one friction. The
rope: 4 m of 0.06 kg/m, its fixed first link at x = -2, laid level along x
`height` m above the top (the rope's radius is 0.005 m; the documents tell
users to lay a rope 0.0055 m above rock), 2 m past the lip. A bolt where link
k meets link k + 1, about 0.65, 1.05 or 1.55 m from the fixed link, clipped to
link k. An 80 kg climber on its end drops over the lip and hangs. Each run:
20 s at dt 1/240 s; the bolt's largest mean over 3 whole seconds from 10 to
20 s, in hanging weights (the climber and the 2 m of rope past the lip).

  toprope   0.1, 0.25 and 0.5 m links, the three bolts, friction 0 and 0.6,
            the rope laid 0.0055 m above the top (as the documents tell users
            to lay it) and 0.05 m (as bench/world_terrain_bench.cpp lays it).

Run it against a built module:
    CORVANE_BUILD_DIR=build/dev python bench/bench_world_toprope.py [toprope]
"""

import math
import multiprocessing
import os
import sys

from vornex_build import load

DT = 1 / 240
G = 9.81
CLIMBER_KG = 80.0
ROPE_KG_PER_M = 0.06
LINKS = (0.1, 0.25, 0.5)
BOLTS = (0.65, 1.05, 1.55)
FRICTIONS = (0.0, 0.6)
HEIGHTS = (0.0055, 0.05)


def hanging_weight_kn():
    return (CLIMBER_KG + 2 * ROPE_KG_PER_M) * G / 1000


def bolt_over_a_lip(vx, link, bolt_m, friction, height):
    """The bolt's largest 3 s mean from 10 to 20 s, in hanging weights."""
    w = vx.PyCorvaneWorld(G)
    w.add_ledge([[-4, 10, -4], [-4, 10, 4], [0, 10, 4], [0, 10, -4]], friction)
    w.add_rock_face([[0, 10, -4], [0, 10, 4], [0, 0, 4], [0, 0, -4]], friction)
    n = round(4 / link) + 1
    y = 10 + height
    rope = w.add_rope([-2, y, 0], [-2 + (n - 1) * link, y, 0], n * link, ROPE_KG_PER_M, link, 50, 5)
    k = math.floor(bolt_m / link + 0.5) - 1
    bolt = w.add_bolt([-2 + (k + 0.5) * link, y, 0], 30.0, "glue-in")
    w.clip_rope_to_gear(k, bolt)
    w.add_climber(rope[-1], CLIMBER_KG)
    by_second = []
    for _ in range(20):
        total = 0.0
        for _ in range(240):
            w.step(DT)
            total += w.get_force_at_gear(bolt)
        by_second.append(total / 240 / hanging_weight_kn())
    return max(sum(by_second[s:s + 3]) / 3 for s in range(10, 18))


def run(args):
    link, bolt_m, friction, height = args
    vx = load(os.environ.get("CORVANE_BUILD_DIR", "build/release"))
    return args, bolt_over_a_lip(vx, link, bolt_m, friction, height)


def toprope():
    print("== toprope: the bolt's largest 3 s mean from 10 to 20 s, in hanging weights, 80 kg")
    cases = [(l, b, f, h) for h in HEIGHTS for l in LINKS for f in FRICTIONS for b in BOLTS]
    with multiprocessing.Pool(int(os.environ.get("BENCH_JOBS", "2"))) as pool:
        results = pool.map(run, cases)
    for (link, bolt_m, friction, height), reading in results:
        print(f"  laid {height:.4f} m above, {link:.2f} m links, bolt {bolt_m:.2f} m, friction {friction:.1f}: "
              f"{reading:.3f}")
    for height in HEIGHTS:
        for link in LINKS:
            for friction in FRICTIONS:
                band = [r for (l, _, f, h), r in results if (l, f, h) == (link, friction, height)]
                print(f"  laid {height:.4f} m above, {link:.2f} m links, friction {friction:.1f}: "
                      f"{min(band):.3f} to {max(band):.3f}")


PARTS = {"toprope": toprope}

if __name__ == "__main__":
    for name in sys.argv[1:] or list(PARTS):
        PARTS[name]()
