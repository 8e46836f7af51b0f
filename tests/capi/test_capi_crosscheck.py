"""The C face and the Python face run the same cores: for the same inputs they
must give the same bits, except where the C face documents its own rule."""

import ctypes
import math

import pytest

D, I, U = ctypes.c_double, ctypes.c_int32, ctypes.c_uint32
PD, PI = ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_int32)

SIGNATURES = {
    "corvane_abi_version": (I, []),
    "corvane_compute_fall_factor": (D, [D, D]),
    "corvane_compute_force_curve": (I, [D, D, D, D, D, D, PD, I]),
    "corvane_compute_impact_force": (D, [D, D, D, D, I, D]),
    "corvane_static_elongation": (D, [D, D, D]),
    "corvane_haul_forces": (None, [U, D, D, PD, PD]),
    "corvane_rappel_load": (D, [D, D]),
    "corvane_sliding_x_distribution": (None, [D, D, PD, PD]),
    "corvane_quad_distribution": (None, [D, D, I, PD, PD]),
    "corvane_twin_rope_forces": (None, [D, D, D, D, D, PD, PD]),
    "corvane_half_rope_forces": (None, [D, D, D, D, I, PD, PD]),
    "corvane_knot_strength_factor": (D, [U, D]),
    "corvane_cord_anchor_strength": (D, [D, U, I, D]),
    "corvane_dynamic_belay_reduction": (D, [D, D, U, I, I]),
    "corvane_abrasion_increment": (D, [U, D, D, D]),
    "corvane_accumulate_sheath_wear": (D, [D, D, D, PI, PI]),
    "corvane_fall_probability": (None, [D, D, U, I, PD, PD]),
    "corvane_cumulative_risk": (None, [D, I, D, I, I, PD, PD, PD, PI]),
    "corvane_degrade_rope": (None, [D, I, I, PD, PD, PI]),
}

KNOTS = ["figure_eight_retrace", "figure_eight_on_bight", "bowline", "clove_hitch", "munter_hitch",
         "double_fishermans", "overhand_on_bight", "alpine_butterfly"]
DEVICES = ["atc", "grigri", "tube", "reverso", "reverso_guide", "megajul", "giga_jul", "click_up", "i_device",
           "sum", "munter"]
ROCKS = ["granite", "limestone", "sandstone", "basalt", "ice"]
STYLES = ["sport", "trad", "boulder"]
SHEATH_STATES = ["NEW", "GOOD", "WORN", "CRITICAL"]
HAUL_SYSTEMS = ["ThreeToOne", "FiveToOne", "SixToOne", "Piggyback"]


@pytest.fixture(scope="module")
def c(typed):
    return typed(SIGNATURES)


def py(vx, name):
    fn = getattr(vx, name, None)
    if fn is None:
        pytest.skip(f"{name} is not registered in the Python face")
    return fn


def outputs(call, *kinds):
    """Calls `call` with one fresh output per kind; returns the call's value and the outputs."""
    cells = [kind() for kind in kinds]
    ret = call(*(ctypes.byref(cell) for cell in cells))
    return ret, [cell.value for cell in cells]


