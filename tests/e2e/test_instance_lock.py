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

    def test_refused_in_folders_another_tree_writes(self):
        # A second tree whose Config.ini names the first tree's log and save folders
        # used to run beside it, truncate its trace log and take its control socket.
        first_folder = self.tree()
        self.host(first_folder)
        log = trace_path(first_folder)
        log_dir = os.path.dirname(log)
        save_dir = os.path.join(first_folder, "Save")
        socket_path = os.path.join(save_dir, "DedicatedServer.sock")
        socket_inode = os.stat(socket_path).st_ino
        with open(log, "rb") as f:
            log_head = f.read()

        for key, shared in (("LOGDIR", log_dir), ("SAVEDIR", save_dir)):
            with self.subTest(key):
                second_folder = self.tree()
                config = os.path.join(second_folder, "Config.ini")
                with open(config) as f:
                    text = f.read()
                own = "%s=%s\\" % (key, "Log" if key == "LOGDIR" else "Save")
                self.assertIn(own, text)
                with open(config, "w") as f:
                    f.write(text.replace(own, "%s=%s/" % (key, shared)))
                run = run_second(second_folder)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(REFUSED, run.stderr.splitlines())
                # The first one's trace log goes on from where it was; its control
                # socket is the one it made.
                with open(log, "rb") as f:
                    self.assertTrue(f.read().startswith(log_head))
                self.assertEqual(os.stat(socket_path).st_ino, socket_inode)
                self.assertIsNone(self.servers[0].proc.poll())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
