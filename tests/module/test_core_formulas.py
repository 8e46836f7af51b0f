"""The core-formula group through Python: the lead-fall formulas, energy
budget, rappel and haul-system forces, their classes, argument errors and text
forms.

Expected values are the closed forms evaluated in plain double arithmetic."""

import inspect
import math
import types

import pytest

NAN = float("nan")
INF = float("inf")

SIGNATURES = {
    "compute_fall_factor": ["fall_distance", "rope_out"],
    "compute_impact_force_uiaa": ["mass_kg", "fall_factor", "rope_stiffness_kn", "belay_friction"],
    "compute_force_curve": ["mass_kg", "fall_distance_m", "rope_out_m", "rope_stiffness_kn", "damping_coeff",
                            "timestep_ms"],
    "compute_elongation": ["rope_static_elongation_pct", "rope_dynamic_elongation_pct", "applied_force_kn",
                           "rope_length_m"],
    "compute_diameter_under_load": ["nominal_diameter_mm", "sheath_percentage", "applied_force_kn"],
    "compute_energy_budget": ["mass_kg", "fall_distance_m", "peak_force_kn", "rope_elongation_m", "belay_friction"],
    "apply_wet_modifier": ["impact_force_kn", "is_wet"],
    "apply_temperature_modifier": ["stiffness_kn", "temp_celsius"],
    "compute_stiffness_from_spec": ["impact_force_kn", "_dynamic_elongation_pct", "mass_kg"],
    "compute_static_elongation_under_weight": ["static_elongation_pct", "load_kg", "rope_length_m"],
    "compute_top_rope_impact": ["rope_stiffness_kn", "climber_mass_kg", "slack_m", "rope_length_m",
                                "belay_friction"],
    "compute_rappel_load": ["climber_mass_kg", "device_friction", "rappel_speed_mps", "sudden_stop"],
    "compute_haul_system_force": ["load_kg", "system", "friction_loss"],
}

SUMMARIES = {
    "compute_fall_factor": "Compute UIAA fall factor: f = fall_distance / rope_out.",
    "compute_impact_force_uiaa": "Compute peak impact force using the UIAA 101 / EN 892 energy model.",
    "compute_force_curve": "Compute the rope force\u2013time curve via RK4 integration of a damped-spring ODE.",
    "compute_elongation": "Interpolate rope elongation for an applied force.",
    "compute_diameter_under_load": "Model radial compression (Poisson effect) under axial load.",
    "compute_energy_budget": "Partition the energy of a fall into its physical components.",
    "apply_wet_modifier": "Apply EN 892 wet-condition modifier to impact force.",
    "apply_temperature_modifier": "Adjust rope stiffness for temperature effects on nylon.",
    "compute_stiffness_from_spec": "Back-calculate length-normalised rope stiffness k_eff (kN) from the EN 892\n"
                                   "standard test result.",
    "compute_static_elongation_under_weight": "Elongation (m) of a rope under sustained static load.",
    "compute_top_rope_impact": "Peak impact force (kN) for a top-rope catch with slack in the system.",
    "compute_rappel_load": "Anchor load (kN) during rappel.",
    "compute_haul_system_force": "Forces in a mechanical advantage haul system.",
}


def test_group_registers_in_order(vx):
    assert vx.__all__[:16] == [
        "compute_fall_factor", "compute_impact_force_uiaa", "compute_force_curve", "compute_elongation",
        "compute_diameter_under_load", "compute_energy_budget", "apply_wet_modifier", "apply_temperature_modifier",
        "compute_stiffness_from_spec", "EnergyBudget", "HaulSystem", "HaulResult",
        "compute_static_elongation_under_weight", "compute_top_rope_impact", "compute_rappel_load",
        "compute_haul_system_force",
    ]


@pytest.mark.parametrize("name", SIGNATURES)
def test_signature_and_doc(vx, name):
    fn = getattr(vx, name)
    assert fn.__text_signature__ == "(" + ", ".join(SIGNATURES[name]) + ")"
    assert list(inspect.signature(fn).parameters) == SIGNATURES[name]
    assert fn.__doc__.startswith(SUMMARIES[name] + "\n")
    assert fn.__module__ == "corvane._vornex"


def test_doc_details(vx):
    assert vx.compute_fall_factor.__doc__.endswith("Clamped to [0.0, 2.0].  Raises ValueError if rope_out \u2264 0.")
    assert vx.compute_energy_budget.__doc__.endswith(
        "* `belay_friction` \u2014 fraction absorbed by the belay device (0\u20131)")


