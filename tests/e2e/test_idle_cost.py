"""What an idle dedicated server costs: the real program hosts its first session with
nobody joined, and its CPU time over a stretch of wall time is printed as a share of
one core, beside the share a busy loop gets in the same run (on a loaded machine it
gets less than a whole core, which puts the idle figure in proportion). Wake-ups per
second of each thread are printed too, and beside them what a C program that wakes
as the idle server does and does nothing else (idle_sleeper.c) costs per wake-up over
the same stretch, since on a virtual machine a wake-up alone can cost more than the
work: the server's microseconds per wake-up against the sleeper's are the figure to
watch (the goal is at most 1.5 times). A measurement, not a timed check: beyond
reading the figures it asserts only a generous bound on the transport worker's
wake-ups (its passes are due 128 times a second) and on the sound thread's while
nothing plays. SW_IDLE_SECONDS sets the stretch (default 10)."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY  # noqa: E402
from test_dedicated_server import SETTINGS, make_tree  # noqa: E402

IDLE_SECONDS = float(os.environ.get("SW_IDLE_SECONDS", "10"))
DEADLINE = 60.0


TRANSPORT_THREAD = "sw-transport"
TRANSPORT_PASSES_PER_S = 128
# The transport worker wakes for its passes; before it slept until they were due it
# woke every 5 ms, about 190 times a second, half of them to find none due.
TRANSPORT_WAKES_BOUND = 1.25 * TRANSPORT_PASSES_PER_S
SOUND_THREAD = "sw-sound"
# With nothing playing on the thrown-away output the sound layer's thread rests
# through half its catch-up window (32 blocks of 256 frames at 44,100 Hz), about
# 11 wake-ups a second; before, it polled every 2 ms, over 400 times a second.
SOUND_REST_WAKES_PER_S = 44100.0 / (32 * 256 / 2)
SOUND_WAKES_BOUND = 4 * SOUND_REST_WAKES_PER_S


def threads_cpu_and_wakes(pid):
    """Per thread: (nanoseconds on a CPU, voluntary context switches, name)."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "schedstat") as f:
                run_ns = int(f.read().split()[0])
            with open(base + "status") as f:
                wakes = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))
            with open(base + "comm") as f:
                name = f.read().strip()
        except (OSError, AttributeError):
            continue
        out[tid] = (run_ns, wakes, "main loop" if tid == str(pid) else name)
    return out


SLEEPER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "idle_sleeper.c")
# The sleeper's threads stand for these of the server.
SLEEPER_THREADS = {"main loop": "main loop", "sl-transport": TRANSPORT_THREAD, "sl-sound": SOUND_THREAD}
WAKE_COST_GOAL = 1.5


class Sleeper:
    """idle_sleeper.c, built here, running through the server's stretch so both meet
    the same load. (A Python sleeper costs about 40 % more per wake-up than a C one
    and would flatter the server.)"""

    def __init__(self, folder):
        self.binary = os.path.join(folder, "idle_sleeper")
        compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
        if not compiler:
            raise AssertionError("no C compiler to build the idle sleeper")
        subprocess.run([compiler, "-O2", "-pthread", "-o", self.binary, SLEEPER_SOURCE], check=True, timeout=120)

    def __enter__(self):
        self.proc = subprocess.Popen([self.binary])
        time.sleep(0.5)  # its start-up is not measured
        return self

    def sample(self):
        return threads_cpu_and_wakes(self.proc.pid)

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()


def us_per_wake(before, after, tids):
    """Microseconds of CPU per wake-up of the threads `tids` between two samples."""
    run_ns = sum(after[t][0] - before[t][0] for t in tids if t in before)
    wakes = sum(after[t][1] - before[t][1] for t in tids if t in before)
    return run_ns / 1e3 / max(1, wakes)


def sleeper_cost(before, after, wall):
    """(share of a core, CPU seconds per wake-up) of the sleeper between two samples."""
    run_s = sum(after[t][0] - before[t][0] for t in after if t in before) / 1e9
    wakes = sum(after[t][1] - before[t][1] for t in after if t in before)
    return run_s / wall, run_s / max(1, wakes)


def busy_share(seconds):
    """The share of one core a spinning loop gets over `seconds` of wall time."""
    wall0, cpu0 = time.monotonic(), time.thread_time()
    x = 0
    while time.monotonic() - wall0 < seconds:
        x += 1
    return (time.thread_time() - cpu0) / (time.monotonic() - wall0)


