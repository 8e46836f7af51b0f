"""Per-call cost of a module function beside a built-in of the same shape.

Times compute_fall_factor(1.0, 2.0) against math.hypot(1.0, 2.0) in the same
run (best of several repeats, interleaved) and prints both and their ratio.

Run with the package on the path, or with CORVANE_BUILD_DIR naming a build
tree that holds _vornex*.so:
    CORVANE_BUILD_DIR=build/py python bench/bench_call.py
"""

import math
import os
import sys
import timeit

if os.environ.get("CORVANE_BUILD_DIR"):
    sys.path.insert(0, os.path.abspath(os.environ["CORVANE_BUILD_DIR"]))
    import _vornex as vx
else:
    from corvane import _vornex as vx

CALLS = 1_000_000
REPEATS = 9


def main():
    fall_factor = vx.compute_fall_factor
    hypot = math.hypot
    ours = timeit.Timer("f(1.0, 2.0)", globals={"f": fall_factor})
    base = timeit.Timer("f(1.0, 2.0)", globals={"f": hypot})
    best_ours = best_base = math.inf
    for _ in range(REPEATS):
        best_ours = min(best_ours, ours.timeit(CALLS))
        best_base = min(best_base, base.timeit(CALLS))
    ns_ours = best_ours / CALLS * 1e9
    ns_base = best_base / CALLS * 1e9
    print(f"compute_fall_factor(1.0, 2.0): {ns_ours:6.1f} ns/call")
    print(f"math.hypot(1.0, 2.0):          {ns_base:6.1f} ns/call")
    print(f"ratio: {ns_ours / ns_base:.2f}x")


if __name__ == "__main__":
    main()
