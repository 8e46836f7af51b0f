"""The four batch sweeps: values, errors, sizes, thread independence, fork safety."""

import math
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading
import time
import warnings

import numpy as np
import pytest


def closed_form_peak(mass, ff, k, mu=0.0):
    """Peak force of the undamped spring: W + sqrt(W^2 + 2 W k ff), times 1 - mu."""
    w = mass * 9.81 / 1000.0
    return (w + math.sqrt(w * w + 2.0 * w * k * ff)) * (1.0 - mu)


# A bound that only a hang reaches, not a pace: each process and forked
# child below ends within a second or two on a free core, and far less than
# this on a loaded one.
HANG_S = 600


def run_python(vx, code, env=None):
    """Runs `code` in a fresh interpreter that imports the module under test."""
    package_parent = pathlib.Path(vx.__file__).parent.parent
    full_env = {**os.environ, "PYTHONPATH": str(package_parent), **(env or {})}
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env, capture_output=True,
                          text=True, timeout=HANG_S)


def test_fall_factor_sweep(vx):
    out = vx.batch_sweep_fall_factors(80, [0, 0.5, 1, 2, 3], 20, 0)
    assert out == pytest.approx([1.5696, 4.8236, 6.4424, 8.7472, 8.7472], abs=1e-4)
    assert out[2] == pytest.approx(closed_form_peak(80, 1.0, 20), rel=1e-13)
    assert out[3] == out[4]  # fall factor 3 counts as 2
    assert vx.batch_sweep_fall_factors(80, [], 20, 0) == []
    # tuples and numpy arrays are sequences too
    assert vx.batch_sweep_fall_factors(80, (1.0,), 20, 0.3) == [pytest.approx(closed_form_peak(80, 1.0, 20, 0.3))]
    assert vx.batch_sweep_fall_factors(80, np.array([0.5, 1.0]), 20, 0) == out[1:3]


@pytest.mark.parametrize(
    "lo, hi, steps, rope_outs",
    [
        (2, 10, 5, [2, 4, 6, 8, 10]),
        (2, 10, 1, [6]),  # one step samples the middle
        (10, 2, 3, [10, 6, 2]),
        (3, 3, 2, [3, 3]),
    ],
)
def test_rope_out_sweep(vx, lo, hi, steps, rope_outs):
    out = vx.batch_sweep_rope_out(80, 4, lo, hi, steps, 20, 0)
    assert out == pytest.approx([closed_form_peak(80, min(4 / r, 2), 20) for r in rope_outs], rel=1e-13)


def test_rope_out_sweep_published_values(vx):
    out = vx.batch_sweep_rope_out(80, 4, 2, 10, 5, 20, 0)
    assert out == pytest.approx([8.7472, 6.4424, 5.4263, 4.8236, 4.4142], abs=1e-4)
    assert vx.batch_sweep_rope_out(mass_kg=80, fall_distance_m=4, rope_out_min_m=2, rope_out_max_m=10, steps=5,
                                   stiffness_kn=20, belay_friction=0) == out


def test_climber_height_sweep(vx):
    out = vx.sweep_climber_height(80, 0, 10, 10, 14, 3, 20, 0)
    assert out == pytest.approx([10, 0.01, 1.5894, 12, 4, 4.4142, 14, 8, 5.8572], abs=1e-4)
    assert out[5] == pytest.approx(closed_form_peak(80, 0.4, 20), rel=1e-13)
    assert vx.sweep_climber_height(80, 0, 10, 10, 14, 1, 20, 0)[:2] == [12.0, 4.0]
    # rope out at least 0.5 m and fall factor at most 2
    low = vx.sweep_climber_height(80, 3, 3.2, 5.2, 5.2, 1, 20, 0.95)
    assert low[1] == pytest.approx(4.0)
    assert low[2] == pytest.approx(closed_form_peak(80, 2.0, 20) * 0.09999999999999998, rel=1e-13)


def test_force_curves_follow_params(vx):
    a = (80, 4, 10, 20, 0.1, 0.1)
    b = (80, 4, 10, 20, 0.0, 0.1)
    out = vx.parallel_force_curves([a, b, a])
    assert len(out) == 3 and out[0] == out[2] and out[0] is not out[2]
    # published catches: damped 3.8422 kN over 7413 samples, undamped 4.41422 kN over 7157
    assert (len(out[0]), max(out[0])) == (7413, pytest.approx(3.8422, abs=1e-4))
    assert (len(out[1]), max(out[1])) == (7157, pytest.approx(4.41422, abs=1e-5))
    assert out[0][0] == 0.0 and out[1][0] == 0.0
    assert vx.parallel_force_curves([]) == []
    assert vx.parallel_force_curves(params=(a,)) == [out[0]]


