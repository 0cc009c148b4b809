"""The data-file check against the real server on the sample tree over loopback: two
clients answer the host's seeds with the reply tools/checkreply makes from their own
copy of the tree, one unchanged, one with a byte of terrain.ini changed. Only the
second is announced, to every player, as one chat line."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY, tool  # noqa: E402
import raw_client as rc  # noqa: E402
import test_session_join as sj  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402

CHECKREPLY = tool("checkreply")


def chat_text(m):
    return bytes(m.event.payload[:m.event.length]).decode("latin-1")


def is_chat(m):
    return m.event and m.event[:2] == (4, rc.CHAT)


class DataCheck(sj.JoinedServer):
    def setUp(self):
        self.host(SETTINGS.replace("AllowDupVehicles=0", "AllowDupVehicles=1"))

    def copy_tree(self, name):
        """A client's own copy of the season and Config.ini."""
        root = os.path.join(self.folder, "Clients", name)
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(os.path.join(self.folder, "Season04"), os.path.join(root, "Season04"))
        shutil.copy(os.path.join(self.folder, "Config.ini"), root)
        return root

    def answer(self, client, root):
        """The client's reply to the seeds it was sent, as checkreply makes it."""
        seeds = client.wait_message(lambda m: m.event and m.event[:2] == (4, rc.CHECK_SEEDS), what="seeds")
        first, second = seeds.event.payload[0], seeds.event.payload[1]
        out = subprocess.run([CHECKREPLY, root, BINARY, client.vehicle.decode(), str(first), str(second), "Oval"],
                             check=True, timeout=60, capture_output=True, text=True).stdout.strip()
        payload = bytes.fromhex(out)
        self.assertEqual(len(payload), 16 + len(b"Stellwyn07") + 1)
        self.assertEqual(payload[16:], b"Stellwyn07\0")
        client.send_session(rc.CHECK_REPLY, payload, session=client.session)

    def test_one_changed_byte_of_terrain_ini_is_announced(self):
        q = self.join(b"Q", sj.VEHICLE_B)
        same = self.copy_tree("R")
        changed = self.copy_tree("S")
        terrain = os.path.join(changed, "Season04", "Tracks", "terrain.ini")
        with open(terrain, "r+b") as f:
            data = bytearray(f.read())
            data[len(data) // 2] ^= 0x01
            f.seek(0)
            f.write(data)

        r = self.join(b"R", sj.VEHICLE_A)
        start = len(q.messages)
        self.answer(r, same)
        # A line from R after its reply: once Q has it, the host has compared R's reply.
        r.send_session(rc.CHAT, b"r done", session=r.session)
        q.wait_message(lambda m: is_chat(m) and chat_text(m) == "r done", start=start, what="R's line")

        s = self.join(b"S", sj.VEHICLE_A)
        self.answer(s, changed)
        expected = 'S "terrain.ini" mismatch'
        m = q.wait_message(lambda m: is_chat(m) and chat_text(m) == expected, start=start, what="the mismatch")
        self.assertEqual((m.reliable, m.event.slot), (1, 0))
        s.send_session(rc.CHAT, b"s done", session=s.session)
        q.wait_message(lambda m: is_chat(m) and chat_text(m) == "s done", start=start, what="S's line")
        lines = [chat_text(m) for m in q.messages[start:] if is_chat(m)]
        self.assertEqual([t for t in lines if "mismatch" in t], [expected])
        self.assertFalse([t for t in lines if t.startswith("R ")], lines)


if __name__ == "__main__":
    unittest.main()
