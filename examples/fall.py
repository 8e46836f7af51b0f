"""A lead fall in the 3-D world: the top piece pulls out and the lower bolt catches.

The rope runs from the belay anchor (the rope's first link, which never moves)
up a route leaning out a quarter metre per metre, through a bolt 2 m up and a
cam 4 m up, to the climber, who is 1.9 m above the cam. He comes off and falls
freely until the rope comes taut over the cam. The cam, badly placed, is rated
below that catch and pulls out during it; he falls on until the bolt catches
him.

The world's rope is a chain of near-rigid links: it neither stretches like a
rope nor damps, so a catch is as hard as the solver lets a chain be, far harder
than a real dynamic rope's, and the climber bounces back. The summary sets the
closed-form impact force of a real rope beside it.

Run it with `python examples/fall.py [output directory]` (default
build/examples): it prints a summary and writes the recorded frames as JSON and
the anchor force over time as a PNG (the plot needs matplotlib).
"""

import json
import math
import pathlib
import sys

from corvane import _vornex as cv

DT_S = 1 / 240  # the world's own time step
STEPS = 360  # a second and a half: the fall, both catches and the rebound
CLIMBER_KG = 80.0
G = 9.81
BELAY = (0.0, 0.0, 0.0)  # belay anchor at the foot of the route, m
LEAN = 0.25  # the route leans out this far per metre up, so he falls clear of the rope
LINK_M = 0.25  # rope links; the joints start closed when they lie one link length apart
LAST_LINK = 20  # 21 links: 5.25 m of rope up the route
PIECES = ("bolt", "cam")  # in the order they are placed
CLIPPED_LINKS = (8, 16)  # the bolt 2 m and the cam 4 m up the route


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
        length_m=(LAST_LINK + 1) * LINK_M,
        mass_per_meter=0.065,  # kg/m, a 9.5 mm single rope
        link_length_m=LINK_M,
        stiffness=50.0,  # bending stiffness and damping of the joints between links
        damping=5.0,
    )
    # A glue-in bolt rated 35 kN: the chain's second catch nears 25 kN.
    bolt = world.add_bolt(piece_position(CLIPPED_LINKS[0]), mbs_kn=35.0, bolt_type="glue-in")
    # Placement quality scales the cam's rated strength: 12 kN x 0.5 holds 6 kN.
    cam = world.add_cam(piece_position(CLIPPED_LINKS[1]), mbs_kn=12.0, placement_quality=0.5,
                        pull_out_direction=[0, -1, 0])
    for link, piece in zip(CLIPPED_LINKS, (bolt, cam)):
        world.clip_rope_to_gear(rope_link_index=link, gear_handle=piece)
    # He ties in at the rope's end and continues its line up the route.
    world.add_climber(rope_handle=rope[-1], mass_kg=CLIMBER_KG)
    return world


def simulate(steps=STEPS):
    """The scene stepped `steps` times: the recorded frames and the world."""
    world = build_world()
    start = world.get_climber_position()
    return world.step_n(steps, DT_S), world, start


def catch_peaks(records, first, last):
    """The frame of the largest anchor force among records[first:last]."""
    return max(records[first:last], key=lambda f: f.anchor_force_kn)


def summary(frames, world, start):
    """The summary lines: the fall, who carried each catch, the failure."""
    records = frames.frames
    weight_kn = CLIMBER_KG * G / 1000
    lines = [f"simulated {frames.total_time_seconds:.2f} s in {len(records)} steps of {frames.dt_seconds * 1000:.2f} ms"]
    # The rope comes taut when it first holds him with more than his weight.
    taut = next((k for k, f in enumerate(records) if f.anchor_force_kn > weight_kn), None)
    if taut is None:
        lines.append("the rope never came taut")
        return lines
    before = records[taut - 1] if taut > 0 else records[0]
    drop = start[1] - before.climber_position[1]
    speed = math.sqrt(sum(v * v for v in before.climber_velocity))
    lines.append(f"fell {drop:.2f} m before the rope came taut at {records[taut].timestamp_ms:.0f} ms, "
                 f"at {speed:.2f} m/s (free fall from that height: {math.sqrt(2 * G * drop):.2f} m/s)")
    failures = [e for f in records for e in f.failures]
    first_end = len(records)
    for e in failures:
        lines.append(f"failure: the {PIECES[e.gear_index]} pulled out at {e.timestamp_ms:.1f} ms "
                     f"(force {e.force_kn:.2f} kN, held up to {e.mbs_kn:.2f} kN)")
        first_end = min(first_end, round(e.timestamp_ms / 1000 / DT_S))
    if not failures:
        lines.append("failures: none")
    first = catch_peaks(records, taut, first_end)
    lines.append(f"first catch: {first.anchor_force_kn:.2f} kN on the climber at {first.timestamp_ms:.0f} ms, "
                 + ", ".join(f"{name} {force:.2f} kN" for name, force in zip(PIECES, first.per_gear_forces)))
    if failures and first_end < len(records):
        second = catch_peaks(records, first_end, len(records))
        lines.append(f"second catch: {second.anchor_force_kn:.2f} kN on the climber at {second.timestamp_ms:.0f} ms, "
                     + ", ".join(f"{name} {force:.2f} kN" for name, force in zip(PIECES, second.per_gear_forces)))
    lowest = min(f.climber_position[1] for f in records)
    lines.append(f"lowest point: {start[1] - lowest:.2f} m below where he came off")
    # A real rope: the same first fall on the rope out to the cam.
    rope_out = (LAST_LINK + 1) * LINK_M
    factor = cv.compute_fall_factor(drop, rope_out)
    real = cv.compute_impact_force_uiaa(CLIMBER_KG, factor, 20.0, 0.0)
    lines.append(f"a real dynamic rope (20 kN per unit strain) would hold that fall (factor {factor:.2f}) with "
                 f"{real:.2f} kN: the world's near-rigid chain catches far harder")
    return lines


def plot_anchor_force(frames, path):
    """The anchor force over time as a PNG; False when matplotlib is missing."""
    try:
        import matplotlib
    except ImportError:
        return False
    matplotlib.use("Agg")  # files only, no window
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(8, 4))
    ax.plot([f.timestamp_ms for f in frames.frames], frames.force_curve_numpy())
    ax.set(xlabel="time (ms)", ylabel="anchor force (kN)", title="Force on the climber")
    ax.grid(True)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return True


def main(out_dir="build/examples", steps=STEPS):
    frames, world, start = simulate(steps)
    print("\n".join(summary(frames, world, start)))
    out = pathlib.Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    frames_path = out / "fall_frames.json"
    frames_path.write_text(frames.to_json())
    json.loads(frames_path.read_text())  # the document is plain JSON
    print(f"frames: {frames_path}")
    plot_path = out / "fall_anchor_force.png"
    if plot_anchor_force(frames, plot_path):
        print(f"plot: {plot_path}")
    else:
        print("plot: skipped, matplotlib is not installed")


if __name__ == "__main__":
    main(*sys.argv[1:2])
