"""A lead fall in the 3-D world: the top piece pulls out and the lower bolt catches.

The rope runs from the belay anchor (the rope's first link, which never moves)
up a route leaning out a quarter metre per metre, through a bolt 2 m up and a
cam 4 m up, to the climber, tied in (at the front of his harness, where the
rope holds him) 1.38 m further up the route than the cam, 1.33 m higher. He
comes off and falls freely until the rope comes taut over the cam, twice that
far down the rope. The cam, badly placed, is rated below that catch and pulls out during
it; he falls on until the bolt catches him.

Each catch is reported from what the pieces carry: which piece held it and how
hard, as the mean over a step at the peak of each pull (the bolt's catch comes
in two), and for the cam the force over the group of substeps that failed it,
which is no step's mean. The world's rope is a chain of near-rigid links: it neither stretches like
a rope nor damps, so a catch is as hard as the solver lets a chain be, far
harder than a real dynamic rope's, and the climber bounces back. Beside each
catch the summary sets the closed-form impact force of a real rope for the same
fall. The summary also gives the largest force other than gravity on the
climber (`peak_anchor_force`): here the rope's pull in the catch, but on rock
whatever hits him hardest, his blow against the rock, which no piece carries.

Run it with `python examples/fall.py [output directory] [steps per second]`
(defaults build/examples and 240, a step of 1/240 s): it prints a summary and
writes the recorded frames as JSON and the force on each piece and on the
climber over time as a PNG (the plot needs matplotlib): lines of step means,
the failure's force as a cross, each pull's peak noted.
"""

import json
import math
import pathlib
import sys

from corvane import _vornex as cv

STEPS_PER_SECOND = 240  # the world's own time step, 1/240 s
SECONDS = 1.5  # the fall, both catches and the rebound
CLIMBER_KG = 80.0
G = 9.81
WEIGHT_KN = CLIMBER_KG * G / 1000
BELAY = (0.0, 0.0, 0.0)  # belay anchor at the foot of the route, m
LEAN = 0.25  # the route leans out this far per metre up, so he falls clear of the rope
LINK_M = 0.25  # rope links; the joints start closed when they lie one link length apart
LAST_LINK = 20  # 21 links: 5.25 m of rope up the route
ROPE_M = (LAST_LINK + 1) * LINK_M
PIECES = ("bolt", "cam")  # in the order they are placed
CLIPPED_LINKS = (8, 16)  # the bolt 2 m and the cam 4 m up the route
REAL_ROPE_KN = 20.0  # stiffness per unit strain of a typical single rope
TIE_IN_BEYOND_LAST_LINK_M = 0.5  # where the rope holds him, beyond the last link's centre along the rope


def route_point(metres):
    """The point `metres` along the route from the belay anchor."""
    norm = math.hypot(LEAN, 1.0)
    return [BELAY[0] + metres * LEAN / norm, BELAY[1] + metres / norm, BELAY[2]]


def piece_position(link):
    """A piece sits where the clipped link meets the next one, up the route."""
    return route_point((link + 0.5) * LINK_M)


def build_world():
    """The scene: rope, bolt, cam and the climber above the cam."""
    world = cv.PyCorvaneWorld(G)
    rope = world.add_rope(
        start_pos=BELAY,
        end_pos=route_point(LAST_LINK * LINK_M),  # one link length apart: the rope starts at rest
        length_m=ROPE_M,
        mass_per_meter=0.065,  # kg/m, a 9.5 mm single rope
        link_length_m=LINK_M,
        stiffness=50.0,  # bending stiffness and damping of the joints between links
        damping=5.0,
    )
    # A glue-in bolt rated 35 kN: the chain's catch on it comes near 25 kN.
    bolt = world.add_bolt(piece_position(CLIPPED_LINKS[0]), mbs_kn=35.0, bolt_type="glue-in")
    # Placement quality scales the cam's rated strength: 12 kN x 0.5 holds 6 kN.
    cam = world.add_cam(piece_position(CLIPPED_LINKS[1]), mbs_kn=12.0, placement_quality=0.5,
                        pull_out_direction=[0, -1, 0])
    for link, piece in zip(CLIPPED_LINKS, (bolt, cam)):
        # rope_link_index counts rope links, not the handles the add methods return.
        world.clip_rope_to_gear(rope_link_index=link, gear_handle=piece)
    # He ties in at the rope's end and continues its line up the route.
    world.add_climber(rope_handle=rope[-1], mass_kg=CLIMBER_KG)
    return world


def simulate(steps_per_second=STEPS_PER_SECOND, seconds=SECONDS):
    """The scene stepped for `seconds`: the recorded frames, the world and where he started."""
    world = build_world()
    start = world.get_climber_position()
    steps = round(seconds * steps_per_second)
    return world.step_n(steps, 1 / steps_per_second), world, start


def piece_loads(frame):
    """What each piece carried in a frame's step, kN: a piece that failed in it
    reads 0 and carried the force that failed it."""
    loads = list(frame.per_gear_forces)
    for event in frame.failures:
        loads[event.gear_index] = event.force_kn
    return loads


