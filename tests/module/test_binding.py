"""The binding layer's parsing, conversions, errors, records and text forms."""

import math

import numpy as np
import pytest


def raises(exc, fn, *args, **kwargs):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    return info.value


GOOD = dict(f=1.5, u64=7, u32=3, u8=255, flag=True, text="hé", values=[1.0, 2], pairs=[(0.5, 1)])


def test_every_kind_converts(probe):
    assert probe.kinds(**GOOD) == "1.5 7 3 255 true hé [1;2;] [(0.5, 1);]"
    # ints and objects with __float__/__index__ pass as floats; tuples and numpy arrays as sequences
    out = probe.kinds(np.float32(2.5), np.uint64(1), 4, 0, np.bool_(False), "", (1,), ())
    assert out == "2.5 1 4 0 false  [1;] []"
    assert probe.kinds(1, 2, 3, 4, True, "x", np.array([0.25, 3.0]), [(1, 2)]).endswith("[0.25;3;] [(1, 2);]")


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda p: p.kinds(), TypeError,
         "kinds() missing 8 required positional arguments: 'f', 'u64', 'u32', 'u8', 'flag', 'text', 'values', and 'pairs'"),
        (lambda p: p.with_defaults(), TypeError, "with_defaults() missing 1 required positional argument: 'a'"),
        (lambda p: p.failure_event(1, 2.0), TypeError,
         "failure_event() missing 2 required positional arguments: 'force' and 'mbs'"),
        (lambda p: p.with_defaults(1, 2, 3, 4), TypeError,
         "with_defaults() takes from 1 to 3 positional arguments but 4 were given"),
        (lambda p: p.read_event(1, 2), TypeError, "read_event() takes 1 positional arguments but 2 were given"),
        (lambda p: p.with_defaults(1, d=2), TypeError, "with_defaults() got an unexpected keyword argument 'd'"),
        (lambda p: p.with_defaults(1, a=2), TypeError, "with_defaults() got multiple values for argument 'a'"),
        (lambda p: p.kinds(**{**GOOD, "u32": 2**32}), OverflowError, "out of range integral type conversion attempted"),
        (lambda p: p.kinds(**{**GOOD, "u8": 256}), OverflowError, "out of range integral type conversion attempted"),
        (lambda p: p.kinds(**{**GOOD, "u8": -1}), OverflowError, "out of range integral type conversion attempted"),
        (lambda p: p.kinds(**{**GOOD, "flag": 1}), TypeError, "argument 'flag': 'int' object is not an instance of 'bool'"),
        (lambda p: p.kinds(**{**GOOD, "flag": None}), TypeError, "argument 'flag': 'None' is not an instance of 'bool'"),
        (lambda p: p.kinds(**{**GOOD, "text": b"x"}), TypeError, "argument 'text': 'bytes' object is not an instance of 'str'"),
        (lambda p: p.kinds(**{**GOOD, "values": "abc"}), TypeError, "argument 'values': Can't extract `str` to `Vec`"),
        (lambda p: p.kinds(**{**GOOD, "values": 3.0}), TypeError,
         "argument 'values': 'float' object is not an instance of 'Sequence'"),
        (lambda p: p.kinds(**{**GOOD, "pairs": [[0, 1]]}), TypeError,
         "argument 'pairs': 'list' object is not an instance of 'tuple'"),
        (lambda p: p.kinds(**{**GOOD, "pairs": [(0, 1, 2)]}), ValueError,
         "expected tuple of length 2, but got tuple of length 3"),
        (lambda p: p.read_event(3.0), TypeError, "argument 'event': 'float' object is not an instance of 'FailureEvent'"),
        # names are matched as text: one that cannot be encoded is still an unknown keyword
        (lambda p: p.with_defaults(1, **{"\ud800": 2}), TypeError,
         "with_defaults() got an unexpected keyword argument '\ud800'"),
        (lambda p: p.with_defaults(1, **{"\u00e9": 2}), TypeError, "with_defaults() got an unexpected keyword argument '\u00e9'"),
    ],
)
def test_argument_errors(probe, call, exc, message):
    err = raises(exc, call, probe)
    assert type(err) is exc
    assert str(err) == message


def test_conversion_type_error_is_prefixed_with_cause(probe):
    err = raises(TypeError, probe.kinds, **{**GOOD, "f": "1"})
    assert str(err).startswith("argument 'f': ")
    assert type(err.__cause__) is TypeError
    assert str(err) == "argument 'f': " + str(err.__cause__)
    # ints refuse floats; a u64 below 0 or beyond 2**64 - 1 is the interpreter's
    # OverflowError, prefixed as a TypeError is
    assert str(raises(TypeError, probe.kinds, **{**GOOD, "u64": 5.0})).startswith("argument 'u64': ")
    for value in (-1, 2**64):
        err = raises(OverflowError, probe.kinds, **{**GOOD, "u64": value})
        assert type(err) is OverflowError and type(err.__cause__) is OverflowError
        assert str(err) == "argument 'u64': " + str(err.__cause__)
    # so is a value beyond the range that an __index__ gives
    class Huge:
        def __index__(self):
            return 2**70

    assert str(raises(OverflowError, probe.kinds, **{**GOOD, "u64": Huge()})) == "argument 'u64': int too big to convert"
    err = raises(TypeError, probe.kinds, **{**GOOD, "values": [1.0, "x"]})
    assert str(err).startswith("argument 'values': ")


