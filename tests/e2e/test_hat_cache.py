"""The real program on the sample tree: its first event builds the oval's height
tree and writes its cache in LOG/HAT, named by the scene's path; with the track's
files older than the cache the next run reads it and leaves the file alone. Waits
on trace contents, each with a deadline."""
import datetime
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "race"))
from e2e_support import TreeTest, find_folder  # noqa: E402
from test_terrain_ini import start, trace_after_init  # noqa: E402
from test_htree_probe import read_hat  # noqa: E402


def stamp(text):
    return datetime.datetime.fromisoformat(text).replace(tzinfo=datetime.timezone.utc).timestamp()


class HatCacheOnTheSampleTree(TreeTest):
    def run_event(self):
        self.server = start(self.folder)
        self.server.wait_for(r"^Hosting on UDP port \d+ and TCP port \d+$")
        trace = trace_after_init(self.folder)
        self.server.kill()
        self.server = None
        return trace

    def cache(self):
        """The one cache file, named by the scene's whole path under the tree."""
        log = os.path.join(self.folder, find_folder(self.folder, "Log"))
        hat = os.path.join(log, find_folder(log, "HAT"))
        names = os.listdir(hat)
        self.assertEqual(len(names), 1, names)
        self.assertTrue(names[0].lower().endswith("tracks+~5coval+~5coval.hat"), names)
        return os.path.join(hat, names[0])

    def test_written_then_read(self):
        trace = self.run_event()
        path = self.cache()
        self.assertNotIn("no track scene is loaded", trace)
        self.assertTrue(os.path.exists(path), os.listdir(self.folder))
        self.assertEqual(subprocess.run(["gzip", "-t", path]).returncode, 0)
        grid, table, cells = read_hat(path)
        self.assertGreater(len(cells), 0)

        tracks = os.path.join(self.folder, "Season04", "Tracks")
        oval = os.path.join(tracks, "Oval")
        old, cached = stamp("2020-01-01"), stamp("2021-01-01")
        for name in os.listdir(oval):
            os.utime(os.path.join(oval, name), (old, old))
        os.utime(os.path.join(tracks, "terrain.ini"), (old, old))
        os.utime(path, (cached, cached))
        self.run_event()
        self.assertEqual(os.stat(path).st_mtime, cached)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
