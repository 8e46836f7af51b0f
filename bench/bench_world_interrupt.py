"""What a long stepping call costs, and how soon Ctrl-C ends it.

Four parts, each on its own or all in turn (no argument):

  cost       the wall-clock time of a world step per rope link and simulated
             second, on two scenes: an 80 kg climber hanging on a rope of
             0.1 m links (0.065 kg/m) from its fixed first link, and a rope of
             0.1 m links lying straight on a flat ledge. Ropes of 40 to 24,000
             links, at dt 1/240 s and 1/30 s; each step is timed on its own
             (the first one, which finds the contacts the rope starts in,
             apart) and the median, the slowest and the first are printed.
  interrupt  the time from SIGINT to the KeyboardInterrupt that `step_n`
             raises, on the hanging scene: alone, and with another Python
             thread busy in a loop of its own. A helper thread sends the
             signal at a random moment once the world is being stepped.
  retry      two threads that step one world, each retrying at once a step
             that finds the world held by the other, against the same two
             threads taking turns on a threading.Lock: how many steps each
             got.
  build      `add_ledge` of a level polygon of 300,000 vertices (a square
             of 100 m, one side cut into all but three of them), which holds
             the interpreter lock: how long it takes, and what SIGINT sent while
             it runs does (when KeyboardInterrupt comes, and whether the
             mesh went in: adding it again is then refused as rock already
             there).

Pin it to one core for the cost, two for the rest (the busy thread then has a
core of its own, as on any machine with more than one):
    CORVANE_BUILD_DIR=build/release taskset -c 7 python bench/bench_world_interrupt.py cost
    CORVANE_BUILD_DIR=build/release taskset -c 6,7 python bench/bench_world_interrupt.py interrupt
    CORVANE_BUILD_DIR=build/release taskset -c 6,7 python bench/bench_world_interrupt.py retry
    CORVANE_BUILD_DIR=build/release taskset -c 6,7 python bench/bench_world_interrupt.py build
"""

import os
import random
import signal
import statistics
import subprocess
import sys
import threading
import time

from vornex_build import load

LINK = 0.1
LINKS = (40, 200, 1_000, 4_000, 24_000)
DTS = ((1 / 240, "1/240"), (1 / 30, "1/30"))
# Simulated time timed per scene at most, s, and wall-clock time at most, s:
# whichever ends first (at least three steps after the first).
SIMULATED = 2.0
WALL = 6.0
INTERRUPT_REPEATS = 5




def hanging(vx, links):
    w = vx.PyCorvaneWorld(9.81)
    top = LINK * links + 10
    rope = w.add_rope([0, top, 0], [0, top - LINK * (links - 1), 0], LINK * links, 0.065, LINK, 50, 5)
    w.add_climber(rope[-1], 80.0)
    return w


def on_ledge(vx, links):
    w = vx.PyCorvaneWorld(9.81)
    half = LINK * links / 2
    w.add_rope([-half, 0.006, 0], [-half + LINK * (links - 1), 0.006, 0], LINK * links, 0.065, LINK, 50, 5)
    edge = half + 10
    w.add_ledge([[-edge, 0, -edge], [edge, 0, -edge], [edge, 0, edge], [-edge, 0, edge]], 0.6)
    return w


SCENES = (("hanging, climber", hanging), ("on a ledge", on_ledge))


def cost(vx):
    print("ms per link and simulated second (median step, slowest step; first step apart)")
    for name, scene in SCENES:
        for dt, dt_name in DTS:
            for links in LINKS:
                w = scene(vx, links)
                started = time.perf_counter()
                w.step(dt)
                first = time.perf_counter() - started
                times = []
                spent = 0.0
                while len(times) < 3 or (len(times) * dt < SIMULATED and spent < WALL):
                    started = time.perf_counter()
                    w.step(dt)
                    times.append(time.perf_counter() - started)
                    spent += times[-1]
                per = 1000 / (links * dt)
                print(f"  {name:17s} dt {dt_name:5s} {links:6d} links: {statistics.median(times) * per:5.2f} "
                      f"(slowest {max(times) * per:5.2f}; first {first * per:6.2f}) over {len(times)} steps, "
                      f"a step {statistics.median(times) * 1000:8.2f} ms", flush=True)


def busy_loop(stop):
    n = 0
    while not stop.is_set():
        n += 1


