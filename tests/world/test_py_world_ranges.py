"""What the world accepts from Python: every argument at the edges of its
range (the last value accepted and the first refused), refusals that change
nothing (the read-outs, and a replay of the same steps, identical to a world
that never saw the call), and accepted extremes mixed with steps whose
read-outs all stay finite."""

import decimal
import math
import struct

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

# lo, hi, whether exactly 0 is accepted too, unit
GRAVITY = (-1000.0, 1000.0, False, "m/s^2")
DT = (1 / 480, 1.0, False, "s")
COORD = (-10000.0, 10000.0, False, "m")
DIRECTION = (-10000.0, 10000.0, False, "")
MASS = (1e-6, 1e6, True, "kg")
MASS_PER_METER = (1e-6, 1e6, True, "kg/m")
LINK = (0.01, 10.0, False, "m")
ROPE_LENGTH = (-1e5, 1e5, False, "m")
STIFFNESS = (0.0, 1e4, False, "")
DAMPING = (0.0, 1e4, False, "")
FRICTION = (0.0, 100.0, False, "")
STRENGTH = (-1e9, 1e9, False, "kN")
QUALITY = (-1e6, 1e6, False, "")
OFFSET = (-10000.0, 10000.0, False, "m")

TOP, END = [0.0, 10.0, 0.0], [0.0, 9.0, 0.0]
SQUARE = [[-2.0, 6.0, -2.0], [2.0, 6.0, -2.0], [2.0, 6.0, 2.0], [-2.0, 6.0, 2.0]]
# Beside the furnished world's ledge: a mesh laid on it is refused whatever its numbers.
BESIDE = [[x + 6.0, y, z] for x, y, z in SQUARE]
# Beside it: a rope of one 10 m link from TOP would reach down through it and
# be refused whatever its numbers.
BESIDE_TOP, BESIDE_END = [10.0, 10.0, 0.0], [10.0, 9.0, 0.0]
DOWN = [0.0, -1.0, 0.0]
DT_NOMINAL = 1 / 240
REPLAY_STEPS = 5


def number(x):
    """A number as the refusal messages write it: shortest, no exponent."""
    text = format(decimal.Decimal(repr(x)).normalize(), "f")
    return text[:-2] if text.endswith(".0") else text


def dt_message(value):
    """A refused dt's message: the reason that fits the value."""
    if math.isnan(value):
        return "dt must be a number of seconds, from 1/480 s (0.0020833) to 1 s"
    if value == 0:
        return ("dt must be above 0: a step of 0 s advances nothing, and a step's forces are its impulses over dt; "
                "steps run from 1/480 s (0.0020833) to 1 s")
    if value < 0:
        return "dt must be above 0: the world does not step back in time; steps run from 1/480 s (0.0020833) to 1 s"
    if value < DT[0]:
        return ("dt must be at least 1/480 s (0.0020833): a step is cut into solver substeps of about 1/6720 s, to "
                "which the rope's joints are tuned, and a shorter step would cut shorter ones, which change how stiff "
                "the rope is (a hanging rope of 0.1 m links stretched 13 % at dt 1e-5 s against 2.2 % at 1/480 s)")
    return ("dt must be at most 1 s: a step runs all its solver substeps (about 6720 per second of dt) in one call "
            "that Ctrl-C cannot stop before its end, and gives its forces only as means over all of it; take a "
            "longer time as several steps (step_n)")


def message(name, rng, value):
    if rng is DT:
        return dt_message(value)
    lo, hi, zero, unit = rng
    text = f"{name} must be {'0 or ' if zero else ''}between {number(lo)} and {number(hi)}"
    return text + (f" {unit}" if unit else "")


def with_x(point, x):
    return [x] + list(point[1:])


