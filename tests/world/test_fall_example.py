"""The fall example of examples/fall.py: its scene catches the climber soundly,
and its files are written (the plot only where matplotlib is installed)."""

import importlib.util
import json
import pathlib

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "fall.py"
WEIGHT_KN = 80 * 9.81 / 1000


@pytest.fixture(scope="module")
def fall(vx):
    spec = importlib.util.spec_from_file_location("fall_example", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def caught(fall):
    """A second and a half: the cam pulls out and the rope catches."""
    return fall.simulate(steps=360)


def test_the_cam_pulls_out_once_and_the_bolts_hold(caught):
    frames, _ = caught
    failures = [e for f in frames.frames for e in f.failures]
    assert [e.gear_index for e in failures] == [2]
    assert failures[0].timestamp_ms < 10


def test_the_rope_catches_the_climber_with_a_few_kilonewtons(fall, caught):
    frames, world = caught
    records = frames.frames
    # The slack first: the climber falls nearly freely.
    early = [f.anchor_force_kn for f in records[12:48]]
    assert max(early) < 0.1 * WEIGHT_KN
    # Then the rope stops him: well above his weight, well below what breaks a bolt.
    assert 2 * WEIGHT_KN < frames.peak_anchor_force() < 6.0
    peak_at = max(records, key=lambda f: f.anchor_force_kn)
    assert 200 < peak_at.timestamp_ms < 900
    # He turns upward at the bottom of the catch, about a metre below where he started.
    lowest = min(records, key=lambda f: f.climber_position[1])
    start_y = fall.link_position(fall.LINKS - 1)[1] - 0.5
    assert 0.5 < start_y - lowest.climber_position[1] < 1.5
    # He hangs on the rope below the lower bolt, far above the ground.
    below_bolt = fall.link_position(fall.BOLT_LINKS[-1])[1] - world.get_climber_position()[1]
    hanging = (fall.LINKS - 1 - fall.BOLT_LINKS[-1]) * fall.LINK_M + 0.9
    assert below_bolt == pytest.approx(hanging, abs=0.5)


def test_summary_names_the_peaks_and_the_failure(fall, caught):
    lines = fall.summary(*caught)
    text = "\n".join(lines)
    assert lines[1].startswith("peak anchor force ")
    for name in fall.PIECES:
        assert f"peak force, {name}" in text
    assert "failure: cam pulled out at 4.2 ms" in text


def test_main_writes_strict_json_and_the_plot(fall, tmp_path, capsys):
    def refuse(name):
        raise ValueError(f"not JSON: {name}")

    fall.main(tmp_path, steps=48)
    doc = json.loads((tmp_path / "fall_frames.json").read_text(), parse_constant=refuse)
    assert len(doc["frames"]) == 48
    assert len(doc["frames"][0]["rope"]) == fall.LINKS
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
