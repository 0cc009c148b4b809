"""The real program on the sample tree that tools/make-sample.sh lays out: its first
event loads the generated waypoint file without a notice, and the status line shows
the event named by the generated event file; the search grid finds the track's
extents. Waits are on output lines, each with a deadline."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, find_folder, make_sample_tree, tool  # noqa: E402


class SampleTree(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        make_sample_tree(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_loading_screen_files(self):
        # The picture as Pillow reads it, the frames as our archive tool lists them.
        from PIL import Image
        with Image.open(os.path.join(self.folder, "Season04", "Tracks", "Load.jpg")) as img:
            self.assertEqual((img.format, img.size), ("JPEG", (800, 600)))
        listing = subprocess.run([tool("maswrite"), "list",
                                  os.path.join(self.folder, "Options", "LULOAD.MAS")],
                                 check=True, capture_output=True, text=True).stdout
        names = [line.split()[0] for line in listing.splitlines() if line.startswith("LULOAD")]
        self.assertEqual(names, ["LULOAD%04d.TGA" % n for n in range(1, 5)])

    def test_system_font_archive(self):
        # FONT.MAS holds the bitmap-font picture; Pillow finds its signal colours and grid.
        from PIL import Image
        archive = os.path.join(self.folder, "Options", "FONT.MAS")
        listing = subprocess.run([tool("maswrite"), "list", archive],
                                 check=True, capture_output=True, text=True).stdout
        self.assertIn("2003TRI14.TGA", [line.split()[0] for line in listing.splitlines() if line.strip()])
        out = tempfile.mkdtemp()
        try:
            subprocess.run([tool("maswrite"), "extract", archive, out], check=True, capture_output=True)
            with Image.open(os.path.join(out, "2003TRI14.TGA")) as img:
                rgb = img.convert("RGB")
                w, h = rgb.size
                self.assertEqual([rgb.getpixel((w - k, h - 2)) for k in (3, 2, 1)],
                                 [(0, 255, 0), (0, 0, 0), (255, 0, 255)])
                cell = next(x for x in range(1, w) if rgb.getpixel((x, 1)) == (255, 0, 255))
                line = next(y for y in range(1, h) if rgb.getpixel((1, y)) == (255, 0, 255))
                self.assertEqual((w // cell, h // line), (16, 6))
        finally:
            shutil.rmtree(out, ignore_errors=True)

    def run_until(self, pattern):
        """Runs the server until a line matches pattern; every line it wrote to its outputs."""
        server = Program(self.folder, args=["trace=2"])
        try:
            server.wait_for(pattern)
        finally:
            seen = server.finish()
            server.kill()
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