# (function, positional arguments, expected). Distinct argument values, so a
# parameter passed to the wrong slot shows.
EXACT = [
    ("compute_fall_factor", (1.0, 2.0), 0.5),
    ("compute_fall_factor", (3.0, 1.0), 2.0),
    ("compute_fall_factor", (-1.0, 1.0), 0.0),
    ("compute_fall_factor", (1.0, NAN), NAN),
    ("compute_impact_force_uiaa", (80, 0, 20, 0), 1.5696),
    ("compute_impact_force_uiaa", (80, 0, -20, 0), 1.5696),
    ("compute_impact_force_uiaa", (80, 0, NAN, 0), 1.5696),
    ("compute_impact_force_uiaa", (80, 0.4, 20, 0), 4.414222962400498),
    ("compute_impact_force_uiaa", (55, 1.5, 18.5, 0.25), 4.528717337342279),
    ("compute_impact_force_uiaa", (80, 1.0, 20, 0.95), 0.6442353450034739),
    ("compute_impact_force_uiaa", (80, 1.0, 20, 0.9), 0.6442353450034739),
    ("compute_elongation", (6, 34, 0.784, 50), 53.0),
    ("compute_elongation", (6, 34, 10, 50), 67.0),
    ("compute_elongation", (6, 34, 5.392, 50), 60.0),
    ("compute_elongation", (6, 34, 3, 50), 56.36631944444444),
    ("compute_diameter_under_load", (10, 40, 100), 8.5),
    ("compute_diameter_under_load", (9.5, 33, 6), 9.3810125),
    ("compute_diameter_under_load", (10, NAN, 2), 8.5),
    ("apply_wet_modifier", (6.0, True), 6.720000000000001),
    ("apply_wet_modifier", (6.0, False), 6.0),
    ("apply_temperature_modifier", (20, NAN), 34.0),
    ("apply_temperature_modifier", (20, 0), 22.0),
    ("apply_temperature_modifier", (20, 30), 19.4),
    ("apply_temperature_modifier", (20, 100), 18.799999999999997),
    ("compute_stiffness_from_spec", (8.0, 30, 80), 18.495891463771017),
    ("compute_stiffness_from_spec", (8.0, -1e300, 80), 18.495891463771017),
    ("compute_stiffness_from_spec", (12.0, 30, 100), 34.64700644065691),
    ("compute_stiffness_from_spec", (1.5, 30, 80), 40.0),
    ("compute_stiffness_from_spec", (1.6, 30, 80), 1.0),
    ("compute_static_elongation_under_weight", (3, 60, 30), 0.6749999999999999),
    ("compute_static_elongation_under_weight", (3, -10, 50), 0.0),
    ("compute_top_rope_impact", (20, 80, 0, 10, 0.3), 1.112546016871868),
    ("compute_top_rope_impact", (20, 80, 5, 10, 0), 6.442353450034741),
    ("compute_top_rope_impact", (20, 80, 0.05, 0, 0.95), 0.6442353450034739),
    ("compute_rappel_load", (80, 0.3, 1.0, False), 1.02024),
    ("compute_rappel_load", (80, 0.3, 1.0, True), 1.2869066666666666),
    ("compute_rappel_load", (80, 5, 1.0, False), 2.3544),
    ("compute_rappel_load", (70, 0.5, -2.0, True), 0.5633833333333335),
]


def same(actual, expected):
    if math.isnan(expected):
        return math.isnan(actual)
    return actual == expected and math.copysign(1, actual) == math.copysign(1, expected)


@pytest.mark.parametrize("name, args, expected", EXACT)
def test_formula_values(vx, name, args, expected):
    fn = getattr(vx, name)
    assert same(fn(*args), expected)
    assert same(fn(**dict(zip(SIGNATURES[name], args))), expected)


def test_fall_factor_keeps_negative_zero(vx):
    assert math.copysign(1, vx.compute_fall_factor(-0.0, 1.0)) == -1


@pytest.mark.parametrize(
    "zeta, samples, peak, first_taut",
    [(0.0, 7157, 4.41422284949878, 0.001771876793401849), (0.1, 7413, 3.842227317474298, 0.7105026551819468)],
)
def test_force_curve(vx, zeta, samples, peak, first_taut):
    curve = vx.compute_force_curve(80, 4, 10, 20, zeta, 0.1)
    assert type(curve) is list and len(curve) == samples
    assert curve[0] == 0.0 and curve[1] == first_taut and curve[-1] == 0.0
    assert max(curve) == peak