# Each argument: the message's name, its range, a call that puts the value
# there with every other argument ordinary (`w` is the furnished world), and,
# where the message goes on after the range, what it adds for the value.
ARGUMENTS = [
    ("dt", DT, lambda w, v: w.step(v)),
    ("dt", DT, lambda w, v: w.step_n(1, v)),
    ("start_pos coordinates", COORD, lambda w, v: w.add_rope(with_x(TOP, v), END, 1.0, 0.065, 0.25, 50, 5)),
    ("end_pos coordinates", COORD, lambda w, v: w.add_rope(TOP, [0, 9, v], 1.0, 0.065, 0.25, 50, 5)),
    # 10,000 links of 10 m laid over 34.6 km: the longest rope that fits.
    ("length_m", ROPE_LENGTH,
     lambda w, v: w.add_rope([-1e4] * 3, [1e4] * 3, v, 0.065, 10.0, 50, 5)),
    ("mass_per_meter", MASS_PER_METER, lambda w, v: w.add_rope(TOP, END, 1.0, v, 0.25, 50, 5)),
    ("link_length_m", LINK, lambda w, v: w.add_rope(BESIDE_TOP, BESIDE_END, 1.0, 0.065, v, 50, 5)),
    ("stiffness", STIFFNESS, lambda w, v: w.add_rope(TOP, END, 1.0, 0.065, 0.25, v, 5)),
    ("damping", DAMPING, lambda w, v: w.add_rope(TOP, END, 1.0, 0.065, 0.25, 50, v)),
    ("position coordinates", COORD, lambda w, v: w.add_bolt([0, v, 0], 25.0, "x")),
    ("mbs_kn", STRENGTH, lambda w, v: w.add_bolt(TOP, v, "x")),
    ("position coordinates", COORD, lambda w, v: w.add_cam([0, 0, v], 12.0, 0.5, DOWN)),
    ("mbs_kn", STRENGTH, lambda w, v: w.add_cam(TOP, v, 0.5, DOWN)),
    ("placement_quality", QUALITY, lambda w, v: w.add_cam(TOP, 12.0, v, DOWN)),
    ("pull_out_direction coordinates", DIRECTION, lambda w, v: w.add_cam(TOP, 12.0, 0.5, [v, -1, 0])),
    ("mass_kg", MASS, lambda w, v: w.add_climber(3, v)),
    ("position coordinates", COORD, lambda w, v: w.add_belayer(with_x([0, 0, 0], v), 70.0, "atc", True)),
    ("mass_kg", MASS, lambda w, v: w.add_belayer([1, 0, 0], v, "atc", False)),
    # A vertex out of range is named, with its coordinates.
    ("vertices coordinates", COORD, lambda w, v: w.add_ledge(BESIDE[:3] + [[4, v, 2]], 0.6),
     lambda v: f": vertex 3 is (4, {number(v)}, 2)"),
    ("friction", FRICTION, lambda w, v: w.add_ledge(BESIDE, v)),
    ("vertices coordinates", COORD, lambda w, v: w.add_rock_face([[v, 0, 0]] + BESIDE[1:], 0.6),
     lambda v: f": vertex 0 is ({number(v)}, 0, 0)"),
    ("friction", FRICTION, lambda w, v: w.add_rock_face(BESIDE, v)),
    ("contacts coordinates", COORD, lambda w, v: w.set_rope_edge_contacts([(0.0, 9.5, v, 0.8)])),
    ("contacts friction", FRICTION, lambda w, v: w.set_rope_edge_contacts([(0.0, 9.5, 0.0, v)])),
    # A climber at the piece hangs a rope of two links: a short run.
    ("climber_pos coordinates", COORD, lambda w, v: w.simulate_pendulum_fall([v, 10, 0], [v, 10, 0], 1.0)),
    ("last_piece_pos coordinates", COORD,
     lambda w, v: w.simulate_pendulum_fall([0, 10, max(-1e4, min(1e4, v))], [0, 10, v], 1.0)),
    ("lateral_offset_m", OFFSET, lambda w, v: w.simulate_pendulum_fall(TOP, TOP, v)),
]


