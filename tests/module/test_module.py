"""The module's entry: registration order, docs and class properties."""

import importlib.util

import pytest

EXPECTED_ALL = [
    # core formulas
    "compute_fall_factor", "compute_impact_force_uiaa", "compute_force_curve", "compute_elongation",
    "compute_diameter_under_load", "compute_energy_budget", "apply_wet_modifier", "apply_temperature_modifier",
    "compute_stiffness_from_spec", "EnergyBudget", "HaulSystem", "HaulResult",
    "compute_static_elongation_under_weight", "compute_top_rope_impact", "compute_rappel_load",
    "compute_haul_system_force",
    # anchors
    "resolve_anchor_forces_2d", "sliding_x_distribution", "quad_anchor_distribution", "cordelette_distribution",
    "simulate_component_failure", "compute_anchor_load_sweep", "FailureResult",
    # sweeps
    "batch_sweep_fall_factors", "batch_sweep_rope_out", "parallel_force_curves", "sweep_climber_height",
    # world classes
    "FailureEvent", "SimFrame", "SimFrameData", "PyCorvaneWorld", "PendulumResult",
    # rope systems, wear and risk
    "compute_twin_rope_forces", "compute_half_rope_forces", "compute_knot_strength_factor",
    "compute_cord_anchor_strength", "compute_abrasion_increment", "accumulate_sheath_wear",
    "compute_fall_probability", "compute_cumulative_risk", "compute_daily_exposure",
    "compute_dynamic_belay_reduction", "PySheathCondition", "PyCumulativeRisk", "PyDailyExposureReport",
    # nonlinear rope
    "NonlinearRope", "calibrate_nonlinear_rope", "compute_impact_force_nonlinear", "compute_force_curve_nonlinear",
    # route friction
    "RouteFriction", "capstan_tension_ratio", "compute_route_friction", "route_transmission_fraction",
    # two-body catch
    "TwoBodyResult", "simulate_two_body_fall",
]


def test_all_lists_every_name_in_registration_order(vx):
    assert len(EXPECTED_ALL) == 55
    assert vx.__all__ == EXPECTED_ALL
    for name in vx.__all__:
        assert getattr(vx, name) is not None


def test_module_doc_and_name(vx):
    assert vx.__name__ == "corvane._vornex"
    lines = vx.__doc__.split("\n")
    assert lines[0] == "corvane._vornex" and lines[1] == ""
    assert lines[3] == "Do not import this module directly \u2014 use the public Python API instead."


def test_classes_are_sealed_builtins(vx):
    for name in ["FailureEvent", "SimFrame", "SimFrameData", "PendulumResult"]:
        cls = getattr(vx, name)
        assert cls.__module__ == "builtins" and cls.__qualname__ == name
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


def _exec_fresh(vx, preset_all):
    spec = importlib.util.find_spec("corvane._vornex")
    mod = importlib.util.module_from_spec(spec)
    if preset_all is not None:
        mod.__all__ = preset_all
    spec.loader.exec_module(mod)
    return mod


def test_reimport_shares_types_and_respects_existing_all(vx):
    fresh = _exec_fresh(vx, ["already"])
    assert fresh.__all__ == ["already"] + vx.__all__
    assert fresh.FailureEvent is vx.FailureEvent
    with pytest.raises(TypeError, match="^'tuple' object is not an instance of 'list'$"):
        _exec_fresh(vx, ())


def test_module_exports_only_its_init_function(vx):
    import shutil
    import subprocess

    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm not available")
    out = subprocess.run([nm, "-D", "--defined-only", vx.__file__], capture_output=True, text=True, check=True)
    symbols = {line.split()[-1] for line in out.stdout.splitlines() if line.strip()}
    assert symbols == {"PyInit__vornex"}