def test_force_curve_step_limit(vx):
    # An overdamped catch never rebounds: the curve runs to ceil(3 s / dt) samples.
    assert len(vx.compute_force_curve(80, 1, 10, 20, 2.0, 0.7)) == 4286
    assert len(vx.compute_force_curve(80, 1, 10, 20, 2.0, 5.0)) == 3000


def test_energy_budget(vx):
    b = vx.compute_energy_budget(80, 4, 8, 1.2, 0.35)
    assert type(b) is vx.EnergyBudget
    assert (b.potential_energy_j, b.kinetic_energy_j, b.rope_absorption_j, b.belay_device_j, b.residual_j) == (
        4080.9600000000005, 3139.2000000000003, 4800.0, 714.168, 0.0)
    assert vx.compute_energy_budget(80, 4, 8, 1.2, 1.5).belay_device_j == 1836.4320000000002
    assert vx.compute_energy_budget(80, 4, 8, 1.2, -1).belay_device_j == 0.0


@pytest.mark.parametrize(
    "system, friction, expected",
    [
        ("ThreeToOne", 0.12, (3.0, 2.3232, 422.2623966942149, 1403.2623966942149)),
        ("FiveToOne", 0.04, (5.0, 4.423679999999999, 221.76106770833337, 1202.7610677083335)),
        ("SixToOne", 0.1, (6.0, 4.3740000000000006, 224.27983539094646, 1205.2798353909466)),
        ("Piggyback", 0.1, (9.0, 5.9049000000000005, 166.1332114007011, 1147.1332114007012)),
        ("Piggyback", 0.6, (9.0, 1.0, 981.0, 1962.0)),
        ("FiveToOne", -0.2, (5.0, 5.0, 196.2, 1177.2)),
    ],
)
def test_haul_system_force(vx, system, friction, expected):
    r = vx.compute_haul_system_force(100, getattr(vx.HaulSystem, system), friction)
    assert type(r) is vx.HaulResult
    got = (r.theoretical_ma, r.actual_ma, r.hauler_effort_n, r.anchor_load_n)
    assert got == pytest.approx(expected, rel=1e-12)


def raised(exc, fn, *args, **kwargs):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    assert type(info.value) is exc
    return info.value


@pytest.mark.parametrize(
    "name, args, kwargs, exc, message",
    [
        ("compute_fall_factor", (1.0,), {}, TypeError,
         "compute_fall_factor() missing 1 required positional argument: 'rope_out'"),
        ("compute_fall_factor", (), {}, TypeError,
         "compute_fall_factor() missing 2 required positional arguments: 'fall_distance' and 'rope_out'"),
        ("compute_top_rope_impact", (20,), {"slack_m": 1}, TypeError,
         "compute_top_rope_impact() missing 3 required positional arguments: "
         "'climber_mass_kg', 'rope_length_m', and 'belay_friction'"),
        ("compute_fall_factor", (1, 2, 3), {}, TypeError,
         "compute_fall_factor() takes 2 positional arguments but 3 were given"),
        ("compute_haul_system_force", (1, 2, 3, 4, 5), {}, TypeError,
         "compute_haul_system_force() takes 3 positional arguments but 5 were given"),
        ("compute_fall_factor", (1.0,), {"fall_distance": 2.0}, TypeError,
         "compute_fall_factor() got multiple values for argument 'fall_distance'"),
        ("compute_fall_factor", (1.0,), {"rope": 2.0}, TypeError,
         "compute_fall_factor() got an unexpected keyword argument 'rope'"),
        ("compute_stiffness_from_spec", (8.0, 30), {"dynamic_elongation_pct": 30}, TypeError,
         "compute_stiffness_from_spec() got an unexpected keyword argument 'dynamic_elongation_pct'"),
        ("compute_fall_factor", (1.0, 0.0), {}, ValueError, "rope_out must be > 0"),
        ("compute_fall_factor", (1.0, -0.0), {}, ValueError, "rope_out must be > 0"),
        ("compute_fall_factor", (NAN,), {"rope_out": -3}, ValueError, "rope_out must be > 0"),
        ("apply_wet_modifier", (6.0, 1), {}, TypeError,
         "argument 'is_wet': 'int' object is not an instance of 'bool'"),
        ("apply_wet_modifier", (6.0, None), {}, TypeError,
         "argument 'is_wet': 'None' is not an instance of 'bool'"),
        ("compute_rappel_load", (80, 0.3, 1.0, "yes"), {}, TypeError,
         "argument 'sudden_stop': 'str' object is not an instance of 'bool'"),
        ("compute_haul_system_force", (100, 0, 0.1), {}, TypeError,
         "argument 'system': 'int' object is not an instance of 'HaulSystem'"),
        ("compute_haul_system_force", (100, "ThreeToOne", 0.1), {}, TypeError,
         "argument 'system': 'str' object is not an instance of 'HaulSystem'"),
        ("compute_haul_system_force", (100, None, 0.1), {}, TypeError,
         "argument 'system': 'None' is not an instance of 'HaulSystem'"),
    ],
)
def test_argument_errors(vx, name, args, kwargs, exc, message):
    assert str(raised(exc, getattr(vx, name), *args, **kwargs)) == message


