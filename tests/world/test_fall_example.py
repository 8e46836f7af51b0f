"""The lead fall of examples/fall.py: the climber falls freely until the rope
comes taut over the cam, the cam carries that catch and pulls out during it,
the bolt below catches him in two pulls, at any dt; each catch is named after
the piece that carried it, and the summary and the plot say what each figure
is (a step's mean or the force that failed a piece); and its files are
written (the plot only where matplotlib is installed)."""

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
def runs(fall):
    """The whole example at three dts: both catches and the rebound."""
    return {n: fall.simulate(n) for n in (120, 240, 480)}


@pytest.fixture(scope="module")
def run(runs):
    return runs[240]


def test_the_climber_falls_freely_until_the_rope_comes_taut(fall, run):
    frames, _, start = run
    records = frames.frames
    taut = fall.catches(records, frames.dt_seconds)[0]["first"]
    before = records[taut - 1]
    drop = start[1] - before.climber_position[1]
    # Nearly twice the 1.38 m he was tied in above the cam, along the route.
    tie_in = fall.route_point(fall.LAST_LINK * fall.LINK_M + fall.TIE_IN_BEYOND_LAST_LINK_M)
    assert tie_in[1] - fall.piece_position(fall.CLIPPED_LINKS[1])[1] == pytest.approx(1.33, abs=0.01)
    assert drop > 2.5
    speed = math.sqrt(sum(v * v for v in before.climber_velocity))
    assert speed == pytest.approx(math.sqrt(2 * 9.81 * drop), rel=0.15)
    # Until then the rope to him is slack: no piece carries his weight.
    assert max(max(f.per_gear_forces) for f in records[:taut]) < WEIGHT_KN


def test_the_cam_carries_the_first_catch_and_pulls_out_during_it(fall, run):
    frames, _, _ = run
    records = frames.frames
    first = fall.catches(records, frames.dt_seconds)[0]
    assert first["piece"] == CAM and first["failed"]
    failures = [e for f in records for e in f.failures]
    assert [e.gear_index for e in failures] == [CAM]
    assert failures[0].force_kn > failures[0].mbs_kn == pytest.approx(6.0)
    assert first["peak_kn"] == failures[0].force_kn
    # From the step it failed in, the cam reads nothing.
    failed_at = next(k for k, f in enumerate(records) if f.failures)
    assert all(f.per_gear_forces[CAM] == 0.0 for f in records[failed_at:])


def test_the_bolt_then_catches_him_and_holds(fall, run):
    frames, _, start = run
    records = frames.frames
    later = fall.catches(records, frames.dt_seconds)[1:]
    assert later and all(c["piece"] == BOLT and not c["failed"] for c in later)
    assert max(c["peak_kn"] for c in later) > 3 * WEIGHT_KN
    # What the bolt carries is what holds the climber.
    peak = records[max(later, key=lambda c: c["peak_kn"])["peak"]]
    assert peak.per_gear_forces[BOLT] == pytest.approx(peak.anchor_force_kn, rel=0.2)
    # He fell past the cam and on below the bolt.
    lowest = min(f.climber_position[1] for f in records)
    assert start[1] - lowest > 4.5


def test_the_bolts_catch_comes_in_two_pulls_each_named(fall, run):
    frames, world, start = run
    records = frames.frames
    catch = fall.catches(records, frames.dt_seconds)[1]
    pulls = fall.pulls(records, catch)
    # The figures docs/world.md gives: step means at the peak of each pull.
    assert [(round(records[k].timestamp_ms), round(kn, 2)) for k, kn in pulls] == [(1237, 14.16), (1325, 20.41)]
    # Between them the bolt eases below half the first pull while he still falls.
    dip = min(range(pulls[0][0], pulls[1][0]), key=lambda k: records[k].per_gear_forces[BOLT])
    assert records[dip].per_gear_forces[BOLT] < pulls[0][1] / 2
    assert all(records[k].climber_velocity[1] < 0 for k in range(pulls[0][0], dip + 1))
    text = "\n".join(fall.summary(frames, world, start))
    assert ("the bolt carried him in 2 pulls, 14.16 kN (at 1237 ms), then 20.41 kN (at 1325 ms), each the mean "
            "over a step of 1/240 s, and held") in text


