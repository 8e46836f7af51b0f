"""The world's Python class: construction, methods, registry indices, errors
and the borrow guard; the JSON writer's strict validity."""

import json
import math

import pytest

NO_INDEX = 2**64 - 1
TRIANGLE = [[0, 0, 0], [1, 0, 0], [0, 0, 1]]

METHODS = [
    ("add_rope", "($self, start_pos, end_pos, length_m, mass_per_meter, link_length_m, stiffness, damping)"),
    ("add_bolt", "($self, position, mbs_kn, bolt_type)"),
    ("add_cam", "($self, position, mbs_kn, placement_quality, pull_out_direction)"),
    ("add_climber", "($self, rope_handle, mass_kg)"),
    ("add_rock_face", "($self, vertices, friction)"),
    ("add_ledge", "($self, vertices, friction)"),
    ("add_belayer", "($self, position, mass_kg, device, dynamic)"),
    ("clip_rope_to_gear", "($self, rope_link_index, gear_handle)"),
    ("set_rope_edge_contacts", "($self, contacts)"),
    ("step", "($self, dt)"),
    ("step_n", "($self, n, dt)"),
    ("get_rope_positions", "($self)"),
    ("get_force_at_gear", "($self, handle)"),
    ("get_force_at_anchor", "($self)"),
    ("get_climber_velocity", "($self)"),
    ("get_climber_position", "($self)"),
    ("check_failures", "($self)"),
    ("simulate_pendulum_fall", "($self, climber_pos, last_piece_pos, lateral_offset_m)"),
]


def raises(exc, fn, *args, **kwargs):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    return info.value


@pytest.fixture
def world(vx):
    """A rope of four links from (0, 10, 0) down to (0, 9.25, 0), registry
    indices 0 to 3, and a bolt beside link 2 at index 4."""
    w = vx.PyCorvaneWorld(9.81)
    assert w.add_rope([0, 10, 0], [0, 9.25, 0], 1.0, 0.065, 0.25, 50.0, 5.0) == [0, 1, 2, 3]
    assert w.add_bolt([0.01, 9.5, 0], 25.0, "glue-in") == 4
    return w


def state(w):
    """What a refused call must leave as it was (the registry's length shows
    in the next index handed out)."""
    return (
        w.get_rope_positions(),
        w.get_climber_position(),
        w.get_climber_velocity(),
        w.get_force_at_anchor(),
        [w.get_force_at_gear(i) for i in range(5)],
    )


def test_class_signature_methods_and_sealing(vx):
    cls = vx.PyCorvaneWorld
    assert cls.__text_signature__ == "(gravity)" and cls.__doc__ == ""
    assert cls.__module__ == "builtins" and cls.__qualname__ == "PyCorvaneWorld"
    assert [n for n in vars(cls) if not n.startswith("__")] == [name for name, _ in METHODS]
    for name, sig in METHODS:
        method = getattr(cls, name)
        assert method.__text_signature__ == sig, name
        assert method.__doc__ is None, name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    w = cls(9.81)
    with pytest.raises(AttributeError):
        w.gravity = 1.0


def test_a_new_world_reads_empty(vx):
    for w in [vx.PyCorvaneWorld(9.81), vx.PyCorvaneWorld(gravity=-3.71), vx.PyCorvaneWorld(0)]:
        assert w.get_rope_positions() == []
        assert w.get_climber_position() == [0.0, 0.0, 0.0]
        assert w.get_climber_velocity() == [0.0, 0.0, 0.0]
        assert w.get_force_at_anchor() == 0.0
        assert w.check_failures() == []


@pytest.mark.parametrize(
    "args, kwargs, exc, text",
    [
        ((), {}, TypeError, "PyCorvaneWorld.__new__() missing 1 required positional argument: 'gravity'"),
        ((1.0, 2.0), {}, TypeError, "PyCorvaneWorld.__new__() takes 1 positional arguments but 2 were given"),
        ((), {"g": 1.0}, TypeError, "PyCorvaneWorld.__new__() got an unexpected keyword argument 'g'"),
        ((1.0,), {"gravity": 1.0}, TypeError, "PyCorvaneWorld.__new__() got multiple values for argument 'gravity'"),
        (("9.81",), {}, TypeError, "argument 'gravity': must be real number, not str"),
    ],
)
def test_constructor_argument_errors(vx, args, kwargs, exc, text):
    assert str(raises(exc, vx.PyCorvaneWorld, *args, **kwargs)) == text


