"""The two-body catch with a liftable belayer."""

import math

import pytest

TAU = math.exp(-0.25 * 170 * math.pi / 180)  # share of the tension passed over the top piece by default


def test_lifted_belayer_softens_the_catch(vx):
    r = vx.simulate_two_body_fall(80, 60, 3, 10, 20)
    assert r.max_belayer_lift_m == pytest.approx(1.77, abs=0.01)
    assert r.peak_climber_kn == pytest.approx(2.76, abs=0.01)
    assert r.peak_fixed_anchor_kn == pytest.approx(3.26, abs=0.01)
    assert r.reduction_pct == pytest.approx((1 - r.peak_climber_kn / r.peak_fixed_anchor_kn) * 100, rel=1e-12)
    assert r.reduction_pct == pytest.approx(15, abs=0.5)
    assert r.peak_belay_kn == pytest.approx(TAU * r.peak_climber_kn, rel=1e-12)
    assert r.peak_top_piece_kn == pytest.approx((1 + TAU) * r.peak_climber_kn, rel=1e-12)
    assert r.force_curve_kn[0] == 0.0 and max(r.force_curve_kn) == r.peak_climber_kn
    assert r.timestep_ms == 0.1
    assert repr(r) == "TwoBodyResult(climber=2.76 kN, top=4.08 kN, lift=1.77 m, −15.3% vs fixed)"
    heavy = vx.simulate_two_body_fall(80, 120, 3, 10, 20)
    assert heavy.reduction_pct == pytest.approx(2, abs=1)


def test_rigid_anchor_meets_the_closed_form(vx):
    # no damping, a belayer too heavy to lift: W + sqrt(W^2 + 2 W k h / L)
    w = 80 * 9.81 / 1000
    closed = w + math.sqrt(w * w + 2 * w * 20 * 3 / 10)
    r = vx.simulate_two_body_fall(80, 1e6, 3, 10, 20, damping_ratio=0.0, timestep_ms=0.01)
    assert r.peak_fixed_anchor_kn == pytest.approx(closed, rel=1e-3)
    assert (r.peak_climber_kn, r.max_belayer_lift_m, r.reduction_pct) == (r.peak_fixed_anchor_kn, 0.0, 0.0)
    assert repr(r).endswith(" m, −0.0% vs fixed)")


def test_defaults_apply_only_when_omitted(vx):
    base = vx.simulate_two_body_fall(80, 60, 2, 5, 20)
    explicit = vx.simulate_two_body_fall(80, 60, 2, 5, 20, 0.15, 0.25, 170.0, 0.1)
    assert explicit.force_curve_kn == base.force_curve_kn
    by_name = vx.simulate_two_body_fall(rope_stiffness_kn=20, climber_side_rope_m=5, fall_distance_m=2,
                                        belayer_kg=60, climber_kg=80, timestep_ms=0.1)
    assert by_name.force_curve_kn == base.force_curve_kn
    with pytest.raises(TypeError) as info:
        vx.simulate_two_body_fall(80, 60, 2, 5, 20, damping_ratio=None)
    assert str(info.value).startswith("argument 'damping_ratio': ")
    assert vx.simulate_two_body_fall.__text_signature__ == (
        "(climber_kg, belayer_kg, fall_distance_m, climber_side_rope_m, rope_stiffness_kn, "
        "damping_ratio=0.15, mu_top=0.25, theta_top_deg=170.0, timestep_ms=0.1)")
    assert vx.simulate_two_body_fall.__doc__.split("\n")[0] == (
        "Simulate a lead-fall catch with a dynamic (liftable) belayer.")


@pytest.mark.parametrize("timestep_ms, used", [(5, 1.0), (1, 1.0), (0, 0.001), (-2, 0.001), (math.nan, 0.001)])
def test_timestep_bounds(vx, timestep_ms, used):
    assert vx.simulate_two_body_fall(80, 60, 1, 10, 20, timestep_ms=timestep_ms).timestep_ms == pytest.approx(used)


@pytest.mark.parametrize(
    "args, kwargs, exc, message",
    [
        ((80, 0, 3, 10, 20), {}, ValueError, "masses, climber_side_rope_m and rope_stiffness_kn must be > 0"),
        ((0, 60, 3, 10, 20), {}, ValueError, "masses, climber_side_rope_m and rope_stiffness_kn must be > 0"),
        ((80, 60, 3, -1, 20), {}, ValueError, "masses, climber_side_rope_m and rope_stiffness_kn must be > 0"),
        ((80, 60, 3, 10, 0), {}, ValueError, "masses, climber_side_rope_m and rope_stiffness_kn must be > 0"),
        ((1, 2, 3, 4, 5, 6, 7, 8, 9, 10), {}, TypeError,
         "simulate_two_body_fall() takes from 5 to 9 positional arguments but 10 were given"),
        ((80, 60, 3, 10), {}, TypeError,
         "simulate_two_body_fall() missing 1 required positional argument: 'rope_stiffness_kn'"),
        ((80, 60, 3), {"mu_top": 0.1}, TypeError,
         "simulate_two_body_fall() missing 2 required positional arguments: 'climber_side_rope_m' and "
         "'rope_stiffness_kn'"),
        ((80, 60, 3, 10, 20), {"mu": 0.1}, TypeError, "simulate_two_body_fall() got an unexpected keyword argument 'mu'"),
        ((80, 60, 3, 10, 20, 0.1), {"damping_ratio": 0.2}, TypeError,
         "simulate_two_body_fall() got multiple values for argument 'damping_ratio'"),
    ],
)
def test_errors(vx, args, kwargs, exc, message):
    with pytest.raises(exc) as info:
        vx.simulate_two_body_fall(*args, **kwargs)
    assert str(info.value) == message


def test_class(vx):
    cls = vx.TwoBodyResult
    assert cls.__doc__ == "Result of a two-body catch simulation."
    docs = {
        "peak_climber_kn": "Peak force on the climber, kN.",
        "peak_belay_kn": "Peak tension on the belayer side of the top piece, kN.",
        "peak_top_piece_kn": "Peak resultant load on the top piece (T_c + T_b at climber peak), kN.",
        "max_belayer_lift_m": "Maximum height the belayer is lifted, m.",
        "peak_fixed_anchor_kn": "Peak climber force with the belayer replaced by a rigid anchor, kN.",
        "reduction_pct": "Force reduction vs the fixed anchor, percent.",
        "force_curve_kn": "Climber-side force curve, kN per timestep.",
        "timestep_ms": "Timestep of the curve, ms.",
    }
    assert [n for n in vars(cls) if n in docs] == list(docs)
    for name, doc in docs.items():
        assert getattr(cls, name).__doc__ == doc
    r = vx.simulate_two_body_fall(80, 60, 1, 10, 20, timestep_ms=1)
    a, b = r.force_curve_kn, r.force_curve_kn
    assert a == b and a is not b
    for name in docs:
        with pytest.raises(AttributeError):
            setattr(r, name, 0)
        with pytest.raises(AttributeError):
            delattr(r, name)
    with pytest.raises(TypeError):
        cls()
