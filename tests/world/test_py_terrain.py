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
