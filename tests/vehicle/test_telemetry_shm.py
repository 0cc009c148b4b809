"""The shared telemetry block seen from another process: its name from the tree's
folder, mode 0600 and our owner, the 45 words by the block's table, the reset values,
the name gone at the close, two trees at once, and a stale block replaced."""
import mmap
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("SW_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "ci"))
PROBE = os.path.join(BIN, "tools", "telemetry_probe")
F = "f"
I = "i"
# The block's table: word types 0-44.
TYPES = [I] * 6 + [F] * 9 + [I] * 2 + [F] * 3 + [I] * 3 + [F] * 12 + [I] + [F] * 9
RESET = [0] * 6 + [-1.0] * 8 + [0.0, -1, -1, -1.0, -1.0, -1.0, -1, -1, -2] + [-1.0] * 12 + [-1] + [0.0] * 9
MINUS_ONE_READING = 0xBF800347


def block_name(tree):
    st = os.stat(tree)
    return "$sw-2004$.%x.%x" % (st.st_dev, st.st_ino)


def words(raw):
    fmt = "<" + "".join(TYPES)
    return list(struct.unpack(fmt, raw[:180]))


class Probe:
    def __init__(self, tree, *extra):
        self.p = subprocess.Popen([PROBE, "shm", tree] + list(extra), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)

    def line(self, timeout=60):
        deadline = time.monotonic() + timeout
        ready, _, _ = select.select([self.p.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError("the probe said nothing in %d s" % timeout)
        return self.p.stdout.readline().decode().strip()

    def say(self, text):
        self.p.stdin.write((text + "\n").encode())
        self.p.stdin.flush()

    def kill(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait(timeout=60)
        for stream in (self.p.stdin, self.p.stdout, self.p.stderr):
            try:
                stream.close()
            except BrokenPipeError:
                pass

    def finish(self):
        try:
            self.say("exit")
        except BrokenPipeError:
            pass
        try:
            self.p.stdin.close()
        except BrokenPipeError:
            pass
        self.p.wait(timeout=60)
        self.kill()


class SharedBlock(unittest.TestCase):
    def setUp(self):
        self.trees = []

    def tearDown(self):
        for t in self.trees:
            path = "/dev/shm/" + block_name(t)
            if os.path.exists(path):
                os.unlink(path)
            shutil.rmtree(t, ignore_errors=True)

    def probe(self, tree, *extra):
        p = Probe(tree, *extra)
        self.addCleanup(p.kill)
        return p

    def tree(self):
        t = tempfile.mkdtemp()
        self.trees.append(t)
        return t

    def read(self, tree):
        with open("/dev/shm/" + block_name(tree), "rb") as f:
            with mmap.mmap(f.fileno(), 180, prot=mmap.PROT_READ) as m:
                return bytes(m[:180])

    def test_name_mode_words_reset_and_close(self):
        t = self.tree()
        p = self.probe(t)
        self.assertEqual(p.line(), "ready /" + block_name(t))
        st = os.stat("/dev/shm/" + block_name(t))
        self.assertEqual(st.st_mode & 0o777, 0o600)
        self.assertEqual(st.st_uid, os.getuid())
        self.assertEqual(st.st_size, 180)
        w = words(self.read(t))
        self.assertEqual(w[0:6], [0] * 6)
        self.assertEqual(w[6], 612.5)
        self.assertEqual(w[7], 900.0)
        self.assertEqual(w[8], -1.0)  # a computer's car: no local readings
        self.assertEqual(w[9:11], [41.0, 80.0])
        self.assertEqual(w[14], 5.0)
        self.assertEqual(w[15], 30)
        self.assertEqual(w[20], 7)
        self.assertEqual(w[21], 1)
        self.assertEqual(w[22], 4)
        self.assertEqual(w[36:42], [100.0, 2.0, -50.0] * 2)
        p.say("reset")
        self.assertEqual(p.line(), "reset")
        self.assertEqual(words(self.read(t)), RESET)
        p.finish()
        self.assertFalse(os.path.exists("/dev/shm/" + block_name(t)))

    def test_two_trees_hold_two_blocks(self):
        a, b = self.tree(), self.tree()
        pa, pb = self.probe(a), self.probe(b)
        try:
            self.assertEqual(pa.line(), "ready /" + block_name(a))
            self.assertEqual(pb.line(), "ready /" + block_name(b))
            self.assertNotEqual(block_name(a), block_name(b))
            self.assertEqual(words(self.read(a))[22], 4)
            self.assertEqual(words(self.read(b))[22], 4)
        finally:
            pa.finish()
            pb.finish()

    def make_stale(self, tree):
        path = "/dev/shm/" + block_name(tree)
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
        os.fchmod(fd, 0o644)
        os.write(fd, b"\xAA" * 4096)
        m = mmap.mmap(fd, 4096)
        os.close(fd)
        return m, os.stat(path).st_ino

    def test_a_stale_block_is_replaced_under_the_lock(self):
        t = self.tree()
        old, inode = self.make_stale(t)
        try:
            p = self.probe(t)
            self.assertEqual(p.line(), "ready /" + block_name(t))
            st = os.stat("/dev/shm/" + block_name(t))
            self.assertNotEqual(st.st_ino, inode)
            self.assertEqual(st.st_mode & 0o777, 0o600)
            self.assertEqual(st.st_size, 180)
            self.assertEqual(old[:4096], b"\xAA" * 4096)  # the old reader keeps a dead copy
            p.say("reset")
            p.line()
            self.assertEqual(words(self.read(t)), RESET)
            p.finish()
        finally:
            old.close()

    def test_without_the_lock_an_existing_name_is_left_alone(self):
        t = self.tree()
        old, inode = self.make_stale(t)
        try:
            p = self.probe(t, "nolock")
            self.assertEqual(p.line(), "unused")
            p.finish()
            st = os.stat("/dev/shm/" + block_name(t))
            self.assertEqual(st.st_ino, inode)
            self.assertEqual(st.st_mode & 0o777, 0o644)
            self.assertEqual(old[:4], b"\xAA" * 4)
        finally:
            old.close()


if __name__ == "__main__":
    unittest.main()