def step_loads(frame):
    """What each piece carried in a frame's step, kN: the mean over the step;
    a piece reads 0 from the step it failed in on."""
    return list(frame.per_gear_forces)


def catches(records, dt):
    """The catches: runs of steps in which a piece carries more than the
    climber's weight (a dip of up to 10 ms within it does not end it) and, at
    the peak, more than twice it (the whipping rope's blips are no catch),
    each with the piece that carried the most, its peak and whether it
    failed."""
    runs = []
    for k, frame in enumerate(records):
        loads = piece_loads(frame)
        piece = max(range(len(loads)), key=lambda i: loads[i])
        if loads[piece] <= WEIGHT_KN:
            continue
        run = runs[-1] if runs else None
        if not run or run["piece"] != piece or run["failed"] or (k - run["last"]) * dt > 0.010 + 1e-9:
            run = {"first": k, "piece": piece, "peak_kn": 0.0, "peak": k, "failed": False}
            runs.append(run)
        run["last"] = k
        run["failed"] = any(e.gear_index == piece for e in frame.failures)
        if loads[piece] > run["peak_kn"]:
            run["peak_kn"], run["peak"] = loads[piece], k
    return [run for run in runs if run["peak_kn"] > 2 * WEIGHT_KN]


def pulls(records, catch):
    """The pulls of one catch, as (frame index, kN) at the peak of each: a
    pull ends where the catching piece's step mean falls below half its peak,
    and the next begins where the load rises again to twice the least it
    fell to; a pull that never carries twice his weight is a blip of the
    whipping rope, not a pull (but a catch has at least its highest). A
    chain's catch may come in more than one pull: the bolt's here eases to
    under a third of its first peak while he still falls, then stops him and
    throws him back up."""
    found = []
    peak = low = None
    for k in range(catch["first"], catch["last"] + 1):
        kn = step_loads(records[k])[catch["piece"]]
        if low is not None and kn > 2 * low:
            found.append(peak)
            peak, low = None, None
        if low is None:
            if peak is None or kn > peak[1]:
                peak = (k, kn)
            elif kn < peak[1] / 2:
                low = kn
        else:
            low = min(low, kn)
    found.append(peak)
    return [p for p in found if p[1] > 2 * WEIGHT_KN] or [max(found, key=lambda p: p[1])]


def summary(frames, world, start):
    """The summary lines: the fall, each catch and the piece that held it, the
    failure, and a real rope's force for the same fall."""
    records = frames.frames
    dt = frames.dt_seconds
    cam_y = piece_position(CLIPPED_LINKS[1])[1]
    # Where the rope holds him: the rope's end, as laid up the route.
    tie_in_m = LAST_LINK * LINK_M + TIE_IN_BEYOND_LAST_LINK_M
    tie_in = route_point(tie_in_m)
    lines = [
        f"dt 1/{round(1 / dt)} s: simulated {frames.total_time_seconds:.2f} s in {len(records)} steps",
        f"the climber is tied in {tie_in[1] - cam_y:.2f} m above the cam "
        f"({tie_in_m - (CLIPPED_LINKS[1] + 0.5) * LINK_M:.2f} m further up the route)",
    ]
    found = catches(records, dt)
    if not found:
        lines.append("no piece ever carried more than his weight: the rope never came taut")
        return lines
    before = records[found[0]["first"] - 1] if found[0]["first"] > 0 else records[0]
    drop = start[1] - before.climber_position[1]
    speed = math.sqrt(sum(v * v for v in before.climber_velocity))
    lines.append(f"fell {drop:.2f} m before the rope came taut at {records[found[0]['first']].timestamp_ms:.0f} ms, "
                 f"at {speed:.2f} m/s (free fall from that height: {math.sqrt(2 * G * drop):.2f} m/s)")
    step = f"1/{round(1 / dt)} s"
    for n, catch in enumerate(found, 1):
        first, last = (records[catch[key]] for key in ("first", "last"))
        name = PIECES[catch["piece"]]
        peaks = [f"{kn:.2f} kN (at {records[k].timestamp_ms:.0f} ms)" for k, kn in pulls(records, catch)]
        failing = f"{catch['peak_kn']:.2f} kN over the group of substeps that failed it (at most 1/480 s)"
        if catch["failed"] and catch["first"] == catch["last"]:
            # Failed in its first step of the catch, it has no step's mean
            # (a piece reads 0 from the step it fails in).
            carried = f"{failing}, and pulled out in the step the rope came taut over it"
        elif catch["failed"]:
            # The force that failed it is the one over the piece's last group
            # of substeps, not a step's mean.
            carried = f"up to {peaks[-1]}, the mean over a step of {step}, and pulled out under {failing}"
        elif len(peaks) > 1:
            carried = (f"him in {len(peaks)} pulls, {', then '.join(peaks)}, each the mean over a step of {step}, "
                       "and held")
        else:
            carried = f"{peaks[0]}, the mean over a step of {step}, and held"
        lines.append(f"catch {n}, {first.timestamp_ms:.0f}-{last.timestamp_ms:.0f} ms: the {name} carried {carried}")
        if n > 1 and found[n - 2]["piece"] == catch["piece"]:
            lines.append(f"  the {name} caught him again in the same fall: the chain bounced")
            continue
        # The same fall on a real rope: from where he came off to where this
        # piece took him, on all the rope paid out from the belay.
        fallen = start[1] - records[max(catch["first"] - 1, 0)].climber_position[1]
        factor = cv.compute_fall_factor(fallen, ROPE_M)
        real = cv.compute_impact_force_uiaa(CLIMBER_KG, factor, REAL_ROPE_KN, 0.0)
        lines.append(f"  the same fall on a real dynamic rope ({fallen:.2f} m on {ROPE_M:.2f} m of rope, "
                     f"factor {factor:.2f}): {real:.2f} kN")
    for event in (e for f in records for e in f.failures):
        lines.append(f"failure: the {PIECES[event.gear_index]} pulled out at {event.timestamp_ms:.1f} ms "
                     f"(force {event.force_kn:.2f} kN, held up to {event.mbs_kn:.2f} kN)")
    lowest = min(f.climber_position[1] for f in records)
    lines.append(f"lowest point: {start[1] - lowest:.2f} m below where he came off")
    # The climber's largest force, whatever gave it: here the rope, as he
    # touches no rock; where he hits rock, his blow against it, which no
    # piece carries. The catch is what the pieces carry.
    hardest = max(records, key=lambda f: f.anchor_force_kn)
    lines.append(f"the largest force other than gravity on him (peak_anchor_force): {frames.peak_anchor_force():.2f} kN "
                 f"at {hardest.timestamp_ms:.0f} ms, the rope's pull in the catch, as he touches no rock (on rock, "
                 "his blow against it; the pieces' forces above are the catch)")
    lines.append("the world's near-rigid chain catches far harder than a rope: its catch force follows the "
                 "link length, not the fall (docs/limits.md)")
    return lines