class IdleCost(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        make_tree(self.folder)
        with open(os.path.join(self.folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(SETTINGS + "\n[TRACKS]\nAlpha 300\n")
        self.proc = None

    def tearDown(self):
        if self.proc:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_idle_share_beside_a_busy_loop(self):
        self.proc = subprocess.Popen([BINARY], cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        hosting = threading.Event()

        def read():
            for line in self.proc.stdout:
                if re.match(r"^\[status\] .*\| Practice \|", line):
                    hosting.set()
            hosting.set()

        threading.Thread(target=read, daemon=True).start()
        self.assertTrue(hosting.wait(DEADLINE) and self.proc.poll() is None, "the server did not host")
        pid = self.proc.pid

        with Sleeper(self.folder) as bare:
            before, bare_before, wall0 = threads_cpu_and_wakes(pid), bare.sample(), time.monotonic()
            done = threading.Event()
            done.wait(IDLE_SECONDS)  # the stretch measured, not a wait for an event
            after, bare_after, wall = threads_cpu_and_wakes(pid), bare.sample(), time.monotonic() - wall0
        sleeper, sleeper_per_wake_s = sleeper_cost(bare_before, bare_after, wall)
        busy = busy_share(2.0)

        cpu_s = sum(after[t][0] - before[t][0] for t in after if t in before) / 1e9
        wakes = {t: (after[t][1] - before[t][1]) / wall for t in after if t in before}
        idle = cpu_s / wall
        print("\nidle server: %.3f %% of a core over %.1f s (%.0f wake-ups/s: %s)" %
              (100.0 * idle, wall, sum(wakes.values()),
               ", ".join("%.0f" % w for w in sorted(wakes.values(), reverse=True))))
        total_wakes = sum(wakes.values()) * wall
        print("idle server: %.1f us of CPU per wake-up" % (1e6 * cpu_s / max(1.0, total_wakes)))
        # Each thread's cost per wake-up against the sleeper's over the same stretch:
        # what a thread does once awake, apart from being woken.
        for t in sorted(wakes, key=lambda t: -wakes[t]):
            run_s = (after[t][0] - before[t][0]) / 1e9
            per_wake_us = 1e6 * run_s / max(1.0, wakes[t] * wall)
            print("  %-14s %6.0f wake-ups/s, %.3f %% of a core, %.1f us per wake-up (%+.1f us beside a bare sleeper)" %
                  (after[t][2] or "(unnamed)", wakes[t], 100.0 * run_s / wall, per_wake_us,
                   per_wake_us - 1e6 * sleeper_per_wake_s))
        transport = [wakes[t] for t in wakes if after[t][2] == TRANSPORT_THREAD]
        if transport:
            print("transport worker: %.0f wake-ups/s for its passes due %d times a second (%.2f per pass)" %
                  (transport[0], TRANSPORT_PASSES_PER_S, transport[0] / TRANSPORT_PASSES_PER_S))
        sound = [wakes[t] for t in wakes if after[t][2] == SOUND_THREAD]
        if sound:
            print("sound service thread: %.1f wake-ups/s with nothing playing (its rest: %.1f a second)" %
                  (sound[0], SOUND_REST_WAKES_PER_S))
        print("busy loop in the same run: %.1f %% of a core; idle/busy: %.4f" % (100.0 * busy, idle / busy))
        print("the C sleeper with the idle server's wake-ups, beside it: %.3f %% of a core, %.0f wake-ups/s" %
              (100.0 * sleeper, sum(bare_after[t][1] - bare_before[t][1] for t in bare_after if t in bare_before)
               / wall))
        for name, server_name in SLEEPER_THREADS.items():
            mine = [t for t in after if after[t][2] == server_name]
            theirs = [t for t in bare_after if bare_after[t][2] == name]
            if mine and theirs:
                print("  %-14s server %6.1f us per wake-up, sleeper %6.1f" %
                      (server_name, us_per_wake(before, after, mine), us_per_wake(bare_before, bare_after, theirs)))
        server_us = 1e6 * cpu_s / max(1.0, total_wakes)
        print("us per wake-up: server %.1f, sleeper %.1f, server/sleeper %.2f (goal <= %.1f)" %
              (server_us, 1e6 * sleeper_per_wake_s, server_us / max(1e-9, 1e6 * sleeper_per_wake_s), WAKE_COST_GOAL))
        # What the wake-ups alone cost here, at the rates the loop and the transport
        # keep: the part of the idle share that no work per wake-up can remove.
        print("the same wake-ups at a bare sleeper's cost: %.3f %% of a core; the server's work beyond: %.1f us per wake-up" %
              (100.0 * sleeper_per_wake_s * sum(wakes.values()),
               1e6 * (cpu_s / max(1.0, total_wakes) - sleeper_per_wake_s)))
        self.assertGreater(busy, 0.0)
        self.assertGreater(len(wakes), 0)
        self.assertEqual(len(transport), 1, "no thread named %s" % TRANSPORT_THREAD)
        self.assertLessEqual(transport[0], TRANSPORT_WAKES_BOUND)
        self.assertEqual(len(sound), 1, "no thread named %s" % SOUND_THREAD)
        self.assertLessEqual(sound[0], SOUND_WAKES_BOUND)
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=DEADLINE), 0)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
