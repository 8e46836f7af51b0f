"""Rope systems, knots, dynamic belay, wear and risk through the Python face."""

import math

import pytest

SIGNATURES = {
    "compute_twin_rope_forces": "(stiffness_a_kn, stiffness_b_kn, mass_kg, fall_factor, inter_rope_friction)",
    "compute_half_rope_forces": "(stiffness_a_kn, stiffness_b_kn, mass_kg, fall_factor, active_rope)",
    "compute_knot_strength_factor": "(knot, diameter_mm)",
    "compute_cord_anchor_strength": "(cord_mbs_kn, knot, num_strands, diameter_mm)",
    "compute_abrasion_increment": "(rock_type, contact_force_kn, contact_duration_s, rope_velocity_mps)",
    "accumulate_sheath_wear": "(current_score, increment, sheath_pct)",
    "compute_fall_probability": "(route_grade_numeric, climber_grade_numeric, style)",
    "compute_cumulative_risk": "(fall_probability, num_attempts, peak_force_kn, rope_rated_falls, falls_taken_so_far)",
    "compute_daily_exposure": "(pitches, peak_force_kn, rope_rated_falls, falls_taken_so_far)",
    "compute_dynamic_belay_reduction":
        "(climber_mass_kg, belayer_mass_kg, belay_device, belayer_standing, soft_catch_technique)",
}
CLASSES = {
    "PySheathCondition": "Sheath condition after accumulated abrasion.",
    "PyCumulativeRisk": "Cumulative risk projection over repeated attempts.",
    "PyDailyExposureReport": "Aggregated exposure across a full climbing day.",
}


def test_signatures_docs_and_registration_order(vx):
    for name, signature in SIGNATURES.items():
        assert getattr(vx, name).__text_signature__ == signature
    start = vx.__all__.index("compute_twin_rope_forces")
    assert vx.__all__[start:start + 13] == list(SIGNATURES) + list(CLASSES)
    for name, doc in CLASSES.items():
        assert getattr(vx, name).__doc__ == doc
    knot_doc = vx.compute_knot_strength_factor.__doc__
    assert knot_doc.startswith("Strength retention multiplier (0–1) for a knot tied in a rope.")
    names = ["figure_eight_retrace", "figure_eight_on_bight", "bowline", "clove_hitch", "munter_hitch",
             "double_fishermans", "overhand_on_bight", "alpine_butterfly"]
    assert [knot_doc.index(n) for n in names] == sorted(knot_doc.index(n) for n in names)
    device_doc = vx.compute_dynamic_belay_reduction.__doc__
    assert device_doc.startswith("Dynamic belay force-reduction factor (0.55–1.0).")
    for name in ["atc", "grigri", "reverso_guide", "megajul", "giga_jul", "click_up", "i_device", "sum", "munter"]:
        assert name in device_doc
    for rock in ["granite", "limestone", "sandstone", "basalt", "ice"]:
        assert rock in vx.compute_abrasion_increment.__doc__


W80 = 80 * 9.81 / 1000


def peak(f, k):
    return W80 + math.sqrt(2 * W80 * f * k + W80 * W80)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda vx: vx.compute_twin_rope_forces(20, 20, 80, 1, 0), (peak(1, 40) / 2, peak(1, 40) / 2)),
        (lambda vx: vx.compute_twin_rope_forces(30, 10, 80, 1, 0), (0.75 * peak(1, 40), 0.25 * peak(1, 40))),
        (lambda vx: vx.compute_twin_rope_forces(30, 10, 80, 1, 1),
         tuple(x * (1 - 0.12 * (1 - math.exp(-3))) * peak(1, 40)
               for x in (0.75 - 0.125 * (1 - math.exp(-2)), 0.25 + 0.125 * (1 - math.exp(-2))))),
        (lambda vx: vx.compute_half_rope_forces(20, 25, 80, 1, 0), (peak(1, 20), 0.04 * peak(1, 20))),
        (lambda vx: vx.compute_half_rope_forces(20, 25, 80, 1, active_rope=1), (0.04 * peak(1, 25), peak(1, 25))),
    ],
)
def test_two_strand_systems(vx, call, expected):
    assert call(vx) == pytest.approx(expected, abs=1e-12)


