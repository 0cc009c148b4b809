"""A replay plays the same whatever packs it: the race the recorder saved in process
(tests/presentation/replay_playback_test.cpp), the same bytes unpacked by zcat, and
those packed again by gzip -9 (with the file's name in the gzip header, which the
saved replay lacks) give the same pose for every car at 200 seeded playback times."""
import os
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ["SW_BINARY_DIR"]
GTEST = [os.path.join(BINARY, "tests/test_presentation"), "--gtest_filter=ReplayPlayback.PosesForTheCompressionCheck"]


class ReplayCompression(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        out = cls.tmp.name
        cls.saved = os.path.join(out, "race.Vcr")
        cls.plain = os.path.join(out, "plain.Vcr")
        cls.packed = os.path.join(out, "packed.Vcr")
        env = dict(os.environ, SW_PLAYBACK_OUT=out)
        cls.export = subprocess.run(GTEST, env=env, timeout=250, capture_output=True, text=True)
        cls.play = None
        if cls.export.returncode != 0 or not os.path.exists(cls.saved):
            return
        with open(cls.plain, "wb") as f:
            subprocess.run(["zcat", cls.saved], stdout=f, check=True, timeout=60)
        named = os.path.join(out, "named.Vcr")
        shutil.copyfile(cls.plain, named)
        with open(cls.packed, "wb") as f:
            subprocess.run(["gzip", "-9", "-c", named], stdout=f, check=True, timeout=60)
        env["SW_PLAYBACK_PLAY"] = ":".join([cls.saved, cls.plain, cls.packed])
        cls.play = subprocess.run(GTEST, env=env, timeout=250, capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def poses(self, path):
        with open(os.path.join(self.tmp.name, os.path.basename(path) + ".poses")) as f:
            return f.read().splitlines()

    def test_the_three_files_differ_as_meant(self):
        self.assertEqual(self.export.returncode, 0, self.export.stdout[-3000:])
        with open(self.saved, "rb") as f:
            saved = f.read()
        with open(self.plain, "rb") as f:
            plain = f.read()
        with open(self.packed, "rb") as f:
            packed = f.read()
        self.assertEqual(saved[:2], b"\x1f\x8b")
        self.assertNotEqual(plain[:2], b"\x1f\x8b")
        self.assertEqual(packed[:2], b"\x1f\x8b")
        self.assertTrue(packed[3] & 0x08, "gzip -9 kept no file name")  # FNAME
        self.assertNotEqual(packed, saved)

    def test_every_file_plays_the_same_poses(self):
        self.assertIsNotNone(self.play, self.export.stdout[-3000:])
        self.assertEqual(self.play.returncode, 0, self.play.stdout[-3000:])
        want = self.poses(self.saved)
        self.assertEqual(len(want), 200)
        # The race is really played: cars posed, and at many different places.
        posed = [w for line in want for w in line.split()[1:] if w != "-"]
        self.assertGreater(len(posed), 400)
        self.assertGreater(len(set(posed)), 150)
        for other in (self.plain, self.packed):
            got = self.poses(other)
            for n, (a, b) in enumerate(zip(want, got)):
                self.assertEqual(a, b, "%s, time %d" % (os.path.basename(other), n))
            self.assertEqual(len(got), len(want))


if __name__ == "__main__":
    unittest.main()
