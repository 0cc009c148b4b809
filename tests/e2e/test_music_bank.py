"""The real program on the sample tree: with no music files in the music folder,
Sound::Enter loads the music bank as bank 100 (the trace log says so), and the file
make-sample.sh wrote there reads with a reader written from the layout (struct).
A music file in the folder means no bank; a bank with a cut index is refused with
its line. Waits are on log and status lines, each with a deadline."""
import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import SOURCE, Program, TreeTest, find_path, read_trace, trace_path, wait_until  # noqa: E402

BANK_CHECK = os.path.join(SOURCE, "tests", "audio", "bank_check.py")
# Config.ini's unquoted music folder may arrive upper-cased.
BANK = r'"Audio\\Music\\musicHD\.SDT"'
LOADED = re.compile(r"Sound bank 100 loaded: " + BANK + ", 4 entries", re.IGNORECASE)
CUT = re.compile(r"Sound bank 100 not loaded: " + BANK + " has no whole index", re.IGNORECASE)
STATUS = r"^\[status\] .*\| Practice \|"


class MusicBank(TreeTest):
    def music(self):
        return find_path(find_path(self.folder, "Audio"), "Music")

    def run_until_practice(self):
        self.server = Program(self.folder, args=["trace=2"])
        self.server.wait_for(STATUS)
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        return read_trace(self.folder)

    def test_the_sample_trees_bank_is_loaded_after_enter(self):
        self.assertEqual(os.listdir(self.music()), ["musicHD.SDT"], "no other music there")
        out = subprocess.run([sys.executable, BANK_CHECK, "entries", os.path.join(self.music(), "musicHD.SDT")],
                             check=True, capture_output=True, text=True).stdout.split("\n")
        self.assertEqual(out[0], "4")
        flags = [int(line.split()[5]) for line in out[1:5]]
        decoded = [int(line.split()[6]) for line in out[1:5]]
        # Two PCM tones, then two Layer II entries carrying their decoded sizes.
        self.assertEqual([f & 0x24 for f in flags], [0, 0, 0x24, 0x24])
        self.assertTrue(all(d > 0 and d % 4608 in (0, 2304) for d in decoded[2:]), decoded)

        self.server = Program(self.folder, args=["trace=2"])
        def loaded():
            text = read_trace(self.folder)
            return text if LOADED.search(text) else None
        text = wait_until(loaded, what="the trace log to say bank 100 loaded")
        self.assertIn("Entered Sound::Enter()", text[:LOADED.search(text).start()])
        self.assertNotIn("Sound bank 100 not loaded", text)
        self.server.wait_for(STATUS)
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)

    def test_music_files_or_a_cut_index_leave_no_bank(self):
        bank = os.path.join(self.music(), "musicHD.SDT")
        with open(bank, "rb") as f:
            whole = f.read()
        cases = [
            ("a song in the folder", "Song.WAV", whole, None),
            ("an index cut inside its offsets", None, whole[:9], CUT),
        ]
        for what, song, data, line in cases:
            with self.subTest(what):
                if song:
                    with open(os.path.join(self.music(), song), "wb") as f:
                        f.write(whole[:100])
                with open(bank, "wb") as f:
                    f.write(data)
                text = self.run_until_practice()
                self.assertIn("Entered Sound::Enter()", text)
                self.assertNotIn("Sound bank 100 loaded", text)
                if line:
                    self.assertRegex(text, line)
                else:
                    self.assertNotIn("Sound bank 100", text)
                if song:
                    os.remove(os.path.join(self.music(), song))
                os.remove(trace_path(self.folder))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
