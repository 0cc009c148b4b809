"""The server's shared telemetry block, seen from outside: under the tree's name while
it runs (180 bytes, mode 0600, ours, words 0-5 zero), gone after SIGTERM, left by
SIGKILL and replaced by the next start on the same tree."""
import os
import shutil
import signal
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_instance_lock import hosting_tree, start_hosting  # noqa: E402


def block_path(folder):
    st = os.stat(folder)
    return "/dev/shm/$sw-2004$.%x.%x" % (st.st_dev, st.st_ino)


class TelemetryBlock(unittest.TestCase):
    def setUp(self):
        self.folder = hosting_tree()
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.kill()
        if os.path.exists(block_path(self.folder)):
            os.unlink(block_path(self.folder))
        shutil.rmtree(self.folder, ignore_errors=True)

    def host(self):
        s = start_hosting(self.folder)
        self.servers.append(s)
        return s

    def check_block(self):
        st = os.stat(block_path(self.folder))
        self.assertEqual(st.st_size, 180)
        self.assertEqual(st.st_mode & 0o777, 0o600)
        self.assertEqual(st.st_uid, os.getuid())
        with open(block_path(self.folder), "rb") as f:
            self.assertEqual(struct.unpack("<6i", f.read(24)), (0,) * 6)
        return st.st_ino

    def test_block_life(self):
        server = self.host()
        self.check_block()
        server.stop(signal.SIGTERM)
        self.assertFalse(os.path.exists(block_path(self.folder)))

        server = self.host()
        killed = self.check_block()
        server.stop(signal.SIGKILL)
        self.assertTrue(os.path.exists(block_path(self.folder)))

        server = self.host()
        self.assertNotEqual(self.check_block(), killed)
        server.stop(signal.SIGTERM)
        self.assertFalse(os.path.exists(block_path(self.folder)))


if __name__ == "__main__":
    unittest.main()
