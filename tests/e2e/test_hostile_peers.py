"""The real dedicated server against hostile peers on loopback, with the project's own
raw client: a good player must stay joined and answered while others churn joins,
send malformed datagrams, flood handshake texts and pings, spoof host answers and
send oversized messages; output nobody reads must hold neither the peers nor the
stop. Every run is bounded in count and time and ends by itself."""
import os
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY, DEADLINE, HOST, open_join, read_join_answers  # noqa: E402
from test_dedicated_server import SETTINGS, make_tree  # noqa: E402
from test_transport_raw_client import PREFIX, frame, header, parse_header  # noqa: E402
import raw_client as rc  # noqa: E402

ABUSE_SECONDS = float(os.environ.get("SW_ABUSE_SECONDS", "45"))


def sanitized(pid):
    """True when the server runs under AddressSanitizer, whose redzones and quarantine of
    freed blocks keep several times the program's own memory resident."""
    with open("/proc/%d/maps" % pid) as f:
        return "libasan" in f.read()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def fill_pipe(pid, fd):
    """Fills the pipe behind another process's descriptor through a write end of our
    own, as a reader that went away would leave it."""
    w = os.open("/proc/%d/fd/%d" % (pid, fd), os.O_WRONLY | os.O_NONBLOCK)
    try:
        while True:
            try:
                os.write(w, b"#" * 4096)
            except BlockingIOError:
                return
    finally:
        os.close(w)


