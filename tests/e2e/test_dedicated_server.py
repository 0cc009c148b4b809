"""The real program as a dedicated server on a small data tree: it reads its
DedicatedServer.ini (plain or gzip), hosts, loads its first event, shows its status,
takes operator commands on its control socket, lets a raw client join at the
transport level and stops cleanly on a signal. Waits are on output lines and file
contents, each with a deadline."""
import gzip
import os
import pty
import re
import select
import shutil
import signal
import socket
import stat
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY, DEADLINE, SOURCE, Program, ask, open_join, read_join_answers  # noqa: E402
from raw_client import parse_node_record  # noqa: E402
from test_transport_raw_client import frame, header, parse_header  # noqa: E402

SETTINGS = (
    "//\n// Dedicated Server configuration file\n//\n\n[SETTINGS]\n"
    "DSFM=0\nConnectionType=4\nUploadSpeed=10000\nMaxPlayers=16\n"
    "RaceName=\"E2E Cup\"\nPassword=\"pw42\"\n"
    "FlagRules=2\nFuelUsage=1\nTireUsage=1\nMechFailures=1\nWeather=1\n"
    "AllowSteerHelp=1\nAllowBrakeHelp=1\nAllowABS=1\nAllowTraction=1\nAllowStability=1\n"
    "AllowInvulnerable=0\nAllowSpinRecover=1\nAllowAutoShift=1\nAllowAutoClutch=1\n"
    "AllowAutoPace=1\nAllowAutoPit=1\nAllowDupVehicles=0\nRaceLength=0.2500\nDamageMultiplier=100\n"
)


def make_tree(folder):
    shutil.copy(os.path.join(SOURCE, "data", "sample", "Config.ini"), folder)
    for scene, event, track in (("Alpha", "Alpha 300", "Alpha Speedway"), ("Bravo", "Bravo 200", "Bravo Road")):
        base = os.path.join(folder, "Season04", "Tracks", scene)
        os.makedirs(base)
        open(os.path.join(base, scene + ".scn"), "w").close()
        with open(os.path.join(base, scene + ".gdb"), "w") as f:
            f.write("%s\n{\n  EventName = %s\n  TrackName = %s\n}\n" % (scene, event, track))
    cars = os.path.join(folder, "Season04", "Vehicles", "Rondo")
    os.makedirs(cars)
    with open(os.path.join(cars, "car.veh"), "w") as f:
        f.write('Number="7"\nTeam="Rondo"\nDriver="Solo"\n')
    os.makedirs(os.path.join(folder, "Save"))


def clock_answer(udp, udp_port):
    """Asks the host for its clock over UDP (kind 14); its game time and answer data (kind 15)."""
    request = b"\x01\x02\x03\x04"
    udp.sendto(frame(header(0, 14, 0, 3, 65535), request), ("127.0.0.1", udp_port))
    end = time.time() + DEADLINE
    while time.time() < end:
        udp.settimeout(max(0.1, end - time.time()))
        data, _ = udp.recvfrom(2048)
        h, n = struct.unpack_from("<HH", data)
        user, kind = parse_header(data[4:4 + h])[:2]
        payload = data[4 + h:4 + h + n]
        if user == 0 and kind == 15:
            assert payload[:4] == request, payload
            return struct.unpack_from("<d", payload, 4)[0], payload[13:13 + payload[12]]
    raise AssertionError("no clock answer")


def join(udp_port, tcp_port, password, second_after=None):
    """Joins at the transport level; the node records (kind 8), the host description
    (kind 10) and the host's answer to a clock request (with second_after seconds, a
    pair of answers that far apart by our own clock)."""
    udp, tcp = open_join(udp_port, tcp_port, password)
    try:
        records, host = {}, {}

        def take(kind, payload):
            parsed = parse_node_record(payload) if kind == 8 else None
            if parsed:
                records[parsed[0]] = parsed[1].data
            elif kind == 10:
                host["info"] = payload

        read_join_answers(tcp, take)
        info = host.get("info")
        first = clock_answer(udp, udp_port)
        if second_after is None:
            return records, info, first
        start = time.monotonic()
        time.sleep(second_after)
        second = clock_answer(udp, udp_port)
        return records, info, (first, second, time.monotonic() - start)
    finally:
        tcp.close()
        udp.close()