def edge_cases():
    """(argument, value, accepted) at every edge of every range."""
    for name, rng, call, *detail in ARGUMENTS:
        detail = detail[0] if detail else (lambda v: "")
        lo, hi, zero, _ = rng
        accepted = [lo, hi] + ([0.0, -0.0] if zero else [])
        refused = [math.nextafter(lo, -math.inf), math.nextafter(hi, math.inf), math.nan]
        if zero:
            refused += [5e-324, -5e-324]
        elif lo > 0:
            # A range that does not reach down to 0 refuses it, of either sign.
            refused += [0.0, -0.0]
        if rng is DT:
            # Each kind of refused dt has a reason of its own.
            refused += [-DT_NOMINAL, math.inf, -math.inf]
        for v in accepted:
            yield pytest.param(name, rng, call, detail, v, True, id=f"{name}={v!r}-accepted")
        for v in refused:
            yield pytest.param(name, rng, call, detail, v, False, id=f"{name}={v!r}-refused")


def furnished(vx):
    """A rope of four links (indices 0 to 3) with a climber (4) under it, a
    bolt (5) clipped to link 2 and a ledge below."""
    w = vx.PyCorvaneWorld(9.81)
    assert w.add_rope(TOP, END, 1.0, 0.065, 0.25, 50.0, 5.0) == [0, 1, 2, 3]
    assert w.add_climber(3, 80.0) == 4
    assert w.add_bolt([0.05, 9.5, 0], 25.0, "x") == 5
    w.clip_rope_to_gear(2, 5)
    w.add_ledge(SQUARE, 0.6)
    w.step(DT_NOMINAL)
    return w


def bits(value):
    """Every float packed, so that -0.0 and 0.0 differ."""
    if isinstance(value, (list, tuple)):
        return b"".join(bits(v) for v in value)
    if isinstance(value, float):
        return struct.pack("<d", value)
    return repr(value).encode()


def read_outs(w):
    return [
        w.get_rope_positions(),
        w.get_climber_position(),
        w.get_climber_velocity(),
        w.get_force_at_anchor(),
        [w.get_force_at_gear(i) for i in range(6)],
        [(e.timestamp_ms, e.force_kn, e.mbs_kn) for e in w.check_failures()],
    ]


@pytest.mark.parametrize("name, rng, call, detail, value, accepted", list(edge_cases()))
def test_every_argument_at_the_edges_of_its_range(vx, name, rng, call, detail, value, accepted):
    w, twin = furnished(vx), furnished(vx)
    if accepted:
        call(w, value)
        w.step(DT_NOMINAL)
        assert finite(read_outs(w))
        return
    with pytest.raises(ValueError) as info:
        call(w, value)
    assert str(info.value) == message(name, rng, value) + detail(value)
    assert bits(read_outs(w)) == bits(read_outs(twin))
    # The same steps from here give the same bits, and the next index is the
    # one the world would have handed out anyway.
    for _ in range(REPLAY_STEPS):
        w.step(DT_NOMINAL)
        twin.step(DT_NOMINAL)
    assert bits(read_outs(w)) == bits(read_outs(twin))
    assert w.add_bolt(TOP, 25.0, "x") == twin.add_bolt(TOP, 25.0, "x") == 6


@pytest.mark.parametrize("value", [GRAVITY[0], GRAVITY[1], 0.0, -0.0, 9.81])
def test_gravity_within_its_range_makes_a_world(vx, value):
    assert vx.PyCorvaneWorld(value).get_rope_positions() == []


@pytest.mark.parametrize(
    "value", [math.nextafter(GRAVITY[0], -math.inf), math.nextafter(GRAVITY[1], math.inf), math.nan, math.inf,
              -math.inf, 1e19, 1e308])
def test_gravity_outside_its_range_is_refused(vx, value):
    with pytest.raises(ValueError) as info:
        vx.PyCorvaneWorld(value)
    assert str(info.value) == message("gravity", GRAVITY, value)


