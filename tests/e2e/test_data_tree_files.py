"""Files of the data tree that are not regular files: links to /dev/zero and FIFOs
standing as a car, a tyre brand and terrain.ini are refused with one line each and
the server hosts as usual; a stop signal during a slow start-up ends the program at
once. The real program on the sample tree laid out by tools/make-sample.sh; waits
are on output lines and trace contents, each with a deadline."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY_DIR as BUILD, DEADLINE, SOURCE, Program, trace_path  # noqa: E402
from test_dedicated_server import SETTINGS, make_tree  # noqa: E402

REFUSED = "Refused data file: "


def trace_text(folder):
    try:
        with open(trace_path(folder), errors="replace") as f:
            return f.read()
    except (OSError, AssertionError):
        return ""


def wait_trace(folder, *needles):
    end = time.time() + DEADLINE
    while time.time() < end:
        text = trace_text(folder)
        at = 0
        for needle in needles:
            at = text.find(needle, at)
            if at < 0:
                break
        else:
            return text
        time.sleep(0.05)
    raise AssertionError("the trace never showed %r" % (needles,))


class DataTreeFiles(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def sample_tree(self):
        subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BUILD, self.folder], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)

    def test_devices_and_fifos_are_refused_and_the_server_hosts(self):
        self.sample_tree()
        for terrain_kind in ("zero", "fifo"):
            with self.subTest(terrain_kind):
                try:
                    self.run_planted(terrain_kind)
                finally:
                    self.server.kill()
                    self.server = None

    def run_planted(self, terrain_kind):
        vehicles = os.path.join(self.folder, "Season04", "Vehicles")
        terrain = os.path.join(self.folder, "Season04", "Tracks", "terrain.ini")
        os.makedirs(os.path.join(vehicles, "ZZZ"), exist_ok=True)
        os.makedirs(os.path.join(vehicles, "YYY"), exist_ok=True)
        log = os.path.dirname(trace_path(self.folder)) if trace_text(self.folder) else None
        if log:
            shutil.rmtree(log)
        planted = {
            os.path.join(vehicles, "ZZZ", "ZZZ.veh"): "zero",
            os.path.join(vehicles, "ZZZ", "Zero.tbc"): "zero",
            os.path.join(vehicles, "YYY", "YYY.veh"): "fifo",
            os.path.join(vehicles, "YYY", "Fifo.tbc"): "fifo",
            terrain: terrain_kind,
        }
        for path, kind in planted.items():
            if os.path.lexists(path):
                os.remove(path)
            if kind == "zero":
                os.symlink("/dev/zero", path)
            else:
                os.mkfifo(path)
        start = time.time()
        self.server = Program(self.folder, args=["trace=2"])
        self.server.wait_for(r"^Hosting on UDP port \d+ and TCP port \d+$")
        wait_trace(self.folder, "Entered SpecialFX::Init()", "Entered DynMan::Init()")
        hosted_s = time.time() - start
        with self.server.errors_lock:
            errors = list(self.server.errors)
        refused = [line for line in errors if line.startswith(REFUSED)]
        for path in planted:
            name = os.path.relpath(path, self.folder)
            lines = [line for line in refused if line.lower().endswith((name + ": not a regular file").lower())]
            self.assertEqual(len(lines), 1, "%s in:\n%s" % (name, "\n".join(refused)))
        self.assertEqual(len(refused), len(planted), "\n".join(refused))
        self.assertIsNone(self.server.proc.poll())
        print("hosted and loaded the first event in %.1f s" % hosted_s)

    def test_stop_signal_during_a_slow_start(self):
        make_tree(self.folder)
        with open(os.path.join(self.folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(SETTINGS + "\n[TRACKS]\nAlpha 300\n")
        # Many cars, each a link to one long (but allowed) car file: the vehicle list
        # takes many seconds to read.
        cars = os.path.join(self.folder, "Season04", "Vehicles", "Many")
        os.makedirs(cars)
        long_car = os.path.join(self.folder, "long.txt")
        with open(long_car, "w") as f:
            f.write('Number="9"\nTeam="Many"\n' + 'Description="slow"\n' * 50000)
        for i in range(400):
            os.symlink(long_car, os.path.join(cars, "car%03d.veh" % i))
        self.server = Program(self.folder, args=["trace=2"])
        self.server.wait_for(r"^Initializing Stellwyn Dedicated Server\.\.\.$")
        wait_trace(self.folder, "Entered Game::Enter()")
        signalled = time.time()
        self.server.proc.send_signal(signal.SIGINT)
        try:
            code = self.server.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            code = None
        ended_s = time.time() - signalled
        self.assertIsNotNone(code, "still running %.0f s after the signal" % DEADLINE)
        self.assertLess(ended_s, 2.0)
        self.assertEqual(code, 0)
        self.assertIn("Stop signal during start-up", trace_text(self.folder))
        print("ended %.2f s after the signal" % ended_s)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