def test_conversion_error_is_prefixed_with_cause(vx):
    err = raised(TypeError, vx.compute_fall_factor, "1", 2.0)
    assert str(err).startswith("argument 'fall_distance': ")
    assert type(err.__cause__) is TypeError
    assert str(err) == "argument 'fall_distance': " + str(err.__cause__)
    # Parameters convert in order; the first bad one is reported, before any value check.
    err = raised(TypeError, vx.compute_fall_factor, 1.0, "0")
    assert str(err).startswith("argument 'rope_out': ")
    err = raised(TypeError, vx.compute_stiffness_from_spec, 8.0, "unused", 80)
    assert str(err).startswith("argument '_dynamic_elongation_pct': ")


def test_mismatch_cause_carries_plain_message(vx):
    err = raised(TypeError, vx.apply_wet_modifier, 6.0, 0)
    assert str(err.__cause__) == "'int' object is not an instance of 'bool'"


def test_float_parameters_take_ints_and_number_protocols(vx):
    class Index:
        def __index__(self):
            return 4

    class Float:
        def __float__(self):
            return 10.0

    assert vx.compute_fall_factor(Index(), Float()) == 0.4
    assert vx.compute_fall_factor(3, 2) == 1.5

    # An int converts as float() converts it: rounding, overflow and subclasses alike.
    big = 2**53 + 1
    assert vx.compute_fall_factor(big, 2**54) == float(big) / float(2**54)
    with pytest.raises(OverflowError) as expected:
        float(10**400)
    err = raised(OverflowError, vx.compute_fall_factor, 10**400, 1.0)
    assert type(err) is OverflowError and str(err) == str(expected.value)

    class Int(int):
        def __float__(self):
            return 3.0

    assert vx.compute_fall_factor(Int(1), 2.0) == 1.5
    assert vx.compute_fall_factor(True, 2.0) == 0.5


def test_numpy_bool_is_accepted(vx):
    np = pytest.importorskip("numpy")
    assert vx.apply_wet_modifier(6.0, np.bool_(True)) == 6.720000000000001


def test_haul_system_variants(vx):
    H = vx.HaulSystem
    assert H.ThreeToOne is H.ThreeToOne
    assert [int(getattr(H, n)) for n in ("ThreeToOne", "FiveToOne", "SixToOne", "Piggyback")] == [0, 1, 2, 3]
    assert [getattr(H, n).theoretical_ma() for n in ("ThreeToOne", "FiveToOne", "SixToOne", "Piggyback")] == [
        3.0, 5.0, 6.0, 9.0]
    assert [repr(getattr(H, n)) for n in ("ThreeToOne", "FiveToOne", "SixToOne", "Piggyback")] == [
        "HaulSystem.ThreeToOne (3:1)", "HaulSystem.FiveToOne (5:1)", "HaulSystem.SixToOne (6:1)",
        "HaulSystem.Piggyback (9:1)"]
    assert str(H.SixToOne) == "HaulSystem.SixToOne (6:1)"
    assert H.theoretical_ma.__text_signature__ == "($self)"
    assert H.__doc__ == "Mechanical advantage haul system type."
    own = sorted(k for k in vars(H) if not k.startswith("__"))
    assert own == ["FiveToOne", "Piggyback", "SixToOne", "ThreeToOne", "theoretical_ma"]


class Three:
    def __index__(self):
        return 3


@pytest.mark.parametrize(
    "left, right, equal",
    [
        ("FiveToOne", "FiveToOne", True),
        ("FiveToOne", "SixToOne", False),
        ("FiveToOne", 1, True),
        ("FiveToOne", True, True),
        ("ThreeToOne", False, True),
        ("ThreeToOne", 1, False),
        ("Piggyback", Three(), True),
        ("FiveToOne", 1.0, False),
        ("FiveToOne", "FiveToOne (5:1)", False),
        ("FiveToOne", None, False),
        ("FiveToOne", 2**70, False),
        ("FiveToOne", -1, False),
    ],
)
def test_haul_system_equality(vx, left, right, equal):
    a = getattr(vx.HaulSystem, left)
    b = getattr(vx.HaulSystem, right) if isinstance(right, str) and hasattr(vx.HaulSystem, right) else right
    assert (a == b) is equal
    assert (a != b) is (not equal)
    assert (b == a) is equal


