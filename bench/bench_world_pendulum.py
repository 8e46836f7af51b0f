"""How far the pendulum fall's climber swings out from the piece, against the
reach of its rope and him. The figure of the pendulum fall's reach
(docs/figures.md) comes from here.

`simulate_pendulum_fall` lays a rope of ceil(distance / 0.08 m) links from
the piece at (0, 10, 0) towards the climber and hangs him from its end: he
reaches (links - 1) x 0.08 m + 0.9 m from the piece at full stretch (his
centre 0.9 m beyond the last link's centre). For climbers beside the piece
by the offset (1, 2 and 3 m out along x) and 1, 2 and 3 m below it, the
program prints his farthest distance from the piece over the swing's 1,200
steps, over that reach.

Run it against a built module:
    CORVANE_BUILD_DIR=build/release python bench/bench_world_pendulum.py
"""

import math
import os

from vornex_build import load

PIECE = [0.0, 10.0, 0.0]
LINK = 0.08
CLIMBER_BEYOND_LAST_CENTRE = 0.9


def main(vx):
    ratios = []
    for offset in (1.0, 2.0, 3.0):
        for below in (1.0, 2.0, 3.0):
            w = vx.PyCorvaneWorld(9.81)
            w.add_bolt(PIECE, 25.0, "glue-in")
            climber = [offset, PIECE[1] - below, 0.0]
            result = w.simulate_pendulum_fall(climber, PIECE, offset)
            links = len(w.get_rope_positions())
            reach = (links - 1) * LINK + CLIMBER_BEYOND_LAST_CENTRE
            farthest = max(math.dist(p, PIECE) for p in result.swing_arc_positions)
            ratios.append(farthest / reach)
            print(f"offset {offset:.0f} m, {below:.0f} m below the piece: {links} links, reach {reach:.2f} m, "
                  f"farthest {farthest:.2f} m ({farthest / reach:.2f} of the reach)")
    print(f"every swing: {min(ratios):.2f} to {max(ratios):.2f} of the reach")


if __name__ == "__main__":
    main(load(os.environ.get("CORVANE_BUILD_DIR", "build/release")))
