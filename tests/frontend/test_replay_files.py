"""The replay buttons in the real program, through the front-end harness on the
sample tree with a replay page of its own. The replay folder (VCR) holds a
recording the recorder made in process (tests/presentation, the playback test's
race) and copies of it, beside crafted names that unescape to paths leading out
of the folder; victims lie beside the folder, in the tree's root and (for the
absolute name) named by their full path.

The script plays, deletes and renames every crafted row, renames one replay onto
another through the overwrite page and deletes a read-only copy. The tree is
walked with os.walk before and after: only the expected names in VCR changed,
every victim keeps its bytes (sha256), the renamed replay is the very file that
was renamed (its inode) with the recording's bytes, and the independent reader
(tests/presentation/vcr_reader.py) reads it whole. Each refusal left one line
naming it in the trace."""
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "presentation"))
from e2e_support import BINARY_DIR, TreeTest, find_path, read_trace, tool, tree_hashes as tree  # noqa: E402
import vcr_reader  # noqa: E402

HARNESS = tool("frontend_harness")

# Layout units, drawn 1:1 in the 800 x 600 mode. The list shows one row at a time,
# so a row is chosen by scrolling it to the top and clicking there.
LIST = (50, 50, 400, 24)
NAME = (50, 300, 300, 20)
BUTTONS = {"PLAY": "APP_Button_PlayReplay", "DELETE": "APP_Button_DeleteReplay",
           "RENAME": "APP_Button_ReplayRenameConfirm"}
YES = (300, 200, 200, 40)
# Scan codes: Back, and the letters typed as new names.
KEY_BACK, KEY_B, KEY_X = 14, 0x30, 0x2D


def button_rect(name):
    return (500, 100 + 60 * list(BUTTONS).index(name), 200, 40)


def gizmo(kind, name, rect, page=None):
    actions = ('      ACTIONS="Release"\n      {\n        DO_PAGE="%s"\n      }\n' % page) if page else ""
    return ('    GIZMO="%s"\n    {\n      NAME="%s"\n      ATTRIBUTESET="LOOK"\n      POS-W-H=(%d, %d, %d, %d)\n%s'
            '    }\n' % ((kind, name) + tuple(rect) + (actions,)))


def screen():
    main = gizmo("APP_Unique_Selbox_ReplayFileList", "LIST", LIST)
    main += gizmo("ZQ_TextInput_RenameReplay", "NAME", NAME)
    for name, kind in BUTTONS.items():
        main += gizmo(kind, name, button_rect(name))
    pages = {"REPLAYS": main,
             "REPLAY OVERWRITE CONFIRM": gizmo("APP_Button_ReplayRenameConfirm", "YES", YES, "REPLAYS")}
    text = 'SOURCE_MAS="FONT.MAS"\nSOURCE_MAS="SCREENS.MAS"\nATTRIBUTESET="LOOK"\n{\n'
    text += "".join('  FONT%d="2003Tri14"\n' % i for i in range(1, 5)) + "}\n\n"
    text += 'LAYER="NORMAL"\n{\n  NAME="MAIN"\n'
    for name, body in pages.items():
        text += '  PAGE=""\n  {\n    NAME="%s"\n    SURFACE="MainBack.tga"\n%s  }\n' % (name, body)
    return text + '}\n\nDOPAGE="REPLAYS"\n'


def escaped_path(path):
    """A full path spelled as one file name: every character the escape would
    change, and each '/', as "+~xx"."""
    keep = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%&'(),-.;=@[]^_`{}~")
    return "".join(c if c in keep else "+~%02X" % ord(c) for c in path)


