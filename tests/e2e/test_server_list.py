"""The real program as a dedicated server answers server-list queries: stock
quakestat reads the same host name, event, player counts and players as the
operator's status page shows, a burst of raw queries stays within the per-address
budget, and a test master hears a heartbeat at start and a leaving datagram at
SIGTERM. Loopback only; waits are on output lines and answers, with deadlines."""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import DEADLINE, SOURCE, Program, ask, open_join, read_join_answers, wait_until  # noqa: E402
from test_dedicated_server import SETTINGS, make_tree  # noqa: E402
from test_transport_raw_client import frame, header  # noqa: E402

QUERY = b"\xfe\xfd\x00\x10\x20\x30\x40\xff\xff\xff"


def read_budget():
    """The per-address byte budget from the numbers header: burst and refill per second."""
    with open(os.path.join(SOURCE, "platform", "serverlist", "query_limits.h")) as f:
        text = f.read()
    answer = int(re.search(r"kMaxAnswerBytes = (\d+);", text).group(1))
    rate = float(re.search(r"kAddressBytesPerSecond = ([\d.]+) \* kMaxAnswerBytes;", text).group(1)) * answer
    burst = float(re.search(r"kAddressBurstBytes = ([\d.]+) \* kMaxAnswerBytes;", text).group(1)) * answer
    return burst, rate


def quakestat(port):
    out = subprocess.run(["quakestat", "-gs2", "127.0.0.1:%d" % port, "-P", "-R", "-xml"],
                         capture_output=True, text=True, timeout=30, check=True).stdout
    server = ET.fromstring(out).find("server")
    rules = {r.get("name"): r.text for r in server.find("rules")} if server.find("rules") is not None else {}
    players = server.find("players")
    names = sorted(p.findtext("name") for p in players) if players is not None else []
    return server, rules, names


class Member:
    """A raw transport member that stays joined and publishes its player record."""

    def __init__(self, udp_port, tcp_port, password, name):
        self.udp, self.tcp = open_join(udp_port, tcp_port, password)
        own = {}

        def take(kind, payload):
            # Our own node record (kind 1) comes before we publish ours: no data yet.
            if kind == 8:
                t = struct.unpack_from("<H", payload)[0]
                node_kind, node_id = struct.unpack_from("<ii", payload, t - 9)
                if node_kind == 1:
                    own["id"], own["index"] = node_id, payload[t - 1]

        read_join_answers(self.tcp, take)
        my_id, my_index = own["id"], own["index"]
        # The player record: kind 2, the name, no car, place -1, flags 0 (116 bytes).
        record = struct.pack("<i32s32s32sbBBB8sB3s", 2, name, b"", b"", -1, 4, 255, 0, bytes(8), 0, bytes(3))
        assert len(record) == 116
        t = len(record) + 11
        payload = struct.pack("<H", t) + record + struct.pack("<ii", 1, my_id) + bytes([my_index])
        self.tcp.sendall(frame(header(0, 8, 1, 2, 65535), payload))

    def leave(self):
        self.tcp.close()
        self.udp.close()


class ServerListRun(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        make_tree(self.folder)
        self.master = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.master.bind(("127.0.0.1", 0))
        self.master.settimeout(DEADLINE)
        os.environ["STELLWYN_MASTER"] = "127.0.0.1:%d" % self.master.getsockname()[1]
        self.server = None

    def tearDown(self):
        os.environ.pop("STELLWYN_MASTER", None)
        if self.server:
            self.server.kill()
        self.master.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def master_datagram(self):
        data, _ = self.master.recvfrom(2048)
        return data

    def test_quakestat_reads_what_the_operator_sees(self):
        with open(os.path.join(self.folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(SETTINGS + "\n[TRACKS]\nBravo 200\nAlpha 300\n")
        self.server = Program(self.folder)
        ports = self.server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
        udp_port, tcp_port = int(ports.group(1)), int(ports.group(2))
        query_port = int(self.server.wait_for(r"^Answering server queries on UDP port (\d+)$").group(1))
        self.assertGreaterEqual(query_port, 13333)
        self.server.wait_for(r"^\[status\] E2E Cup \|.*\| Bravo 200 \| Practice \|")

        # The master hears a heartbeat: type 1, the game id, the query port, the keys.
        beat = self.master_datagram()
        self.assertEqual(beat[0], 1)
        self.assertEqual(beat[1:14], b"stellwyn2004\0")
        self.assertEqual(struct.unpack_from("<H", beat, 14)[0], query_port)
        self.assertIn(b"hostname\0E2E Cup\0", beat)

        member = Member(udp_port, tcp_port, b"pw42", b"Rawley, Jr.")
        page = ask(os.path.join(self.folder, "Save", "DedicatedServer.sock"), "status")
        game_name = re.search(r"Game Name:\s+(.*)", page).group(1).strip()
        event = re.search(r"Event:\s+(.*)", page).group(1).strip()

        sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")

        def agreed():
            # The page refreshes on its own beat: wait until both show the member.
            server, rules, names = quakestat(query_port)
            clients = re.search(r"Clients:\s+(\d+)\s*/\s*(\d+)", ask(sock, "status"))
            if not names or not clients or clients.group(1) != server.findtext("numplayers"):
                return None
            return server, rules, names, clients

        server, rules, names, clients = wait_until(agreed, what="the member in the answer and on the page", interval=0.2)
        self.assertEqual(server.findtext("name"), game_name)
        self.assertEqual(server.findtext("map"), event)
        self.assertEqual(server.findtext("numplayers"), clients.group(1))
        self.assertEqual(server.findtext("maxplayers"), clients.group(2))
        self.assertEqual(rules.get("password"), "1")
        self.assertEqual(rules.get("gamemode"), "openplaying")
        self.assertEqual(names, ["Rawley, Jr."])

        member.leave()

        def empty():
            server, _, names = quakestat(query_port)
            return server.findtext("numplayers") == "0" and not names

        wait_until(empty, what="the member gone from the answer", interval=0.2)

        # A burst of raw queries from one address: no more answer bytes than its budget.
        burst, rate = read_budget()
        raw = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        raw.bind(("127.0.0.1", 0))
        start = time.time()
        for _ in range(50):
            raw.sendto(QUERY, ("127.0.0.1", query_port))
        got = 0
        last = start
        raw.settimeout(2.0)
        try:
            while True:
                data, _ = raw.recvfrom(4096)
                last = time.time()
                self.assertLessEqual(len(data), 1400)
                got += len(data)
        except socket.timeout:
            pass
        elapsed = last - start
        raw.close()
        self.assertGreater(got, 0)
        self.assertLessEqual(got, burst + rate * elapsed)

        # At SIGTERM the master hears that the server leaves.
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        while True:
            data = self.master_datagram()
            if data[0] == 2:
                break
            self.assertEqual(data[0], 1)
        self.assertEqual(data[1:14], b"stellwyn2004\0")


if __name__ == "__main__":
    unittest.main()
