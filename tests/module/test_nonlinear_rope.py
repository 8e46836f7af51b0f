"""The calibrated nonlinear rope: calibration, force law, peak force, force curve, class."""

import math

import pytest

W80 = 80 * 9.81 / 1000  # weight of the 80 kg test mass, kN


@pytest.fixture(scope="module")
def rope(vx):
    return vx.calibrate_nonlinear_rope(8.8, 33, 80)


def test_calibration_of_a_single_rope(vx, rope):
    assert (rope.a_kn, rope.b_kn, rope.eps_star, rope.tangent_kn) == (
        pytest.approx(33.9265, abs=1e-4), pytest.approx(-66.6654, abs=1e-4), 0.33, pytest.approx(12.1470, abs=1e-4))
    # the law gives the published force at eps* and stores the drop's energy W (1.772 + eps*) there
    assert rope.force_at_strain(0.33) == pytest.approx(8.8, abs=1e-12)
    a, b = rope.a_kn, rope.b_kn
    assert a * 0.33**2 / 2 + b * 0.33**4 / 4 == pytest.approx(W80 * (1.772 + 0.33), rel=1e-12)
    assert repr(rope) == "NonlinearRope(a=33.93 kN, b=-66.67 kN, eps*=0.330, tangent=12.15 kN)"
    # keywords work, and the same spec gives the same rope
    again = vx.calibrate_nonlinear_rope(mass_kg=80, dynamic_elongation_pct=33, impact_force_kn=8.8)
    assert (again.a_kn, again.b_kn, again.eps_star, again.tangent_kn) == (a, b, 0.33, rope.tangent_kn)


@pytest.mark.parametrize(
    "eps, expected",
    [
        (-1.0, 0.0),
        (0.0, 0.0),
        (0.1, lambda r: r.b_kn * 1e-3 + r.a_kn * 0.1),
        (0.4, lambda r: 8.8 + 0.07 * r.tangent_kn),  # beyond eps*: the tangent line
    ],
)
def test_force_at_strain(rope, eps, expected):
    want = expected(rope) if callable(expected) else expected
    assert rope.force_at_strain(eps) == pytest.approx(want, abs=1e-12)
    assert rope.force_at_strain(eps=eps) == rope.force_at_strain(eps)


def test_tangent_floor(vx):
    soft = vx.calibrate_nonlinear_rope(5, 40, 80)
    assert 3 * soft.b_kn * 0.16 + soft.a_kn < 1
    assert soft.tangent_kn == 1.0


RANGE = "impact_force_kn > 0, 1 <= dynamic_elongation_pct <= 60, mass_kg > 0 required"
INCONSISTENT = "spec inconsistent: derived initial stiffness non-positive"


@pytest.mark.parametrize(
    "args, message",
    [
        ((8.8, 0.5, 80), RANGE),
        ((8.8, 61, 80), RANGE),
        ((0, 33, 80), RANGE),
        ((8.8, 33, 0), RANGE),
        ((8.8, math.nan, 80), RANGE),
        ((200, 5, 80), INCONSISTENT),
    ],
)
def test_calibration_rejects(vx, args, message):
    with pytest.raises(ValueError) as info:
        vx.calibrate_nonlinear_rope(*args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "ff, friction, factor",
    [
        (1.0, 0.0, 1.0),
        (1.0, 0.35, 0.65),
        (1.0, 5.0, 0.09999999999999998),
        (1.0, -1.0, 1.0),
    ],
)
def test_impact_force(vx, rope, ff, friction, factor):
    base = vx.compute_impact_force_nonlinear(80, ff, rope, 0)
    assert base == pytest.approx(7.3942, abs=1e-4)
    assert vx.compute_impact_force_nonlinear(80, ff, rope, friction) == base * factor


