"""The display set-up program records the headless adapter in Config.ini: the
VIDEOGUID and VIDEODRIVER lines the server reads in [COMPONENTS] (up to its first
blank line) replaced or added, every other byte kept; read back by Python's
configparser where that reads as the server does."""
import configparser
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["SW_BINARY_DIR"]
SETUP = os.path.join(BUILD, "3DCONFIG.EXE")
GUID = "5354454C-4C57-594E-4845-41444C455353"


def run(folder, *args):
    return subprocess.run([SETUP] + list(args), cwd=folder, capture_output=True, timeout=30)


class RecordsTheAdapter(unittest.TestCase):
    def test_table(self):
        g = "VIDEOGUID=" + GUID
        cases = [
            ("blank guid in the sample layout",
             "[COMPONENTS]\nSEASONDIR=Season04\\\nVIDEOGUID=\nVIDEODRIVER=0\nVIDEOMODE=0\n\n[INSTALL]\nINSTALLFROM=\n",
             "[COMPONENTS]\nSEASONDIR=Season04\\\n" + g + "\nVIDEODRIVER=0\nVIDEOMODE=0\n\n[INSTALL]\nINSTALLFROM=\n"),
            ("crlf, other case, blanks round the key, another driver",
             "[components]\r\n videoguid = ABC\r\nVideoDriver=3\r\n",
             "[components]\r\n" + g + "\r\nVIDEODRIVER=0\r\n"),
            ("missing lines go to the section's end, before its blank line",
             "[COMPONENTS]\nSEASONDIR=S\\\n\n\n[INSTALL]\nVIDEOGUID=x\n",
             "[COMPONENTS]\nSEASONDIR=S\\\n" + g + "\nVIDEODRIVER=0\n\n\n[INSTALL]\nVIDEOGUID=x\n"),
            ("every one of several: the server takes the last",
             "[COMPONENTS]\nVIDEOGUID=a\nVIDEOGUID=b\nVIDEODRIVER=1\nVIDEODRIVER=2",
             "[COMPONENTS]\n" + g + "\n" + g + "\nVIDEODRIVER=0\nVIDEODRIVER=0"),
            ("last line without its end",
             "[COMPONENTS]\nVIDEODRIVER=7",
             "[COMPONENTS]\nVIDEODRIVER=0\n" + g + "\n"),
            ("no section: a new one at the end, after a blank line",
             "[INSTALL]\nINSTALLTO=",
             "[INSTALL]\nINSTALLTO=\n\n[COMPONENTS]\n" + g + "\nVIDEODRIVER=0\n"),
            ("empty file", "", "[COMPONENTS]\n" + g + "\nVIDEODRIVER=0\n"),
        ]
        # Lines after the section's blank line are not the server's: left alone (configparser
        # would read them, so it is not asked here).
        unread = ("[COMPONENTS]\nA=1\n\nVIDEOGUID=old\n[COMPONENTS] // again\nB=2\n",
                  "[COMPONENTS]\nA=1\n\nVIDEOGUID=old\n[COMPONENTS] // again\nB=2\n" + g + "\nVIDEODRIVER=0\n")
        self.check(*unread, parse=False)
        for name, before, after in cases:
            with self.subTest(name):
                self.check(before, after)

    def check(self, before, after, parse=True):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "Config.ini")
            with open(path, "wb") as f:
                f.write(before.encode())
            os.chmod(path, 0o640)
            r = run(folder, "/some/where/stellwyn")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"3DCONFIG: display set-up for /some/where/stellwyn", r.stdout)
            with open(path, "rb") as f:
                self.assertEqual(f.read().decode(), after)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
            self.assertEqual(sorted(os.listdir(folder)), ["Config.ini"])  # no temporary left
            if not parse:
                return
            ini = configparser.ConfigParser(interpolation=None, strict=False)
            ini.read(path)
            self.assertEqual(ini["COMPONENTS" if ini.has_section("COMPONENTS") else "components"]["videoguid"],
                             GUID)

    def test_config_argument_and_refusals(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "Sub"))
            other = os.path.join(folder, "Sub", "My.ini")
            with open(other, "w") as f:
                f.write("[COMPONENTS]\nVIDEOGUID=\n")
            r = run(folder, "/x/stellwyn", "config=sub\\MY.INI")  # a game path: any case, backslashes
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(other) as f:
                self.assertEqual(f.read(), "[COMPONENTS]\nVIDEOGUID=" + GUID + "\nVIDEODRIVER=0\n")

            # No file: nothing is written, and it says so.
            r = run(folder, "/x/stellwyn")
            self.assertNotEqual(r.returncode, 0)
            self.assertIn(b"nothing written", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(folder, "Config.ini")))

            # A link is not followed; a huge file is not read.
            os.symlink(other, os.path.join(folder, "Config.ini"))
            with open(other, "w") as f:
                f.write("[COMPONENTS]\nVIDEOGUID=\n")
            r = run(folder, "/x/stellwyn")
            self.assertNotEqual(r.returncode, 0)
            with open(other) as f:
                self.assertEqual(f.read(), "[COMPONENTS]\nVIDEOGUID=\n")
            os.unlink(os.path.join(folder, "Config.ini"))
            big = "[COMPONENTS]\nVIDEOGUID=\n" + ";" * (2 << 20) + "\n"
            with open(os.path.join(folder, "Config.ini"), "w") as f:
                f.write(big)
            r = run(folder, "/x/stellwyn")
            self.assertNotEqual(r.returncode, 0)
            self.assertIn(b"larger than", r.stderr)
            with open(os.path.join(folder, "Config.ini")) as f:
                self.assertEqual(f.read(), big)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
