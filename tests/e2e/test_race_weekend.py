"""A race weekend in the real program on a copy of the sample tree, with two raw
clients that drive their cars along the waypoint file's main path and report their
own line crossings (tests/e2e/track_driver.py): practice, qualifying and the warm-up
(moved on by the operator),
the race's countdown, the formation behind the pace car until it takes the pit road
and is parked, the green, the clients' laps, the checkered flag, the results file
(read by tests/ai/results_reader.py's layout rules, here field by field) and the next
event of the rotation 120 s after the finish; the slow car ends one lap down. One
client also forges crossings during the formation and after the green: they change no
lap, phase or result and are counted against it. Every wait has a deadline; a failure
says where the weekend stopped."""
import glob
import os
import re
import shutil
import signal
import struct
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from car_files import gear_file, keys, nums  # noqa: E402
from e2e_support import Program, ask, find_path, make_sample_tree  # noqa: E402
import raw_client as rc  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402
from track_driver import CROSSING, Driver, MainPath  # noqa: E402

PASSWORD = b"pw42"
CAR = b"Stellwyn07.veh"
# The shortest race a server runs: 3 laps (3 % of the event's 10).
RACE_SETTINGS = SETTINGS.replace("RaceLength=0.2500", "RaceLength=0.0300")
# The Parts' own keys: sessions of three seconds, ten laps at full length and a faster pace car.
EVENT_KEYS = ("  Practice4Duration = 0.05\n  QualifyDuration = 0.05\n  WarmupDuration = 0.05\n"
              "  FormationSpeedMPH = 100\n")
EVENT, NEXT, SCENE = "Stellwyn 150", "Stellwyn 250", "Stellwyn_Road"
FORMATION = 100 * 0.44704
# The slow car ends a lap down: it is between its first and second line when the
# fast one finishes.
FAST, SLOW = 50.0, 28.0
STATUS = r"^\[status\] E2E Cup \|.*\| Stellwyn 150 \| %s \|"
GREEN_MSG, START_MSG = 38, 20


def gearing_top_speed(folder):
    """The sample car's speed (m/s) at its rev limit in top gear, from its own files:
    the engine's limit setting, the gear file's tooth counts with final drive and
    bevel, and the tyre radius. No lap
    is faster than the track's length at this speed."""
    season = find_path(folder, "Season04")
    car = find_path(find_path(season, "Vehicles"), "Stellwyn")
    hdv = keys(os.path.join(car, "Stellwyn07.hdv"))
    engine = keys(os.path.join(car, hdv["normal"][0] + ".ini"))
    lo, step, _count = nums(engine["revlimitrange"][0])
    rev_limit = (lo + int(engine["revlimitsetting"][0]) * step) * 2.0 * 3.141592653589793 / 60.0
    gears, finals, bevel = gear_file(os.path.join(find_path(season, "common"), hdv["gearfile"][0] + ".ini"))
    fd = finals[int(hdv["finaldrivesetting"][0])]
    top = gears[int(hdv["gear%ssetting" % hdv["forwardgears"][0]][0])]
    ratio = top[1] / top[0] * fd[1] / fd[0] * bevel[1] / bevel[0]
    tyres = keys(os.path.join(find_path(season, "Vehicles"), "Tyres", hdv["tirebrand"][0]))
    radius = max(float(r) for r in tyres["radius"])
    return rev_limit / ratio * radius


def read_results(path):
    """Sections of KEY=value lines; [Slot] sections in a list, laps as (n, start, time)."""
    race, slots, cur = {}, [], None
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if line.startswith("["):
                cur = {"laps": []} if line == "[Slot]" else None
                if cur is not None:
                    slots.append(cur)
                section = line
                continue
            if "=" not in line:
                continue
            key, value = line.split("=", 1)
            if cur is not None:
                m = re.match(r"^\((\d+), (-?\d+\.\d{3}), (-?\d+\.\d{3})\)$", value)
                if key == "Lap" and m:
                    cur["laps"].append((int(m.group(1)), float(m.group(2)), float(m.group(3))))
                else:
                    cur[key] = value
            elif section == "[Race]":
                race[key] = value
    return race, slots


