"""The career season of the dedicated server's profile: after the first start has
made the profile "Player", a Career.ini written by tools/career_probe is read at the
next start, which reaches hosting and leaves the file as it was (the server writes
no existing profile); a Career.ini of about 1 MB that expands past 1 GB, and one of
60 participants, still let the server reach hosting, each with one limit line that
names the file."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, TreeTest, find_path, tool, trace_path  # noqa: E402

HOSTING = r"^Hosting on UDP port (\d+) and TCP port (\d+)$"


def gzip_bytes(chunks):
    """A gzip file of the chunks at the best compression, with the stream's own header."""
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    out = [z.compress(c) for c in chunks]
    out.append(z.flush())
    return b"".join(out)


class CareerFile(TreeTest):
    def start_and_stop(self):
        with open(trace_path(self.folder), "w"):
            pass
        self.server = Program(self.folder, args=["trace=1"])
        self.server.wait_for(HOSTING)
        self.server.finish(signal.SIGTERM)
        self.assertEqual(self.server.proc.returncode, 0)
        self.server = None
        with open(trace_path(self.folder), errors="replace") as f:
            return f.read()

    def test_read_at_enter_within_bounds(self):
        self.server = Program(self.folder, args=["trace=1"])
        self.server.wait_for(HOSTING)
        self.server.finish(signal.SIGTERM)
        self.server = None
        profile = find_path(find_path(self.folder, "Save"), "Player")
        career = os.path.join(profile, "Career.ini")

        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run([tool("career_probe"), "--career-file"], cwd=tmp, capture_output=True, text=True,
                                 timeout=120)
            self.assertEqual(out.returncode, 0, out.stderr)
            shutil.copy(os.path.join(tmp, "Save", "Max", "Career.ini"), career)
        with open(career, "rb") as f:
            probe = f.read()
        trace = self.start_and_stop()
        self.assertNotIn("Career.ini: more than", trace)
        with open(career, "rb") as f:
            self.assertEqual(f.read(), probe)

        # 60 participants, each with a statistics block: 48 kept, the rest read past.
        block = "Participant\n{\n  VehicleFile=A.VEH\n  Stats\n  {\n    NumRaces=1\n    FinishPos=1\n  }\n}\n\n"
        with open(career, "w", encoding="ascii") as f:
            f.write("SeasonType=0\n\n" + block * 60)
        limits = [l for l in self.start_and_stop().splitlines() if "more than 48 participants" in l]
        self.assertEqual(len(limits), 1, limits)
        self.assertIn("Career.ini", limits[0])

        # About 1 MB of gzip that expands past 1 GB: read to the 16 MiB bound only (lines
        # long enough that the text's bound comes before the line count's).
        line = (b"Unknown=" + b"1" * 56 + b"\n") * (1 << 14)
        with open(career, "wb") as f:
            f.write(gzip_bytes(line for _ in range(1100)))
        self.assertLess(os.path.getsize(career), 4 << 20)
        limits = [l for l in self.start_and_stop().splitlines() if "more than 16 MiB of text" in l]
        self.assertEqual(len(limits), 1, limits)
        self.assertIn("Career.ini", limits[0])


if __name__ == "__main__":
    unittest.main()
