"""Anchor distributions and the failure cascade through the Python face."""

import math

import pytest

SIGNATURES = {
    "resolve_anchor_forces_2d": "(bolt_positions, sling_lengths, load_kn, load_angle_deg)",
    "sliding_x_distribution": "(load_kn, angle_deg)",
    "quad_anchor_distribution": "(load_kn, angle_deg, extension_limiter)",
    "cordelette_distribution": "(bolt_positions, load_kn, load_angle_deg)",
    "simulate_component_failure": "(bolt_forces, bolt_mbs)",
    "compute_anchor_load_sweep": "(bolt_positions, load_kn, angle_start_deg, angle_end_deg, steps)",
}


def test_signatures_and_registration_order(vx):
    for name, signature in SIGNATURES.items():
        fn = getattr(vx, name)
        assert fn.__text_signature__ == signature
        assert fn.__doc__
    start = vx.__all__.index("resolve_anchor_forces_2d")
    assert vx.__all__[start:start + 7] == list(SIGNATURES) + ["FailureResult"]


def per_bolt(load, theta_deg):
    return load / (2 * math.cos(math.radians(theta_deg) / 2))


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda vx: vx.sliding_x_distribution(10, 0), 5.0),
        (lambda vx: vx.sliding_x_distribution(10, 60), 10 / math.sqrt(3)),
        (lambda vx: vx.sliding_x_distribution(10, 120), 10.0),
        (lambda vx: vx.sliding_x_distribution(10, 175), per_bolt(10, 170)),
        (lambda vx: vx.sliding_x_distribution(10, -30), 5.0),
        (lambda vx: vx.sliding_x_distribution(10, math.nan), 5.0),
        (lambda vx: vx.quad_anchor_distribution(10, 120, True), 10 / math.sqrt(3)),
        (lambda vx: vx.quad_anchor_distribution(10, 120, False), 10.0),
        (lambda vx: vx.quad_anchor_distribution(load_kn=8, angle_deg=40, extension_limiter=True), per_bolt(8, 40)),
    ],
)
def test_two_bolt_distributions(vx, call, expected):
    a, b = call(vx)
    assert a == b
    assert a == pytest.approx(expected, abs=1e-12)


LEVEL = [(-0.5, 0), (0.5, 0)]
VERTICAL = [(0, 0.5), (0, -0.5)]


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda vx: vx.resolve_anchor_forces_2d(LEVEL, [1, 1], 10, 0), [5, 5]),
        (lambda vx: vx.resolve_anchor_forces_2d(LEVEL, [1, 1], 10, 30), [10, 0]),
        (lambda vx: vx.resolve_anchor_forces_2d(LEVEL, [1, 1], 10, -30), [0, 10]),
        (lambda vx: vx.resolve_anchor_forces_2d([(2, 3)], [0.3], 10, 55), [10]),
        (lambda vx: vx.resolve_anchor_forces_2d(((0, 1), (0, -1)), (1.0, 1.0), 10, 0), [10, 0]),
        (lambda vx: vx.cordelette_distribution(LEVEL, 12, 0), [6, 6]),
        (lambda vx: vx.cordelette_distribution(VERTICAL, 12, 0), [11, 1]),
        (lambda vx: vx.cordelette_distribution(LEVEL, 12, 90), [11, 1]),
        (lambda vx: vx.cordelette_distribution(LEVEL, 12, -90), [1, 11]),
        (lambda vx: vx.compute_anchor_load_sweep(LEVEL, 10, -30, 30, 3), [0, 10, 5, 5, 10, 0]),
        (lambda vx: vx.compute_anchor_load_sweep(LEVEL, 10, -30, 90, 1), [10, 0]),
    ],
)
def test_multi_bolt_distributions(vx, call, expected):
    assert call(vx) == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize(
    "forces, mbs, failed, final, cascade",
    [
        ([12, 5, 5], [10, 10, 10], [0], [10, 6, 6], False),
        ([30, 8], [10, 10], [0, 1], [10, 28], True),
        ([14, 9, 5], [10, 10, 10], [0, 1], [10, 10, 8], True),
        ([10, 10], [10, 10], [], [10, 10], False),
        ([], [], [], [], False),
    ],
)
def test_component_failure(vx, forces, mbs, failed, final, cascade):
    r = vx.simulate_component_failure(forces, mbs)
    assert r.failed_indices == failed
    assert r.redistributed_forces == final
    assert r.cascade_occurred is cascade


