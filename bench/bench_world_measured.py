"""Rock as a measuring device gives it, built as a user builds it, through the
Python face. The figures of a measured top, of an outline listed from its rim
and of a surface of many meshes a hair off flat (docs/figures.md) come from
here. Timings are process CPU seconds of the steps alone (the world is built
outside them), so a busy machine reads slower; compare the sides of one run.

  slab   a lead fall onto a slab 30 degrees off plumb, leaning back from the
         climber, its foot along x through the origin; its top a rectangle
         6 m across by 11 m up the slab from 1 m below the foot, given as one
         quad or as a rounded rectangle (corners of 1 m) of 1,000, 1,250 or
         5,000 rim points listed from its middle, each moved by up to 5 mm
         along its ray from the middle and up to 1 or 5 mm out of the slab's
         plane (uniform, seeded). 25 links of 0.25 m laid straight from the
         belay's fixed first link 0.1 m off the slab, 0.5 m up it, to the
         tie-in 0.65 m off it, about 6.5 m up; the rope clipped at link 14 to
         a bolt about 4 m up the slab; 80 kg on its end falls about 5 m onto
         the slab and slides. Over 600 steps of 1/240 s: the bolt's peak
         (get_force_at_gear), the climber's lowest centre (get_climber_position)
         and the CPU time a step.
  rim    a rope of 100 links of 0.05 m laid 5 cm over a top, across its
         middle from (-2.5, 0.01) in the top's own axes, falling onto it and
         lying there: the top a disc of 3 m radius in 20,000 points listed
         from a vertex of its rim (no point in the middle), or a rounded
         rectangle of 6 x 11 m (corners of 1 m) in 20,000 points listed from
         a corner or from the middle of a straight side; beside a 6 m square
         of two triangles in the same pose. Posed level, tilted 30 degrees,
         tilted 30 and turned 35 degrees, and that 200 m out. And a measured
         top: the disc listed from a point in its middle, its rim points
         moved up to 0.2 mm out of its plane (uniform, seeded). Whether the
         top is accepted, and the CPU time a step over the 48 steps after the
         rope's first 0.5 s.
  cells  a level top 4 m square at y = 0 given as 200 x 200 cells of 2 cm,
         one add_ledge each (a quad, or two triangles split on a diagonal),
         every vertex moved up to 0, 0.2 or 1 mm out of the plane (uniform,
         seeded; one height for every cell that meets there); beside the
         same square given as one polygon. A rope of 58 links of 0.1 m laid
         level along x 0.3 m over it from its fixed first link at
         (-1.9, 0.3, 0.0123) out past the edge, an 80 kg climber on its end
         dropping over the edge. The CPU time a step over the first second
         (the rope falls and lands) and over the next (it lies there), the
         first step (which joins the cells that can be joined) outside both.

Run it against a built module (no argument runs every part):
    CORVANE_BUILD_DIR=build/dev python bench/bench_world_measured.py [slab|rim|cells]
"""

import math
import multiprocessing
import os
import random
import sys
import time

from vornex_build import load

DT = 1 / 240
G = 9.81


def module():
    return load(os.environ.get("CORVANE_BUILD_DIR", "build/release"))


def jobs():
    return int(os.environ.get("BENCH_JOBS", "2"))


# --- outlines in a plane ---


def disc_rim(count, radius):
    return [(radius * math.cos(2 * math.pi * j / count), radius * math.sin(2 * math.pi * j / count))
            for j in range(count)]


def rounded_rectangle_rim(count, width, length, corner, start):
    """`count` points evenly along the rim, the first `start` m along it from
    the middle of the side at v = -length / 2, turning positively."""
    a, b = width / 2 - corner, length / 2 - corner
    arc = math.pi / 2 * corner
    runs = (a, arc, 2 * b, arc, 2 * a, arc, 2 * b, arc)
    total = a + sum(runs)
    centres = ((a, -b), (a, b), (-a, b), (-a, -b))

    def at(s):
        s = math.fmod(s, total)
        if s < a:
            return (s, -length / 2)
        s -= a
        for k in range(4):
            if s < arc:
                turn = -math.pi / 2 + k * math.pi / 2 + s / corner
                return (centres[k][0] + corner * math.cos(turn), centres[k][1] + corner * math.sin(turn))
            s -= arc
            run = 2 * b if k % 2 == 0 else 2 * a
            if s < run or k == 3:
                return ((width / 2, -b + s), (a - s, length / 2), (-width / 2, b - s), (-a + s, -length / 2))[k]
            s -= run
        return (0, -length / 2)

    return [at(start + total * j / count) for j in range(count)]