def finite(value):
    if isinstance(value, (list, tuple)):
        return all(finite(v) for v in value)
    return math.isfinite(value)


def extremes(rng, ordinary):
    lo, hi, zero, _ = rng
    return st.sampled_from([lo, hi, ordinary] + ([0.0] if zero else []))


points = st.lists(extremes(COORD, 1.0), min_size=3, max_size=3)

# One furnishing call or a run of steps, with values at the edges of their
# ranges or ordinary ones. Ropes stay short: at most 30 links.
operations = st.one_of(
    st.tuples(st.just("rope"), points, points, st.integers(0, 30), extremes(MASS_PER_METER, 0.065),
              extremes(LINK, 0.25), extremes(STIFFNESS, 50.0), extremes(DAMPING, 5.0)),
    st.tuples(st.just("bolt"), points, extremes(STRENGTH, 25.0)),
    st.tuples(st.just("cam"), points, extremes(STRENGTH, 12.0), extremes(QUALITY, 0.5), points),
    st.tuples(st.just("climber"), st.integers(0, 40), extremes(MASS, 80.0)),
    st.tuples(st.just("belayer"), points, extremes(MASS, 70.0), st.booleans()),
    st.tuples(st.just("ledge"), st.lists(points, min_size=3, max_size=5), extremes(FRICTION, 0.6)),
    st.tuples(st.just("clip"), st.integers(0, 40), st.integers(0, 40)),
    st.tuples(st.just("edges"), points, extremes(FRICTION, 0.8)),
    st.tuples(st.just("steps"), st.integers(1, 16), extremes(DT, DT_NOMINAL)),
)


def apply(w, op):
    kind, *args = op
    if kind == "rope":
        start, end, links, mass, link, stiffness, damping = args
        w.add_rope(start, end, links * link, mass, link, stiffness, damping)
    elif kind == "bolt":
        w.add_bolt(args[0], args[1], "x")
    elif kind == "cam":
        w.add_cam(*args)
    elif kind == "climber":
        w.add_climber(*args)
    elif kind == "belayer":
        w.add_belayer(args[0], args[1], "grigri", args[2])
    elif kind == "ledge":
        w.add_ledge(*args)
    elif kind == "clip":
        w.clip_rope_to_gear(*args)
    elif kind == "edges":
        w.set_rope_edge_contacts([tuple(args[0]) + (args[1],)])
    else:
        frames = w.step_n(*args)
        return [(f.timestamp_ms, f.rope_positions, f.climber_position, f.climber_velocity, f.anchor_force_kn,
                 f.per_gear_forces, [(e.timestamp_ms, e.force_kn, e.mbs_kn) for e in f.failures])
                for f in frames.frames]
    return []


@settings(max_examples=150, deadline=None, derandomize=True, database=None,
          suppress_health_check=[HealthCheck.too_slow])
@given(gravity=extremes(GRAVITY, 9.81), ops=st.lists(operations, min_size=1, max_size=12))
def test_accepted_extremes_keep_every_read_out_finite(vx, gravity, ops):
    w = vx.PyCorvaneWorld(gravity)
    for op in ops:
        try:
            recorded = apply(w, op)
        except ValueError as refused:
            # Only what is not about ranges: an index, or links that would
            # start bunched.
            assert "must be" not in str(refused), str(refused)
            continue
        assert finite(recorded), op
        count = len(w.get_rope_positions()) + 8
        assert finite([w.get_rope_positions(), w.get_climber_position(), w.get_climber_velocity(),
                       w.get_force_at_anchor()]), op
        for i in range(count):
            try:
                assert math.isfinite(w.get_force_at_gear(i)), op
            except ValueError:
                break
        for e in w.check_failures():
            assert finite([e.timestamp_ms, e.force_kn, e.mbs_kn]), op
