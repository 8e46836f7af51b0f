"""What a piece reads under a climber at rest, as the world's user reads it,
and how far his weight stretches the rope. The figures of a climber at rest,
of the rope's stretch and of pieces on fixed links (docs/figures.md) come
from here.

The parts but `stretch` print the force `get_force_at_gear` reads after
every step of 1/240 s (an instant's reading: the mean over that step) or its
means over windows of 1, 3 and 10 s, as fractions of the climber's weight.

  anchor    an 80 kg climber on a top-rope bolt, with 0.1 and 0.25 m links:
            (hang) the rope hangs 4 m straight down from its fixed first link
            at (0, 10, 0), the bolt where a link meets the next about 0.6 m
            below it; (over) the rope runs 4 m straight up from its fixed
            first link to the bolt and 1 m on, the climber tied in at its end:
            he drops past the bolt, is caught and hangs below it, bouncing,
            on the part beyond it. Over 10-20 s (and, for over, on to 60 s).
  hangs     the hang of `anchor` over more scenes: ropes of 4 and 6 m, climbers
            of 60, 80 and 120 kg, links of 0.1 and 0.25 m, the bolt where a link
            meets the next about 0.6 m below the top or half way down; the
            spread of the instant reading and of the 3 s means over 10-20 s,
            per link length, over all these scenes (docs/figures.md: a climber at rest).
  stretch   an 80 kg climber hanging on 4 m of rope straight down from (0, 10, 0),
            with 0.1, 0.25 and 0.5 m links, released at rest: how much the rope
            stretches (his drop below where he started, over the rope's
            length), its mean over 2-5 s, read after every step of 1/240 s,
            and how far he bobs about it; then with 0.1 m links at dts that
            are no multiple of 1/480 s, the mean over the steps ending in
            2-5 s.
  near      a bolt on the links next to the fixed first link of a rope hanging
            straight down 4 m from (0, 10, 0): where link k meets link k + 1
            (k = 0 to 6), and at the centre of link 1, under climbers of 60,
            80 and 120 kg, links of 0.1, 0.25 and 0.5 m; mean over 2-5 s.
  folded    a slack rope (10 m from (0, 10, 0) laid over 6.5 m, folded across
            the line): the points where its links meet, worked out from the
            link centres that `get_rope_positions` reads (`meeting_points`),
            clipped to; the midpoint of two neighbouring centres, which may
            lie farther than a clip bridges; and a bolt on link 4 at its
            centre against one where it meets link 5, under an 80 kg climber
            who falls through the slack: the bolt's peak and its mean over
            10-20 s.

Run it against a built module (no argument runs every part):
    CORVANE_BUILD_DIR=build/release python bench/bench_world_loads.py [anchor|hangs|stretch|near|folded]
"""

import math
import os
import statistics
import sys

from vornex_build import load

DT = 1 / 240
G = 9.81
MASS_PER_METRE = 0.065


def hanging_rope(vx, link, metres=4.0, top=10.0):
    """A world with a rope hanging straight down from (0, top, 0), at rest."""
    w = vx.PyCorvaneWorld(G)
    n = math.ceil(metres / link - 1e-9)
    rope = w.add_rope([0, top, 0], [0, top - (n - 1) * link, 0], n * link, MASS_PER_METRE, link, 50, 5)
    return w, rope


def clipped_bolt(w, link_index, at):
    bolt = w.add_bolt(at, 35.0, "glue-in")
    w.clip_rope_to_gear(link_index, bolt)
    return bolt


def readings(w, bolt, seconds):
    out = []
    for _ in range(round(seconds / DT)):
        w.step(DT)
        out.append(w.get_force_at_gear(bolt))
    return out


def window_means(series, seconds):
    per = round(seconds / DT)
    return [statistics.fmean(series[i:i + per]) for i in range(0, len(series) - per + 1, per)]


def spread(values, weight_kn):
    return f"{min(values) / weight_kn:.2f}-{max(values) / weight_kn:.2f}"


