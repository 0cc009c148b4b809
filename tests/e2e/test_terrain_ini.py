"""The real program on the sample tree laid out by tools/make-sample.sh: it reads the
season's terrain.ini at its first event, and without the file it says so and still
hosts. Waits are on output lines and trace contents, each with a deadline."""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BINARY = os.path.join(os.environ["SW_BINARY_DIR"], "stellwyn")
BUILD = os.environ["SW_BINARY_DIR"]
SOURCE = os.environ["SW_SOURCE_DIR"]
DEADLINE = 60.0


def find_folder(parent, name):
    for entry in os.listdir(parent):
        if entry.lower() == name.lower():
            return entry
    return name


class Server:
    def __init__(self, folder, errors=False):
        """With `errors`, standard error joins the lines waited on."""
        self.folder = folder
        self.lines = queue.Queue()
        self.seen = []
        self.proc = subprocess.Popen([BINARY, "trace=2"], cwd=folder, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT if errors else subprocess.DEVNULL,
                                     text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, pattern):
        end = time.time() + DEADLINE
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.time()))
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            if re.search(pattern, line):
                return
        raise AssertionError("no line matching %r; output so far:\n%s" % (pattern, "\n".join(self.seen)))

    def trace_after_init(self):
        """The trace once the first event's SpecialFX::Init has finished."""
        path = os.path.join(self.folder, find_folder(self.folder, "Log"), "trace.txt")
        end = time.time() + DEADLINE
        while time.time() < end:
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text = f.read()
                init = text.find("Entered SpecialFX::Init()")
                if init >= 0 and text.find("Entered DynMan::Init()", init) >= 0:
                    return text
            time.sleep(0.05)
        raise AssertionError("SpecialFX::Init did not finish")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class TerrainIniOnTheSampleTree(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BUILD, self.folder], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_read_at_the_first_event(self):
        self.assertTrue(os.path.exists(os.path.join(self.folder, "Season04", "Tracks", "terrain.ini")))
        self.server = Server(self.folder)
        self.server.wait_for(r"^Hosting on UDP port \d+ and TCP port \d+$")
        text = self.server.trace_after_init()
        for line in text.splitlines():
            if "Could not open" in line:
                self.assertNotIn("terrain.ini", line.lower())

    def test_missing_file_is_reported_and_the_server_hosts(self):
        os.remove(os.path.join(self.folder, "Season04", "Tracks", "terrain.ini"))
        self.server = Server(self.folder, errors=True)
        self.server.wait_for(r"^Hosting on UDP port \d+ and TCP port \d+$")
        # A track without surfaces has no ground under the cars: said on standard error too.
        self.server.wait_for(r"^Error: could not open SEASON04\\TRACKS\\terrain\.ini: "
                             r"the track has no surfaces and no height tree$")
        text = self.server.trace_after_init()
        self.assertIn("Could not open SEASON04\\TRACKS\\terrain.ini", text)
        self.assertIsNone(self.server.proc.poll())

    def test_a_scene_that_fails_to_load_is_said_on_standard_error(self):
        with open(os.path.join(self.folder, "Season04", "Tracks", "Oval", "Oval.MAS"), "r+b") as f:
            f.truncate(100)
        self.server = Server(self.folder, errors=True)
        self.server.wait_for(r"(?i)^Error: the track scene .*oval\.scn could not be loaded: ")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
