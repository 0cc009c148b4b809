"""Shared by the front-end harness's profile checks: a test on its own sample tree
that runs scripts through tools/frontend_harness, and this side's own reader of the
saved profile (Key="value" lines, plain or gzip)."""
import gzip
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_support import TreeTest, find_path, tool  # noqa: E402

HARNESS = tool("frontend_harness")
LINE = re.compile(r'^\s*([^=]+?)\s*=\s*(.*?)\s*$')


def profile_lines(path):
    """The profile's lines, gzip or plain."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return data.decode("latin-1").splitlines()


def read_profile(path):
    """Key to value text as written (quotes kept), in file order."""
    out = {}
    for raw in profile_lines(path):
        line = raw.split("//", 1)[0]
        m = LINE.match(line)
        if m:
            out[m.group(1)] = m.group(2)
    return out


class HarnessTest(TreeTest):
    def write_layout(self, text):
        with open(os.path.join(find_path(self.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(text)

    def run_harness(self, script):
        """Runs the script on the tree; the harness's standard output."""
        out = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", out]))
        path = os.path.join(out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        r = subprocess.run([HARNESS, "--script", path, "--out", out, "--", "trace=2"], cwd=self.folder,
                           capture_output=True, text=True, timeout=200, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        return r.stdout

    def profile_path(self):
        """The one profile the runs made."""
        save = find_path(self.folder, "Save")
        found = [os.path.join(d, n) for d, _, files in os.walk(save) for n in files if n.upper().endswith(".PLR")]
        self.assertEqual(len(found), 1, found)
        return found[0]