def test_force_curves_equal_the_single_curve(vx):
    if not hasattr(vx, "compute_force_curve"):
        pytest.skip("compute_force_curve not registered in this build")
    params = [(60 + i, 1 + i * 0.5, 8, 18 + i, 0.05 * i, 0.2) for i in range(6)]
    assert vx.parallel_force_curves(params) == [vx.compute_force_curve(*p) for p in params]


def _raises(exc, fn, *args, **kwargs):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    assert type(info.value) is exc
    return str(info.value)


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda v: v.batch_sweep_rope_out(80, 4, 2, 10, 0, 20, 0), ValueError, "steps must be > 0"),
        (lambda v: v.batch_sweep_rope_out(80, 4, 0, 10, 0, 20, 0), ValueError, "steps must be > 0"),
        (lambda v: v.batch_sweep_rope_out(80, 4, 0, 10, 3, 20, 0), ValueError, "rope_out values must be > 0"),
        (lambda v: v.batch_sweep_rope_out(80, 4, 2, -0.0, 3, 20, 0), ValueError, "rope_out values must be > 0"),
        (lambda v: v.sweep_climber_height(80, 0, 10, 10, 14, 0, 20, 0), ValueError, "steps must be > 0"),
        (lambda v: v.batch_sweep_fall_factors(80, "abc", 20, 0), TypeError,
         "argument 'ff_values': Can't extract `str` to `Vec`"),
        (lambda v: v.batch_sweep_fall_factors(80, 1.0, 20, 0), TypeError,
         "argument 'ff_values': 'float' object is not an instance of 'Sequence'"),
        (lambda v: v.parallel_force_curves([(80, 4, 10)]), ValueError,
         "expected tuple of length 6, but got tuple of length 3"),
        (lambda v: v.parallel_force_curves([[80, 4, 10, 20, 0.1, 0.1]]), TypeError,
         "argument 'params': 'list' object is not an instance of 'tuple'"),
        (lambda v: v.sweep_climber_height(80, 0, 10, 10, 14, 3, 20), TypeError,
         "sweep_climber_height() missing 1 required positional argument: 'belay_friction'"),
        (lambda v: v.parallel_force_curves([], []), TypeError,
         "parallel_force_curves() takes 1 positional arguments but 2 were given"),
        (lambda v: v.batch_sweep_rope_out(80, 4, 2, 10, -1, 20, 0), OverflowError, None),
    ],
)
def test_errors(vx, call, exc, message):
    text = _raises(exc, call, vx)
    if message is not None:
        assert text == message


def test_steps_must_be_an_integer(vx):
    with pytest.raises(TypeError) as info:
        vx.batch_sweep_rope_out(80, 4, 2, 10, 5.0, 20, 0)
    assert str(info.value).startswith("argument 'steps': ")
    assert type(info.value.__cause__) is TypeError


@pytest.mark.parametrize(
    "call",
    [
        lambda v: v.batch_sweep_rope_out(80, 4, 2, 10, 2**64 - 1, 20, 0),
        lambda v: v.batch_sweep_rope_out(80, 4, 2, 10, 2**61, 20, 0),  # bytes wrap to 0
        lambda v: v.sweep_climber_height(80, 0, 10, 10, 14, 0x5555555555555556, 20, 0),  # 3 x steps wraps to 2
        lambda v: v.sweep_climber_height(80, 0, 10, 10, 14, 2**62, 20, 0),
    ],
)
def test_impossible_sizes_raise_memory_error(vx, call):
    with pytest.raises(MemoryError):
        call(vx)
    assert vx.batch_sweep_rope_out(80, 4, 2, 10, 2, 20, 0) == pytest.approx([8.7472, 4.4142], abs=1e-4)


def test_large_sweep(vx):
    out = vx.batch_sweep_rope_out(80, 4, 2, 10, 1_000_001, 20, 0)
    assert len(out) == 1_000_001
    assert out[500_000] == pytest.approx(closed_form_peak(80, 4 / 6, 20), rel=1e-12)


THREAD_PROBE = """
    import hashlib, struct
    from corvane import _vornex as vx
    ff = [i * 3e-4 - 0.5 for i in range(20011)] + [float("nan"), float("inf")]
    parts = [
        vx.batch_sweep_fall_factors(80, ff, 20, 0.2),
        vx.batch_sweep_rope_out(80, 4, 0.7, 31.3, 40009, 20, 0.1),
        vx.sweep_climber_height(75, 0, 12, 3, 40, 9973, 22, 0),
    ] + vx.parallel_force_curves([(50 + i, 1 + 0.25 * i, 8, 18 + i, 0.05 * (i % 4), 0.2) for i in range(24)])
    h = hashlib.sha256()
    for p in parts:
        h.update(struct.pack(f"<{len(p)}d", *p))
    print(h.hexdigest())
"""