class DedicatedServerRun(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        make_tree(self.folder)
        self.ini = os.path.join(self.folder, "Save", "DedicatedServer.ini")
        self.sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        self.server = None

    def write_unknown_event(self):
        with open(self.ini, "w") as f:
            f.write("[TRACKS]\nNo Such Event\n")

    def tearDown(self):
        if self.server:
            self.server.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_hosts_its_first_event_and_a_raw_client_joins(self):
        text = SETTINGS + "\n[TRACKS]\nBravo 200\nAlpha 300\n"
        with open(self.ini, "w") as f:
            f.write(text)
        os.chmod(self.ini, 0o644)
        self.server = Program(self.folder)
        self.server.wait_for(r"^Initializing Stellwyn Dedicated Server\.\.\.$")
        self.server.wait_for(r"Configuration confirmed \(2 events\)")
        ports = self.server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
        # "Port Start" 13433 and 50 above it, or the next free ports when other runs hold them.
        udp_port, tcp_port = int(ports.group(1)), int(ports.group(2))
        self.assertGreaterEqual(udp_port, 13433)
        self.assertGreaterEqual(tcp_port, 13483)
        self.server.wait_for(r"^\[status\] E2E Cup \| LAN \(10000 kbps\) \| N/A \| players 0 / 16 \| Bravo Road \| "
                             r"Bravo 200 \| Practice \| up \d+:\d\d:\d\d \| No vote in progress$")

        records, info, (game_time, clock_data) = join(udp_port, tcp_port, b"pw42")
        self.assertGreaterEqual(game_time, 0.0)
        self.assertEqual(clock_data, b"\x04")  # the session type: every event opens with practice 4
        self.assertEqual(info[39], 17)  # the players setting (16) + 1
        self.assertEqual(info[40], 92)
        (host_name, track, race_length, opponents, players, max_players, fuel, tyre, damage, failures, rate, weather,
         flag_rules, sensitivity, flags, ping, port, aids, physics, threshold) = struct.unpack(
            "<32s32sf12BHHhHH2x", info[41:41 + 92])
        self.assertEqual(host_name.rstrip(b"\0"), b"E2E Cup")
        self.assertEqual(track.rstrip(b"\0"), b"Bravo")
        self.assertAlmostEqual(race_length, 0.25, places=6)
        self.assertEqual(max_players, 17)
        self.assertEqual(flags & 1, 1)  # dedicated
        self.assertEqual(threshold, 300)
        self.assertEqual(physics & 63, 16)
        self.assertEqual(flag_rules, 2)
        server_record = records[1]
        self.assertEqual(len(server_record), 116)
        kind, name, vehicle, _, place = struct.unpack_from("<i32s32s32sb", server_record)
        self.assertEqual((kind, name.rstrip(b"\0"), vehicle.rstrip(b"\0"), place), (0, b"[Server]", b"", 0))
        self.assertEqual(server_record[112] & 3, 3)  # ready, server node

        self.assertEqual(stat.S_IMODE(os.stat(self.sock).st_mode), 0o600)
        page = ask(self.sock, "status", "password hunter2", "options")
        self.assertIn("Game Name:    E2E Cup", page)
        self.assertIn("Track:        Bravo Road", page)
        self.assertIn("Password set.", page)
        self.assertNotIn("pw42", page)
        self.assertNotIn("hunter2", page)

        # The transport's own reports reach the operator, never with a password.
        self.server.wait_for_error(r"^transport: Dropped connection 127\.0\.0\.1:\d+: ")
        with self.server.errors_lock:
            self.assertFalse([line for line in self.server.errors if "pw42" in line or "hunter2" in line])

        self.assertEqual(self.server.stop(signal.SIGINT), 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.ini).st_mode), 0o600)
        with open(self.ini) as f:
            written = f.read()
        # The edited password is stored; everything else comes back byte for byte.
        self.assertEqual(written, text.replace('Password="pw42"', 'Password="hunter2"'))
        self.assertFalse(os.path.exists(self.sock))

    def test_gzip_file_without_a_known_event_waits_for_the_operator(self):
        with gzip.open(self.ini, "wt") as f:
            f.write(SETTINGS + "\n[TRACKS]\nNo Such Event\n")
        self.server = Program(self.folder)
        self.server.wait_for(r"match no scene of the season and are skipped: No Such Event")
        self.server.wait_for(r"the server waits for the operator")
        # With "Port Start" taken the server hosts on the next free port.
        taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            taken.bind(("127.0.0.1", 13433))
        except OSError:
            taken.close()
            taken = None
        reply = ask(self.sock, "finish", "add Alpha 300", "racename Say \"hi\"", "finish")
        self.assertIn("needs at least one selected event", reply)
        self.assertIn("cannot hold a double quote", reply)
        self.assertIn("Configuration applied: starting the server.", reply)
        ports = self.server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
        if taken:
            self.assertNotEqual(int(ports.group(1)), 13433)
            taken.close()
        self.server.wait_for(r"^\[status\] E2E Cup \|.*\| Alpha 300 \| Practice \|")
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        with open(self.ini) as f:
            written = f.read()
        self.assertTrue(written.endswith("\n[TRACKS]\nAlpha 300\n"), written)

    def test_closing_before_finish(self):
        self.write_unknown_event()
        self.server = Program(self.folder)
        self.server.wait_for(r"the server waits for the operator")
        self.assertIn("Stopping the server.", ask(self.sock, "exit"))
        self.assertEqual(self.server.proc.wait(timeout=DEADLINE), 0)
        self.assertNotIn("Hosting on", "\n".join(self.server.seen))

    def test_commands_on_a_terminal(self):
        self.write_unknown_event()
        master, slave = pty.openpty()
        try:
            self.server = Program(self.folder, stdin=slave)
            self.server.wait_for(r"the server waits for the operator")
            os.write(master, b"events\n")
            self.server.wait_for(r"^  Alpha 300$")
            os.write(master, b"exit\n")
            self.assertEqual(self.server.proc.wait(timeout=DEADLINE), 0)
        finally:
            os.close(master)
            os.close(slave)

    def test_in_the_background_of_an_interactive_shell(self):
        # Started with "&" from a shell, the server shares the shell's terminal: reading
        # it from the background used to stop the whole server at the next typed line.
        with open(self.ini, "w") as f:
            f.write(SETTINGS + "\n[TRACKS]\nAlpha 300\n")
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.folder)
            os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"],
                      dict(os.environ, PS1="$ ", TERM="dumb", PROMPT_COMMAND=""))
        seen = [b""]

        def type_and_wait(line, pattern):
            os.write(fd, line.encode() + b"\n")
            end = time.time() + DEADLINE
            while time.time() < end:
                m = re.search(pattern.encode(), seen[0])
                if m:
                    seen[0] = seen[0][m.end():]
                    return m
                r, _, _ = select.select([fd], [], [], max(0.0, end - time.time()))
                if r:
                    try:
                        seen[0] += os.read(fd, 4096)
                    except OSError:
                        break
            raise AssertionError("no %r from the shell; have %r" % (pattern, seen[0]))

        server_pid = None
        try:
            server_pid = int(type_and_wait("%s > out.txt 2>&1 &" % BINARY, r"\[1\] (\d+)").group(1))
            out = os.path.join(self.folder, "out.txt")
            end = time.time() + DEADLINE
            while time.time() < end and not os.path.exists(self.sock):
                select.select([], [], [], 0.05)
            type_and_wait("echo marker-$((40+2))", r"marker-42")
            self.assertIn("Game Name:", ask(self.sock, "status"))
            rc = type_and_wait("kill -INT %1; wait %1; echo rc=$?", r"rc=(\d+)")
            self.assertEqual(rc.group(1), b"0")
            with open(out) as f:
                self.assertIn("Closing Stellwyn Dedicated Server...", f.read())
        finally:
            for p in (server_pid, pid):
                try:
                    os.kill(p, signal.SIGKILL)
                except (OSError, TypeError):
                    pass
            os.waitpid(pid, 0)
            os.close(fd)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
