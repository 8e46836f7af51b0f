"""The pendulum fall from Python: a new rope from the piece to the climber's
position, its end set swinging and followed for five seconds."""

import math
import struct

import pytest

PIECE = [0.0, 10.0, 0.0]
# 2 m out from the bolt and 2 m down: ceil(2.828 / 0.08) links.
BESIDE = [2.0, 8.0, 0.0]
BESIDE_LINKS = 36
# Straight below: ceil(2 / 0.08) links in a line the joints nearly hold.
BELOW = [0.0, 8.0, 0.0]
STEPS = 1200


def bolted(vx):
    w = vx.PyCorvaneWorld(9.81)
    assert w.add_bolt(PIECE, 25.0, "glue-in") == 0
    return w


def clock_ms(w):
    """The world clock, read from the frame of one more step."""
    return w.step_n(1, 0.25).frames[0].timestamp_ms - 250.0


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def f32_impact_kn(v):
    # Each operation rounded to single precision: a double result of two
    # singles rounds to the single result exactly.
    return f32(f32(f32(80.0 * f32(v)) / f32(0.05)) / 1000.0)


def text_form(r):
    wall = "true" if r.terrain_contact else "false"
    return f"PendulumResult(impact_v={r.wall_impact_velocity_mps:.2f}m/s, " \
           f"impact_f={r.wall_impact_force_kn:.2f}kN, wall={wall})"


@pytest.fixture(scope="module")
def beside(vx):
    """The fall beside a bolt at (0, 10, 0) with a 2 m offset, and the world
    it leaves."""
    w = bolted(vx)
    result = w.simulate_pendulum_fall(BESIDE, PIECE, 2.0)
    return w, result


def test_the_fall_adds_a_rope_runs_five_seconds_and_registers_nothing(vx, beside):
    w, r = beside
    assert type(r) is vx.PendulumResult
    points = w.get_rope_positions()
    assert len(points) == BESIDE_LINKS
    # The rope hangs from the piece; its first link is fixed there.
    assert points[0] == PIECE
    arc = r.swing_arc_positions
    assert len(arc) == STEPS and all(len(p) == 3 for p in arc)
    # The arc follows the climber hung from the rope's end: his joint holds
    # his centre 0.5 + 0.4 m from the end's centre, less as he turns.
    assert 0.4 < math.dist(arc[-1], points[-1]) < 0.92
    # A new list on every read.
    assert r.swing_arc_positions == arc and r.swing_arc_positions is not arc
    arc.clear()
    assert len(r.swing_arc_positions) == STEPS
    assert clock_ms(w) == pytest.approx(5000.0, abs=1e-9)
    # The links got no registry index: the next one follows the bolt.
    assert w.add_cam([0, 9, 0], 12.0, 1.0, [0, -1, 0]) == 1


def test_the_swing_passes_the_wall_plane_and_its_force_follows_from_its_speed(beside):
    _, r = beside
    assert r.terrain_contact is True
    v = r.wall_impact_velocity_mps
    assert v > 0 and v == f32(v)
    assert r.wall_impact_force_kn == f32_impact_kn(v)
    assert repr(r) == text_form(r)
    # The best speed was seen within 0.3 m of x = 0, which the end crossed.
    xs = [p[0] for p in r.swing_arc_positions]
    assert min(abs(x) for x in xs) < 0.3


def test_the_climber_stays_within_the_ropes_reach(beside):
    # The joints hold the chain together: however hard he swings, the climber
    # gets no further from the piece than the rope (35 links of 0.08 m and his
    # 0.9 m) reaches, give or take what its near-rigid links give under two to
    # three times his weight at the bottom of the swing.
    _, r = beside
    reach = 35 * 0.08 + 0.9
    distances = [math.dist(p, PIECE) for p in r.swing_arc_positions]
    assert max(distances) < reach * 1.15


@pytest.mark.parametrize(
    "offset, direction",
    [(2.0, 1), (0.5, 1), (-2.0, -1), (-0.5, -1), (0.0, 0), (-0.0, 0)],
)
def test_the_offsets_sign_sets_the_swings_direction(vx, offset, direction):
    # A rope hung straight down moves sideways only by the swing it is given.
    w = bolted(vx)
    arc = w.simulate_pendulum_fall(BELOW, PIECE, offset).swing_arc_positions
    first_x = arc[0][0]
    if direction == 0:
        assert abs(first_x) < 1e-6
    else:
        assert math.copysign(1, first_x) == direction
        # After one step of 1/240 s the end has moved about v dt; the joint
        # above it holds some of that back.
        assert abs(first_x) == pytest.approx(math.sqrt(abs(offset) * 19.62) / 240, rel=0.25)


def test_opposite_offsets_swing_as_mirror_images(vx):
    right = bolted(vx).simulate_pendulum_fall(BELOW, PIECE, 1.0)
    left = bolted(vx).simulate_pendulum_fall(BELOW, PIECE, -1.0)
    for a, b in zip(right.swing_arc_positions, left.swing_arc_positions):
        assert a[0] == pytest.approx(-b[0], abs=1e-6)
        assert a[1] == pytest.approx(b[1], abs=1e-6)
    assert right.wall_impact_velocity_mps == pytest.approx(left.wall_impact_velocity_mps, rel=1e-6)


def test_a_climber_at_the_piece_hangs_a_two_link_rope(vx):
    w = bolted(vx)
    r = w.simulate_pendulum_fall(PIECE, PIECE, 0.0)
    assert len(w.get_rope_positions()) == 2
    assert len(r.swing_arc_positions) == STEPS
    assert all(math.isfinite(c) for p in r.swing_arc_positions for c in p)


def test_a_second_fall_builds_a_second_rope(vx):
    w = bolted(vx)
    w.simulate_pendulum_fall(BELOW, PIECE, 1.0)
    w.simulate_pendulum_fall(BESIDE, PIECE, 1.0)
    assert len(w.get_rope_positions()) == 25 + BESIDE_LINKS
    assert clock_ms(w) == pytest.approx(10000.0, abs=1e-9)


def test_keyword_arguments(vx):
    r = bolted(vx).simulate_pendulum_fall(lateral_offset_m=0.0, last_piece_pos=PIECE, climber_pos=BELOW)
    assert len(r.swing_arc_positions) == STEPS


def test_an_offset_that_reads_the_world_meets_the_borrow(vx):
    w = bolted(vx)

    class ReadsBack:
        def __float__(self):
            w.get_rope_positions()
            return 1.0

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        w.simulate_pendulum_fall(BESIDE, PIECE, ReadsBack())
    assert w.get_rope_positions() == []