def test_registry_indices(vx, world):
    # Meshes get no index and take none.
    assert world.add_ledge(TRIANGLE, 0.6) == NO_INDEX
    assert world.add_rock_face([[5, 0, 0], [6, 0, 0], [6, 0, 1], [5, 0, 1]], 0.6) == NO_INDEX
    # Where the second rope's first link will be.
    assert world.add_cam((1.0, 9.95, 0), 12.0, 0.5, (0, 0, 2)) == 5
    # Hung under the rope's last link, 0.9 m below it where his joint holds him.
    assert world.add_climber(3, 80.0) == 6
    assert world.get_climber_position() == pytest.approx([0.0, 8.35, 0.0])
    assert world.get_climber_velocity() == [0.0, 0.0, 0.0]
    # Any registered body will do, the bolt too.
    assert world.add_climber(rope_handle=4, mass_kg=70.0) == 7
    assert world.get_climber_position() == pytest.approx([0.01, 8.6, 0.0])
    # Standing on the ledge: his axis reaches 0.4 m either side of his centre.
    assert world.add_belayer(position=[0, 0.6, 0], mass_kg=70.0, device="grigri", dynamic=True) == 8
    # A second rope's links continue both numberings.
    assert world.add_rope([1, 10, 0], [1, 9.75, 0], 0.5, 0.065, 0.25, 50.0, 5.0) == [9, 10]
    points = world.get_rope_positions()
    assert [len(p) for p in points] == [3] * 6
    assert sum(points, []) == pytest.approx([0, 10, 0, 0, 9.75, 0, 0, 9.5, 0, 0, 9.25, 0, 1, 10, 0, 1, 9.75, 0])
    # Rope link 4 is the second rope's first link, whatever its registry index.
    assert world.clip_rope_to_gear(4, 5) is None
    assert world.clip_rope_to_gear(rope_link_index=2, gear_handle=4) is None
    assert world.set_rope_edge_contacts([(0.0, 9.5, 0.0, 0.8)]) is None
    assert world.set_rope_edge_contacts(contacts=[]) is None
    assert world.add_bolt(position=[0, 1, 0], mbs_kn=22.0, bolt_type="") == 11


