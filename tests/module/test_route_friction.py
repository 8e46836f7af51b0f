"""Capstan ratio, route friction down a pitch, transmission fraction."""

import math

import numpy as np
import pytest


def rad(deg):
    return deg * math.pi / 180


@pytest.mark.parametrize(
    "mu, theta, expected",
    [(0.25, math.pi, 2.1933), (0.25, -1.0, 1.0), (-0.25, math.pi, 1.0), (0.0, 3.0, 1.0), (0.1, 10 * math.pi, math.exp(math.pi))],
)
def test_capstan_ratio(vx, mu, theta, expected):
    assert vx.capstan_tension_ratio(mu, theta) == pytest.approx(expected, rel=1e-4)
    assert vx.capstan_tension_ratio(theta_rad=theta, mu=mu) == vx.capstan_tension_ratio(mu, theta)


def test_route_friction_down_a_pitch(vx):
    r = vx.compute_route_friction(5, [170, 20, 15], 0.25)
    assert r.segment_tensions_kn == pytest.approx([5.0, 2.3814, 2.1824, 2.0441], abs=1e-4)
    assert r.piece_loads_kn == pytest.approx([7.3568, 0.8164, 0.5684], abs=1e-4)
    assert r.belay_tension_kn == r.segment_tensions_kn[-1]
    assert r.drag_factor == pytest.approx(2.4461, abs=1e-4)
    assert repr(r) == "RouteFriction(pieces=3, belay=2.04 kN, drag×2.45)"
    # capstan law per bend, and the piece takes the resultant of both strands (law of cosines)
    t = r.segment_tensions_kn
    for i, bend in enumerate([170, 20, 15]):
        assert t[i + 1] == pytest.approx(t[i] * math.exp(-0.25 * rad(bend)), rel=1e-13)
        load = math.sqrt(t[i] ** 2 + t[i + 1] ** 2 - 2 * t[i] * t[i + 1] * math.cos(rad(bend)))
        assert r.piece_loads_kn[i] == pytest.approx(load, rel=1e-12)
    # a tuple or a numpy array of angles is accepted
    assert vx.compute_route_friction(5, (170, 20, 15), 0.25).piece_loads_kn == r.piece_loads_kn
    assert vx.compute_route_friction(5, np.array([170.0, 20.0, 15.0]), 0.25).piece_loads_kn == r.piece_loads_kn


def test_a_top_carabiner_carries_1_5_to_1_7_times_the_climbers_force(vx):
    # The pulley of docs/limits.md: the rope bent 180 degrees over the top carabiner
    # with friction 0.2 to 0.1 loads it with the climber's force and what is
    # left of it beyond the bend.
    for mu, low, high in ((0.2, 1.5, 1.55), (0.1, 1.7, 1.75)):
        load = vx.compute_route_friction(1.0, [180], mu).piece_loads_kn[0]
        assert low <= load <= high, mu


def test_no_bends(vx):
    r = vx.compute_route_friction(5, [], 0.25)
    assert (r.segment_tensions_kn, r.piece_loads_kn, r.belay_tension_kn, r.drag_factor) == ([5.0], [], 5.0, 1.0)
    assert repr(r) == "RouteFriction(pieces=0, belay=5.00 kN, drag×1.00)"


@pytest.mark.parametrize(
    "tension, bends, mu, drag",
    [
        (5, [180] * 10, 1.0, math.exp(10 * math.pi)),  # 5 e^(-10 pi) ~ 1e-13 kN reaches the belay
        (0, [170, 20, 15], 0.25, math.exp(0.25 * rad(205))),
        (0, [200, -10], 0.5, math.exp(0.5 * math.pi)),
        (0, [90], 0.0, 1.0),
    ],
)
def test_drag_factor_when_nothing_reaches_the_belay(vx, tension, bends, mu, drag):
    r = vx.compute_route_friction(tension, bends, mu)
    assert r.belay_tension_kn <= 1e-12
    assert r.drag_factor == pytest.approx(drag, rel=1e-12)
    assert r.drag_factor * vx.route_transmission_fraction(bends, mu) == pytest.approx(1.0, rel=1e-12)


@pytest.mark.parametrize(
    "args, exc, message",
    [
        ((-1, [170], 0.25), ValueError, "climber_tension_kn and mu must be >= 0"),
        ((5, [170], -0.1), ValueError, "climber_tension_kn and mu must be >= 0"),
        ((8.0, "abc", 0.2), TypeError, "argument 'bend_angles_deg': Can't extract `str` to `Vec`"),
        ((8.0, [1, "x"], 0.2), TypeError, None),
        ((8.0, None, 0.2), TypeError, "argument 'bend_angles_deg': 'None' is not an instance of 'Sequence'"),
    ],
)
def test_route_friction_errors(vx, args, exc, message):
    with pytest.raises(exc) as info:
        vx.compute_route_friction(*args)
    if message is None:
        assert str(info.value).startswith("argument 'bend_angles_deg': ")
    else:
        assert str(info.value) == message


@pytest.mark.parametrize(
    "bends, mu, expected",
    [
        ([170, 20, 15], 0.25, 0.4088),
        ([200], 0.25, math.exp(-0.25 * math.pi)),  # a bend beyond 180 counts as 180
        ([-20, 90], 0.1, math.exp(-0.1 * math.pi / 2)),
        ([170, 20], -0.5, 1.0),
        ([], 0.25, 1.0),
    ],
)
def test_transmission_fraction(vx, bends, mu, expected):
    assert vx.route_transmission_fraction(bends, mu) == pytest.approx(expected, rel=1e-4)


def test_transmission_is_the_reciprocal_of_the_drag(vx):
    bends = [170, 20, 15]
    drag = vx.compute_route_friction(5, bends, 0.25).drag_factor
    assert vx.route_transmission_fraction(bends, 0.25) * drag == pytest.approx(1.0, rel=1e-12)


def test_class(vx):
    cls = vx.RouteFriction
    assert cls.__doc__ == "Result of propagating a climber-side peak tension down a protected pitch."
    docs = {
        "segment_tensions_kn": "Tension in each rope segment, kN. Index 0 = climber→top-piece segment;\n"
                               "last = bottom-piece→belayer segment. Length = n_pieces + 1.",
        "piece_loads_kn": "Resultant load on each piece, kN (same order as `bend_angles_deg`).",
        "belay_tension_kn": "Tension reaching the belay device, kN.",
        "drag_factor": "Overall drag factor e^(μ·Σθ) = climber tension / belay tension.",
    }
    assert [n for n in vars(cls) if n in docs] == list(docs)
    for name, doc in docs.items():
        assert getattr(cls, name).__doc__ == doc
    r = vx.compute_route_friction(5, [170], 0.25)
    first = r.segment_tensions_kn
    first.append(1.0)
    assert r.segment_tensions_kn == first[:-1]  # every read is a new list
    with pytest.raises(AttributeError):
        r.drag_factor = 2.0
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize(
    "name, signature, summary",
    [
        ("capstan_tension_ratio", "(mu, theta_rad)", "Tension ratio e^(μθ) across a single bend. θ in radians."),
        ("compute_route_friction", "(climber_tension_kn, bend_angles_deg, mu)",
         "Propagate a climber-side tension through every carabiner on the pitch."),
        ("route_transmission_fraction", "(bend_angles_deg, mu)", None),
    ],
)
def test_signatures_and_docs(vx, name, signature, summary):
    fn = getattr(vx, name)
    assert fn.__text_signature__ == signature
    if summary is not None:
        assert fn.__doc__.split("\n")[0] == summary