def anchor(vx):
    kg = 80.0
    weight = kg * G / 1000
    print(f"top-rope bolt, {kg:.0f} kg ({weight:.3f} kN): instant reading and window means, x weight")
    for link in (0.1, 0.25):
        w, rope = hanging_rope(vx, link)
        k = round(0.625 / link - 0.5)
        bolt = clipped_bolt(w, k, [0, 10 - (k + 0.5) * link, 0])
        w.add_climber(rope[-1], kg)
        late = readings(w, bolt, 20)[round(10 / DT):]
        print(f"  hang, {link} m links, bolt {(k + 0.5) * link:.2f} m below the top, 10-20 s: "
              f"instant {spread(late, weight)}, 1 s means {spread(window_means(late, 1), weight)}, "
              f"3 s means {spread(window_means(late, 3), weight)}, 10 s mean {statistics.fmean(late) / weight:.2f}")
    for link in (0.1, 0.25):
        w = vx.PyCorvaneWorld(G)
        k = round(4.0 / link - 0.5)
        n = k + 1 + round(1.0 / link)
        rope = w.add_rope([0, 6, 0], [0, 6 + (n - 1) * link, 0], n * link, MASS_PER_METRE, link, 50, 5)
        bolt = clipped_bolt(w, k, [0, 6 + (k + 0.5) * link, 0])
        w.add_climber(rope[-1], kg)
        series = readings(w, bolt, 60)
        for a, b in ((10, 20), (20, 30), (50, 60)):
            part = series[round(a / DT):round(b / DT)]
            print(f"  over, {link} m links, {a}-{b} s: instant {spread(part, weight)}, "
                  f"1 s means {spread(window_means(part, 1), weight)}, "
                  f"3 s means {spread(window_means(part, 3), weight)}, 10 s mean {statistics.fmean(part) / weight:.2f}")


def hangs(vx):
    print("a climber hanging at rest from a top-rope bolt, 10-20 s: instant reading and 3 s means, x weight")
    for link in (0.1, 0.25):
        instant, means = [], []
        for metres in (4.0, 6.0):
            for kg in (60.0, 80.0, 120.0):
                for where in ("near the top", "half way"):
                    w, rope = hanging_rope(vx, link, metres)
                    depth = 0.625 if where == "near the top" else metres / 2
                    k = round(depth / link - 0.5)
                    bolt = clipped_bolt(w, k, [0, 10 - (k + 0.5) * link, 0])
                    w.add_climber(rope[-1], kg)
                    weight = kg * G / 1000
                    late = readings(w, bolt, 20)[round(10 / DT):]
                    three = window_means(late, 3)
                    instant += [min(late) / weight, max(late) / weight]
                    means += [min(three) / weight, max(three) / weight]
                    print(f"  {link} m links, {metres:.0f} m of rope, {kg:.0f} kg, bolt {where} "
                          f"({(k + 0.5) * link:.2f} m down): instant {spread(late, weight)}, "
                          f"3 s means {spread(three, weight)}")
        print(f"  {link} m links, every scene: instant {min(instant):.2f}-{max(instant):.2f}, "
              f"3 s means {min(means):.2f}-{max(means):.2f}")


def stretch_series(vx, link, dt, seconds=5.0, kg=80.0, metres=4.0):
    """(time, stretch) after every step of a climber hung on a rope at rest."""
    w, rope = hanging_rope(vx, link, metres)
    w.add_climber(rope[-1], kg)
    y0 = w.get_climber_position()[1]
    out = []
    for i in range(round(seconds / dt)):
        w.step(dt)
        out.append(((i + 1) * dt, (y0 - w.get_climber_position()[1]) / metres))
    return out


def stretch(vx):
    kg, metres = 80.0, 4.0
    print(f"{kg:.0f} kg hanging on {metres:.0f} m of rope: mean stretch over 2-5 s, of the rope's length")
    for link in (0.1, 0.25, 0.5):
        late = [x for t, x in stretch_series(vx, link, DT) if t > 2]
        print(f"  {link} m links: {100 * statistics.fmean(late):.2f} % (he bobs from {100 * min(late):.2f} to "
              f"{100 * max(late):.2f} %)")
    # A dt that is a multiple of 1/480 s steps the rope bit for bit as 1/480 s
    # does; another cuts other substeps.
    for dt, name in ((1 / 479, "1/479"), (1 / 300, "1/300"), (1 / 200, "1/200"), (1 / 100, "1/100")):
        late = [x for t, x in stretch_series(vx, 0.1, dt) if t > 2 + 1e-9]
        print(f"  0.1 m links at dt {name} s: {100 * statistics.fmean(late):.2f} % (each step's end over 2-5 s)")