# The Part's text, and what it means.
TOO_FEW_VERTICES = (
    "A triangle mesh must contain at least one triangle. vertices: a ledge or rock face is one polygon of at least 3 "
    "vertices, fanned from its first into triangles; {} given"
)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda w: w.add_climber(99, 80.0), ValueError, "invalid rope_handle 99"),
        (lambda w: w.add_climber(5, 80.0), ValueError, "invalid rope_handle 5"),
        (lambda w: w.clip_rope_to_gear(0, 5), ValueError, "invalid gear_handle 5"),
        # A mistyped link index would leave the piece unclipped without a word.
        (lambda w: w.clip_rope_to_gear(4, 4), ValueError, "invalid rope_link_index 4"),
        (lambda w: w.clip_rope_to_gear(NO_INDEX, 4), ValueError, f"invalid rope_link_index {NO_INDEX}"),
        # The registry index is checked first.
        (lambda w: w.clip_rope_to_gear(99, 99), ValueError, "invalid gear_handle 99"),
        (lambda w: w.get_force_at_gear(5), ValueError, "invalid gear handle 5"),
        (lambda w: w.add_ledge(TRIANGLE[:2], 0.5), ValueError, TOO_FEW_VERTICES.format(2)),
        (lambda w: w.add_rock_face([], 0.5), ValueError, TOO_FEW_VERTICES.format(0)),
        (lambda w: w.add_ledge([(0, 0, 0), (2, 0, 2), (2, 0, 0), (0, 0, 2)], 0.5), ValueError,
         "vertices: the polygon crosses itself: its side from vertex 0 to vertex 1 crosses its side from vertex 2 to "
         "vertex 3; list its corners in their order round it"),
        # The dt is refused first, then frames that cannot be had, before any step.
        (lambda w: w.step_n(NO_INDEX, 0.0), ValueError,
         "dt must be above 0: a step of 0 s advances nothing, and a step's forces are its impulses over dt; steps "
         "run from 1/480 s (0.0020833) to 1 s"),
        (lambda w: w.step_n(NO_INDEX, 1 / 240), MemoryError,
         f"{NO_INDEX} frames of this world cannot be recorded: at most "),
        (lambda w: w.step_n(2**60, 1 / 240), MemoryError, f"{2**60} frames of this world cannot be recorded: at most "),
        # A zero link length, which would make the link count endless, and
        # links that would start bunched.
        (lambda w: w.add_rope([0, 0, 0], [0, 1, 0], 1.0, 0.065, 0.0, 50, 5), ValueError,
         "link_length_m must be between 0.01 and 10 m"),
        (lambda w: w.add_rope([0, 0, 0], [0, 0, 0], 750.0, 0.065, 0.25, 50, 5), ValueError,
         "the 3000 links of this rope would start bunched: more pairs of links that are not neighbours would "
         "overlap than the 24000 that may; lay the rope out over its length (end_pos about length_m from "
         "start_pos) or use longer links"),
    ],
)
def test_refusals_come_before_any_change(world, call, exc, text):
    before = state(world)
    err = raises(exc, call, world)
    assert type(err) is exc
    assert str(err).startswith(text) if exc is MemoryError else str(err) == text
    assert state(world) == before
    assert world.add_bolt([0, 0, 0], 25.0, "x") == 5


# What a refused edge contact's message goes on to say it must be.
EDGE_CONTACT_IS = "each edge contact is a tuple (x, y, z, friction), the point in m and the friction, 0 to 100"


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda w: w.add_bolt([0, 0], 25.0, "x"), ValueError, "expected a sequence of length 3 (got 2)"),
        (lambda w: w.add_bolt((0, 0, 0, 0), 25.0, "x"), ValueError, "expected a sequence of length 3 (got 4)"),
        (lambda w: w.add_bolt(5, 25.0, "x"), TypeError, "argument 'position': 'int' object is not an instance of 'Sequence'"),
        (lambda w: w.add_bolt([0, "a", 0], 25.0, "x"), TypeError, "argument 'position': must be real number, not str"),
        (lambda w: w.add_bolt([0, 0, 0], 25.0, 1), TypeError, "argument 'bolt_type': 'int' object is not an instance of 'str'"),
        (lambda w: w.add_cam([0, 0, 0], 12.0, 1.0, [0, 1]), ValueError, "expected a sequence of length 3 (got 2)"),
        (lambda w: w.add_climber(-1, 80.0), OverflowError, "argument 'rope_handle': can't convert negative int to unsigned"),
        (lambda w: w.add_climber(1.0, 80.0), TypeError, "argument 'rope_handle': "),
        # Conversion comes first: a bad mass is reported, not the bad index.
        (lambda w: w.add_climber(99, "80"), TypeError, "argument 'mass_kg': must be real number, not str"),
        (lambda w: w.add_belayer([0, 0, 0], 70.0, "atc", 1), TypeError, "argument 'dynamic': 'int' object is not an instance of 'bool'"),
        (lambda w: w.add_belayer([0, 0, 0], 70.0, None, True), TypeError, "argument 'device': 'None' is not an instance of 'str'"),
        (lambda w: w.add_ledge("abc", 0.5), TypeError, "argument 'vertices': Can't extract `str` to `Vec`"),
        (lambda w: w.add_ledge([[0, 0, 0], [1, 0]], 0.5), ValueError, "expected a sequence of length 3 (got 2)"),
        (lambda w: w.set_rope_edge_contacts([[0, 0, 0, 1]]), TypeError,
         f"argument 'contacts': 'list' object is not an instance of 'tuple' ({EDGE_CONTACT_IS})"),
        (lambda w: w.set_rope_edge_contacts([(0, 0, 0, "a")]), TypeError,
         f"argument 'contacts': must be real number, not str ({EDGE_CONTACT_IS})"),
        (lambda w: w.set_rope_edge_contacts([(0, 0, 0, 1), (0, 0, 0)]), ValueError,
         f"expected tuple of length 4, but got tuple of length 3 (argument 'contacts': {EDGE_CONTACT_IS})"),
        (lambda w: w.clip_rope_to_gear(0, gear=4), TypeError, "PyCorvaneWorld.clip_rope_to_gear() got an unexpected keyword argument 'gear'"),
        (lambda w: w.add_climber(0), TypeError, "PyCorvaneWorld.add_climber() missing 1 required positional argument: 'mass_kg'"),
        (lambda w: w.get_climber_position(1), TypeError, None),
        (lambda w: w.get_force_at_gear(-1), OverflowError, "argument 'handle': can't convert negative int to unsigned"),
        (lambda w: w.get_force_at_gear("4"), TypeError, "argument 'handle': "),
        (lambda w: w.step("0.1"), TypeError, "argument 'dt': must be real number, not str"),
        (lambda w: w.step_n(-1, 0.1), OverflowError, "argument 'n': can't convert negative int to unsigned"),
        (lambda w: w.step_n(10.0, 0.1), TypeError, "argument 'n': "),
        (lambda w: w.step_n(n=10), TypeError, "PyCorvaneWorld.step_n() missing 1 required positional argument: 'dt'"),
        (lambda w: w.simulate_pendulum_fall([0, 9, 0], [0, 10], 1.0), ValueError, "expected a sequence of length 3 (got 2)"),
        (lambda w: w.simulate_pendulum_fall([0, 9, 0], [0, 10, 0], None), TypeError,
         "argument 'lateral_offset_m': must be real number, not NoneType"),
    ],
)
def test_argument_errors_change_nothing(world, call, exc, text):
    before = state(world)
    err = raises(exc, call, world)
    assert type(err) is exc
    if text is not None:
        assert str(err).startswith(text) if text.endswith(": ") else str(err) == text
    assert state(world) == before
    assert world.add_bolt([0, 0, 0], 25.0, "x") == 5


