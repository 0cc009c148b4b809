"""The real program on the sample tree that tools/make-sample.sh lays out: its first
event loads the generated waypoint file without a notice, and the status line shows
the event named by the generated event file; the search grid finds the track's
extents. Waits are on output lines, each with a deadline."""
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


class SampleTree(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BINARY_DIR, self.folder],
                       check=True, timeout=120)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_loading_screen_files(self):
        # The picture as Pillow reads it, the frames as our archive tool lists them.
        from PIL import Image
        with Image.open(os.path.join(self.folder, "Season04", "Tracks", "Load.jpg")) as img:
            self.assertEqual((img.format, img.size), ("JPEG", (800, 600)))
        listing = subprocess.run([os.path.join(BINARY_DIR, "tools", "maswrite"), "list",
                                  os.path.join(self.folder, "Options", "LULOAD.MAS")],
                                 check=True, capture_output=True, text=True).stdout
        names = [line.split()[0] for line in listing.splitlines() if line.startswith("LULOAD")]
        self.assertEqual(names, ["LULOAD%04d.TGA" % n for n in range(1, 5)])

    def run_until(self, pattern):
        """Runs the server until a line matches pattern; every line it wrote to its outputs."""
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
        try:
            end, ended, found = time.time() + DEADLINE, 0, False
            while time.time() < end and ended < 2 and not found:
                try:
                    line = lines.get(timeout=max(0.0, end - time.time()))
                except queue.Empty:
                    break
                if line is None:
                    ended += 1
                    continue
                seen.append(line)
                found = re.search(pattern, line) is not None
            self.assertTrue(found, "no line matching %r; output:\n%s" % (pattern, "\n".join(seen)))
        finally:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=DEADLINE)
            for r in readers:
                r.join(timeout=DEADLINE)
            proc.stdout.close()
            proc.stderr.close()
        while not lines.empty():
            line = lines.get()
            if line is not None:
                seen.append(line)
        return seen

    def trace(self):
        with open(os.path.join(self.folder, find_folder(self.folder, "Log"), "trace.txt"), errors="replace") as log:
            return log.read()

    def test_first_event_reads_its_waypoints(self):
        seen = self.run_until(r"^\[status\] .*\| Stellwyn 250 \|")
        self.assertFalse([l for l in seen if "Waypoint file" in l], "\n".join(seen))
        text = self.trace()
        self.assertIn("Entered AIDatabase::Init()", text)
        self.assertNotIn("Waypoint file", text)
        m = re.search(r"Read waypoint file \S*Oval\.AIW: (\d+) waypoints", text, re.IGNORECASE)
        self.assertIsNotNone(m, text[-2000:])
        self.assertGreater(int(m.group(1)), 300)

    def test_every_trigger_of_the_oval_is_found(self):
        self.run_until(r"^\[status\] .*\| Stellwyn 250 \| Practice \|")
        text = self.trace()
        self.assertIn("Entered Steward::Init()", text)
        self.assertNotIn("no track scene is loaded", text)
        self.assertEqual(re.findall(r"No [a-z0-9 -]+ poly found", text), [], text[-3000:])

    def test_the_search_grid_finds_the_tracks_extents(self):
        # The grid is built from the loaded track before the race field files the walls in it.
        self.run_until(r"^\[status\] .*\| Stellwyn 250 \| Practice \|")
        text = self.trace()
        self.assertIn("Entered DynMan::Init()", text)
        self.assertNotIn("Could not get extents", text)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
