"""Sweeps from Python: end-to-end speed-up of the worker pool and where the time goes.

Run by hand against a built module, e.g.
    PYTHONPATH=<dir holding corvane/_vornex*.so> python bench/bench_sweeps.py

1. parallel_force_curves over 64 curves (0.01 ms steps) on every core, against
   the same 64 curves computed one after another through compute_force_curve.
2. The three closed-form sweeps over 1,000,000 items each.

With CORVANE_NUM_THREADS=1 under taskset the pooled figures are per core.

Turning the native result into Python floats and lists is measured on its own
by building the same lists from a native double array (array.tolist), which
does the same per-item work; the rest of a call is native computation.
"""

import array
import os
import statistics
import time

from corvane import _vornex as vx

CURVE = (80.0, 4.0, 10.0, 20.0, 0.1, 0.01)
CURVES = [CURVE] * 64


def best_of(fn, repeat=5):
    times = []
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
        del result
    return min(times), statistics.median(times)


def conversion_time(native_lists, repeat=5):
    arrays = [array.array("d", xs) for xs in native_lists]
    return best_of(lambda: [a.tolist() for a in arrays], repeat)[0]


def main():
    threads = os.environ.get("CORVANE_NUM_THREADS") or str(len(os.sched_getaffinity(0)))
    print(f"threads: {threads}")

    curves = vx.parallel_force_curves(CURVES)  # also starts the pool
    samples = sum(len(c) for c in curves)
    single = getattr(vx, "compute_force_curve", None)
    if single is None:  # compute_force_curve not registered in this build: one curve per call instead
        def sequential():
            return [vx.parallel_force_curves([p])[0] for p in CURVES]
    else:
        def sequential():
            return [single(*p) for p in CURVES]

    par, par_med = best_of(lambda: vx.parallel_force_curves(CURVES))
    seq, seq_med = best_of(sequential)
    conv = conversion_time(curves)
    print(f"parallel_force_curves: 64 curves, {samples} samples")
    print(f"  pool (all threads)     {par * 1e3:9.1f} ms  (median {par_med * 1e3:.1f})")
    print(f"  one after another      {seq * 1e3:9.1f} ms  (median {seq_med * 1e3:.1f})")
    print(f"  end-to-end speed-up    {seq / par:9.2f} x")
    print(f"  list conversion        {conv * 1e3:9.1f} ms  = {conv / par:.0%} of the pooled call")
    print(f"  native speed-up        {(seq - conv) / (par - conv):9.2f} x  (conversion taken out of both)")

    steps = 1_000_000
    ff_values = [2.2 * i / steps for i in range(steps)]
    sweeps = {
        "batch_sweep_fall_factors": lambda: vx.batch_sweep_fall_factors(80, ff_values, 20, 0.1),
        "batch_sweep_rope_out": lambda: vx.batch_sweep_rope_out(80, 4, 2, 10, steps, 20, 0),
        "sweep_climber_height": lambda: vx.sweep_climber_height(80, 0, 10, 8, 20, steps, 20, 0.2),
    }
    for name, call in sweeps.items():
        out = call()
        total, total_med = best_of(call)
        conv = conversion_time([out])
        print(f"{name}: {steps} items")
        print(f"  whole call             {total * 1e3:9.1f} ms  (median {total_med * 1e3:.1f})")
        print(f"  list conversion        {conv * 1e3:9.1f} ms  = {conv / total:.0%}")
        print(f"  the rest               {(total - conv) * 1e3:9.1f} ms  = {(total - conv) / total:.0%}"
              "  (arguments and computation)")


if __name__ == "__main__":
    main()