def test_defaults_apply_only_when_omitted(probe):
    assert probe.with_defaults(1) == [1.0, 0.15, 170.0]
    assert probe.with_defaults(1, c=2) == [1.0, 0.15, 2.0]
    assert str(raises(TypeError, probe.with_defaults, 1, None)).startswith("argument 'b': ")
    assert probe.with_defaults.__text_signature__ == "(a, b=0.15, c=170.0)"


@pytest.mark.parametrize(
    "args, text",
    [
        ((3, 12.25, 12.345, 9.995), "FailureEvent(gear=3, t=12.2ms, force=12.35kN, mbs=9.99kN)"),
        ((0, 0.25, 0.125, 0.375), "FailureEvent(gear=0, t=0.2ms, force=0.12kN, mbs=0.38kN)"),
        ((2**64 - 1, -0.0, math.nan, -math.inf), "FailureEvent(gear=18446744073709551615, t=-0.0ms, force=NaNkN, mbs=-infkN)"),
    ],
)
def test_failure_event_text_form(probe, args, text):
    assert repr(probe.failure_event(*args)) == text


def test_records_read_only_and_copied(probe):
    ev = probe.failure_event(5, 1.0, 2.0, 3.0)
    assert (ev.gear_index, ev.timestamp_ms, ev.force_kn, ev.mbs_kn) == (5, 1.0, 2.0, 3.0)
    with pytest.raises(AttributeError):
        ev.force_kn = 1.0
    with pytest.raises(AttributeError):
        del ev.gear_index
    with pytest.raises(TypeError):
        type(ev)()
    assert probe.read_event(ev) == 2.0

    data = probe.sim_frame_data([1.5, math.nan, 4.25, 2.0], 0.5)
    frames = data.frames
    assert len(frames) == 4 and frames is not data.frames
    f0 = frames[0]
    assert f0.rope_positions == [[0.0, 1.0, -0.0], [0.5, 0.25, 1e-7]]
    assert f0.rope_positions is not f0.rope_positions
    assert f0.climber_position == [0.1, 2.0, 3.0] and f0.climber_velocity == [-1.0, 0.0, 0.5]
    assert [e.gear_index for e in f0.failures] == [1, 2]
    assert repr(f0) == "SimFrame(t=500.0ms, anchor=1.50kN, failures=2)"
    f0.per_gear_forces.append(9.0)
    assert f0.per_gear_forces == [1.5, 0.5]
    assert data.peak_anchor_force() == 4.25
    assert data.peak_deceleration_g() == 4.25 * 1000 / 784.8000000000001
    assert data.force_curve_numpy()[2] == 4.25 and math.isnan(data.force_curve_numpy()[1])
    assert repr(data) == "SimFrameData(frames=4, dt=0.5000s, total=2.00s, peak=4.25kN)"


def test_json_document(probe):
    data = probe.sim_frame_data([1.5], 0.25)
    assert data.to_json() == (
        '{"dt_s":0.250000,"total_s":0.2500,"frames":[{"t":250.000,"anchor_kn":1.5000,'
        '"climber":[0.1,2,3],"rope":[[0,1,-0],[0.5,0.25,0.0000001]],"gear":[1.5000,0.5000]}]}'
    )
    empty = probe.sim_frame_data([], 0.1)
    assert empty.to_json() == '{"dt_s":0.100000,"total_s":0.0000,"frames":[]}'
    assert empty.peak_anchor_force() == 0.0 and empty.peak_deceleration_g() == 0.0


def test_pendulum_result(probe):
    res = probe.pendulum(1.005, 2.5, False)
    assert res.swing_arc_positions == [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    assert res.terrain_contact is False
    assert repr(res) == "PendulumResult(impact_v=1.00m/s, impact_f=2.50kN, wall=false)"


def test_borrow_conflicts(probe):
    ev = probe.failure_event(1, 1.0, 1.0, 1.0)
    seen = []

    def inside():
        seen.append(raises(RuntimeError, lambda: ev.force_kn))
        seen.append(raises(RuntimeError, repr, ev))

    probe.hold_exclusive(ev, inside)
    assert [str(e) for e in seen] == ["Already mutably borrowed"] * 2
    assert ev.force_kn == 1.0  # released afterwards
    assert str(raises(RuntimeError, probe.exclusive_under_shared, ev)) == "Already borrowed"
    assert ev.force_kn == 1.0


def test_failures_become_python_exceptions(probe):
    err = raises(BaseException, probe.internal_failure, "corrupt free list")
    assert type(err) is probe.PanicException
    assert not isinstance(err, Exception)
    assert err.args == ("corrupt free list",)
    raises(MemoryError, probe.out_of_memory)