class WeekendRun(unittest.TestCase):
    """The sample tree with the shortened weekend, and the steps of a weekend with raw
    clients driving (each wait with a deadline, each failure saying where it stopped)."""
    EVENT_KEYS = EVENT_KEYS

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        make_sample_tree(self.folder)
        gdb = find_path(find_path(find_path(find_path(self.folder, "Season04"), "Tracks"), SCENE), SCENE + ".gdb")
        with open(gdb) as f:
            text = f.read()
        text = re.sub(r"  (Practice4|Qualify|Warmup)Duration = .*\n", "", text).replace("RaceLaps = 150", "RaceLaps = 10")
        with open(gdb, "w") as f:
            f.write(text.replace("  QualifyLaps = 2\n", "  QualifyLaps = 2\n" + self.EVENT_KEYS, 1))
        with open(os.path.join(self.folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(RACE_SETTINGS + "\n[TRACKS]\n%s\n%s\n" % (EVENT, NEXT))
        self.server = None
        self.clients, self.drivers = [], []
        self.where = "start"

    def tearDown(self):
        for d in self.drivers:
            d.stop.set()
        for c in self.clients:
            c.close()
        if self.server:
            if self.server.proc.poll() is None:
                self.server.stop(signal.SIGTERM)
            self.server.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def step(self, where):
        self.where = where
        print("weekend: " + where, flush=True)

    def wait_event(self, c, subtype, timeout, what):
        """The first 4/subtype message the client receives from now on."""
        start = len(c.messages)

        def found():
            for m in c.messages[start:]:
                if m.event and m.event.category == 4 and m.event.subtype == subtype:
                    return m
            return None
        try:
            return c.wait(found, timeout=timeout, what=what)
        except AssertionError:
            self.fail("weekend stopped %s: no 4/%d (%s) within %.0f s" % (self.where, subtype, what, timeout))

    def join(self, name):
        c = rc.join_placed(*self.ports, PASSWORD, name, CAR)
        self.clients.append(c)
        return c

    def status(self, session, timeout):
        try:
            self.server.wait_for(STATUS % session, timeout=timeout)
        except AssertionError:
            with self.server.errors_lock:
                errors = self.server.errors[-20:]
            self.fail("weekend stopped %s: the status line never showed %r; last status %s; errors:\n%s\n"
                      "crossings sent: %r" % (self.where, session, self.server.seen[-1:], "\n".join(errors),
                                              [d.sent[-8:] for d in self.drivers]))

    def to_countdown(self, names):
        """The server started, the clients joined in practice and driving, the sessions
        moved on to the race's countdown; the clients and the main path."""
        self.server = Program(self.folder, args=["trace=1"])
        ports = self.server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
        self.ports = int(ports.group(1)), int(ports.group(2))
        sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        self.step("in practice")
        self.status("Practice", 60)
        clients = [self.join(n) for n in names]
        path = MainPath(find_path(find_path(find_path(find_path(self.folder, "Season04"), "Tracks"), SCENE),
                                  SCENE + ".AIW"))
        for c in clients:
            # Side by side a row apart, so that the fast car laps the slow one beside it.
            drv = Driver(c, path, -4.0 - 8.0 * len(self.drivers), lateral=4.0 * len(self.drivers))
            self.drivers.append(drv)
            drv.start()
        # Each timed session would run its 3 s and then the minute a session with cars
        # on the track is given: the operator moves them on, as the budget of a test asks.
        for session in ("Qualifying", "Happy Hour", "Race - Countdown"):
            self.step("moving on to " + session)
            end = time.monotonic() + 30
            while True:
                reply = ask(sock, "nextsession")
                if "Moving on" in reply:
                    break
                self.assertLess(time.monotonic(), end, reply)
                time.sleep(0.5)
            self.status(session, 30)
        self.step("in the countdown")
        self.wait_event(clients[0], START_MSG, 60, "the session start")
        for d in self.drivers:
            d.set_speed(FORMATION * 0.95)
        self.status("Race - Formation", 60)
        return clients, path

    def start_line(self, driver, green):
        """Waits for the driver's first line after the green: its timed laps start."""
        end = time.monotonic() + 30
        while not [e for e in driver.sent if e[1] == 0 and e[0] > green.event.time]:
            self.assertLess(time.monotonic(), end, "weekend stopped %s: no start line after the green" % self.where)
            time.sleep(0.1)

    def next_event(self):
        """Every car finished: 120 s later the next event loads, and the race's Post
        writes its results file on the way. The file's sections."""
        self.step("waiting 120 s for the next event")
        finished = time.monotonic()
        # The 120 s run from the last car's finish, a lapped car's up to half a minute later.
        self.server.wait_for(r"^\[status\] E2E Cup \|.*\| %s \|" % NEXT, timeout=240)
        self.assertGreater(time.monotonic() - finished, 110.0)
        results_dir = os.path.join(find_path(self.folder, "Log"), "Results")
        found = glob.glob(os.path.join(results_dir, "*.txt"))
        self.assertTrue(found, "weekend stopped %s: no results file in %s" % (self.where, results_dir))
        self.assertEqual(len(found), 1)
        for d in self.drivers:
            d.stop.set()
            self.assertIsNone(d.error)
        with open(found[0]) as f:
            print(f.read(), flush=True)
        return read_results(found[0])


class RaceWeekend(WeekendRun):
    def test_a_weekend_from_practice_to_the_next_event(self):
        (a, b), path = self.to_countdown([b"Ann", b"Bob"])
        # 40 forged crossings during the formation: laps 1..40 at the line, paced
        # within the host's relay budget so that they reach race control.
        for n in range(40):
            a.send_session(CROSSING, struct.pack("<fhh", 0.5, 0, n), session=a.session, slot=a.place,
                           delivery=rc.GUARANTEED, time_s=0.5 * n)
            time.sleep(0.2)
        self.step("in the formation, waiting for the pace car to be parked and the green")
        green = self.wait_event(a, GREEN_MSG, 150, "the green flag")
        self.status("Race - Green", 10)
        for d in self.drivers:
            d.green = True
        self.drivers[0].set_speed(FAST)
        self.drivers[1].set_speed(SLOW)
        # Ten more, half a second apart, once the car has started its timed laps.
        self.step("racing, waiting for the start line")
        self.start_line(self.drivers[0], green)
        for n in range(10):
            a.send_session(CROSSING, struct.pack("<fhh", 0.5, 0, 100 + n), session=a.session, slot=a.place,
                           delivery=rc.GUARANTEED, time_s=green.event.time + 0.5 * n)
            time.sleep(0.5)
        self.step("racing, waiting for the checkered flag")
        self.status("Race - Checkered", 100)
        race, slots = self.next_event()
        laps = int(race["Race Laps"])
        self.assertEqual(laps, 3)
        track = float(race["Track Length"])
        self.assertAlmostEqual(track, path.lap, delta=1.0)
        by_driver = {s["Driver"]: s for s in slots}
        self.assertEqual(sorted(by_driver), ["Ann", "Bob"], slots)
        ann, bob = by_driver["Ann"], by_driver["Bob"]
        self.assertEqual((int(ann["Place"]), int(bob["Place"])), (1, 2))
        self.assertEqual(int(ann["Total Laps"]), laps)
        self.assertEqual(int(bob["Total Laps"]), laps - 1)
        floor = track / gearing_top_speed(self.folder)
        for s, d in zip((ann, bob), self.drivers):
            times = [t for _, _, t in s["laps"] if t > 0]
            self.assertEqual(len(times), int(s["Total Laps"]), s)
            # The laps run from the car's first line after the green to its last; the
            # elapsed time from the green itself. Both as the client saw its crossings
            # (stamped with its estimate of the host's clock).
            lines = [t for t, code, _ in d.sent if code == 0 and t > green.event.time][:len(times) + 1]
            self.assertEqual(len(lines), len(times) + 1, d.sent)
            self.assertAlmostEqual(sum(times), lines[-1] - lines[0], delta=0.25)
            self.assertAlmostEqual(sum(times) + lines[0] - green.event.time, float(s["Total ET"]), delta=0.25)
            best = float(s["Best Lap Time"])
            self.assertAlmostEqual(best, min(times), delta=0.001)
            self.assertGreater(best, floor)
        # The fast car's laps against its own speed: the host's clock, not the client's claims.
        self.assertAlmostEqual(float(ann["Best Lap Time"]), path.lap / FAST, delta=3.0)
        # The forged crossings were refused and counted against their sender.
        output = self.server.finish()
        drops = [line for line in output if re.match(r"^netcomm: dropped \d+ message\(s\) from node %d: line "
                                                     r"crossing" % a.own_id, line)]
        self.assertTrue(drops, "\n".join(output[-40:]))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