# Every index and count the world takes, and a call that puts `v` there.
UNSIGNED_ARGUMENTS = [
    ("rope_handle", lambda w, v: w.add_climber(v, 80.0)),
    ("rope_link_index", lambda w, v: w.clip_rope_to_gear(v, 4)),
    ("gear_handle", lambda w, v: w.clip_rope_to_gear(0, v)),
    ("n", lambda w, v: w.step_n(v, 0.1)),
    ("handle", lambda w, v: w.get_force_at_gear(v)),
]


@pytest.mark.parametrize("name, call", UNSIGNED_ARGUMENTS, ids=[name for name, _ in UNSIGNED_ARGUMENTS])
@pytest.mark.parametrize("value", [-1, -(2**64), 2**64, 2**100])
def test_an_index_or_count_out_of_its_range_names_its_argument(world, name, call, value):
    before = state(world)
    err = raises(OverflowError, call, world, value)
    assert type(err) is OverflowError and type(err.__cause__) is OverflowError
    assert str(err) == f"argument '{name}': {err.__cause__}"
    assert str(err.__cause__) == ("can't convert negative int to unsigned" if value < 0 else "int too big to convert")
    assert state(world) == before
    assert world.add_bolt([0, 0, 0], 25.0, "x") == 5


def test_the_last_climber_added_is_the_one_read_out(vx):
    # Two ropes side by side, an 80 kg climber under the first, then a 60 kg
    # one under the second.
    w = vx.PyCorvaneWorld(9.81)
    first = w.add_rope([0, 10, 0], [0, 9.25, 0], 1.0, 0.065, 0.25, 50.0, 5.0)
    w.add_climber(first[-1], 80.0)
    second = w.add_rope([2, 10, 0], [2, 9.25, 0], 1.0, 0.065, 0.25, 50.0, 5.0)
    w.add_climber(second[-1], 60.0)
    assert w.get_climber_position() == pytest.approx([2.0, 8.35, 0.0])
    data = w.step_n(240, 1 / 240)
    # Hanging, he bobs about his weight: over a second the anchor force
    # averages the newest climber's weight, not the first one's.
    mean_kn = sum(f.anchor_force_kn for f in data.frames) / len(data.frames)
    assert mean_kn == pytest.approx(60 * 9.81 / 1000, rel=0.03)
    assert all(f.climber_position[0] == pytest.approx(2.0) for f in data.frames)