def plot_series(frames):
    """What the plot shows: lines of (label, times in ms, kN), each point the
    mean over one step; the failures, each a point (label, time, kN) of the
    force over the group of substeps that failed the piece; and the peak of
    each pull of each catch, (text, time, kN)."""
    records = frames.frames
    t = [f.timestamp_ms for f in records]
    lines = [(f"on the {name}", t, [step_loads(f)[i] for f in records]) for i, name in enumerate(PIECES)]
    lines.append(("on the climber, other than gravity", t, list(frames.force_curve_numpy())))
    failures = [(f"the {PIECES[e.gear_index]}'s failure: the force over its last group of substeps (at most 1/480 s)",
                 e.timestamp_ms, e.force_kn) for f in records for e in f.failures]
    peaks = []
    for catch in catches(records, frames.dt_seconds):
        # A piece that failed in the step the rope came taut over it has no
        # step's mean to note, only its failure.
        found = [p for p in pulls(records, catch) if p[1] > 0]
        for n, (k, kn) in enumerate(found, 1):
            which = f", pull {n} of {len(found)}" if len(found) > 1 else ""
            peaks.append((f"the {PIECES[catch['piece']]}{which}: {kn:.1f} kN", records[k].timestamp_ms, kn))
    return lines, failures, peaks


def plot_forces(frames, path):
    """The force on each piece and on the climber over time as a PNG; False
    when matplotlib is missing."""
    try:
        import matplotlib
    except ImportError:
        return False
    matplotlib.use("Agg")  # files only, no window
    import matplotlib.pyplot as plt

    lines, failures, peaks = plot_series(frames)
    fig, ax = plt.subplots(figsize=(8, 4))
    for label, t, kn in lines:
        ax.plot(t, kn, label=label, linestyle=":" if "climber" in label else "-")
    for label, t, kn in failures:
        ax.plot([t], [kn], "kx", label=label)
    for text, t, kn in peaks:
        ax.plot([t], [kn], "k.")
        ax.annotate(text, (t, kn), textcoords="offset points", xytext=(6, 2), fontsize=8)
    ax.set_ylim(top=1.15 * max(max(kn) for _, _, kn in lines))  # room for the peaks' notes
    ax.set(xlabel="time (ms)", ylabel="force (kN): lines the mean over each step",
           title=f"Lead fall, steps of 1/{round(1 / frames.dt_seconds)} s: the cam pulls out, the bolt catches")
    ax.legend(fontsize=8)
    ax.grid(True)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return True


def main(out_dir="build/examples", steps_per_second=STEPS_PER_SECOND, seconds=SECONDS):
    frames, world, start = simulate(int(steps_per_second), seconds)
    print("\n".join(summary(frames, world, start)))
    out = pathlib.Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    frames_path = out / "fall_frames.json"
    frames_path.write_text(frames.to_json())
    json.loads(frames_path.read_text())  # the document is plain JSON
    print(f"frames: {frames_path}")
    plot_path = out / "fall_forces.png"
    if plot_forces(frames, plot_path):
        print(f"plot: {plot_path}")
    else:
        print("plot: skipped, matplotlib is not installed")


if __name__ == "__main__":
    main(*sys.argv[1:3])
