"""Per-call cost of module functions beside a built-in of the same shape.

Times compute_fall_factor(1.0, 2.0) against math.hypot(1.0, 2.0) in the same
run (repeats interleaved, so that each repeat's ratio compares calls made
moments apart; CPU time of this thread, so that time spent descheduled on a
shared machine does not count) and prints both and their ratio, then a few
other calls: more parameters, a bool, a name, keywords (the
argument matching the positional call skips) and a rejected input.

Run with the package on the path, or with CORVANE_BUILD_DIR naming a build
tree that holds _vornex*.so:
    CORVANE_BUILD_DIR=build/py python bench/bench_call.py
CORVANE_BASELINE_DIR may name a second tree (another build of the module,
for example of an earlier commit); its calls are timed in the same run and
shown beside.
"""

import importlib.util
import math
import os
import sys
import sysconfig
import time
import timeit

CALLS = 300_000
REPEATS = 25


def load(build_dir, package):
    """The _vornex of build_dir, imported as package._vornex so two builds can sit side by side."""
    path = os.path.join(os.path.abspath(build_dir), "_vornex" + sysconfig.get_config_var("EXT_SUFFIX"))
    pkg = importlib.util.module_from_spec(importlib.util.spec_from_loader(package, loader=None, is_package=True))
    pkg.__path__ = []
    sys.modules[package] = pkg
    spec = importlib.util.spec_from_file_location(package + "._vornex", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def current_module():
    if os.environ.get("CORVANE_BUILD_DIR"):
        return load(os.environ["CORVANE_BUILD_DIR"], "corvane_under_test")
    from corvane import _vornex

    return _vornex


# (function, its arguments as written in the call)
CASES = [
    ("compute_fall_factor", "1.0, 2.0"),
    ("compute_impact_force_uiaa", "80.0, 1.0, 20.0, 0.3"),
    ("compute_fall_factor", "1, 2"),
    ("apply_wet_modifier", "6.0, True"),
    ("compute_knot_strength_factor", "'bowline', 9.5"),
    ("compute_fall_factor", "fall_distance=1.0, rope_out=2.0"),
]

REJECTED = """
try:
    f(1.0, 0.0)
except ValueError:
    pass
"""


def main():
    modules = {"now": current_module()}
    if os.environ.get("CORVANE_BASELINE_DIR"):
        modules["baseline"] = load(os.environ["CORVANE_BASELINE_DIR"], "corvane_baseline")

    timers = {("math.hypot(1.0, 2.0)", "-"): timeit.Timer("f(1.0, 2.0)", globals={"f": math.hypot}, timer=time.thread_time)}
    for fn, args in CASES:
        for name, vx in modules.items():
            timers[(f"{fn}({args})", name)] = timeit.Timer(f"f({args})", globals={"f": getattr(vx, fn)}, timer=time.thread_time)
    for name, vx in modules.items():
        timers[("compute_fall_factor(1.0, 0.0), ValueError", name)] = timeit.Timer(
            REJECTED, globals={"f": vx.compute_fall_factor}, timer=time.thread_time)

    runs = {key: [] for key in timers}
    for _ in range(REPEATS):
        for key, t in timers.items():
            runs[key].append(t.timeit(CALLS))
    hypot = runs[("math.hypot(1.0, 2.0)", "-")]
    print(f"python {sys.version.split()[0]}, {CALLS} calls, {REPEATS} repeats; best time, and the ratio to"
          " hypot as best over best and as the median of the repeats' own ratios")
    for (label, name), times in runs.items():
        ratios = sorted(t / h for t, h in zip(times, hypot))
        print(f"{label:55s} {name:9s} {min(times) / CALLS * 1e9:7.1f} ns  {min(times) / min(hypot):5.2f}x"
              f"  median {ratios[len(ratios) // 2]:5.2f}x")

if __name__ == "__main__":
    main()