def same(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


def test_interface_version(c):
    assert c.corvane_abi_version() == 3


@pytest.mark.parametrize("fall, rope", [(3.0, 4.0), (5.0, 2.0), (-1.0, 1.0), (1.0, math.nan)])
def test_fall_factor(c, vx, fall, rope):
    assert same(c.corvane_compute_fall_factor(fall, rope), py(vx, "compute_fall_factor")(fall, rope))


def test_fall_factor_sentinel_where_python_raises(c, vx):
    with pytest.raises(ValueError, match="rope_out must be > 0"):
        py(vx, "compute_fall_factor")(1.0, 0.0)
    assert c.corvane_compute_fall_factor(1.0, 0.0) == -1.0


@pytest.mark.parametrize("args", [(80, 4, 10, 20, 0, 0.1), (70, 6, 8, 18, 0.1, 0.5), (80, 4, 10, 20, 0.2, math.nan)])
def test_force_curve_is_the_same_curve(c, vx, args):
    curve = py(vx, "compute_force_curve")(*args)
    for room in (len(curve) + 10, 100):
        buf = (ctypes.c_double * room)()
        n = c.corvane_compute_force_curve(*args, buf, room)
        assert n == min(len(curve), room)
        assert list(buf[:n]) == curve[:n]


@pytest.mark.parametrize("mass, ff, k, mu, wet, temp", [
    (80, 1, 20, 0, 0, 20), (80, 0.6, 20, 0.3, 1, 0), (65, 1.8, 25, 0.95, 1, -12), (80, 1, 20, 0, 0, math.nan),
    (90, 2.5, 30, -0.5, 0, 45),
])
def test_impact_force_is_temperature_then_uiaa_then_wet(c, vx, mass, ff, k, mu, wet, temp):
    stiffness = py(vx, "apply_temperature_modifier")(k, temp)
    force = py(vx, "compute_impact_force_uiaa")(mass, ff, stiffness, mu)
    expected = py(vx, "apply_wet_modifier")(force, bool(wet))
    assert c.corvane_compute_impact_force(mass, ff, k, mu, wet, temp) == expected


@pytest.mark.parametrize("pct, load, length", [(8, 80, 50), (6.5, 95, 30), (8, -5, 50)])
def test_static_elongation(c, vx, pct, load, length):
    assert c.corvane_static_elongation(pct, load, length) == \
        py(vx, "compute_static_elongation_under_weight")(pct, load, length)


@pytest.mark.parametrize("code, system", list(enumerate(HAUL_SYSTEMS)) + [(4, "ThreeToOne"), (0xFFFFFFFF, "ThreeToOne")])
@pytest.mark.parametrize("friction", [0.1, 0.6])
def test_haul_forces(c, vx, code, system, friction):
    result = py(vx, "compute_haul_system_force")(100, getattr(vx.HaulSystem, system), friction)
    _, (ma, effort) = outputs(lambda a, b: c.corvane_haul_forces(code, 100, friction, a, b), D, D)
    assert (ma, effort) == (result.actual_ma, result.hauler_effort_n)


@pytest.mark.parametrize("mass, friction", [(80, 0.3), (80, 5), (60, -1)])
def test_rappel_load_is_the_steady_descent(c, vx, mass, friction):
    assert c.corvane_rappel_load(mass, friction) == py(vx, "compute_rappel_load")(mass, friction, 3.0, False)


@pytest.mark.parametrize("load, angle", [(10, 0), (10, 75), (12, 175), (8, -30)])
def test_two_bolt_distributions(c, vx, load, angle):
    _, slid = outputs(lambda a, b: c.corvane_sliding_x_distribution(load, angle, a, b), D, D)
    assert tuple(slid) == py(vx, "sliding_x_distribution")(load, angle)
    for limiter in (0, 1):
        _, quad = outputs(lambda a, b: c.corvane_quad_distribution(load, angle, limiter, a, b), D, D)
        assert tuple(quad) == py(vx, "quad_anchor_distribution")(load, angle, bool(limiter))


@pytest.mark.parametrize("ka, kb, mass, ff, friction", [(20, 20, 80, 1, 0), (30, 10, 70, 1.4, 0.5), (25, -3, 80, 3, 2)])
def test_twin_ropes(c, vx, ka, kb, mass, ff, friction):
    _, forces = outputs(lambda a, b: c.corvane_twin_rope_forces(ka, kb, mass, ff, friction, a, b), D, D)
    assert tuple(forces) == py(vx, "compute_twin_rope_forces")(ka, kb, mass, ff, friction)


@pytest.mark.parametrize("c_active, py_active", [(0, 0), (1, 1), (7, 0), (-1, 0)])
def test_half_ropes_any_other_strand_is_a(c, vx, c_active, py_active):
    _, forces = outputs(lambda a, b: c.corvane_half_rope_forces(20, 25, 80, 1, c_active, a, b), D, D)
    assert tuple(forces) == py(vx, "compute_half_rope_forces")(20, 25, 80, 1, py_active)


@pytest.mark.parametrize("diameter", [4, 9.5, 20])
def test_knot_factors_by_code_and_default(c, vx, diameter):
    factor = py(vx, "compute_knot_strength_factor")
    for code, name in enumerate(KNOTS):
        assert c.corvane_knot_strength_factor(code, diameter) == factor(name, diameter)
    assert c.corvane_knot_strength_factor(8, diameter) == factor("clove_hitch", diameter)
    assert c.corvane_knot_strength_factor(0xFFFFFFFF, diameter) == factor("clove_hitch", diameter)


@pytest.mark.parametrize("c_strands, py_strands", [(0, 0), (1, 1), (3, 3), (7, 7), (-4, 1)])
def test_cord_anchor_by_code_and_default(c, vx, c_strands, py_strands):
    strength = py(vx, "compute_cord_anchor_strength")
    for code, name in enumerate(KNOTS):
        assert c.corvane_cord_anchor_strength(20, code, c_strands, 9) == strength(20, name, py_strands, 9)
    for unknown in (8, 0xFFFFFFFF):
        assert c.corvane_cord_anchor_strength(20, unknown, c_strands, 9) == \
            strength(20, "overhand_on_bight", py_strands, 9)


@pytest.mark.parametrize("climber, belayer, standing, soft", [(80, 60, 1, 0), (55, 90, 0, 1), (120, 50, 1, 1),
                                                              (80, float("inf"), 1, 0), (1e308, 1e308, 0, 1)])
def test_dynamic_belay_by_code_and_default(c, vx, climber, belayer, standing, soft):
    reduction = py(vx, "compute_dynamic_belay_reduction")
    for code, name in enumerate(DEVICES):
        assert c.corvane_dynamic_belay_reduction(climber, belayer, code, standing, soft) == \
            reduction(climber, belayer, name, bool(standing), bool(soft))
    assert c.corvane_dynamic_belay_reduction(climber, belayer, 11, standing, soft) == \
        reduction(climber, belayer, "atc", bool(standing), bool(soft))


@pytest.mark.parametrize("force, duration, speed", [(2, 1, 1), (5.5, 0.4, 2.5), (1000, 100, 100)])
def test_abrasion_by_code_and_default(c, vx, force, duration, speed):
    increment = py(vx, "compute_abrasion_increment")
    for code, name in enumerate(ROCKS):
        assert c.corvane_abrasion_increment(code, force, duration, speed) == increment(name, force, duration, speed)
    assert c.corvane_abrasion_increment(0xFFFFFFFF, force, duration, speed) == \
        increment("granite", force, duration, speed)


@pytest.mark.parametrize("score, increment, sheath", [
    (0, 0.1, 37), (0.84, 0.02, 37), (0.85, 0, 37), (0.9, 0, 37), (0.3, 0.05, 20), (0.6, 0.2, 60), (0.02, 0, 37),
])
def test_sheath_wear_and_retirement_agree(c, vx, score, increment, sheath):
    condition = py(vx, "accumulate_sheath_wear")(score, increment, sheath)
    new_score, (state, retire) = outputs(
        lambda s, r: c.corvane_accumulate_sheath_wear(score, increment, sheath, s, r), I, I)
    assert new_score == condition.abrasion_score
    assert SHEATH_STATES[state] == condition.visual_rating
    assert bool(retire) == condition.needs_retirement
    # A rope the C face retires has no falls left on the Python face either.
    if retire:
        assert condition.estimated_falls_remaining == 0


@pytest.mark.parametrize("route, climber, attempts", [(10, 10, 4), (10.3, 10.1, 1), (9, 10, -2)])
def test_fall_probability_by_code_and_default(c, vx, route, climber, attempts):
    probability = py(vx, "compute_fall_probability")
    for code, name in list(enumerate(STYLES)) + [(3, "sport"), (0xFFFFFFFF, "sport")]:
        _, (p, falls) = outputs(lambda a, b: c.corvane_fall_probability(route, climber, code, attempts, a, b), D, D)
        assert p == probability(route, climber, name)
        assert falls == p * max(attempts, 0)


@pytest.mark.parametrize("p, c_args, py_args", [
    (0.3, (5, 7, 5, 0), (5, 7, 5, 0)),
    (0.45, (12, 9.5, 20, 6), (12, 9.5, 20, 6)),
    (0.3, (-5, 7, -2, -1), (0, 7, 1, 0)),
    (0.0, (5, 7, 5, 0), (5, 7, 5, 0)),
])
def test_cumulative_risk_with_its_signed_counts(c, vx, p, c_args, py_args):
    risk = py(vx, "compute_cumulative_risk")(p, *py_args)
    _, (falls, force, life, remaining) = outputs(
        lambda a, b, d, e: c.corvane_cumulative_risk(p, *c_args, a, b, d, e), D, D, D, I)
    assert (falls, force, life) == (risk.expected_falls, risk.expected_total_force_kn, risk.rope_life_consumed_pct)
    assert remaining == min(risk.retirement_climbs_remaining, 2**31 - 1)


@pytest.mark.parametrize("taken", [0, 3, 5])
def test_degraded_rope_test_fall_is_the_uiaa_force(c, vx, taken):
    _, (aged, impact, _state) = outputs(lambda a, b, s: c.corvane_degrade_rope(20, taken, 5, a, b, s), D, D, I)
    assert impact == py(vx, "compute_impact_force_uiaa")(80, 1.772, aged, 0)
