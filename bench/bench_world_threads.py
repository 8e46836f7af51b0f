"""Two fall-simulation worlds stepped from two Python threads against the same
two worlds stepped one after the other on one thread.

Each side times, in wall-clock time, step_n(STEPS) on each of two identical
worlds (a rope of LINKS links with a climber under it and a ledge below),
built beforehand: the sequential side runs the two calls in turn, the
threaded side starts one thread per world and joins both. Repeats alternate
the two sides; the medians and their ratio are printed, and the frames of
both sides are checked to be the same bits. Pin to two cores so that the
threads do not wait for a core:
    CORVANE_BUILD_DIR=build/release taskset -c 2,3 python bench/bench_world_threads.py
"""

import os
import statistics
import struct
import sys
import threading
import time

from vornex_build import load

LINKS = 200
STEPS = 600
REPEATS = 7
DT = 1 / 240




def world(vx):
    w = vx.PyCorvaneWorld(9.81)
    links = w.add_rope([0, 100, 0], [0.5, 100 - 0.25 * LINKS, 0], 0.25 * LINKS, 0.065, 0.25, 50, 5)
    w.add_climber(links[-1], 80.0)
    w.add_ledge([[-5, 90, -5], [5, 90, -5], [5, 90, 5], [-5, 90, 5]], 0.6)
    return w


def frames(data):
    return b"".join(struct.pack("<d", c) for f in data.frames for p in f.rope_positions for c in p)


def sequential(vx):
    worlds = [world(vx), world(vx)]
    started = time.perf_counter()
    results = [w.step_n(STEPS, DT) for w in worlds]
    return time.perf_counter() - started, results


def threaded(vx):
    worlds = [world(vx), world(vx)]
    results = [None, None]

    def run(i):
        results[i] = worlds[i].step_n(STEPS, DT)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    started = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - started, results


def main():
    vx = load(os.environ.get("CORVANE_BUILD_DIR", "build/release"))
    times = {"sequential": [], "threaded": []}
    reference = None
    for _ in range(REPEATS):
        for name, run in (("sequential", sequential), ("threaded", threaded)):
            seconds, results = run(vx)
            times[name].append(seconds)
            bits = [frames(r) for r in results]
            reference = reference or bits[0]
            if bits != [reference, reference]:
                sys.exit(f"{name}: frames differ")
    seq, thr = statistics.median(times["sequential"]), statistics.median(times["threaded"])
    print(f"two worlds of {LINKS} links, step_n({STEPS}) each, median of {REPEATS}:")
    print(f"  one thread, one after the other: {seq * 1000:.0f} ms")
    print(f"  two threads, one world each:     {thr * 1000:.0f} ms ({seq / thr:.2f}x faster)")
    print("  frames: the same bits on both sides")


if __name__ == "__main__":
    main()