def measured(rim, along, out, seed):
    """Each point moved along its ray from the origin by up to `along` and
    out of the plane by up to `out` (uniform, seeded): points and heights."""
    rng = random.Random(seed)
    points, heights = [], []
    for u, v in rim:
        r = math.hypot(u, v)
        d = along * rng.uniform(-1, 1) if along > 0 else 0
        points.append((u * (r + d) / r, v * (r + d) / r) if r > 0 else (u, v))
        heights.append(out * rng.uniform(-1, 1) if out > 0 else 0)
    return points, heights


class Plane:
    def __init__(self, origin, u, v, normal):
        self.origin, self.u, self.v, self.normal = origin, u, v, normal

    def at(self, a, b, h=0.0):
        return [self.origin[i] + a * self.u[i] + b * self.v[i] + h * self.normal[i] for i in range(3)]


def posed_plane(origin, tilt_degrees, turn_degrees):
    """Tilted about the x axis (its v axis rising), then turned about the
    vertical."""
    t, r = math.radians(tilt_degrees), math.radians(turn_degrees)

    def turned(p):
        return (math.cos(r) * p[0] + math.sin(r) * p[2], p[1], -math.sin(r) * p[0] + math.cos(r) * p[2])

    return Plane(origin, turned((1, 0, 0)), turned((0, math.sin(t), -math.cos(t))),
                 turned((0, math.cos(t), math.sin(t))))


def listed(plane, rim, heights, from_middle):
    """From a point at the plane's origin, closed on the first rim point; or
    from the first rim point round, not closed."""
    points = [plane.at(0, 0)] if from_middle else []
    points += [plane.at(u, v, h) for (u, v), h in zip(rim, heights)]
    if from_middle:
        points.append(points[1])
    return points


# --- slab ---


def slab_plane():
    t = math.pi / 3
    return Plane((0, 0, 0), (1, 0, 0), (0, math.sin(t), -math.cos(t)), (0, math.cos(t), math.sin(t)))


def slab_top(rim_points, along, out):
    plane = slab_plane()
    plane.origin = plane.at(0, 4.5)
    if rim_points == 0:
        return [plane.at(-3, -5.5), plane.at(3, -5.5), plane.at(3, 5.5), plane.at(-3, 5.5)]
    rim, heights = measured(rounded_rectangle_rim(rim_points, 6, 11, 1, 0), along, out, 1)
    return listed(plane, rim, heights, True)


def slab_fall(args):
    rim_points, out = args
    vx = module()
    w = vx.PyCorvaneWorld(G)
    w.add_ledge(slab_top(rim_points, 0.005 if rim_points else 0, out), 0.5)
    link, links, clip = 0.25, 25, 14
    slab = slab_plane()
    rise, span = 0.55, link * (links - 1)
    a = slab.at(0.5, 0.5, 0.1)
    b = slab.at(0.5, 0.5 + math.sqrt(span * span - rise * rise), 0.1 + rise)
    s = (clip + 0.5) / (links - 1)
    rope = w.add_rope(a, b, links * link, 0.065, link, 50, 5)
    bolt = w.add_bolt([a[i] + (b[i] - a[i]) * s for i in range(3)], 1e5, "glue-in")
    w.clip_rope_to_gear(clip, bolt)
    w.add_climber(rope[-1], 80.0)
    peak, lowest, cpu = 0.0, 1e9, 0.0
    for _ in range(600):
        start = time.process_time()
        w.step(DT)
        cpu += time.process_time() - start
        peak = max(peak, w.get_force_at_gear(bolt))
        lowest = min(lowest, w.get_climber_position()[1])
    return args, peak, lowest, cpu / 600 * 1000


def slab():
    print("== slab: a lead fall onto a slab 30 degrees off plumb, 80 kg, 0.25 m links, 600 steps of 1/240 s")
    cases = [(0, 0.0)] + [(p, o) for p in (1000, 1250, 5000) for o in (0.001, 0.005)]
    with multiprocessing.Pool(jobs()) as pool:
        results = pool.map(slab_fall, cases)
    _, quad_peak, quad_lowest, quad_ms = results[0]
    for (points, out), peak, lowest, ms in results:
        top = "one quad" if points == 0 else f"{points} points, {out * 1000:.0f} mm out of the plane"
        print(f"  {top}: bolt peak {peak:.2f} kN ({peak / quad_peak:.3f} of the quad's), lowest centre "
              f"{lowest:.3f} m ({(lowest - quad_lowest) * 100:+.1f} cm), {ms:.2f} ms a step "
              f"({ms / quad_ms:.2f} times)")


# --- rim ---

POSES = (("level", (0, 5, 0), 0, 0), ("tilted 30", (0, 5, 0), 30, 0), ("tilted 30, turned 35", (0, 5, 0), 30, 35),
         ("tilted 30, turned 35, 200 m out", (200, 5, -150), 30, 35))
TOPS = ("the square", "a disc from its rim", "a rounded rectangle from a corner",
        "a rounded rectangle from a straight side", "a disc from its middle, 0.2 mm out of its plane")