def test_a_rope_link_index_counts_links_not_registry_indices(vx):
    # A bolt added first takes registry index 0, so a rope of four links
    # gets 1 to 4; its last link is rope link 3.
    w = vx.PyCorvaneWorld(9.81)
    bolt = w.add_bolt([0, 9.25, 0], 25.0, "x")
    assert bolt == 0
    links = w.add_rope([0, 10, 0], [0, 9.25, 0], 1.0, 0.065, 0.25, 50.0, 5.0)
    assert links == [1, 2, 3, 4]
    # The registry index of the last link names no link.
    err = raises(ValueError, w.clip_rope_to_gear, links[-1], bolt)
    assert str(err).startswith("invalid rope_link_index 4")
    w.clip_rope_to_gear(3, bolt)
    w.add_climber(links[-1], 80.0)
    data = w.step_n(240, 1 / 240)
    # The bolt holds the last link, and with it the climber: over a second it
    # carries his weight, less what the rope above it takes.
    mean_kn = sum(f.per_gear_forces[0] for f in data.frames) / len(data.frames)
    assert 0.5 * 80 * 9.81 / 1000 < mean_kn < 1.1 * 80 * 9.81 / 1000


def test_positions_take_any_sequence_of_three(vx):
    np = pytest.importorskip("numpy")
    w = vx.PyCorvaneWorld(9.81)
    assert w.add_bolt((1, 2, 3), 25, "x") == 0
    assert w.add_cam(np.array([1.0, 2.0, 3.0]), 12, 0.5, range(3)) == 1
    assert w.add_ledge(((0, 0, 0), [1, 0, 0], np.zeros(3)), 0.5) == NO_INDEX


def test_force_at_gear_by_registry_index(world):
    # An unclipped piece reads -0.0; a rope link is no piece and reads 0.0.
    forces = [world.get_force_at_gear(i) for i in range(5)]
    assert forces == [0.0] * 5
    assert [math.copysign(1, f) for f in forces] == [1, 1, 1, 1, -1]
    # Nothing moves before a step: a clipped piece still reads 0 N.
    world.clip_rope_to_gear(2, 4)
    assert world.get_force_at_gear(handle=4) == 0.0
    assert world.add_cam([0, 0, 0], 12.0, 0.5, [0, -1, 0]) == 5
    assert math.copysign(1, world.get_force_at_gear(5)) == -1


def test_step_n_of_zero_steps_changes_nothing(world):
    before = state(world)
    data = world.step_n(0, 0.25)
    assert data.frames == [] and data.dt_seconds == 0.25 and data.total_time_seconds == 0.0
    assert data.to_json() == '{"dt_s":0.250000,"total_s":0.0000,"frames":[]}'
    assert state(world) == before


def test_an_empty_worlds_frames_as_json(vx):
    data = vx.PyCorvaneWorld(9.81).step_n(2, 0.25)
    frame = '"anchor_kn":0.0000,"climber":[0,0,0],"rope":[],"gear":[]}'
    assert data.to_json() == (
        '{"dt_s":0.250000,"total_s":0.5000,"frames":[{"t":250.000,' + frame + ',{"t":500.000,' + frame + "]}"
    )


def test_step_n_frames_and_clock(vx):
    w = vx.PyCorvaneWorld(9.81)
    data = w.step_n(240, 1 / 240)
    assert data.total_time_seconds == 240 * (1 / 240)
    assert data.frames[-1].timestamp_ms == pytest.approx(1000.0)
    first, second = w.step_n(10, 0.01), w.step_n(10, 0.01)
    assert first.total_time_seconds == second.total_time_seconds == 10 * 0.01
    assert second.frames[0].timestamp_ms == pytest.approx(1000.0 + 110.0)


