"""The real program on the sample tree laid out by tools/make-sample.sh: the sample cars
and their tyre brand load without a level-1 message from the car data readers, and
after the first event's Init every scene has its setup folder beside the profile."""
import os
import queue
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = os.environ["SW_SOURCE_DIR"]
BUILD = os.environ["SW_BINARY_DIR"]
BINARY = os.path.join(BUILD, "stellwyn")
DEADLINE = 60.0


def wait_for_line(proc, lines, pattern):
    end = time.time() + DEADLINE
    seen = []
    while time.time() < end:
        try:
            line = lines.get(timeout=max(0.0, end - time.time()))
        except queue.Empty:
            break
        if line is None:
            break
        seen.append(line)
        if re.search(pattern, line):
            return
    raise AssertionError("no line matching %r; output so far:\n%s" % (pattern, "\n".join(seen)))


def find(parent, name):
    for entry in os.listdir(parent):
        if entry.lower() == name.lower():
            return os.path.join(parent, entry)
    raise AssertionError("no %s in %s" % (name, parent))


class SampleTree(unittest.TestCase):
    def test_cars_and_setup_folders(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BUILD, root], check=True,
                           timeout=300)
            proc = subprocess.Popen([BINARY, "trace=1"], cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True, bufsize=1)
            lines = queue.Queue()

            def read():
                for line in proc.stdout:
                    lines.put(line.rstrip("\n"))
                lines.put(None)

            threading.Thread(target=read, daemon=True).start()
            try:
                wait_for_line(proc, lines, r"^\[status\] Stellwyn Sample Server \|.*\| Practice \|")
            finally:
                if proc.poll() is None:
                    proc.send_signal(signal.SIGINT)
                rc = proc.wait(timeout=DEADLINE)
                proc.stdout.close()
            self.assertEqual(rc, 0)
            with open(os.path.join(find(root, "Log"), "trace.txt")) as f:
                log = f.read()
            self.assertNotIn("No tire brands", log)
            for line in log.split("\n"):
                self.assertIsNone(re.match(r"(vehload|tire_manager|garage)", line), line)
                if "Could not find" in line:
                    self.assertIn("Could not find any vehicle paint schemes", line)
            settings = [os.path.join(base, d) for base, dirs, _ in os.walk(os.path.join(root, "Save"))
                        for d in dirs if d == "Settings"]
            self.assertEqual(len(settings), 1)
            self.assertEqual(sorted(os.listdir(settings[0])), ["Oval", "Stellwyn_Road"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