def rope_across(args):
    top, pose = args
    _, origin, tilt, turn = POSES[pose]
    plane = posed_plane(origin, tilt, turn)
    if top == 0:
        points = [plane.at(-3, -3), plane.at(3, -3), plane.at(3, 3), plane.at(-3, 3)]
    elif top == 4:
        rim, heights = measured(disc_rim(20000, 3), 0, 0.0002, 1)
        points = listed(plane, rim, heights, True)
    else:
        rim = (disc_rim(20000, 3) if top == 1 else
               rounded_rectangle_rim(20000, 6, 11, 1, 6.0 / 2 - 1 + 0.3 if top == 2 else 0))
        points = listed(plane, rim, [0] * len(rim), False)
    vx = module()
    w = vx.PyCorvaneWorld(G)
    try:
        w.add_ledge(points, 0.5)
    except ValueError as refusal:
        return args, None, str(refusal)
    links, link = 100, 0.05
    w.add_rope(plane.at(-2.5, 0.01, 0.05), plane.at(-2.5 + (links - 1) * link, 0.01, 0.05), links * link, 0.065, link,
               50, 5)
    for _ in range(120):
        w.step(DT)
    start = time.process_time()
    for _ in range(48):
        w.step(DT)
    return args, (time.process_time() - start) / 48 * 1000, None


def rim():
    print("== rim: a rope of 100 links of 0.05 m across the middle of a top, CPU ms a step over 48 steps after 0.5 s")
    cases = [(t, p) for p in range(len(POSES)) for t in range(len(TOPS))]
    with multiprocessing.Pool(jobs()) as pool:
        results = pool.map(rope_across, cases)
    square = {p: ms for (t, p), ms, _ in results if t == 0}
    for (top, pose), ms, refusal in results:
        name = f"  {TOPS[top]}, {POSES[pose][0]}: "
        if ms is None:
            print(name + "refused: " + refusal)
        else:
            print(name + f"{ms:.2f} ms ({ms / square[pose]:.2f} times the square)")


# --- cells ---


def cells_world(vx, n, out, split):
    """The 4 m top as n x n cells (n = 0: one polygon), its vertices moved
    up to `out` m out of the plane, one height for each vertex."""
    w = vx.PyCorvaneWorld(G)
    if n == 0:
        w.add_ledge([[-2, 0, -2], [-2, 0, 2], [2, 0, 2], [2, 0, -2]], 0.5)
        return w
    rng = random.Random(1)
    side = 4.0 / n
    heights = [[out * rng.uniform(-1, 1) if out > 0 else 0.0 for _ in range(n + 1)] for _ in range(n + 1)]

    def at(i, k):
        return [-2 + i * side, heights[i][k], -2 + k * side]

    for i in range(n):
        for k in range(n):
            a, b, c, d = at(i, k), at(i, k + 1), at(i + 1, k + 1), at(i + 1, k)
            if split:
                w.add_ledge([a, b, c], 0.5)
                w.add_ledge([a, c, d], 0.5)
            else:
                w.add_ledge([a, b, c, d], 0.5)
    return w


def rope_on_cells(args):
    n, out, split = args
    vx = module()
    w = cells_world(vx, n, out, split)
    links, link = 58, 0.1
    rope = w.add_rope([-1.9, 0.3, 0.0123], [-1.9 + (links - 1) * link, 0.3, 0.0123], links * link, 0.065, link, 50, 5)
    w.add_climber(rope[-1], 80.0)
    start = time.process_time()
    w.step(DT)
    first = time.process_time() - start
    windows = []
    for _ in range(2):
        start = time.process_time()
        for _ in range(240):
            w.step(DT)
        windows.append((time.process_time() - start) / 240 * 1000)
    return args, first * 1000, windows


def cells():
    print("== cells: a 58-link rope and 80 kg dropped onto a 4 m top of 2 cm cells, CPU ms a step")
    cases = [(0, 0.0, False)] + [(200, o, s) for o in (0.0, 0.0002, 0.001) for s in (False, True)]
    with multiprocessing.Pool(jobs()) as pool:
        results = pool.map(rope_on_cells, cases)
    _, _, (drop0, lie0) = results[0]
    for (n, out, split), first, (drop, lie) in results:
        top = "one polygon" if n == 0 else (f"{n} x {n} cells ({'triangle pairs' if split else 'quads'}), "
                                            f"{out * 1000:.1f} mm out of the plane")
        print(f"  {top}: first step {first:.0f} ms; falling {drop:.2f} ms ({drop / drop0:.2f} times), "
              f"lying {lie:.2f} ms ({lie / lie0:.2f} times)")


PARTS = {"slab": slab, "rim": rim, "cells": cells}

if __name__ == "__main__":
    for name in sys.argv[1:] or list(PARTS):
        PARTS[name]()