def test_failure_result_class(vx):
    r = vx.simulate_component_failure([12, 5, 5], [10, 10, 10])
    assert type(r) is vx.FailureResult
    assert repr(r) == "FailureResult(failed=[0], cascade=false)"
    assert repr(vx.simulate_component_failure([30, 8], [10, 10])) == "FailureResult(failed=[0, 1], cascade=true)"
    assert repr(vx.simulate_component_failure([], [])) == "FailureResult(failed=[], cascade=false)"
    assert vx.FailureResult.__doc__ == "Result of a component-failure simulation."
    assert vx.FailureResult.failed_indices.__doc__ is None
    forces = r.redistributed_forces
    forces.append(99.0)
    assert r.redistributed_forces == [10.0, 6.0, 6.0]  # a fresh copy on every read
    with pytest.raises(AttributeError):
        r.cascade_occurred = True


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vx: vx.resolve_anchor_forces_2d([], [], 10, 0), "bolt_positions must not be empty"),
        (lambda vx: vx.resolve_anchor_forces_2d([], [1.0], 10, 0), "bolt_positions must not be empty"),
        (lambda vx: vx.resolve_anchor_forces_2d(LEVEL, [1.0], 10, 0),
         "sling_lengths must have the same length as bolt_positions"),
        (lambda vx: vx.cordelette_distribution([], 12, 0), "bolt_positions must not be empty"),
        (lambda vx: vx.compute_anchor_load_sweep([], 10, 0, 1, 0), "steps must be > 0"),
        (lambda vx: vx.compute_anchor_load_sweep([], 10, 0, 1, 4), "bolt_positions must not be empty"),
        (lambda vx: vx.simulate_component_failure([1, 2], [3]), "bolt_forces and bolt_mbs must have the same length"),
    ],
)
def test_formula_errors(vx, call, message):
    with pytest.raises(ValueError) as info:
        call(vx)
    assert type(info.value) is ValueError
    assert str(info.value) == message


def test_conversion_runs_before_checks(vx):
    # The empty bolt list is only reported once every argument has converted.
    with pytest.raises(TypeError, match="^argument 'load_angle_deg': "):
        vx.cordelette_distribution([], 12, "x")
    with pytest.raises(TypeError, match="^argument 'bolt_positions': 'list' object is not an instance of 'tuple'$"):
        vx.resolve_anchor_forces_2d([[0, 0], [1, 0]], [1, 1], 10, 0)
    with pytest.raises(ValueError, match="^expected tuple of length 2, but got tuple of length 3$"):
        vx.resolve_anchor_forces_2d([(0, 0, 0)], [1], 10, 0)
    with pytest.raises(TypeError, match="^argument 'steps': "):
        vx.compute_anchor_load_sweep(LEVEL, 10, 0, 1, 3.0)
    with pytest.raises(OverflowError):
        vx.compute_anchor_load_sweep(LEVEL, 10, 0, 1, -1)


@pytest.mark.parametrize(
    "bolts, steps",
    [
        (LEVEL, 2**64 - 1),  # steps x bolts overflows 64 bits
        (LEVEL, 2**63),
        ([(0, 0)], 2**62),   # fits 64 bits, but no list of floats can be that long
    ],
)
def test_impossible_sweep_size_is_a_memory_error(vx, bolts, steps):
    with pytest.raises(MemoryError):
        vx.compute_anchor_load_sweep(bolts, 10, 0, 1, steps)
