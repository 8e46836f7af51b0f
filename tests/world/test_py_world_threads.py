"""Long stepping calls from Python: they let other threads run while the
engine steps, Ctrl-C stops them between two steps, two worlds step in
parallel to the same bits as one after the other, one world used from two
threads refuses the second user at once, and a call that the interpreter's
exit ends in a daemon thread ends quietly."""

import _thread
import os
import signal
import struct
import subprocess
import sys
import threading
import time

import pytest

DT = 1 / 240
# A bound that only a hang reaches, not a pace: each process below ends
# within a second or two on a free core, and far less than this on a
# loaded one.
HANG_S = 600


def rope_world(vx, links):
    """A rope of `links` links of 0.25 m hanging from (0, 100, 0), a climber
    under it and a ledge to fall on, 2 m under the rope's end (across the
    rope, it would be refused)."""
    w = vx.PyCorvaneWorld(9.81)
    handles = w.add_rope([0, 100, 0], [0.5, 100 - 0.25 * links, 0], 0.25 * links, 0.065, 0.25, 50, 5)
    w.add_climber(handles[-1], 80.0)
    y = 100 - 0.25 * links - 2
    w.add_ledge([[-5, y, -5], [5, y, -5], [5, y, 5], [-5, y, 5]], 0.6)
    return w


def bits(values):
    if isinstance(values, (list, tuple)):
        return b"".join(bits(v) for v in values)
    return struct.pack("<d", values)


def read_outs(w):
    return bits([w.get_rope_positions(), w.get_climber_position(), w.get_climber_velocity(), w.get_force_at_anchor()])


def frames_bits(data):
    return bits([[f.timestamp_ms, f.rope_positions, f.climber_velocity, f.anchor_force_kn] for f in data.frames])


@pytest.mark.parametrize("call", ["step_n", "simulate_pendulum_fall"])
def test_ctrl_c_stops_a_long_call_between_two_steps(vx, call):
    # The signal is sent once the call holds the world, and its handler looks
    # at the world before it raises: the handler runs within the call (the
    # world still held) and ends it before its last step, at a step boundary.
    # Looked for only as the call returned, the signal would be answered
    # after minutes of stepping, every step taken. No verdict depends on
    # either thread's pace.
    w = rope_world(vx, 100)
    held_in_handler = []

    def handler(signum, frame):
        try:
            w.get_force_at_anchor()
            held_in_handler.append("free")
        except RuntimeError as e:
            held_in_handler.append(str(e))
        raise KeyboardInterrupt

    call_over = threading.Event()

    def send():
        while not call_over.is_set():
            try:
                w.get_force_at_anchor()
            except RuntimeError:
                os.kill(os.getpid(), signal.SIGINT)
                return
            time.sleep(0.001)

    previous = signal.signal(signal.SIGINT, handler)
    try:
        sender = threading.Thread(target=send)
        sender.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                if call == "step_n":
                    # Minutes of stepping.
                    whole = 100_000
                    w.step_n(whole, DT)
                else:
                    # Five seconds of swing on a pendulum rope of 1,250 links:
                    # seconds of stepping.
                    whole = 1200
                    w.simulate_pendulum_fall([100, 0, 0], [0, 0, 0], 2.0)
        finally:
            call_over.set()
            sender.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert held_in_handler == ["Already mutably borrowed"]
    # The world stands at a step boundary with the steps done kept: its clock
    # is a whole number of steps, fewer than the call's, and after step_n it
    # is where as many steps take a twin.
    t_ms = w.step_n(1, DT).frames[0].timestamp_ms
    steps = round(t_ms / (1000 * DT)) - 1
    assert 0 < steps < whole and t_ms == pytest.approx((steps + 1) * 1000 * DT, rel=1e-12)
    if call == "step_n":
        twin = rope_world(vx, 100)
        twin.step_n(steps + 1, DT)
        assert read_outs(w) == read_outs(twin)


def while_stepping(w, calls):
    """Runs a long stepping call on `w` in this thread while another thread
    waits until it finds the world held, makes `calls` there and ends the run
    with Ctrl-C's interrupt. Returns the error the other thread's read-out
    met in the held world and what `calls` returned there (None and None
    when it never found the world held), and whether the run was
    interrupted. The run is of minutes: the other thread finds it under way
    however slowly either thread runs, and ends it as soon as it is done, so
    no verdict depends on either thread's pace. (No Python signal handler may
    guard the run: the other thread could run inside it. Python's own, which
    raises KeyboardInterrupt, is put in place: a process started with SIGINT
    ignored, as a background job or a CI agent may start it, has none, and
    there the interrupt would do nothing.)"""
    made = []
    stop = threading.Event()

    def watch():
        while not stop.is_set():
            try:
                w.get_force_at_anchor()
            except RuntimeError as held:
                made.append((str(held), calls()))
                _thread.interrupt_main()
                return

    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    watcher = threading.Thread(target=watch)
    watcher.start()
    interrupted = False
    try:
        # Minutes of stepping on one core.
        w.step_n(100_000, DT)
    except KeyboardInterrupt:
        interrupted = True
    finally:
        stop.set()
        watcher.join()
        signal.signal(signal.SIGINT, previous)
    return (made[0] if made else (None, None)), interrupted


def test_another_thread_runs_while_a_world_steps(vx):
    # The stepping call holds the world from before its first step to after
    # its last, so a thread that finds it held ran while it stepped. Held for
    # the whole call, the interpreter lock would keep that thread waiting
    # until the run had ended on its own.
    w = rope_world(vx, 100)
    (seen, _), interrupted = while_stepping(w, lambda: None)
    assert seen == "Already mutably borrowed", "no other thread ran while the world stepped"
    assert interrupted
    # The world stepped meanwhile, and is free again.
    assert w.step_n(1, DT).frames[0].timestamp_ms > 1000 * DT * 1.5