def interrupt_once(vx, links, dt, busy):
    w = hanging(vx, links)
    w.step(dt)
    stop = threading.Event()
    helpers = [threading.Thread(target=busy_loop, args=(stop,))] if busy else []
    sent = []

    def send():
        # Once the world is held, at a random moment of the next tenth of a second.
        while True:
            try:
                w.get_force_at_anchor()
            except RuntimeError:
                break
            time.sleep(0.001)
        time.sleep(random.uniform(0.05, 0.15))
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    helpers.append(threading.Thread(target=send))
    for t in helpers:
        t.start()
    # Some ten seconds of stepping (frames for many more would not fit).
    steps = max(10, round(10 / (links * dt * 0.005)))
    started = time.perf_counter()
    try:
        w.step_n(steps, dt)
        raise SystemExit("step_n ended without the interrupt")
    except KeyboardInterrupt:
        answered = time.perf_counter()
    finally:
        stop.set()
        for t in helpers:
            t.join()
    # The steps the interrupted call took: the clock after one more, less that
    # one and the first.
    taken = round(w.step_n(1, dt).frames[0].timestamp_ms / (1000 * dt)) - 2
    return answered - sent[0], (answered - started) / max(taken, 1)


def interrupt(vx):
    print(f"SIGINT to KeyboardInterrupt, ms (fewest, median, most of {INTERRUPT_REPEATS}; the mean step of the "
          "interrupted calls), hanging rope:")
    for dt, dt_name in DTS:
        for links in LINKS:
            row = []
            for busy in (False, True):
                runs = [interrupt_once(vx, links, dt, busy) for _ in range(INTERRUPT_REPEATS)]
                waits = sorted(wait * 1000 for wait, _ in runs)
                step = statistics.mean(step for _, step in runs) * 1000
                row.append(f"{waits[0]:6.1f} {statistics.median(waits):6.1f} {waits[-1]:6.1f} (step {step:7.1f})")
            print(f"  dt {dt_name:5s} {links:6d} links: alone {row[0]}; another thread busy {row[1]}", flush=True)


def retry(vx):
    steps, dt = 300, 1 / 240
    for mode in ("retry at once", "take turns on a lock"):
        w = hanging(vx, 200)
        lock = threading.Lock()
        done = [0, 0]
        refused = [0, 0]
        first_done = threading.Event()
        stop = threading.Event()

        def run(i):
            while done[i] < steps and not stop.is_set():
                if mode == "retry at once":
                    try:
                        w.step(dt)
                    except RuntimeError:
                        refused[i] += 1
                        continue
                else:
                    with lock:
                        w.step(dt)
                done[i] += 1
            first_done.set()

        threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
        started = time.perf_counter()
        for t in threads:
            t.start()
        first_done.wait()
        took = time.perf_counter() - started
        at_first = list(done)
        # The other thread gets as long again, at most.
        deadline = time.perf_counter() + took
        for t in threads:
            t.join(timeout=max(0.0, deadline - time.perf_counter()))
        stop.set()
        for t in threads:
            t.join()
        print(f"  {mode}: {steps} steps wanted by each thread; when one had them ({took:.2f} s) the steps were "
              f"{at_first}, as long again later {done} (refused: {refused})", flush=True)


def finely_cut_square(vertices, side=100.0):
    """A level square fanned around a corner, the side across from it cut
    into all but three of the vertices."""
    cuts = vertices - 3
    return ([[0.0, 0.0, 0.0], [side, 0.0, 0.0]] + [[side, 0.0, side * k / cuts] for k in range(1, cuts + 1)]
            + [[0.0, 0.0, side]])


def build(vx):
    outline = finely_cut_square(300_000)
    w = vx.PyCorvaneWorld(9.81)
    started = time.perf_counter()
    w.add_ledge(outline, 0.6)
    print(f"add_ledge, 300,000 vertices: {time.perf_counter() - started:.2f} s", flush=True)
    w = vx.PyCorvaneWorld(9.81)
    # From another process: no thread of this one runs while the call holds
    # the interpreter lock.
    started = time.perf_counter()
    sender = subprocess.Popen(["sh", "-c", f"sleep 0.5; kill -INT {os.getpid()}"])
    returned = None
    try:
        w.add_ledge(outline, 0.6)
        returned = time.perf_counter()
        # The signal's handler runs at the next instruction of the interpreter.
        time.sleep(1)
        raise SystemExit("no KeyboardInterrupt")
    except KeyboardInterrupt:
        answered = time.perf_counter()
    sender.wait()
    where = f"{answered - returned:.3f} s after it returned" if returned is not None else "as it returned"
    try:
        w.add_ledge(outline, 0.6)
        went_in = "the mesh did not go in"
    except ValueError as e:
        went_in = f"the mesh went in: added again, it is refused ({str(e)[:40]}...)"
    print(f"  SIGINT about 0.5 s into it: KeyboardInterrupt {answered - started:.2f} s after the call began, {where}; "
          f"{went_in}", flush=True)


def main():
    # Started with SIGINT ignored (a background job), Python raises nothing
    # on it: put its own handler in place.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    vx = load(os.environ.get("CORVANE_BUILD_DIR", "build/release"))
    parts = {"cost": cost, "interrupt": interrupt, "retry": retry, "build": build}
    for name in sys.argv[1:] or parts:
        parts[name](vx)


if __name__ == "__main__":
    main()
