"""The C world handle and the Python world class wrap one world: the same
scene built through either face reads back the same bits, before any step and
after every step. The faces number bodies differently (Python registers every
rope link, C only the last one), so each side uses its own numbers."""

import ctypes
import struct

import pytest

D, I, U, P = ctypes.c_double, ctypes.c_int32, ctypes.c_uint32, ctypes.c_void_p
PD = ctypes.POINTER(ctypes.c_double)

SIGNATURES = {
    "corvane_world_create": (P, [D]),
    "corvane_world_destroy": (None, [P]),
    "corvane_world_step": (I, [P, D]),
    "corvane_world_add_rope": (I, [P, PD, PD, D, D, D, D, D]),
    "corvane_world_add_bolt": (I, [P, PD, D, I]),
    "corvane_world_add_cam": (I, [P, PD, D, D, PD]),
    "corvane_world_add_climber": (I, [P, I, D]),
    "corvane_world_add_belayer": (I, [P, PD, D, U, I]),
    "corvane_world_add_ledge": (I, [P, PD, I, D]),
    "corvane_world_clip_rope": (I, [P, I, I]),
    "corvane_world_get_anchor_force": (D, [P]),
    "corvane_world_get_climber_position": (None, [P, PD]),
    "corvane_world_get_force_at_gear": (D, [P, I]),
    "corvane_world_get_rope_positions": (I, [P, PD, I]),
}

DT = 1.0 / 240.0
STEPS = 120
# Eight links laid one link length apart along (0.6, -1, 0.2); the bolt on
# link 3 and the cam on link 6.
ROPE = dict(start=(0.0, 10.0, 0.0), end=(0.8874, 8.521, 0.2958), length_m=2.0, mass_per_meter=0.07,
            link_length_m=0.25, stiffness=2.0, damping=0.3)
BOLT = ((0.3803, 9.3661, 0.1268), 25.0)
CAM = ((0.7606, 8.7323, 0.2535), 12.0, 0.7, (0.0, -1.0, 0.3))
# Pulled out by the climber's first steps.
WEAK_CAM = (CAM[0], 0.05, CAM[2], CAM[3])
LEDGE = [(-2.0, 5.0, -2.0), (2.0, 5.0, -2.0), (2.0, 5.0, 2.0), (-2.0, 5.0, 2.0)]
CLIMBER_KG = 80.0


@pytest.fixture(scope="module")
def c(typed):
    return typed(SIGNATURES)


def doubles(*values):
    return (ctypes.c_double * len(values))(*values)


class CWorld:
    """The scene through the C face; slots as C returns them."""

    def __init__(self, c, cam=CAM):
        self.c = c
        self.h = c.corvane_world_create(9.81)
        r = ROPE
        self.rope = c.corvane_world_add_rope(self.h, doubles(*r["start"]), doubles(*r["end"]), r["length_m"],
                                             r["mass_per_meter"], r["link_length_m"], r["stiffness"], r["damping"])
        self.climber = c.corvane_world_add_climber(self.h, self.rope, CLIMBER_KG)
        self.bolt = c.corvane_world_add_bolt(self.h, doubles(*BOLT[0]), BOLT[1], 0)
        self.cam = c.corvane_world_add_cam(self.h, doubles(*cam[0]), cam[1], cam[2], doubles(*cam[3]))
        flat = [x for v in LEDGE for x in v]
        assert c.corvane_world_add_ledge(self.h, doubles(*flat), len(LEDGE), 0.6) == 0
        assert c.corvane_world_clip_rope(self.h, 3, self.bolt) == 0
        assert c.corvane_world_clip_rope(self.h, 6, self.cam) == 0

    def read(self):
        c, h = self.c, self.h
        position = (ctypes.c_double * 3)()
        c.corvane_world_get_climber_position(h, position)
        points = (ctypes.c_double * 300)()
        n = c.corvane_world_get_rope_positions(h, points, len(points))
        rope = [tuple(points[k:k + 3]) for k in range(0, n, 3)]
        return (c.corvane_world_get_anchor_force(h), tuple(position), rope,
                [c.corvane_world_get_force_at_gear(h, s) for s in (self.bolt, self.cam)])

    def step(self):
        assert self.c.corvane_world_step(self.h, DT) == 0

    def close(self):
        self.c.corvane_world_destroy(self.h)


class PyWorld:
    """The same scene through the Python class; registry indices as Python returns them."""

    def __init__(self, vx, cam=CAM):
        self.w = vx.PyCorvaneWorld(9.81)
        r = ROPE
        links = self.w.add_rope(r["start"], r["end"], r["length_m"], r["mass_per_meter"], r["link_length_m"],
                                r["stiffness"], r["damping"])
        self.w.add_climber(links[-1], CLIMBER_KG)
        self.bolt = self.w.add_bolt(BOLT[0], BOLT[1], "glue-in")
        self.cam = self.w.add_cam(*cam)
        self.w.add_ledge(LEDGE, 0.6)
        self.w.clip_rope_to_gear(3, self.bolt)
        self.w.clip_rope_to_gear(6, self.cam)

    def read(self):
        w = self.w
        return (w.get_force_at_anchor(), tuple(w.get_climber_position()),
                [tuple(p) for p in w.get_rope_positions()],
                [w.get_force_at_gear(s) for s in (self.bolt, self.cam)])

    def step(self):
        self.w.step(DT)


def bits(read):
    """Every number of a read-out as its eight bytes: -0.0 differs from 0.0, and NaN equals NaN."""
    anchor, climber, rope, gear = read
    numbers = [anchor, *climber, *(x for p in rope for x in p), *gear]
    return struct.pack(f"<{len(numbers)}d", *numbers)


@pytest.fixture
def worlds(c, vx):
    cw = CWorld(c)
    yield cw, PyWorld(vx)
    cw.close()


def test_the_c_slots_of_the_scene(worlds):
    cw, _ = worlds
    assert (cw.rope, cw.climber, cw.bolt, cw.cam) == (0, 1, 2, 3)


def test_a_new_scene_reads_the_same_bits(worlds):
    cw, pw = worlds
    c_read, py_read = cw.read(), pw.read()
    assert len(c_read[2]) == 8
    assert bits(c_read) == bits(py_read)


def test_every_step_reads_the_same_bits(worlds):
    cw, pw = worlds
    pw.step()
    cw.step()
    for k in range(STEPS):
        assert bits(cw.read()) == bits(pw.read()), f"after step {k + 1}"
        cw.step()
        pw.step()


def test_a_failed_piece_reads_plus_zero_through_both_faces(c, vx):
    cw, pw = CWorld(c, WEAK_CAM), PyWorld(vx, WEAK_CAM)
    try:
        for _ in range(STEPS):
            cw.step()
            pw.step()
            if pw.w.check_failures():
                break
        assert [e.gear_index for e in pw.w.check_failures()] == [1]
        # From the step it failed in on, while the rope swings the freed cam.
        for k in range(STEPS):
            assert bits(cw.read()) == bits(pw.read()), f"{k} steps after the failure"
            assert struct.pack("<d", cw.read()[3][1]) == struct.pack("<d", 0.0)
            cw.step()
            pw.step()
    finally:
        cw.close()