def test_impact_force_of_the_calibration_drop_and_limits(vx, rope):
    assert vx.compute_impact_force_nonlinear(80, 1.772, rope, 0) == pytest.approx(8.8, abs=1e-9)
    assert vx.compute_impact_force_nonlinear(80, 5, rope, 0) == vx.compute_impact_force_nonlinear(80, 2, rope, 0)
    # 100 t: beyond eps* the rope stores about t/2 eps^2, less than W (1 + eps) up to strain 100
    assert math.isnan(vx.compute_impact_force_nonlinear(1e5, 1, rope, 0))
    assert math.isfinite(vx.compute_impact_force_nonlinear(1e4, 1, rope, 0))


def test_force_curve(vx, rope):
    curve = vx.compute_force_curve_nonlinear(80, 4, 8, rope, 0.15, 0.1)
    c = 0.3 * math.sqrt(rope.a_kn * 1000 / 8 * 80)
    assert curve[0] == 0.0
    assert curve[1] == pytest.approx(c * math.sqrt(4 * 19.62) / 1000, abs=0.01)  # about 1.55 kN of damping
    assert curve[1] == pytest.approx(1.55, abs=0.01)
    assert max(curve) == pytest.approx(4.86, abs=0.01)
    assert curve[-1] == 0.0 and len(curve) < 30000  # ends when the climber rebounds
    assert len(vx.compute_force_curve_nonlinear(80, 2, 10, rope, 1.0, 1)) == 3000


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda v, r: v.compute_impact_force_nonlinear(80, 1, 3.0, 0),
         "argument 'rope': 'float' object is not an instance of 'NonlinearRope'"),
        (lambda v, r: v.compute_force_curve_nonlinear(80, 4, 8, None, 0.1, 0.1),
         "argument 'rope': 'None' is not an instance of 'NonlinearRope'"),
        (lambda v, r: r.force_at_strain(), "NonlinearRope.force_at_strain() missing 1 required positional argument: 'eps'"),
        (lambda v, r: r.force_at_strain(0.1, 0.2),
         "NonlinearRope.force_at_strain() takes 1 positional arguments but 2 were given"),
        (lambda v, r: r.force_at_strain("0.1"), None),
    ],
)
def test_argument_errors(vx, rope, call, message):
    with pytest.raises(TypeError) as info:
        call(vx, rope)
    if message is None:
        assert str(info.value).startswith("argument 'eps': ")
    else:
        assert str(info.value) == message


def test_class(vx, rope):
    cls = vx.NonlinearRope
    assert cls.__doc__ == "Calibrated nonlinear rope. Construct via `calibrate_nonlinear_rope`."
    assert cls.__module__ == "builtins" and cls.__qualname__ == "NonlinearRope"
    docs = {
        "a_kn": "Linear coefficient a (kN per unit strain)",
        "b_kn": "Cubic coefficient b (kN per unit strain³)",
        "eps_star": "Calibration strain ε* (dynamic elongation as a fraction)",
        "tangent_kn": "Tangent stiffness at ε* used for linear extension (kN per unit strain)",
    }
    assert [n for n in vars(cls) if n in docs] == list(docs)
    for name, doc in docs.items():
        assert getattr(cls, name).__doc__ == doc
        with pytest.raises(AttributeError):
            setattr(rope, name, 1.0)
    assert cls.force_at_strain.__text_signature__ == "($self, eps)"
    assert cls.force_at_strain.__doc__ == "Force (kN) at strain ε (Python-visible)."
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize(
    "name, signature, summary",
    [
        ("calibrate_nonlinear_rope", "(impact_force_kn, dynamic_elongation_pct, mass_kg)",
         "Calibrate the cubic force–strain law from a rope's published EN 892 spec."),
        ("compute_impact_force_nonlinear", "(mass_kg, fall_factor, rope, belay_friction)", None),
        ("compute_force_curve_nonlinear", "(mass_kg, fall_distance_m, rope_out_m, rope, damping_coeff, timestep_ms)",
         "RK4 force–time curve for the nonlinear rope (kN per timestep)."),
    ],
)
def test_signatures_and_docs(vx, name, signature, summary):
    fn = getattr(vx, name)
    assert fn.__text_signature__ == signature
    if summary is not None:
        assert fn.__doc__.split("\n")[0] == summary