def center(rect):
    l, t, w, h = rect
    return "mouse %d %d\nframes 1\n" % (l + w // 2, t + h // 2)


def click(rect):
    return center(rect) + "click\nframes 2\n"


class Selector:
    """Clicks on list rows; the list keeps its scroll position, which is followed
    here so that each choice wheels only the difference (one row a command)."""

    def __init__(self):
        self.top = 0

    def select(self, row):
        step = "wheel %d\nframes 1\n" % (1 if row < self.top else -1)
        s = center(LIST) + step * abs(row - self.top)
        self.top = row
        l, t, _, _ = LIST
        return s + "mouse %d %d\nframes 1\nclick\nframes 2\n" % (l + 20, t + 3)

    def refilled(self, rows):
        """After a refill the position is clamped to the last row."""
        self.top = min(self.top, rows - 1)


def type_name(keys, backs):
    return click(NAME) + "key %d\nframes 1\n" % KEY_BACK * backs + "".join("key %d\nframes 1\n" % k for k in keys)


class ReplayFiles(TreeTest):
    def setUp(self):
        super().setUp()
        self.out = tempfile.mkdtemp()
        self.addCleanup(lambda: shutil.rmtree(self.out, True))
        made = subprocess.run([os.path.join(BINARY_DIR, "tests/test_presentation"),
                               "--gtest_filter=ReplayPlayback.SeeksForTheIndependentReader"],
                              env=dict(os.environ, SW_PLAYBACK_OUT=self.out), timeout=250, capture_output=True,
                              text=True)
        self.assertEqual(made.returncode, 0, made.stdout[-3000:])
        with open(os.path.join(self.out, "race.Vcr"), "rb") as f:
            self.recording = f.read()
        with open(os.path.join(find_path(self.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen())

    def run_script(self, script):
        path = os.path.join(self.out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        r = subprocess.run([HARNESS, "--script", path, "--out", self.out, "--", "trace=1"], cwd=self.folder,
                           capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        return r.stdout.splitlines()

    def test_buttons_stay_inside_the_replay_folder(self):
        vcr = os.path.join(self.folder, "VCR")
        os.makedirs(vcr, exist_ok=True)
        for name in ("a.Vcr", "b.Vcr", "c.Vcr"):
            with open(os.path.join(vcr, name), "wb") as f:
                f.write(self.recording)
        b_before = hashlib.sha256(self.recording + b"b").hexdigest()
        with open(os.path.join(vcr, "b.Vcr"), "ab") as f:
            f.write(b"b")  # told apart from a's bytes
        os.chmod(os.path.join(vcr, "c.Vcr"), stat.S_IRUSR | stat.S_IRGRP)
        victim = os.path.join(self.folder, "victim")
        crafted = {"..+~5Cvictim.Vcr": "..\\victim",
                   "..+~5C..+~5Cvictim.Vcr": "..\\..\\victim",
                   "+~2Ftmp+~2Fvictim.Vcr": "/tmp/victim",
                   "C+~3Avictim.Vcr": "C:victim",
                   escaped_path(victim) + ".Vcr": victim}
        for name in crafted:
            with open(os.path.join(vcr, name), "wb") as f:
                f.write(self.recording)
        # The victim of two crafted names, a valid replay that would play.
        with open(victim + ".Vcr", "wb") as f:
            f.write(self.recording)
        tmp_victim = os.path.exists("/tmp/victim.Vcr")
        a_inode = os.stat(os.path.join(vcr, "a.Vcr")).st_ino

        # The first run makes the profile; what a run changes by itself is no victim.
        before = tree(self.folder)
        rows = self.run_script("frames 5\nrows LIST\nquit\n")
        volatile = {p for p, h in tree(self.folder).items() if before.get(p) != h}
        before = tree(self.folder)
        want_rows = list(crafted.values()) + ["a", "b", "c"]
        self.assertEqual(sorted(rows[-len(want_rows):]), sorted(want_rows), rows)
        rows = rows[-len(want_rows):]

        s = "frames 5\n" + type_name([KEY_X], 0)
        pick = Selector()
        for name in crafted.values():
            # The busy box presents frames of its own while no input is read.
            s += pick.select(rows.index(name)) + click(button_rect("PLAY")) + "frames 50\n"
            s += click(button_rect("DELETE")) + click(button_rect("RENAME"))
        # a onto b: the overwrite page, then its confirm.
        s += pick.select(rows.index("a")) + type_name([KEY_B], 1) + click(button_rect("RENAME")) + click(YES)
        after_rename = [r for r in rows if r != "a"]
        pick.refilled(len(after_rename))
        s += pick.select(after_rename.index("c")) + click(button_rect("DELETE"))
        s += "frames 3\nrows LIST\nquit\n"
        trace_before = read_trace(self.folder)
        listed = self.run_script(s)

        after = tree(self.folder)
        changed = {p for p in set(before) | set(after) if before.get(p) != after.get(p) and p not in volatile}
        self.assertEqual(changed, {os.path.join("VCR", n) for n in ("a.Vcr", "b.Vcr", "c.Vcr")})
        self.assertNotIn(os.path.join("VCR", "a.Vcr"), after)
        self.assertNotIn(os.path.join("VCR", "c.Vcr"), after)
        self.assertNotEqual(after[os.path.join("VCR", "b.Vcr")], b_before)
        self.assertEqual(after[os.path.join("VCR", "b.Vcr")], hashlib.sha256(self.recording).hexdigest())
        self.assertEqual(os.stat(os.path.join(vcr, "b.Vcr")).st_ino, a_inode)
        self.assertEqual(os.path.exists("/tmp/victim.Vcr"), tmp_victim)
        vcr_reader.read(os.path.join(vcr, "b.Vcr"))
        left = list(crafted.values()) + ["b"]
        self.assertEqual(sorted(listed[-len(left):]), sorted(left), listed)

        trace = read_trace(self.folder)
        if trace.startswith(trace_before):
            trace = trace[len(trace_before):]
        refusals = [line for line in trace.splitlines() if "not one file name" in line]
        self.assertEqual(len(refusals), 3 * len(crafted), "\n".join(refusals))
        for name in crafted.values():
            self.assertTrue(any(name in line for line in refusals), name)


if __name__ == "__main__":
    unittest.main()