def test_haul_system_has_no_order_and_no_hash(vx):
    H = vx.HaulSystem
    for other in (H.FiveToOne, 1):
        for op in ("<", "<=", ">", ">="):
            with pytest.raises(TypeError):
                eval(f"a {op} b", {"a": H.ThreeToOne, "b": other})
    with pytest.raises(TypeError):
        hash(H.ThreeToOne)


@pytest.mark.parametrize("name, doc, attributes", [
    ("EnergyBudget", "Energy-budget result exposed to Python.",
     ["potential_energy_j", "kinetic_energy_j", "rope_absorption_j", "belay_device_j", "residual_j"]),
    ("HaulResult", "Result of a haul-system force calculation.",
     ["theoretical_ma", "actual_ma", "hauler_effort_n", "anchor_load_n"]),
    ("HaulSystem", "Mechanical advantage haul system type.", []),
])
def test_classes(vx, name, doc, attributes):
    cls = getattr(vx, name)
    assert cls.__doc__ == doc
    assert cls.__module__ == "builtins" and cls.__qualname__ == name
    getters = [k for k, v in vars(cls).items() if isinstance(v, types.GetSetDescriptorType)]
    assert getters == attributes
    assert all(vars(cls)[a].__doc__ is None for a in attributes)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_result_attributes_are_read_only(vx):
    b = vx.compute_energy_budget(80, 4, 8, 1.2, 0.35)
    r = vx.compute_haul_system_force(100, vx.HaulSystem.ThreeToOne, 0.12)
    for obj, attr in ((b, "residual_j"), (r, "actual_ma")):
        with pytest.raises(AttributeError):
            setattr(obj, attr, 1.0)
        with pytest.raises(AttributeError):
            delattr(obj, attr)


@pytest.mark.parametrize(
    "args, text",
    [
        ((80, 4, 8, 1.2, 0.35), "EnergyBudget(PE=4081.0J, rope=4800.0J, belay=714.2J, residual=0.0J)"),
        # 25 kg * 9.81 is exactly 245.25 and 75 kg * 9.81 exactly 735.75: ties go to the even digit.
        ((25, 1, 0, 0, 0), "EnergyBudget(PE=245.2J, rope=0.0J, belay=0.0J, residual=245.2J)"),
        ((75, 1, 0, 0, 0), "EnergyBudget(PE=735.8J, rope=0.0J, belay=0.0J, residual=735.8J)"),
        ((-0.0, 4, -0.0, 1.2, 0.35), "EnergyBudget(PE=-0.0J, rope=-0.0J, belay=-0.0J, residual=0.0J)"),
        ((80, 4, 2, 0.5, NAN), "EnergyBudget(PE=3531.6J, rope=500.0J, belay=NaNJ, residual=0.0J)"),
        ((INF, 4, 8, 1.2, 0.35), "EnergyBudget(PE=infJ, rope=4800.0J, belay=infJ, residual=0.0J)"),
        ((80, 4, -INF, 1.2, 0.0), "EnergyBudget(PE=4081.0J, rope=-infJ, belay=0.0J, residual=infJ)"),
    ],
)
def test_energy_budget_text(vx, args, text):
    b = vx.compute_energy_budget(*args)
    assert repr(b) == text and str(b) == text


@pytest.mark.parametrize(
    "load, system, friction, text",
    [
        (100, "ThreeToOne", 0.12, "HaulResult(ideal=3:1, actual=2.32:1, hauler=422.3N, anchor=1403.3N)"),
        (100, "Piggyback", 0.1, "HaulResult(ideal=9:1, actual=5.90:1, hauler=166.1N, anchor=1147.1N)"),
        (25, "SixToOne", 0.6, "HaulResult(ideal=6:1, actual=1.00:1, hauler=245.2N, anchor=490.5N)"),
        (75, "SixToOne", NAN, "HaulResult(ideal=6:1, actual=1.00:1, hauler=735.8N, anchor=1471.5N)"),
        (NAN, "FiveToOne", 0.0, "HaulResult(ideal=5:1, actual=5.00:1, hauler=NaNN, anchor=NaNN)"),
        (-0.0, "FiveToOne", 0.0, "HaulResult(ideal=5:1, actual=5.00:1, hauler=-0.0N, anchor=-0.0N)"),
    ],
)
def test_haul_result_text(vx, load, system, friction, text):
    r = vx.compute_haul_system_force(load, getattr(vx.HaulSystem, system), friction)
    assert repr(r) == text
