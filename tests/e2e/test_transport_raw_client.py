"""A raw client written from the wire format alone (frames, the 28-bit header, the
handshake texts and the join messages) joins a real transport host over loopback
and checks the bytes it receives. Standard library only."""
import os
import select
import socket
import struct
import subprocess
import sys
import time
import unittest

BASE_PORT = 47700
TITLE = b"Stellwyn 1.000"
PREFIX = b"<<PGWsock>> "


def peer_binary():
    build = os.environ.get("SW_BINARY_DIR", "build/dev")
    return os.path.join(build, "tools", "transport_peer")


def header(user, kind, reliable, channel, value):
    """28 bits: user@0(1) kind@1(8) reliable@9(1) channel@10(2) value@12(16); each
    field most significant bit first; bit p is bit p%8 of byte p//8."""
    bits = [0] * 32
    pos = 0
    for width, v in ((1, user), (8, kind), (1, reliable), (2, channel), (16, value & 0xFFFF)):
        for k in range(width):
            bits[pos + k] = (v >> (width - 1 - k)) & 1
        pos += width
    return bytes(sum(bits[8 * i + b] << b for b in range(8)) for i in range(4))


def parse_header(h):
    bits = [(h[p // 8] >> (p % 8)) & 1 for p in range(32)]
    out, pos = [], 0
    for width in (1, 8, 1, 2, 16):
        v = 0
        for k in range(width):
            v = v << 1 | bits[pos + k]
        out.append(v)
        pos += width
    return tuple(out)  # user, kind, reliable, channel, value


def frame(hdr, payload=b""):
    return struct.pack("<HH", len(hdr), len(payload)) + hdr + payload


class Stream:
    def __init__(self, sock):
        self.sock, self.buf = sock, b""

    def next_frame(self, deadline=5.0):
        end = time.time() + deadline
        while True:
            if len(self.buf) >= 4:
                h, n = struct.unpack_from("<HH", self.buf)
                if len(self.buf) >= 4 + h + n:
                    hdr, payload = self.buf[4:4 + h], self.buf[4 + h:4 + h + n]
                    self.buf = self.buf[4 + h + n:]
                    return parse_header(hdr), payload
            left = end - time.time()
            if left <= 0:
                raise AssertionError("no frame in time; have %r" % self.buf)
            r, _, _ = select.select([self.sock], [], [], left)
            if r:
                data = self.sock.recv(4096)
                if not data:
                    raise AssertionError("connection closed")
                self.buf += data


class RawClientTest(unittest.TestCase):
    def start_host(self, max_nodes):
        """A host process; its UDP and TCP ports as it reports them."""
        host = subprocess.Popen([peer_binary(), "host", str(BASE_PORT), str(max_nodes), "letmein"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.hosts.append(host)
        line = host.stdout.readline()
        self.assertTrue(line.startswith("READY"), line)
        fields = dict(f.split("=") for f in line.split()[1:])
        return host, int(fields["udp"]), int(fields["tcp"])

    def setUp(self):
        self.hosts = []
        self.host, self.udp_port, self.tcp_port = self.start_host(8)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.udp.settimeout(5)

    def tearDown(self):
        self.udp.close()
        for host in self.hosts:
            host.stdin.close()
            host.wait(timeout=10)
            host.stdout.close()

    def ask(self, text, port=None):
        self.udp.sendto(PREFIX + text, ("127.0.0.1", port or self.udp_port))
        data, _ = self.udp.recvfrom(2048)
        return data

    def test_header_layout_matches_the_worked_examples(self):
        self.assertEqual(header(1, 0, 1, 2, 7), bytes([0x01, 0x06, 0x00, 0x0E]))
        self.assertEqual(header(0, 14, 0, 3, 500), bytes([0xE0, 0x0C, 0xF8, 0x02]))
        self.assertEqual(header(0, 6, 1, 2, 65535), bytes([0xC0, 0xF6, 0xFF, 0x0F]))

    def test_wrong_title_is_refused_with_the_host_title(self):
        self.assertEqual(self.ask(b"TCPReqStellwyn 0.900"), PREFIX + b"TCPDeny2 (Stellwyn 1.000)")

    def connect_and_present(self, password, tcp_port=None):
        my_port = self.udp.getsockname()[1]
        tcp = socket.create_connection(("127.0.0.1", tcp_port or self.tcp_port), timeout=5)
        addr = struct.pack("<HH", 2, my_port) + socket.inet_aton("127.0.0.1") + bytes(8)
        tcp.sendall(frame(header(0, 6, 1, 2, 65535), addr))
        tcp.sendall(frame(header(0, 3, 1, 2, 65535), password.ljust(17, b"\0")))
        return tcp

    def test_session_closed_between_offer_and_password(self):
        self.assertTrue(self.ask(b"TCPReq" + TITLE).startswith(PREFIX + b"TCPInfo "))
        self.host.stdin.write("c")
        self.host.stdin.flush()
        while True:
            line = self.host.stdout.readline()
            self.assertTrue(line, "peer ended")
            if line.startswith("JOINABLE 0"):
                break
        tcp = self.connect_and_present(b"letmein")
        try:
            (user, kind, reliable, channel, value), payload = Stream(tcp).next_frame()
            self.assertEqual((user, kind, reliable, channel), (0, 5, 1, 1))
            self.assertEqual(struct.unpack("<H", payload)[0], 4)
        finally:
            tcp.close()
        # The UDP handshake refuses from now on, before any connection.
        self.assertEqual(self.ask(b"TCPReq" + TITLE), PREFIX + b"TCPDeny4")

    def test_session_filled_between_offer_and_password(self):
        host, udp_port, tcp_port = self.start_host(2)  # the host and one member
        offer = self.ask(b"TCPReq" + TITLE, udp_port)
        self.assertTrue(offer.startswith(PREFIX + b"TCPInfo %d " % tcp_port), offer)
        # Another machine takes the last place before our password arrives.
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind(("127.0.0.1", 0))
        other.settimeout(5)
        try:
            other.sendto(PREFIX + b"TCPReq" + TITLE, ("127.0.0.1", udp_port))
            other.recvfrom(2048)
            first = socket.create_connection(("127.0.0.1", tcp_port), timeout=5)
            addr = struct.pack("<HH", 2, other.getsockname()[1]) + socket.inet_aton("127.0.0.1") + bytes(8)
            first.sendall(frame(header(0, 6, 1, 2, 65535), addr))
            first.sendall(frame(header(0, 3, 1, 2, 65535), b"letmein".ljust(17, b"\0")))
            stream = Stream(first)
            while stream.next_frame()[0][1] != 4:
                pass
            tcp = self.connect_and_present(b"letmein", tcp_port)
            try:
                (user, kind, reliable, channel, value), payload = Stream(tcp).next_frame()
                self.assertEqual((user, kind, reliable, channel), (0, 5, 1, 1))
                self.assertEqual(payload, struct.pack("<H", 3))  # full, though the password was right
            finally:
                tcp.close()
            self.assertEqual(self.ask(b"TCPReq" + TITLE, udp_port), PREFIX + b"TCPDeny3")
            first.close()
        finally:
            other.close()

    def test_wrong_password_is_refused_with_code_5(self):
        self.ask(b"TCPReq" + TITLE)
        tcp = self.connect_and_present(b"guess")
        try:
            (user, kind, reliable, channel, value), payload = Stream(tcp).next_frame()
            self.assertEqual(kind, 5)
            self.assertEqual(struct.unpack("<H", payload)[0], 5)
        finally:
            tcp.close()

    def test_join_and_echo(self):
        my_port = self.udp.getsockname()[1]
        offer = self.ask(b"TCPReq" + TITLE)
        self.assertEqual(offer, PREFIX + b"TCPInfo %d 127.0.0.1:%d" % (self.tcp_port, my_port))
        tcp = socket.create_connection(("127.0.0.1", self.tcp_port), timeout=5)
        tcp.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        stream = Stream(tcp)
        try:
            addr = struct.pack("<HH", 2, my_port) + socket.inet_aton("127.0.0.1") + bytes(8)
            tcp.sendall(frame(header(0, 6, 1, 2, 65535), addr))
            password = frame(header(0, 3, 1, 2, 65535), b"letmein".ljust(17, b"\0"))
            # One frame in three pieces: it must be taken once, when complete.
            for piece in (password[:3], password[3:10], password[10:]):
                tcp.sendall(piece)
                time.sleep(0.05)
            kinds = []
            records = []
            info = None
            while True:
                (user, kind, reliable, channel, value), payload = stream.next_frame()
                self.assertEqual((user, reliable, value), (0, 1, 65535))
                kinds.append(kind)
                if kind == 8:
                    t = struct.unpack_from("<H", payload)[0]
                    data = payload[2:t - 9]
                    kind_, id_ = struct.unpack_from("<ii", payload, t - 9)
                    records.append((data, kind_, id_, payload[t - 1]))
                elif kind == 10:
                    info = payload
                elif kind == 4:
                    self.assertEqual(channel, 1)
                    self.assertEqual(struct.unpack("<H", payload)[0], 2)
                    break
            self.assertEqual(kinds, [8, 8, 10, 4])
            self.assertEqual(records, [(b"", 2, 1, 0), (b"", 1, 2, 1)])
            self.assertEqual(info[4:4 + 13], b"Loopback Race")
            self.assertEqual(info[39], 8)          # maximum nodes
            self.assertEqual(info[40], 3)          # data length
            self.assertEqual(info[41:44], b"SW\x01")
            self.assertEqual(len(info), 47 + 3)

            # A reliable user message in three pieces comes back once, over TCP.
            msg = frame(header(1, 0, 1, 0, 9), b"lap 12 done")
            for piece in (msg[:2], msg[2:9], msg[9:]):
                tcp.sendall(piece)
                time.sleep(0.05)
            while True:
                (user, kind, reliable, channel, value), payload = stream.next_frame()
                if user == 1:
                    break
            self.assertEqual(payload, b"lap 12 done")
            self.assertEqual(reliable, 1)

            # A ping over UDP is answered with the same time.
            ping = frame(header(0, 11, 0, 2, 65535), struct.pack("<f", 1.5))
            self.udp.sendto(ping, ("127.0.0.1", self.udp_port))
            data, _ = self.udp.recvfrom(2048)
            h, n = struct.unpack_from("<HH", data)
            self.assertEqual(parse_header(data[4:8])[:2], (0, 12))
            self.assertEqual(struct.unpack("<f", data[8:12])[0], 1.5)
        finally:
            tcp.close()


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