def test_two_strand_reference_figures(vx):
    assert vx.compute_twin_rope_forces(20, 20, 80, 1, 0)[0] == pytest.approx(4.3736, abs=1e-4)
    assert vx.compute_half_rope_forces(20, 25, 80, 1, 0)[0] == pytest.approx(6.4424, abs=1e-4)
    assert vx.compute_half_rope_forces(20, 25, 80, 1, 1)[1] == pytest.approx(7.0980, abs=1e-4)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda vx: vx.compute_knot_strength_factor("bowline", 9.5), 0.7),
        (lambda vx: vx.compute_knot_strength_factor("BOWLINE", 20), 0.7175),
        (lambda vx: vx.compute_knot_strength_factor("clove_hitch", 4), 0.5975),
        (lambda vx: vx.compute_knot_strength_factor("figure_eight_on_bight", 13), 0.8075),
        (lambda vx: vx.compute_knot_strength_factor("Munter", 9.5), 0.68),
        (lambda vx: vx.compute_knot_strength_factor(knot="FIGURE_8", diameter_mm=9.5), 0.775),
        (lambda vx: vx.compute_cord_anchor_strength(20, "figure_eight_retrace", 0, 9.5), 15.5),
        (lambda vx: vx.compute_cord_anchor_strength(20, "figure_eight_retrace", 2, 9.5), 28.52),
        (lambda vx: vx.compute_cord_anchor_strength(20, "figure_eight_retrace", 6, 9.5), 65.1),
        (lambda vx: vx.compute_cord_anchor_strength(20, "overhand", 1, 10), 20 * 0.6775),
        (lambda vx: vx.compute_dynamic_belay_reduction(80, 60, "atc", True, False),
         math.sqrt(1 - (80 / 60 - 0.2) * 0.625 * 60 / 320 - 0.12)),
        (lambda vx: vx.compute_dynamic_belay_reduction(20, 100, "ATC", True, True), math.sqrt(1 - 0.35 - 1.3 * 0.12)),
        (lambda vx: vx.compute_dynamic_belay_reduction(80, 80, "munter", True, False), math.sqrt(1 - 0.125 - 0.09)),
        (lambda vx: vx.compute_dynamic_belay_reduction(0.5, -2, "grigri", True, False),
         math.sqrt(1 - 0.5 / 4 - 0.02)),  # masses below 1 kg count as 1 kg
    ],
)
def test_knots_cords_and_belay(vx, call, expected):
    assert call(vx) == pytest.approx(expected, abs=1e-12)


def test_dynamic_belay_reference_figure(vx):
    assert vx.compute_dynamic_belay_reduction(80, 60, "atc", True, False) == pytest.approx(0.8644, abs=1e-4)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda vx: vx.compute_abrasion_increment("granite", 2, 1, 1), 2**1.3 * 0.0019549999999999997),
        (lambda vx: vx.compute_abrasion_increment("Sandstone", 2, 1, 1), 2**1.3 * 0.0023),
        (lambda vx: vx.compute_abrasion_increment("ice", 2, 0, 1), 0.0),
        (lambda vx: vx.compute_abrasion_increment("basalt", 100, 100, 10), 1.0),
        (lambda vx: vx.compute_fall_probability(10, 10, "sport"), 0.5),
        (lambda vx: vx.compute_fall_probability(10, 10, "trad"), 1 / (1 + math.exp(0.72))),
        (lambda vx: vx.compute_fall_probability(10, 10, "BOULDER"), 1 / (1 + math.exp(-0.6))),
        (lambda vx: vx.compute_fall_probability(8, 10, "sport"), 0.01),
        (lambda vx: vx.compute_fall_probability(11, 10, "sport"), 0.95),
    ],
)
def test_abrasion_and_fall_probability(vx, call, expected):
    assert call(vx) == pytest.approx(expected, abs=1e-15)


UNLIMITED = 4294967295


@pytest.mark.parametrize(
    "args, score, remaining, rating",
    [
        ((0, 0.1, 37), 0.1, 7, "GOOD"),
        ((0, 0.1, 20), 0.185, 3, "GOOD"),
        ((0, 0.1, 60), 0.1 * 37 / 55, 11, "GOOD"),
        ((0.84, 0.02, 37), 0.86, 0, "CRITICAL"),
        ((0.5, 0, 37), 0.5, UNLIMITED, "WORN"),
        ((0.05, 0, 37), 0.05, UNLIMITED, "GOOD"),
        ((0.85, 0, 37), 0.85, 0, "CRITICAL"),  # due for retirement: no falls left, whatever the increment
        ((0.95, 0, 37), 0.95, 0, "CRITICAL"),
        ((0.0, 0, 37), 0.0, UNLIMITED, "NEW"),
        ((math.nan, 0.1, 37), 1.0, 0, "CRITICAL"),
    ],
)
def test_sheath_wear(vx, args, score, remaining, rating):
    r = vx.accumulate_sheath_wear(*args)
    assert type(r) is vx.PySheathCondition
    assert r.abrasion_score == pytest.approx(score, abs=1e-15)
    assert r.estimated_falls_remaining == remaining
    assert r.visual_rating == rating
    assert r.needs_retirement is (rating == "CRITICAL")


@pytest.mark.parametrize(
    "args, falls, force, life, remaining",
    [
        ((0.3, 5, 7, 5, 0), 1.5, 10.5, 30.0, 2),
        ((0, 5, 7, 5, 0), 0.0, 0.0, 0.0, UNLIMITED),
        ((0.5, 4, 14, 10, 0), 2.0, 28.0, 40.0, 1),
        ((0.5, 2, 7, 0, 0), 1.0, 7.0, 100.0, 0),
        ((0.5, 2, 7, 5, 9), 1.0, 7.0, 100.0, 0),
    ],
)
def test_cumulative_risk(vx, args, falls, force, life, remaining):
    r = vx.compute_cumulative_risk(*args)
    assert type(r) is vx.PyCumulativeRisk
    assert (r.expected_falls, r.expected_total_force_kn, r.rope_life_consumed_pct) == pytest.approx(
        (falls, force, life), abs=1e-12)
    assert r.retirement_climbs_remaining == remaining


