"""A loaded rope over the lip of a ledge stays on the rock, built from the
Python face: a ledge's top and the face under its lip as two meshes, the rope
laid on the top from 1.5 m behind the lip to 2 m past it, a climber on its
end dropping over the lip."""


def test_a_rope_over_a_ledge_and_the_face_under_its_lip_stays_out_of_the_rock(vx):
    L = 0.25
    w = vx.PyCorvaneWorld(9.81)
    n = round(3.5 / L)
    w.add_ledge([(-3, 10, -2), (0, 10, -2), (0, 10, 2), (-3, 10, 2)], 0.5)
    w.add_rock_face([(0, 10, -2), (0, 0, -2), (0, 0, 2), (0, 10, 2)], 0.5)
    r = w.add_rope((-1.5, 10.0055, 0), (-1.5 + (n - 1) * L, 10.0055, 0), (n - 0.5) * L, 0.065, L, 50.0, 5.0)
    w.add_climber(r[-1], 80.0)
    deep = 0.0
    for _ in range(3 * 240):
        w.step(1 / 240)
        deep = max([deep] + [min(-p[0], 10 - p[1]) for p in w.get_rope_positions() if p[0] < 0 and p[1] < 10])
    assert deep <= 0.02
    # Hanging over the lip, not through the rock: 0.9 m under the last link,
    # which hangs 2 m of rope below the lip at the most.
    x, y, _ = w.get_climber_position()
    assert x > 0
    assert 7.0 < y < 8.0


def test_nothing_is_built_through_the_rock_and_a_refusal_changes_nothing(vx):
    import pytest

    ledge = [(-2, 9, -1), (4, 9, -1), (4, 9, 5), (-2, 9, 5)]
    # A rope hanging plumb through a ledge 1 m under its top.
    w = vx.PyCorvaneWorld(9.81)
    w.add_ledge(ledge, 0.5)
    with pytest.raises(ValueError, match=r"rope link 4 would start through the rock: its axis passes through "
                                         r"the triangle of vertices 0, 1, 2 of terrain mesh 0"):
        w.add_rope((1, 10, 2), (1, 10 - 15 * 0.25, 2), 4.0, 0.065, 0.25, 50.0, 5.0)
    assert w.get_rope_positions() == []
    # A belayer standing through it, and one standing on it.
    with pytest.raises(ValueError, match="the belayer would start through the rock"):
        w.add_belayer(position=(0, 9, 0), mass_kg=70.0, device="tube", dynamic=True)
    w.add_belayer(position=(0, 9.6, 0), mass_kg=70.0, device="tube", dynamic=True)
    # The same ledge added across a hanging rope.
    w = vx.PyCorvaneWorld(9.81)
    r = w.add_rope((1, 10, 2), (1, 10 - 15 * 0.25, 2), 4.0, 0.065, 0.25, 50.0, 5.0)
    w.add_climber(r[-1], 80.0)
    w.step_n(240, 1 / 240)
    before = w.get_rope_positions()
    with pytest.raises(ValueError, match=r"vertices: the mesh's triangle of vertices 0, \d, \d would pass through "
                                         r"the axis of rope link 4"):
        w.add_ledge(ledge, 0.5)
    assert w.get_rope_positions() == before