def test_one_world_used_from_two_threads_refuses_the_second_user(vx):
    # While one thread steps the world, the other's calls are refused at once.
    w = rope_world(vx, 200)

    def second_user():
        errors = []
        for call in (lambda: w.step(DT), lambda: w.add_bolt([0, 0, 0], 25.0, "x"), w.get_rope_positions):
            try:
                call()
            except RuntimeError as e:
                errors.append(str(e))
        return errors

    (_, errors), interrupted = while_stepping(w, second_user)
    assert interrupted
    assert errors == ["Already borrowed", "Already borrowed", "Already mutably borrowed"]
    # Free again once the stepping call is over.
    assert w.add_bolt([0, 0, 0], 25.0, "x") == 201


def test_two_worlds_in_two_threads_give_the_bits_of_one_thread(vx):
    alone = [rope_world(vx, 150).step_n(200, DT) for _ in range(2)]
    worlds = [rope_world(vx, 150) for _ in range(2)]
    results = [None, None]

    def run(i):
        results[i] = worlds[i].step_n(200, DT)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert frames_bits(results[0]) == frames_bits(results[1]) == frames_bits(alone[0]) == frames_bits(alone[1])


# What daemon threads do, three at a time, while the interpreter exits:
# native work with the interpreter lock released (a rope's build holds the
# list of its new indices meanwhile) and Python code that gives the lock up
# in the middle of a call (an argument's __float__ or __index__ that sleeps).
EXIT_CALLS = {
    "step_n": "w.step_n(100_000, DT)",
    "step": "w.step(DT)",
    "simulate_pendulum_fall": "w.simulate_pendulum_fall([100, 0, 0], [0, 0, 0], 2.0)",
    "add_rope": "vx.PyCorvaneWorld(9.81).add_rope([0, 200, 0], [0, 0, 0], 400.0, 0.065, 0.05, 50, 5)",
    "constructor converting": "vx.PyCorvaneWorld(gravity=Slow())",
    "builder converting": "w.add_bolt([0, 0, 0], Slow(), 'x')",
    "read-out converting": "w.get_force_at_gear(Slow())",
}


@pytest.mark.parametrize("call", EXIT_CALLS.values(), ids=EXIT_CALLS.keys())
def test_a_call_caught_by_the_interpreter_exit_ends_quietly(vx, call):
    # The interpreter ends a daemon thread that takes its lock back while it
    # shuts down, from within the call and without its thread state.
    code = f"""
import importlib.util, threading, time
spec = importlib.util.spec_from_file_location("_vornex", {vx.__file__!r})
vx = importlib.util.module_from_spec(spec)
spec.loader.exec_module(vx)
DT = {DT!r}

class Slow:
    def __float__(self):
        time.sleep(0.001)
        return 9.81

    def __index__(self):
        time.sleep(0.001)
        return 0

def run():
    w = vx.PyCorvaneWorld(9.81)
    w.add_rope([0, 100, 0], [0, 50, 0], 50.0, 0.065, 0.25, 50.0, 5.0)
    # Kept, the results make the process grow, which slows the builds down:
    # the exit then finds a build under way more often.
    kept = []
    while True:
        try:
            kept.append({call})
        except ValueError:
            pass

for _ in range(3):
    threading.Thread(target=run, daemon=True).start()
time.sleep(0.2)
"""
    # A few runs at once: one run misses the moment now and then.
    runs = [subprocess.Popen([sys.executable, "-c", code], stderr=subprocess.PIPE, text=True) for _ in range(3)]
    for run in runs:
        _, stderr = run.communicate(timeout=HANG_S)
        assert run.returncode == 0, stderr


def test_a_fork_copies_a_world_in_use_as_borrowed_for_good(vx):
    # The child has only the forking thread: the call at work on the busy
    # world goes on in the parent alone, and the child's copy of that world
    # stays borrowed. A world idle at the fork is copied whole and steps on.
    code = f"""
import importlib.util, os, threading, time
spec = importlib.util.spec_from_file_location("_vornex", {vx.__file__!r})
vx = importlib.util.module_from_spec(spec)
spec.loader.exec_module(vx)
DT = {DT!r}

def rope_world(links):
    w = vx.PyCorvaneWorld(9.81)
    w.add_rope([0, 100, 0], [0.5, 100 - 0.25 * links, 0], 0.25 * links, 0.065, 0.25, 50, 5)
    return w

busy, idle = rope_world(200), rope_world(4)
threading.Thread(target=lambda: busy.step_n(100_000, DT), daemon=True).start()
while True:
    try:
        busy.get_force_at_anchor()
    except RuntimeError:
        break
    time.sleep(0.001)
pid = os.fork()
if pid == 0:
    seen = []
    for call in (lambda: busy.step(DT), busy.get_rope_positions, lambda: busy.step(DT)):
        try:
            call()
            seen.append("ran")
        except RuntimeError as e:
            seen.append(str(e))
        time.sleep(0.05)
    idle.step_n(3, DT)
    seen.append(len(idle.get_rope_positions()))
    print(seen)
    os._exit(0)
os.waitpid(pid, 0)
"""
    done = subprocess.run([sys.executable, "-W", "ignore", "-c", code], capture_output=True, text=True, timeout=HANG_S)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(["Already borrowed", "Already mutably borrowed", "Already borrowed", 4])