def test_a_furnished_worlds_frames_are_strict_json(vx):
    w = vx.PyCorvaneWorld(9.81)
    links = w.add_rope([0, 10, 0], [0, 8, 0], 2.0, 0.065, 0.25, 50.0, 5.0)
    bolt = w.add_bolt([0.05, 9, 0], 25.0, "glue-in")
    w.add_cam([0.05, 8.5, 0], 0.0, 0.5, [0, -1, 0])
    w.clip_rope_to_gear(4, bolt)
    w.clip_rope_to_gear(6, bolt + 1)
    w.add_climber(links[-1], 80.0)
    w.add_ledge([[-1, 6, -1], [1, 6, -1], [1, 6, 1], [-1, 6, 1]], 0.6)
    data = w.step_n(120, 1 / 240)
    doc = _strict_loads(data.to_json())
    assert len(doc["frames"]) == 120
    assert all(len(f["rope"]) == len(links) and len(f["gear"]) == 2 for f in doc["frames"])
    forces = [f.anchor_force_kn for f in data.frames]
    assert data.force_curve_numpy() == forces
    assert data.peak_anchor_force() == max([0.0] + [kn for kn in forces if not math.isnan(kn)])


def test_check_failures_after_a_step_gives_equal_new_objects(vx):
    w = vx.PyCorvaneWorld(9.81)
    cam = w.add_cam([0, 10, 0], -1.0, 1.0, [0, -1, 0])
    w.add_climber(cam, 80.0)
    w.step(1 / 240)
    first, second = w.check_failures(), w.check_failures()
    fields = lambda events: [(e.gear_index, e.timestamp_ms, e.force_kn, e.mbs_kn) for e in events]
    assert fields(first) == fields(second) == [(0, (1 / 240) * 1000, fields(first)[0][2], -1.0)]
    assert all(a is not b for a, b in zip(first, second))


def test_a_failed_piece_reads_plus_zero_from_the_step_it_fails_in_on(vx):
    # A bolt of 0.1 kN clipped to the middle of the rope: the climber's first
    # steps pull it out, and it hangs on the rope from then on.
    w = vx.PyCorvaneWorld(9.81)
    links = w.add_rope([0, 10, 0], [0, 8.25, 0], 2.0, 0.065, 0.25, 50.0, 5.0)
    w.add_climber(links[-1], 80.0)
    bolt = w.add_bolt([0, 9.25, 0], 0.1, "x")
    w.clip_rope_to_gear(3, bolt)
    data = w.step_n(60, 1 / 240)
    failed_at = next(k for k, f in enumerate(data.frames) if f.failures)
    (event,) = data.frames[failed_at].failures
    # The event keeps the force that failed the bolt.
    assert event.gear_index == 0 and event.force_kn > event.mbs_kn == pytest.approx(0.1)
    assert all(f.per_gear_forces[0] > 0 for f in data.frames[:failed_at])
    plus_zero = lambda kn: kn == 0.0 and math.copysign(1, kn) == 1
    assert all(plus_zero(f.per_gear_forces[0]) for f in data.frames[failed_at:])
    gear = [f["gear"] for f in _strict_loads(data.to_json())["frames"]]
    assert all(g == [0.0] for g in gear[failed_at:])
    assert data.to_json().count('"gear":[0.0000]') == len(data.frames) - failed_at
    for _ in range(30):
        w.step(1 / 240)
        assert plus_zero(w.get_force_at_gear(bolt))
        assert w.check_failures() == []


