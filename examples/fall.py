"""A fall in the 3-D world: the cam pulls out and the rope catches the climber.

The belayer sits at the top of the pitch. The rope hangs from the belay anchor
(the rope's first link, which never moves) down through two bolts and a cam to
an 80 kg climber below. The climber comes off and drops into the rope's slack;
the cam, barely set in its crack, pulls out with the first tug, and the climber
falls past it until the rope from the lower bolt catches the fall.

Run it with `python examples/fall.py [output directory]` (default
build/examples): it prints a summary and writes the recorded frames as JSON and
the anchor force over time as a PNG (the plot needs matplotlib).
"""

import json
import pathlib
import sys

from corvane import _vornex as cv

DT_S = 1 / 240  # the world's own time step
STEPS = 960  # four seconds
ANCHOR = (0.0, 12.0, 0.0)  # belay anchor at the top of the pitch, m
# The rope is a chain of rigid links whose stretch comes from the solver: 0.5 m
# links stretch about 5% under the climber at this time step, 0.25 m links
# about 21% (see the README).
LINK_M = 0.5
LINKS = 10  # 5 m of rope, hanging straight down from the anchor
BOLT_LINKS = (2, 4)  # bolts 1 m and 2 m below the anchor
CAM_LINK = 7  # the cam, 3.5 m below the anchor
PIECES = ("bolt 1", "bolt 2", "cam")  # in the order they are placed


def link_position(k):
    """Where rope link k hangs at the start, straight below the anchor."""
    x, y, z = ANCHOR
    return [x, y - k * LINK_M, z]


def build_world():
    """The scene: rope, two bolts, a cam and the climber."""
    world = cv.PyCorvaneWorld(9.81)
    rope = world.add_rope(
        start_pos=ANCHOR,
        end_pos=link_position(LINKS - 1),  # links one link length apart: the rope starts at rest
        length_m=LINKS * LINK_M,
        mass_per_meter=0.065,  # kg/m, a 9.5 mm single rope
        link_length_m=LINK_M,
        stiffness=50.0,  # bending stiffness and damping of the joints between links
        damping=5.0,
    )
    for k in BOLT_LINKS:
        bolt = world.add_bolt(link_position(k), mbs_kn=25.0, bolt_type="glue-in")
        world.clip_rope_to_gear(rope_link_index=k, gear_handle=bolt)
    # Placement quality scales the cam's rated strength: at 0 it holds nothing.
    cam = world.add_cam(link_position(CAM_LINK), mbs_kn=12.0, placement_quality=0.0, pull_out_direction=[0, -1, 0])
    world.clip_rope_to_gear(rope_link_index=CAM_LINK, gear_handle=cam)
    # The climber hangs 0.5 m below the rope's last link, with 0.4 m of slack.
    world.add_climber(rope_handle=rope[-1], mass_kg=80.0)
    return world


def simulate(steps=STEPS):
    """The scene stepped `steps` times: the recorded frames and the world."""
    world = build_world()
    return world.step_n(steps, DT_S), world


def summary(frames, world):
    """The summary lines: peak forces, failures and where the climber ends."""
    records = frames.frames
    peak_at = max(records, key=lambda f: f.anchor_force_kn)
    lines = [
        f"simulated {frames.total_time_seconds:.2f} s in {len(records)} steps of {frames.dt_seconds * 1000:.2f} ms",
        f"peak anchor force   {frames.peak_anchor_force():.2f} kN at {peak_at.timestamp_ms:.0f} ms "
        f"({frames.peak_deceleration_g():.1f} g)",
    ]
    # The world reads a piece's force from the momentum of the rope links
    # clipped to it, not from the load on its clip: it stays far below the
    # anchor force.
    for i, name in enumerate(PIECES):
        peak = max(f.per_gear_forces[i] for f in records)
        lines.append(f"peak force, {name:<7} {peak:.3f} kN")
    failures = [e for f in records for e in f.failures]
    for e in failures:
        lines.append(f"failure: {PIECES[e.gear_index]} pulled out at {e.timestamp_ms:.1f} ms "
                     f"(force {e.force_kn:.3f} kN, held up to {e.mbs_kn:.3f} kN)")
    if not failures:
        lines.append("failures: none")
    lowest = min(f.climber_position[1] for f in records)
    start = link_position(LINKS - 1)[1] - 0.5
    last_bolt = link_position(BOLT_LINKS[-1])[1]
    lines.append(f"climber: fell {start - lowest:.2f} m, ends {last_bolt - world.get_climber_position()[1]:.2f} m "
                 "below the lower bolt")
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
    frames, world = simulate(steps)
    print("\n".join(summary(frames, world)))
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