def test_results_do_not_depend_on_thread_count(vx):
    digests = {}
    for threads in ["1", "2", "5", "16"]:
        res = run_python(vx, THREAD_PROBE, {"CORVANE_NUM_THREADS": threads})
        assert res.returncode == 0, res.stderr
        digests[threads] = res.stdout.strip()
    assert len(set(digests.values())) == 1, digests


def test_interpreter_lock_is_held_for_the_whole_sweep(vx):
    # Another thread counts ticks, giving the lock up after each one in a
    # short sleep. With the switch interval beyond any run, this thread gives
    # the lock up only when it blocks or a call releases it: a tick counted
    # between the readings just before and just after the sweep would mean
    # that the sweep released it. Held throughout, none can be, however fast
    # either thread runs.
    params = [(80, 2, 10, 20, 1.0, 0.001)] * 8  # 3,000,000 samples per curve
    ticks = [0]
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0.0005)

    switch_interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        # Until the other thread is ticking, waiting for the lock between ticks.
        while ticks[0] < 3:
            time.sleep(0.001)
        before = ticks[0]
        curves = vx.parallel_force_curves(params)
        after = ticks[0]
    finally:
        stop.set()
        sys.setswitchinterval(switch_interval)
        ticker.join()
    assert [len(c) for c in curves] == [3_000_000] * 8
    assert after == before, "another thread ran during the sweep"


FORK_PROBE = """
    import os, sys
    from corvane import _vornex as vx
    params = [(80, 4, 10, 20, 0.1, 0.1)] * 16
    expected = vx.parallel_force_curves(params)      # the parent's pool is running
    pid = os.fork()
    if pid == 0:
        ok = vx.parallel_force_curves(params) == expected and vx.batch_sweep_rope_out(80, 4, 2, 10, 100000, 20, 0)[0] > 8
        {child_exit}
    _, status = os.waitpid(pid, 0)
    print(os.waitstatus_to_exitcode(status), vx.parallel_force_curves(params) == expected)
"""


@pytest.mark.parametrize(
    "child_exit",
    [
        "os._exit(0 if ok else 3)",
        "sys.exit(0 if ok else 3)",  # the child also tears down the interpreter
    ],
)
def test_forked_child_runs_sweeps(vx, child_exit):
    res = run_python(vx, FORK_PROBE.replace("{child_exit}", child_exit))
    assert res.returncode == 0, res.stderr
    assert res.stdout.split() == ["0", "True"]


def test_fork_inside_this_process(vx):
    params = [(70, 3, 9, 21, 0.1, 0.2)] * 8
    expected = vx.parallel_force_curves(params)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # the pool's threads make this process multi-threaded
        pid = os.fork()
    if pid == 0:
        code = 1
        try:
            # A child that hangs in the sweep is ended by SIGALRM.
            signal.alarm(HANG_S)
            code = 0 if vx.parallel_force_curves(params) == expected else 3
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, "the forked child hung in the sweep or got other curves"


OOM_PROBE = """
    import resource
    from corvane import _vornex as vx
    vx.batch_sweep_fall_factors(80, [1.0] * 200_000, 20, 0)   # start the pool's threads first
    size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (size + (384 << 20), resource.RLIM_INFINITY))
    try:
        # critically damped catches never rebound: 3,000,000 samples (24 MB) each
        vx.parallel_force_curves([(80, 2, 10, 20, 1.0, 0.0)] * 32)
        print("no error")
    except MemoryError:
        print("MemoryError")
    print(len(vx.parallel_force_curves([(80, 4, 10, 20, 0.1, 0.1)] * 4)[3]))
"""


def test_out_of_memory_in_a_worker_is_memory_error(vx):
    res = run_python(vx, OOM_PROBE)
    assert res.returncode == 0, res.stderr
    assert res.stdout.split() == ["MemoryError", "7413"]


@pytest.mark.parametrize(
    "name, signature, summary",
    [
        ("batch_sweep_fall_factors", "(mass_kg, ff_values, stiffness_kn, belay_friction)",
         "Compute peak impact force for a list of fall factors in parallel."),
        ("batch_sweep_rope_out",
         "(mass_kg, fall_distance_m, rope_out_min_m, rope_out_max_m, steps, stiffness_kn, belay_friction)",
         "For a fixed fall distance, sweep rope-out length and return peak force (kN)."),
        ("parallel_force_curves", "(params)", "Compute multiple RK4 force-time curves in parallel."),
        ("sweep_climber_height",
         "(mass_kg, belay_height_m, last_pro_height_m, height_min_m, height_max_m, steps, stiffness_kn, "
         "belay_friction)",
         "Sweep climber height above ground, modelling each as a lead-fall."),
    ],
)
def test_signatures_and_docs(vx, name, signature, summary):
    fn = getattr(vx, name)
    assert fn.__text_signature__ == signature
    assert fn.__doc__.split("\n")[0] == summary
    assert fn.__module__ == "corvane._vornex"