def near(vx):
    print("bolt next to the fixed first link, mean over 2-5 s, x weight")
    for link in (0.1, 0.25, 0.5):
        for kg in (60.0, 80.0, 120.0):
            fractions = []
            for k in range(7):
                w, rope = hanging_rope(vx, link)
                bolt = clipped_bolt(w, k, [0, 10 - (k + 0.5) * link, 0])
                w.add_climber(rope[-1], kg)
                fractions.append(statistics.fmean(readings(w, bolt, 5)[round(2 / DT):]) / (kg * G / 1000))
            w, rope = hanging_rope(vx, link)
            bolt = clipped_bolt(w, 1, w.get_rope_positions()[1])
            w.add_climber(rope[-1], kg)
            centre = statistics.fmean(readings(w, bolt, 5)[round(2 / DT):]) / (kg * G / 1000)
            print(f"  {link} m links, {kg:.0f} kg: where link k meets k + 1, k = 0-6: "
                  + " ".join(f"{f:.2f}" for f in fractions) + f"; at link 1's centre: {centre:.3f}")


def meeting_points(centres, start, end, link):
    """Where each link of a rope as laid meets the next, from its link centres
    (`get_rope_positions` before the first step): the first link's centre is
    the rope's start and it lies along the line to the end, and each link's
    centre lies half-way between its two ends. Element i: where link i meets
    link i + 1."""
    line = [e - s for s, e in zip(start, end)]
    length = math.sqrt(sum(x * x for x in line))
    point = [c + 0.5 * link * x / length for c, x in zip(centres[0], line)]
    points = [point]
    for centre in centres[1:-1]:
        point = [2 * c - p for c, p in zip(centre, point)]
        points.append(point)
    return points


def folded(vx):
    start, end = [0, 10, 0], [0, 3.5, 0]

    def slack_rope(link):
        w = vx.PyCorvaneWorld(G)
        rope = w.add_rope(start, end, 10, MASS_PER_METRE, link, 50, 5)
        return w, rope, w.get_rope_positions()

    print("slack rope: 10 m from (0, 10, 0) laid over 6.5 m")
    for link in (0.1, 0.25, 0.5):
        w, rope, centres = slack_rope(link)
        points = meeting_points(centres, start, end, link)
        off = max(abs(math.dist(points[i], centres[i]) - link / 2) + abs(math.dist(points[i], centres[i + 1]) - link / 2)
                  for i in range(len(points)))
        for i in range(1, len(points)):
            clipped_bolt(w, i, points[i])  # raises if refused
        refused = []
        for i in range(1, len(centres) - 1):
            mid = [(a + b) / 2 for a, b in zip(centres[i], centres[i + 1])]
            try:
                clipped_bolt(w, i, mid)
            except ValueError as e:
                refused.append(str(e).split(" from rope link")[0].removeprefix("the piece lies "))
        print(f"  {link} m links, {len(centres)} links: meeting points within {off:.1e} m of half a link from both "
              f"centres, all {len(points) - 1} clipped; midpoints of centres refused: {len(refused)} of "
              f"{len(centres) - 2} ({', '.join(sorted(set(refused))) or '-'})")
    kg = 80.0
    weight = kg * G / 1000
    for link in (0.1, 0.25, 0.5):
        row = []
        for where in ("meets link 5", "centre"):
            w, rope, centres = slack_rope(link)
            at = centres[4] if where == "centre" else meeting_points(centres, start, end, link)[4]
            bolt = clipped_bolt(w, 4, at)
            w.add_climber(rope[-1], kg)
            series = readings(w, bolt, 20)
            row.append(f"{where}: peak {max(series):.1f} kN, 10-20 s mean {statistics.fmean(series[round(10 / DT):]) / weight:.2f}")
        print(f"  {link} m links, bolt on link 4, {kg:.0f} kg: " + "; ".join(row))


PARTS = {"anchor": anchor, "hangs": hangs, "stretch": stretch, "near": near, "folded": folded}

if __name__ == "__main__":
    vx = load(os.environ.get("CORVANE_BUILD_DIR", "build/release"))
    for name in sys.argv[1:] or PARTS:
        PARTS[name](vx)