@pytest.mark.parametrize(
    "args, falls, force, life, critical, retire",
    [
        (([(0.5, 2), (0.5, 4)], 7, 3, 0), 3.0, 21.0, 100.0, 1, True),
        (([(0.1, 2)], 7, 10, 0), 0.2, 1.4, 2.0, -1, False),
        (([], 7, 3, 5), 0.0, 0.0, 100.0, -1, True),
        ((((1.0, 5),), 7, 5, 0), 5.0, 35.0, 100.0, 0, True),
    ],
)
def test_daily_exposure(vx, args, falls, force, life, critical, retire):
    r = vx.compute_daily_exposure(*args)
    assert type(r) is vx.PyDailyExposureReport
    assert (r.total_expected_falls, r.total_expected_force_kn, r.rope_life_consumed_pct) == pytest.approx(
        (falls, force, life), abs=1e-12)
    assert r.critical_pitch_index == critical
    assert r.retirement_projected is retire


def test_text_forms(vx):
    assert repr(vx.accumulate_sheath_wear(0.84, 0.02, 37)) == "SheathCondition(score=0.860, rating=CRITICAL, retire=true)"
    assert repr(vx.compute_cumulative_risk(0.3, 5, 7, 5, 0)) == "CumulativeRisk(falls=1.50, force=10.5kN, life=30%)"
    assert repr(vx.compute_daily_exposure([(0.5, 2), (0.5, 4)], 7, 3, 0)) == (
        "DailyExposureReport(falls=3.00, life=100%, retire=true)")


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vx: vx.compute_half_rope_forces(20, 25, 80, 1, 2), "active_rope must be 0 or 1"),
        (lambda vx: vx.compute_half_rope_forces(20, 25, 80, 1, 255), "active_rope must be 0 or 1"),
        (lambda vx: vx.compute_knot_strength_factor(" bowline", 9.5), "unknown knot type:  bowline"),
        (lambda vx: vx.compute_knot_strength_factor("", 9.5), "unknown knot type: "),
        (lambda vx: vx.compute_knot_strength_factor("Bowlïne", 9.5), "unknown knot type: Bowlïne"),
        (lambda vx: vx.compute_cord_anchor_strength(20, "Reef", 2, 9.5), "unknown knot type: Reef"),
        (lambda vx: vx.compute_dynamic_belay_reduction(80, 60, "mega_jul", True, False),
         "unknown belay device: mega_jul"),
        (lambda vx: vx.compute_dynamic_belay_reduction(80, 60, "munter_hitch", True, False),
         "unknown belay device: munter_hitch"),
        (lambda vx: vx.compute_abrasion_increment("Marble", 2, 1, 1), "unknown rock type: Marble"),
        (lambda vx: vx.compute_fall_probability(10, 10, "sport "), "unknown style: sport "),
    ],
)
def test_formula_errors(vx, call, message):
    with pytest.raises(ValueError) as info:
        call(vx)
    assert type(info.value) is ValueError
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call, exc, pattern",
    [
        (lambda vx: vx.compute_half_rope_forces(20, 25, 80, 1, 256), OverflowError,
         "^out of range integral type conversion attempted$"),
        (lambda vx: vx.compute_half_rope_forces(20, 25, 80, 1, -1), OverflowError,
         "^out of range integral type conversion attempted$"),
        (lambda vx: vx.compute_cord_anchor_strength(20, "bowline", 2**32, 9.5), OverflowError,
         "^out of range integral type conversion attempted$"),
        (lambda vx: vx.compute_knot_strength_factor(b"bowline", 9.5), TypeError,
         "^argument 'knot': 'bytes' object is not an instance of 'str'$"),
        # every argument converts before the name is looked up
        (lambda vx: vx.compute_knot_strength_factor("nope", None), TypeError, "^argument 'diameter_mm': "),
        (lambda vx: vx.compute_dynamic_belay_reduction(80, 60, "nope", 1, False), TypeError,
         "^argument 'belayer_standing': 'int' object is not an instance of 'bool'$"),
        (lambda vx: vx.compute_daily_exposure([(0.5, 2.0)], 7, 3, 0), TypeError, "^argument 'pitches': "),
        (lambda vx: vx.compute_daily_exposure([(0.5,)], 7, 3, 0), ValueError,
         "^expected tuple of length 2, but got tuple of length 1$"),
        (lambda vx: vx.compute_cumulative_risk(0.3, -1, 7, 5, 0), OverflowError, None),
    ],
)
def test_conversion_errors(vx, call, exc, pattern):
    with pytest.raises(exc, match=pattern) as info:
        call(vx)
    assert type(info.value) is exc
