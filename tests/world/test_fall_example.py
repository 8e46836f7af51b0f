"""The lead fall of examples/fall.py: the climber falls freely until the rope
comes taut over the cam, the cam carries that catch and pulls out during it,
the bolt below catches him; and its files are written (the plot only where
matplotlib is installed)."""

import importlib.util
import json
import math
import pathlib

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "fall.py"
WEIGHT_KN = 80 * 9.81 / 1000
BOLT, CAM = 0, 1


@pytest.fixture(scope="module")
def fall(vx):
    spec = importlib.util.spec_from_file_location("fall_example", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def run(fall):
    """The whole example: both catches."""
    return fall.simulate()


def taut_frame(records):
    return next(k for k, f in enumerate(records) if f.anchor_force_kn > WEIGHT_KN)


def test_the_climber_falls_freely_until_the_rope_comes_taut(run):
    frames, _, start = run
    records = frames.frames
    before = records[taut_frame(records) - 1]
    drop = start[1] - before.climber_position[1]
    # Nearly twice the 1.9 m he was above the cam.
    assert drop > 2.5
    speed = math.sqrt(sum(v * v for v in before.climber_velocity))
    assert speed == pytest.approx(math.sqrt(2 * 9.81 * drop), rel=0.15)
    # The cam reads almost nothing until then.
    assert max(f.per_gear_forces[CAM] for f in records[: taut_frame(records)]) < 0.5 * WEIGHT_KN


def test_the_cam_carries_the_first_catch_and_pulls_out_during_it(run):
    frames, _, _ = run
    records = frames.frames
    taut = taut_frame(records)
    failures = [e for f in records for e in f.failures]
    assert [e.gear_index for e in failures] == [CAM]
    failed_at = next(k for k, f in enumerate(records) if f.failures)
    assert taut <= failed_at < taut + 24
    # From the step it fails in, the cam reads 0: its failure keeps the force
    # that pulled it out.
    cam_kn = lambda k: failures[0].force_kn if k == failed_at else records[k].per_gear_forces[CAM]
    peak = max(range(taut, failed_at + 1), key=lambda k: records[k].anchor_force_kn)
    assert cam_kn(peak) >= 0.8 * records[peak].anchor_force_kn
    assert failures[0].force_kn > failures[0].mbs_kn == pytest.approx(6.0)
    assert all(f.per_gear_forces[CAM] == 0.0 for f in records[failed_at:])


def test_the_bolt_then_catches_him_and_holds(run):
    frames, world, start = run
    records = frames.frames
    failed_at = next(k for k, f in enumerate(records) if f.failures)
    peak = max(records[failed_at + 1 :], key=lambda f: f.anchor_force_kn)
    assert peak.anchor_force_kn > 3 * WEIGHT_KN
    assert peak.per_gear_forces[BOLT] >= 0.8 * peak.anchor_force_kn
    # He fell past the cam and on below the bolt.
    lowest = min(f.climber_position[1] for f in records)
    assert start[1] - lowest > 4.5


def test_summary_tells_the_fall_the_catches_and_the_failure(fall, run):
    text = "\n".join(fall.summary(*run))
    assert "before the rope came taut" in text
    assert "failure: the cam pulled out at" in text
    assert "first catch:" in text and "second catch:" in text
    assert "a real dynamic rope" in text and "near-rigid chain" in text


def test_main_writes_strict_json_and_the_plot(fall, tmp_path, capsys):
    def refuse(name):
        raise ValueError(f"not JSON: {name}")

    fall.main(tmp_path, steps=48)
    doc = json.loads((tmp_path / "fall_frames.json").read_text(), parse_constant=refuse)
    assert len(doc["frames"]) == 48
    assert len(doc["frames"][0]["rope"]) == fall.LAST_LINK + 1
    assert len(doc["frames"][0]["gear"]) == len(fall.PIECES)
    out = capsys.readouterr().out
    plot = tmp_path / "fall_anchor_force.png"
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        assert "plot: skipped, matplotlib is not installed" in out
        assert not plot.exists()
    else:
        assert plot.read_bytes().startswith(b"\x89PNG")
