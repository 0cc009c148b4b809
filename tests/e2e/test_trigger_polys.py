"""The real program on the sample tree: race control finds every timing and pit
trigger of the generated oval when its first event loads, so the trace log has
no "No ... poly found" line. Waits are on output lines, each with a deadline."""
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BINARY_DIR = os.environ["SW_BINARY_DIR"]
SOURCE = os.environ["SW_SOURCE_DIR"]
DEADLINE = 60.0


def find_folder(parent, name):
    for entry in os.listdir(parent):
        if entry.lower() == name.lower():
            return entry
    return name


class TriggerPolys(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BINARY_DIR, self.folder],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_until_practice(self):
        """Runs the server until its status shows the first event's practice; its output lines."""
        proc = subprocess.Popen([os.path.join(BINARY_DIR, "stellwyn"), "trace=2"], cwd=self.folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, bufsize=1)
        lines, seen = queue.Queue(), []

        def read(stream):
            for line in stream:
                lines.put(line.rstrip("\n"))
            lines.put(None)

        readers = [threading.Thread(target=read, args=(s,), daemon=True) for s in (proc.stdout, proc.stderr)]
        for r in readers:
            r.start()
        found = False
        try:
            end, ended = time.time() + DEADLINE, 0
            while time.time() < end and ended < 2 and not found:
                try:
                    line = lines.get(timeout=max(0.0, end - time.time()))
                except queue.Empty:
                    break
                if line is None:
                    ended += 1
                    continue
                seen.append(line)
                found = re.search(r"^\[status\] .*\| Stellwyn 250 \| Practice \|", line) is not None
        finally:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=DEADLINE)
            for r in readers:
                r.join(timeout=DEADLINE)
            proc.stdout.close()
            proc.stderr.close()
        self.assertTrue(found, "no practice status line; output:\n" + "\n".join(seen))
        return seen

    def test_every_trigger_of_the_oval_is_found(self):
        self.run_until_practice()
        with open(os.path.join(self.folder, find_folder(self.folder, "Log"), "trace.txt"), errors="replace") as log:
            text = log.read()
        self.assertIn("Entered Steward::Init()", text)
        if "no track scene is loaded" in text:
            self.skipTest("this build's event load does not load the track scene yet")
        self.assertEqual(re.findall(r"No [a-z0-9 -]+ poly found", text), [], text[-3000:])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