def test_borrow_guard(world):
    class CallsBack:
        def __init__(self, fn):
            self.fn = fn

        def __float__(self):
            self.fn()
            return 25.0

        def __index__(self):
            self.fn()
            return 0

    before = state(world)
    # A read-out inside a call that changes the world.
    err = raises(RuntimeError, world.add_bolt, [0, 0, 0], CallsBack(world.get_force_at_anchor), "x")
    assert str(err) == "Already mutably borrowed"
    # A change inside a call that changes the world.
    inner = CallsBack(lambda: world.add_bolt([0, 0, 0], 25.0, "inner"))
    err = raises(RuntimeError, world.clip_rope_to_gear, inner, 4)
    assert str(err) == "Already borrowed"
    err = raises(RuntimeError, world.add_climber, inner, 80.0)
    assert str(err) == "Already borrowed"
    # A dt that reads the world while the step holds it, and an index that
    # steps the world while a read-out holds it.
    err = raises(RuntimeError, world.step, CallsBack(world.get_climber_position))
    assert str(err) == "Already mutably borrowed"
    err = raises(RuntimeError, world.step_n, 1, CallsBack(lambda: world.get_force_at_gear(4)))
    assert str(err) == "Already mutably borrowed"
    err = raises(RuntimeError, world.get_force_at_gear, CallsBack(lambda: world.step(0.25)))
    assert str(err) == "Already borrowed"
    # Nothing was added, and the flag is free again.
    assert state(world) == before
    assert world.add_bolt([0, 0, 0], 25.0, "x") == 5
    # The clock did not move.
    data = world.step_n(1, 0.25)
    assert data.frames[0].timestamp_ms == 250.0


def test_check_failures_gives_new_lists(world):
    first, second = world.check_failures(), world.check_failures()
    assert first == second == [] and first is not second
    first.append(1)
    assert world.check_failures() == []


def _strict_loads(text):
    def refuse(name):
        raise ValueError(f"not JSON: {name}")

    return json.loads(text, parse_constant=refuse)


@pytest.mark.parametrize(
    "forces, dt",
    [
        ([1.5, 0.25], 0.25),
        ([math.nan, math.inf, -math.inf], 1 / 240),
        ([2.0], math.inf),
        ([], math.nan),
    ],
)
def test_json_is_strict_json_and_text_forms_keep_non_finite(probe, forces, dt):
    data = probe.sim_frame_data(forces, dt)
    doc = _strict_loads(data.to_json())
    assert list(doc) == ["dt_s", "total_s", "frames"]
    assert doc["dt_s"] == (round(dt, 6) if math.isfinite(dt) else None)
    assert len(doc["frames"]) == len(forces)
    for frame, kn in zip(doc["frames"], forces):
        assert list(frame) == ["t", "anchor_kn", "climber", "rope", "gear"]
        assert frame["anchor_kn"] == (round(kn, 4) if math.isfinite(kn) else None)
        assert frame["gear"] == [frame["anchor_kn"], 0.5]
    if not math.isfinite(dt):
        text = "NaN" if math.isnan(dt) else "inf"
        assert repr(data).startswith(f"SimFrameData(frames={len(forces)}, dt={text}s, total={text}s, ")
    if forces and not math.isfinite(forces[0]):
        assert repr(data.frames[0]) == "SimFrame(t=4.2ms, anchor=NaNkN, failures=2)"


def test_a_clip_holds_only_a_piece_on_the_rope(vx):
    w = vx.PyCorvaneWorld(9.81)
    # A bolt first (registry index 0), then 40 links folded over 6.5 m
    # (registry indices 1 to 40, rope link indices 0 to 39).
    bolt = w.add_bolt([0, 9, 0], 25.0, "x")
    links = w.add_rope([0, 10, 0], [0, 3.5, 0], 10.0, 0.065, 0.25, 50.0, 5.0)
    # Where a straight rope's link 4 would be, beside the folded one.
    message = (r"^the piece lies 0\.217 m from rope link 4, farther than the 0\.05 m a clip bridges; "
               r"the nearest rope link is \d+, 0\.\d{3} m away: place pieces on the rope's line$")
    with pytest.raises(ValueError, match=message):
        w.clip_rope_to_gear(4, bolt)
    # On the folded link 4, and a registry index passed for that link's rope
    # link index: the link after it, which does not pass the bolt.
    on_link = w.add_bolt(w.get_rope_positions()[4], 25.0, "x")
    with pytest.raises(ValueError, match=r"^the piece lies 0\.12\d m from rope link 5, .* the nearest rope link is 4, "
                                         r"0\.000 m away"):
        w.clip_rope_to_gear(links[4], on_link)
    assert w.clip_rope_to_gear(4, on_link) is None