def test_the_summary_tells_a_steps_mean_from_the_force_that_failed_the_cam(fall, runs):
    for frames, world, start in runs.values():
        records = frames.frames
        catch = fall.catches(records, frames.dt_seconds)[0]
        failure = next(e for f in records for e in f.failures)
        line = next(line for line in fall.summary(frames, world, start) if line.startswith("catch 1,"))
        assert f"{failure.force_kn:.2f} kN over the group of substeps that failed it (at most 1/480 s)" in line
        # Where the cam carried him for a step or more before it failed, the
        # highest of those steps' means, said to be one.
        means = [records[k].per_gear_forces[CAM] for k in range(catch["first"], catch["last"] + 1)]
        if max(means) > 0:
            assert f"up to {max(means):.2f} kN" in line and "the mean over a step" in line


def test_the_plot_draws_step_means_and_marks_the_failure_apart(fall, run):
    frames, _, _ = run
    records = frames.frames
    lines, failures, peaks = fall.plot_series(frames)
    by_label = {label: kn for label, _, kn in lines}
    # Every point of a line is a step's mean: the cam's reads 0 in the step
    # it failed in, not the force that failed it.
    for i, name in enumerate(fall.PIECES):
        assert by_label[f"on the {name}"] == [f.per_gear_forces[i] for f in records]
    assert by_label["on the climber, other than gravity"] == [f.anchor_force_kn for f in records]
    events = [e for f in records for e in f.failures]
    assert [(t, kn) for _, t, kn in failures] == [(e.timestamp_ms, e.force_kn) for e in events]
    assert all("the force over its last group of substeps" in label for label, _, _ in failures)
    # Each pull's peak is noted where the line has it.
    bolt_pulls = fall.pulls(records, fall.catches(records, frames.dt_seconds)[1])
    assert [p for p in peaks if p[0].startswith("the bolt")] == [
        (f"the bolt, pull {n} of 2: {kn:.1f} kN", records[k].timestamp_ms, by_label["on the bolt"][k])
        for n, (k, kn) in enumerate(bolt_pulls, 1)
    ]


def test_every_dt_names_the_same_piece_for_each_catch(fall, runs):
    pieces = {n: [c["piece"] for c in fall.catches(r[0].frames, r[0].dt_seconds)] for n, r in runs.items()}
    assert pieces[120] == pieces[240] == pieces[480]
    assert pieces[240][:2] == [CAM, BOLT]
    for frames, world, start in runs.values():
        text = "\n".join(fall.summary(frames, world, start))
        assert f"dt 1/{round(1 / frames.dt_seconds)} s" in text
        # Every catch reported names the piece that carried it.
        catch_lines = [line for line in text.splitlines() if line.startswith("catch ")]
        assert len(catch_lines) == len(fall.catches(frames.frames, frames.dt_seconds))
        assert all(": the bolt carried " in line or ": the cam carried " in line for line in catch_lines)


def test_summary_tells_the_fall_the_catches_and_the_failure(fall, run):
    text = "\n".join(fall.summary(*run))
    assert "the climber is tied in 1.33 m above the cam (1.38 m further up the route)" in text
    assert "before the rope came taut" in text
    assert "failure: the cam pulled out at" in text
    assert "catch 1," in text and "the cam carried" in text and "the bolt carried" in text
    assert text.count("the same fall on a real dynamic rope") == 2
    assert "near-rigid chain" in text


def test_the_summary_says_what_the_climbers_peak_force_is(fall, run):
    frames, world, start = run
    line = next(line for line in fall.summary(frames, world, start) if "peak_anchor_force" in line)
    hardest = max(frames.frames, key=lambda f: f.anchor_force_kn)
    assert frames.peak_anchor_force() == hardest.anchor_force_kn
    assert f"{frames.peak_anchor_force():.2f} kN at {hardest.timestamp_ms:.0f} ms" in line
    # Without rock, his peak is the rope's pull: the bolt's, within a tenth.
    assert hardest.anchor_force_kn == pytest.approx(hardest.per_gear_forces[BOLT], rel=0.1)
    assert "his blow against it" in line


def test_main_writes_strict_json_and_the_plot(fall, tmp_path, capsys):
    def refuse(name):
        raise ValueError(f"not JSON: {name}")

    fall.main(tmp_path, seconds=0.2)
    doc = json.loads((tmp_path / "fall_frames.json").read_text(), parse_constant=refuse)
    assert len(doc["frames"]) == 48
    assert len(doc["frames"][0]["rope"]) == fall.LAST_LINK + 1
    assert len(doc["frames"][0]["gear"]) == len(fall.PIECES)
    out = capsys.readouterr().out
    plot = tmp_path / "fall_forces.png"
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        assert "plot: skipped, matplotlib is not installed" in out
        assert not plot.exists()
    else:
        assert plot.read_bytes().startswith(b"\x89PNG")