class Launch:
    """The program on a small tree. Standard output is read until the server hosts
    its first session (the ports), and on only when `keep_reading`; standard error is
    read only when `read_errors`."""

    def __init__(self, folder, keep_reading=True, read_errors=True):
        self.proc = subprocess.Popen([BINARY], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.errors = []
        self.lock = threading.Lock()
        self.ports = None
        self.ports_seen = threading.Event()
        self.keep_reading = keep_reading
        threading.Thread(target=self._read_out, daemon=True).start()
        if read_errors:
            threading.Thread(target=self._read_errors, daemon=True).start()

    def _read_out(self):
        ports = None
        for raw in self.proc.stdout:
            line = raw.rstrip(b"\n")
            m = re.match(rb"^Hosting on UDP port (\d+) and TCP port (\d+)$", line)
            if m:
                ports = int(m.group(1)), int(m.group(2))
            # Joins open with the first session.
            if ports and re.match(rb"^\[status\] .*\| Practice \|", line):
                self.ports = ports
                self.ports_seen.set()
                if not self.keep_reading:
                    return
        self.ports_seen.set()

    def _read_errors(self):
        try:
            for raw in self.proc.stderr:
                with self.lock:
                    self.errors.append(raw.decode(errors="replace").rstrip("\n"))
        except ValueError:
            pass

    def wait_ports(self):
        if not self.ports_seen.wait(DEADLINE) or not self.ports:
            raise AssertionError("the server did not report its ports")
        return self.ports

    def error_lines(self):
        with self.lock:
            return list(self.errors)

    def stop(self, ini):
        """SIGTERM; the seconds the stop took, the exit status and whether the ini was rewritten."""
        before = os.stat(ini).st_mtime_ns
        start = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            rc = None
        took = time.monotonic() - start
        return took, rc, os.stat(ini).st_mtime_ns != before

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for s in (self.proc.stdout, self.proc.stderr):
            try:
                s.close()
            except Exception:
                pass


class Member:
    """A client joined at the transport level that stays: its TCP stream is drained
    by a thread; its UDP socket is the one it announced."""

    def __init__(self, udp_port, tcp_port, password, timeout=10.0, source=HOST):
        self.source = source
        self.server_udp = (HOST, udp_port)
        self.udp = self.tcp = None
        self.closed = threading.Event()
        try:
            self._join(udp_port, tcp_port, password, timeout)
        except BaseException:
            self.close()
            raise
        threading.Thread(target=self._drain, daemon=True).start()

    def _join(self, udp_port, tcp_port, password, timeout):
        self.udp, self.tcp = open_join(udp_port, tcp_port, password, source=self.source, timeout=timeout)
        self.own_id = struct.unpack("<H", read_join_answers(self.tcp, timeout=timeout)[:2])[0]
        self.tcp.settimeout(None)

    def get_ready(self, name=b"Good"):
        """Takes a place as a player does, on its TCP connection: a ready record and the
        verify request (the host removes a node without them after 30 s)."""
        record = rc.player_record(name=name, flags=rc.READY)
        self.tcp.sendall(frame(header(0, rc.NODE_RECORD, 1, 2, 65535), rc.node_record(record, 1, self.own_id, 1)))
        verify = rc.event_message(rc.RACE_CONTROL, rc.VERIFY_REQUEST, delivery=rc.GUARANTEED)
        self.tcp.sendall(frame(header(1, 0, 1, 2, 2000), verify))

    def _drain(self):
        try:
            while self.tcp.recv(65536):
                pass
        except OSError:
            pass
        self.closed.set()

    def close(self):
        for s in (self.tcp, self.udp):
            if s:
                try:
                    s.close()
                except OSError:
                    pass


def clock_request(request_id):
    return frame(header(0, 14, 0, 3, 65535), struct.pack("<I", request_id))


def take_clock_answers(data, answered):
    """Adds the request id of a clock answer (system kind 15) to `answered`."""
    if len(data) < 8:
        return
    h, n = struct.unpack_from("<HH", data)
    if h != 4 or len(data) < 4 + h + n:
        return
    user, kind = parse_header(data[4:8])[:2]
    if user == 0 and kind == 15 and n >= 4:
        answered.add(struct.unpack_from("<I", data, 8)[0])


def spoofed_host_answer(rng):
    name = ("Spoof %d" % rng.randrange(1 << 30)).encode().ljust(32, b"\0")
    info = struct.pack("<f", 0.0) + name + bytes([1, 0, 0, 8, 0]) + bytes(6)
    return frame(header(0, 2, 0, 2, 65535), info)


class Abuse:
    """Hostile traffic in threads until `stop` is set; each counts what it sent."""

    def __init__(self, udp_port, tcp_port, password, seed):
        self.udp_port, self.tcp_port, self.password = udp_port, tcp_port, password
        self.stop = threading.Event()
        self.counts = {}
        self.lock = threading.Lock()
        self.seed = seed
        self.threads = []

    def count(self, name, n=1):
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + n

    def paced(self, name, per_second, send):
        """Calls send() per_second times a second, in bursts every 10 ms."""
        burst = max(1, int(per_second / 100))
        next_at = time.monotonic()
        while not self.stop.is_set():
            for _ in range(burst):
                send()
            self.count(name, burst)
            next_at += 0.01
            self.stop.wait(max(0.0, next_at - time.monotonic()))

    def start(self, thread_bodies):
        for body in thread_bodies:
            t = threading.Thread(target=body, daemon=True)
            t.start()
            self.threads.append(t)

    def join(self):
        self.stop.set()
        for t in self.threads:
            t.join(timeout=DEADLINE)

    # The kinds of abuse, each from an address of its own on the loopback network
    # (127.0.0.0/8 is all this machine), as different machines would come: the
    # server's budgets are per source address, and the good client is 127.0.0.1.
    def churn(self):
        while not self.stop.is_set():
            try:
                Member(self.udp_port, self.tcp_port, self.password, timeout=5.0, source="127.0.0.2").close()
                self.count("joins and leaves")
            except (AssertionError, OSError):
                self.count("churn joins refused or timed out")

    def malformed(self):
        rng = random.Random(self.seed)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.3", 0))
        self.paced("malformed datagrams", 500,
                   lambda: s.sendto(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 80))),
                                    (HOST, self.udp_port)))
        s.close()

    def handshake_flood(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.4", 0))
        s.setblocking(False)
        text = PREFIX + b"TCPReq" + b"0123456789"  # 28 bytes, a title that is not ours

        def one():
            s.sendto(text, (HOST, self.udp_port))
            self.count("TCPReq bytes sent", len(text))
            try:
                while True:  # what the server sends back to the stranger
                    self.count("TCPReq reply bytes", len(s.recv(2048)))
            except BlockingIOError:
                pass

        self.paced("TCPReq texts", 2000, one)
        s.close()

    def pings(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.5", 0))
        ping = frame(header(0, 11, 0, 2, 65535), struct.pack("<f", 1.5))
        self.paced("stranger pings", 100, lambda: s.sendto(ping, (HOST, self.udp_port)))
        s.close()

    def spoofed(self):
        rng = random.Random(self.seed + 1)

        def one():
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.6", 0))  # a new source port each time
            s.sendto(spoofed_host_answer(rng), (HOST, self.udp_port))
            s.close()

        self.paced("spoofed host answers", 200, one)

    def oversized(self):
        member = Member(self.udp_port, self.tcp_port, self.password, source="127.0.0.7")
        big = frame(header(1, 0, 0, 0, 0), bytes(300))
        empty = frame(header(1, 0, 0, 0, 0))
        flip = [0]

        def one():
            flip[0] += 1
            member.udp.sendto(empty if flip[0] % 10 == 0 else big, member.server_udp)

        self.paced("oversized or empty messages from a member", 2000, one)
        member.close()


class HostilePeers(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        make_tree(self.folder)
        self.ini = os.path.join(self.folder, "Save", "DedicatedServer.ini")
        with open(self.ini, "w") as f:
            f.write(SETTINGS + "\n[TRACKS]\nAlpha 300\n")
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_output_nobody_reads_holds_neither_joins_nor_the_stop(self):
        self.server = Launch(self.folder, keep_reading=False, read_errors=False)
        udp_port, tcp_port = self.server.wait_ports()
        pid = self.server.proc.pid
        fill_pipe(pid, 1)
        fill_pipe(pid, 2)
        # Lines for both streams: refused stranger messages, pings, a joiner's lines.
        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        stranger.bind((HOST, 0))
        try:
            ping = frame(header(0, 11, 0, 2, 65535), struct.pack("<f", 1.5))
            for i in range(3000):
                stranger.sendto(ping if i % 2 else clock_request(i), (HOST, udp_port))
        finally:
            stranger.close()
        member = Member(udp_port, tcp_port, b"pw42")
        try:
            member.udp.sendto(clock_request(7), member.server_udp)
            answered = set()
            end = time.monotonic() + 10
            while 7 not in answered and time.monotonic() < end:
                member.udp.settimeout(max(0.05, end - time.monotonic()))
                try:
                    take_clock_answers(member.udp.recvfrom(2048)[0], answered)
                except socket.timeout:
                    break
            self.assertIn(7, answered, "a joined client got no clock answer")
        finally:
            member.close()
        took, rc, rewritten = self.server.stop(self.ini)
        print("\nstop with full output pipes: %.2f s, exit %s" % (took, rc))
        self.assertEqual(rc, 0)
        self.assertLess(took, 5.0)
        self.assertTrue(rewritten, "DedicatedServer.ini was not written at the stop")

    def test_pings_write_a_few_lines(self):
        self.server = Launch(self.folder)
        udp_port, tcp_port = self.server.wait_ports()
        member = Member(udp_port, tcp_port, b"pw42")
        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        stranger.bind((HOST, 0))
        try:
            ping = frame(header(0, 11, 0, 2, 65535), struct.pack("<f", 1.5))
            for i in range(3000):
                (member.udp if i % 2 else stranger).sendto(ping, (HOST, udp_port))
        finally:
            stranger.close()
            member.close()
        took, rc, _ = self.server.stop(self.ini)
        self.assertEqual(rc, 0)
        lines = self.server.error_lines()
        pings = [line for line in lines if "Ping" in line]
        print("\n3000 pings: %d lines on standard error, %d about pings" % (len(lines), len(pings)))
        self.assertLessEqual(len(lines), 40, "\n".join(lines[:10]))

    def test_a_good_client_survives_a_minute_of_abuse(self):
        self.server = Launch(self.folder)
        udp_port, tcp_port = self.server.wait_ports()
        pid = self.server.proc.pid
        good = Member(udp_port, tcp_port, b"pw42")
        try:
            # Settled: one clock answer before the memory is read.
            good.udp.sendto(clock_request(1), good.server_udp)
            first = set()
            good.udp.settimeout(10)
            while 1 not in first:
                take_clock_answers(good.udp.recvfrom(2048)[0], first)
            good.get_ready()
            rss_before = rss_kib(pid)
            asan = sanitized(pid)

            abuse = Abuse(udp_port, tcp_port, b"pw42", seed=16)
            abuse.start([abuse.churn, abuse.malformed, abuse.handshake_flood, abuse.pings, abuse.spoofed,
                         abuse.oversized])
            sent, answered = [], set()
            request_id = 100
            next_at = time.monotonic()
            end = next_at + ABUSE_SECONDS
            while time.monotonic() < end:
                good.udp.sendto(clock_request(request_id), good.server_udp)
                sent.append(request_id)
                request_id += 1
                next_at += 0.1
                while True:
                    left = next_at - time.monotonic()
                    if left <= 0:
                        break
                    r, _, _ = select.select([good.udp], [], [], left)
                    if r:
                        take_clock_answers(good.udp.recv(2048), answered)
            abuse.join()
            # Answers still on their way.
            late_end = time.monotonic() + 1.0
            while time.monotonic() < late_end:
                r, _, _ = select.select([good.udp], [], [], late_end - time.monotonic())
                if r:
                    take_clock_answers(good.udp.recv(2048), answered)
            still_joined = not good.closed.is_set()
            rss_after = rss_kib(pid)
        finally:
            good.close()
        took, rc, rewritten = self.server.stop(self.ini)
        lines = self.server.error_lines()
        share = len(answered & set(sent)) / float(len(sent))
        print("\nabuse for %.0f s: %s" % (ABUSE_SECONDS, ", ".join("%s %d" % kv for kv in sorted(abuse.counts.items()))))
        print("good client: %d of %d clock answers (%.1f %%), still joined: %s" %
              (len(answered & set(sent)), len(sent), 100.0 * share, still_joined))
        print("resident memory: %d KiB before, %d KiB after (%+d KiB)" % (rss_before, rss_after,
                                                                          rss_after - rss_before))
        print("standard error: %d lines; stop: %.2f s, exit %s, ini rewritten: %s" % (len(lines), took, rc, rewritten))
        counts = abuse.counts
        self.assertGreater(counts.get("joins and leaves", 0), 0, "no churn join got through")
        self.assertGreater(counts.get("oversized or empty messages from a member", 0), 0, "the member did not join")
        self.assertLessEqual(counts.get("TCPReq reply bytes", 0), counts.get("TCPReq bytes sent", 0))
        self.assertTrue(still_joined, "the good client was dropped")
        self.assertGreaterEqual(share, 0.9)
        # 10 MB for the program itself; under the sanitizer its allocator's own growth is
        # allowed on top (a release build grows about 0.1 MB here). Unbounded growth of
        # about 1 MB/s, the fault this guards against, fails either bound.
        self.assertLessEqual(rss_after - rss_before, (32 if asan else 10) * 1024)
        self.assertLess(len(lines), 300, "\n".join(lines[:100]))
        self.assertEqual(rc, 0)
        self.assertLess(took, 5.0)
        self.assertTrue(rewritten)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
