"""The real program on the sample tree loads each event's generated track: three
events back to back (the first, then two "nextevent"s) with no engine error in its
trace log; and the negative control, a tree whose archive lacks a mesh, stops the
server with the engine's reason. Waits are on output lines and the log, each with a
deadline."""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import DEADLINE, Program, TreeTest, ask, read_trace, tool  # noqa: E402

MASWRITE = tool("maswrite")


class TrackLoading(TreeTest):
    def log(self):
        return read_trace(self.folder)

    def wait_log(self, predicate, what):
        end = time.time() + DEADLINE
        while time.time() < end:
            text = self.log()
            if predicate(text):
                return text
            if self.server.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("the log never showed %s; it holds:\n%s" % (what, self.log()[-4000:]))

    def test_three_events_each_with_its_track(self):
        self.server = Program(self.folder, args=("trace=2",))
        self.server.wait_for(r"^\[status\] .*\| Stellwyn 250 \|")
        sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        for inits, event in ((2, "Stellwyn 150"), (3, "Stellwyn 250")):
            # The command is taken once the event runs (its buttons follow a frame later).
            end = time.time() + DEADLINE
            while "Moving on to the next event." not in ask(sock, "nextevent"):
                self.assertLess(time.time(), end, "nextevent never taken")
                time.sleep(0.1)
            self.server.wait_for(r"^\[status\] .*\| %s \|" % event)
            text = self.wait_log(lambda t, n=inits: t.count("Entered VidMan::Init()") >= n and
                                 t.count("Entered Game::Restart()") >= n, "event %d" % inits)
            # Each earlier event was given back before the next was loaded.
            self.assertGreaterEqual(text.count("Entered VidMan::Post()"), inits - 1)
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        text = self.log()
        self.assertNotIn("VORN error", text)
        self.assertEqual(text.count("Entered VidMan::Init()"), 3)

    def test_an_archive_without_a_mesh_stops_the_server(self):
        tracks = os.path.join(self.folder, "Season04", "Tracks", "Oval")
        mas = os.path.join(tracks, "Oval.MAS")
        names = [line.split()[0] for line in
                 subprocess.run([MASWRITE, "list", mas], check=True, capture_output=True, text=True).stdout.splitlines()
                 if line and "." in line.split()[0]]
        meshes = [n for n in names if n.upper().endswith(".MTS")]
        self.assertTrue(meshes, names)
        work = os.path.join(self.folder, "unpacked")
        os.makedirs(work)
        subprocess.run([MASWRITE, "extract", mas, "."], cwd=work, check=True, capture_output=True)
        os.remove(mas)
        subprocess.run([MASWRITE, "create", mas] + [n for n in names if n != meshes[0]], cwd=work, check=True,
                       capture_output=True)
        shutil.rmtree(work)

        self.server = Program(self.folder, args=("trace=2",))
        self.assertNotEqual(self.server.proc.wait(timeout=DEADLINE), 0)
        self.server.wait_for_error(r"^No event could be loaded: the server stops$")
        self.assertRegex(self.log(), r"VORN error loading scene file [^\n]*(?i:oval\.scn): [^\n]+")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
