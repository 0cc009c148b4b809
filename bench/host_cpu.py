"""What the Release server costs with players: its share of one core with nobody
joined, then with 1 and with 8 raw clients each sending its car's state 32 times a
second, all in one run, with the frame rate its status page shows, the game thread's
sleeps a second and the rate at which one client gets each other car. Not part of
the test run:

    SW_BINARY_DIR=build/bench SW_SOURCE_DIR=. python3 bench/host_cpu.py

SW_CPU_SECONDS sets each stretch (default 10; 1 with SW_BENCH_SMOKE=1). The goal: 8 clients
at most 15 % of a core, the frame rate still at least 500."""
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import raw_client as rc  # noqa: E402
from sample_host import sample_host  # noqa: E402
from e2e_support import ask  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402
from test_idle_cost import busy_share, threads_cpu_and_wakes  # noqa: E402
from test_session_join import StampedSender, state_head  # noqa: E402

PASSWORD = b"pw42"
# CI's start-up check (SW_BENCH_SMOKE=1) takes the shortest stretch.
SECONDS = float(os.environ.get("SW_CPU_SECONDS", "1" if os.environ.get("SW_BENCH_SMOKE") == "1" else "10"))
STATES_PER_S = 32
VEHICLES = (b"Stellwyn07.veh", b"Pace99.veh")


def frame_rate(sock):
    m = re.search(r"^Frame Rate: +(\S+)", ask(sock, "status"), re.M)
    return m.group(1) if m else "?"


def measure(server, sock, observer=None, places=()):
    """Over one stretch: (share of a core, game-thread sleeps a second, frame rate,
    states a second per other car at the observer)."""
    pid = server.proc.pid

    def relayed():
        if observer is None:
            return 0
        with observer.lock:
            return sum(1 for m in observer.messages if m.event and m.event[:2] == (1, 0) and m.event.slot in places)
    before, count0, wall0 = threads_cpu_and_wakes(pid), relayed(), time.monotonic()
    time.sleep(SECONDS)  # the stretch measured
    after, count, wall = threads_cpu_and_wakes(pid), relayed(), time.monotonic() - wall0
    cpu_s = sum(after[t][0] - before[t][0] for t in after if t in before) / 1e9
    main = str(pid)
    sleeps = (after[main][1] - before[main][1]) / wall if main in before and main in after else float("nan")
    per_car = (count - count0) / wall / max(1, len(places))
    return cpu_s / wall, sleeps, frame_rate(sock), per_car


def main():
    clients, senders = [], []
    settings = SETTINGS.replace("AllowDupVehicles=0", "AllowDupVehicles=1")
    with sample_host(clients, settings) as (server, ports, sock):
        rows = [("idle", measure(server, sock))]
        for n in (1, 8):
            while len(clients) < n:
                i = len(clients)
                c = rc.join_placed(*ports, PASSWORD, b"Car%d" % i, VEHICLES[i % 2])
                s = StampedSender(c, state_head(i + 1), 1.0 / STATES_PER_S)
                clients.append(c)
                senders.append(s)
                s.start()
            end = time.monotonic() + rc.DEADLINE
            while not frame_rate(sock).isdigit() and time.monotonic() < end:
                time.sleep(0.1)  # until the cars are loaded
            time.sleep(2.0)  # the joins settle before the stretch
            others = {c.place for c in clients[1:]}
            rows.append(("%d client%s" % (n, "" if n == 1 else "s"), measure(server, sock, clients[0], others)))
        busy = busy_share(0.5 if os.environ.get("SW_BENCH_SMOKE") == "1" else 2.0)

        idle = rows[0][1][0]
        print("each stretch %.0f s; a busy loop gets %.1f %% of a core in the same run" % (SECONDS, 100.0 * busy))
        for name, (share, sleeps, fps, per_car) in rows:
            print("%-10s %6.2f %% of a core (%5.1f x idle)  game thread sleeps %5.0f/s  frame rate %-8s%s" %
                  (name, 100.0 * share, share / idle if idle > 0 else float("nan"), sleeps, fps,
                   "  %.1f states/s per other car at the first client" % per_car if name != "idle" and per_car
                   else ""))
        print("goal: 8 clients at most 15 % of a core, at least 500 fps")
        for s in senders:
            s.stop.set()


if __name__ == "__main__":
    main()
