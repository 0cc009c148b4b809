"""One server per data tree: a second copy in the same tree stops without touching
the first one's log; a killed copy leaves no lock behind; another tree runs beside
it. The lock is checked from outside with Python's own fcntl.flock."""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY, Program, trace_path  # noqa: E402
from test_dedicated_server import SETTINGS, make_tree  # noqa: E402

LOCK = "Stellwyn_APP_MUTEX_.lock"
REFUSED = "Error: Another instance of Stellwyn is already running."


def hosting_tree():
    folder = tempfile.mkdtemp()
    make_tree(folder)
    with open(os.path.join(folder, "Save", "DedicatedServer.ini"), "w") as f:
        f.write(SETTINGS + "\n[TRACKS]\nAlpha 300\n")
    return folder


def start_hosting(folder):
    server = Program(folder, args=["trace=2"])
    server.wait_for(r"^Hosting on UDP port \d+ and TCP port \d+$")
    return server


def run_second(folder):
    return subprocess.run([BINARY, "trace=2"], cwd=folder, capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL)


class InstanceLock(unittest.TestCase):
    def setUp(self):
        self.folders = []
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.kill()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)

    def tree(self):
        folder = hosting_tree()
        self.folders.append(folder)
        return folder

    def host(self, folder):
        server = start_hosting(folder)
        self.servers.append(server)
        return server

    def test_second_copy_refused_then_free_after_a_kill(self):
        folder = self.tree()
        first = self.host(folder)
        log = trace_path(folder)
        before = os.path.getsize(log)
        self.assertGreater(before, 0)

        second = run_second(folder)
        self.assertNotEqual(second.returncode, 0)
        self.assertIn(REFUSED, second.stderr.splitlines())
        self.assertIsNone(first.proc.poll())  # the first runs on
        self.assertGreaterEqual(os.path.getsize(log), before)  # its log was not truncated

        # While it runs nobody else gets the lock.
        with open(os.path.join(folder, LOCK), "rb") as f:
            with self.assertRaises(BlockingIOError):
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)

        # A second tree is another installation.
        other = self.host(self.tree())
        self.assertIsNone(other.proc.poll())

        # A SIGKILL leaves no lock behind.
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait(timeout=60)
        self.host(folder)

    def test_refused_while_another_program_holds_the_lock(self):
        folder = self.tree()
        with open(os.path.join(folder, LOCK), "wb") as f:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            run = run_second(folder)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(REFUSED, run.stderr.splitlines())
        # Nothing of the tree was opened: no trace log was made.
        self.assertFalse([e for e in os.listdir(folder) if e.lower() == "log"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
