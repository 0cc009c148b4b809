"""A raw race client for whole-program tests, written from the wire layouts alone with
Python's struct: the transport's frames and system messages (from
test_transport_raw_client), node records (system message 8), bundles (system message
13), the game's event messages with their 32-bit header, the 116-byte player record
and the 40-byte vehicle state. Standard library only; loopback only.

    c = Client(udp_port, tcp_port, b"password")    # joined at the transport level
    c.publish(player_record(name=b"Ann", vehicle=b"Car.veh"))
    value, data = c.clock()                         # data[0]: the host's session type
    c.send_session(VERIFY_REQUEST, session=data[0]) # reliably, over TCP
    m = c.wait_message(lambda m: m.event.category == 4 and m.event.subtype == 4)
    c.send_state(state_payload(HEAD, (1.0, 2.0, 3.0)), session=data[0])
    c.close()

Every wait has a deadline; the reader threads end with close()."""
import math
import os
import socket
import struct
import sys
import threading
import time
from collections import namedtuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import HOST, TITLE, open_join  # noqa: E402,F401
from test_transport_raw_client import frame, header, parse_header  # noqa: E402,F401

DEADLINE = 30.0

# System message kinds.
JOIN_ACCEPTED, JOIN_REFUSED, YOUR_ADDRESS, PASSWORD, GOODBYE = 4, 5, 6, 3, 7
NODE_RECORD, NODE_REMOVED, HOST_DESCRIPTION = 8, 9, 10
PING, PING_ANSWER, BUNDLE, CLOCK_REQUEST, CLOCK_ANSWER = 11, 12, 13, 14, 15

# Event message categories and session subtypes (category 4).
VEHICLE_STATE, VEHICLE_EVENT, RACE_CONTROL, PIT = 1, 2, 4, 6
NEXT_SESSION, VERIFY_REQUEST, VERIFY, NEXT_TRACK, CHAT = 2, 3, 4, 5, 6
BOOT, CHECK_SEEDS, CHECK_REPLY, CLOSING_TRACK, OPENING_TRACK = 32, 35, 36, 46, 47
VEHICLE_REQUEST, VEHICLE_ACCEPTED, VEHICLE_REFUSED, CLOCK_CHECK = 48, 49, 50, 51
GUARANTEED = 3

# Player record flags (byte 112).
SERVER_NODE, READY, LOADING = 1, 2, 4

Event = namedtuple("Event", "category subtype length slot session delivery time payload")
# A user message as it arrived: the decoded event (None when it is not one), the raw
# bytes, the transport header fields and how it came ("tcp", "udp" or "bundle").
Received = namedtuple("Received", "event raw reliable channel value via")
NodeEntry = namedtuple("NodeEntry", "data kind index")


# ---- Event messages: header word = slot 0-5, length 6-15, subtype 16-21, session
# type 22-25, delivery 26-27, category 28-31; then a float time and the payload.

def event_header(category, subtype, length, slot, session, delivery):
    word = ((((category * 4 + delivery) * 16 + session) * 64 + subtype) * 1024 + length) * 64 + slot
    return struct.pack("<I", word)


def event_message(category, subtype, payload=b"", slot=0, session=0, delivery=0, time_s=0.0):
    return event_header(category, subtype, len(payload), slot, session, delivery) + struct.pack("<f", time_s) + payload


def parse_event(data):
    """The event of a message's bytes, or None when they are shorter than a header."""
    if len(data) < 8:
        return None
    word, t = struct.unpack_from("<If", data)
    return Event(word >> 28, (word >> 16) & 63, (word >> 6) & 1023, word & 63, (word >> 22) & 15,
                 (word >> 26) & 3, t, data[8:])


# ---- The 116-byte player record and the serialized node record (system message 8).

RECORD = struct.Struct("<i32s32s32sbBBx8sB3x")


def player_record(kind=2, name=b"", vehicle=b"", paint=b"", place=-1, connection_class=4, flags=0):
    return RECORD.pack(kind, name, vehicle, paint, place, connection_class, 255, bytes(8), flags)


PlayerRecord = namedtuple("PlayerRecord", "kind name vehicle paint place connection_class flags")


def parse_player_record(data):
    kind, name, vehicle, paint, place, cls, _, _, flags = RECORD.unpack(data[:RECORD.size])
    strip = lambda b: b.split(b"\0", 1)[0]  # noqa: E731
    return PlayerRecord(kind, strip(name), strip(vehicle), strip(paint), place, cls, flags)


def node_record(data, kind, node_id, index):
    """T (16-bit) = len(data) + 11, the data, kind, id and index."""
    return struct.pack("<H", len(data) + 11) + data + struct.pack("<iiB", kind, node_id, index)


def parse_node_record(payload):
    if len(payload) < 13:
        return None
    t = struct.unpack_from("<H", payload)[0]
    if t < 11 or t > len(payload):
        return None
    kind, node_id = struct.unpack_from("<ii", payload, t - 9)
    return node_id, NodeEntry(payload[2:t - 9], kind, payload[t - 1])


def bundle_entries(payload):
    """The (header bytes, payload) entries of a bundle: h, h header bytes, n, n bytes."""
    out, at = [], 0
    while at < len(payload):
        h = payload[at]
        hdr = payload[at + 1:at + 1 + h]
        at += 1 + h
        if at >= len(payload):
            break
        n = payload[at]
        out.append((hdr, payload[at + 1:at + 1 + n]))
        at += 1 + n
    return out


# ---- The 40-byte vehicle state: bytes 0-27 as the 52-byte snapshot, position in
# fixed point at 28-35, orientation as a 32-bit quaternion at 36-39.

def _round(v):
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


def _code(value, scale, bits):
    limit = (1 << (bits - 1)) - 1
    return max(-limit, min(limit, _round(value * scale))) & ((1 << bits) - 1)


def _signed(code, bits):
    return code - (1 << bits) if code & (1 << (bits - 1)) else code


def encode_position(x, y, z):
    cx, cy, cz = _code(x, 64, 22), _code(y, 128, 20), _code(z, 64, 22)
    return struct.pack("<II", cx | (cy & 0x3FF) << 22, cz | (cy >> 10) << 22)


def decode_position(data):
    p, q = struct.unpack_from("<II", data)
    y = (p >> 22) | (q >> 22) << 10
    return _signed(p & 0x3FFFFF, 22) / 64.0, _signed(y, 20) / 128.0, _signed(q & 0x3FFFFF, 22) / 64.0


def encode_quaternion(w, x, y, z):
    c = [w, x, y, z]
    i = 1 if abs(c[1]) >= abs(c[0]) else 0
    if abs(c[2]) > abs(c[3]) and abs(c[i]) <= abs(c[2]):
        i = 2
    elif abs(c[3]) >= abs(c[2]) and abs(c[i]) <= abs(c[3]):
        i = 3
    if c[i] < 0:
        c = [-v for v in c]
    a, b, d = [v for k, v in enumerate(c) if k != i]
    f = lambda v: _round(722.66315 * v) + 511  # noqa: E731
    return struct.pack("<I", i << 30 | f(a) << 20 | f(b) << 10 | f(d))


def decode_quaternion(data):
    word = struct.unpack_from("<I", data)[0]
    fields = [(((word >> s) & 1023) - 511) * 0.0013837706 for s in (20, 10, 0)]
    i = word >> 30
    rest = math.sqrt(max(0.0, 1.0 - sum(v * v for v in fields)))
    fields.insert(i, rest)
    return tuple(fields)


def state_payload(head, position, quaternion=(1.0, 0.0, 0.0, 0.0)):
    """40 bytes: the 28 leading snapshot bytes `head`, then position and orientation.
    Bit 0 of byte 7 is the car's on-track bit."""
    assert len(head) == 28
    return bytes(head) + encode_position(*position) + encode_quaternion(*quaternion)


# ---- The client.

class Client:
    """A client joined at the transport level. Reader threads keep every user message
    (bundles split), the node records and the clock answers; pings are answered, and
    so are the host's clock requests with `clock_value` and `clock_data`."""

    def __init__(self, udp_port, tcp_port, password, title=TITLE, source=HOST, timeout=DEADLINE):
        self.server_udp = (HOST, udp_port)
        self.lock = threading.Condition()
        self.messages = []
        self.records = {}
        self.removed = []
        self.clock_answers = {}
        self.clock_requests = 0
        self.clock_value = 0.0
        self.clock_data = b""
        self.info = None
        self.own_id = None
        self.refusal = None
        self.closed = threading.Event()
        self._request_id = 0
        self.udp = self.tcp = None
        try:
            self._join(udp_port, tcp_port, password, title, source, timeout)
        except BaseException:
            self.close()
            raise

    # Joining: the request, TCP, messages 6 and 3, then the host's 8s, 10 and 4.
    def _join(self, udp_port, tcp_port, password, title, source, timeout):
        self.udp, self.tcp = open_join(udp_port, tcp_port, password, title, source, timeout)
        self.tcp.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.tcp.settimeout(None)
        threading.Thread(target=self._read_tcp, daemon=True).start()
        threading.Thread(target=self._read_udp, daemon=True).start()
        self.wait(lambda: self.own_id is not None or self.refusal is not None, timeout, "no join answer")
        if self.refusal is not None:
            raise AssertionError("join refused: %r" % self.refusal)

    @property
    def own_index(self):
        with self.lock:
            entry = self.records.get(self.own_id)
            return entry.index if entry else 0

    def _read_tcp(self):
        buf = b""
        try:
            while not self.closed.is_set():
                data = self.tcp.recv(65536)
                if not data:
                    break
                buf += data
                while len(buf) >= 4:
                    h, n = struct.unpack_from("<HH", buf)
                    if len(buf) < 4 + h + n:
                        break
                    self._take(buf[4:4 + h], buf[4 + h:4 + h + n], "tcp")
                    buf = buf[4 + h + n:]
        except OSError:
            pass
        self.closed.set()
        with self.lock:
            self.lock.notify_all()

    def _read_udp(self):
        self.udp.settimeout(0.2)
        while not self.closed.is_set():
            try:
                data = self.udp.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                break
            if len(data) < 4:
                continue
            h, n = struct.unpack_from("<HH", data)
            if len(data) >= 4 + h + n:
                self._take(data[4:4 + h], data[4 + h:4 + h + n], "udp")

    def _take(self, hdr, payload, via):
        if len(hdr) != 4:
            return
        user, kind, reliable, channel, value = parse_header(hdr)
        if user:
            with self.lock:
                self.messages.append(Received(parse_event(payload), payload, reliable, channel, value, via))
                self.lock.notify_all()
            return
        with self.lock:
            if kind == NODE_RECORD:
                parsed = parse_node_record(payload)
                if parsed:
                    self.records[parsed[0]] = parsed[1]
            elif kind == NODE_REMOVED and len(payload) == 4:
                node = struct.unpack("<i", payload)[0]
                self.removed.append(node)
                self.records.pop(node, None)
            elif kind == HOST_DESCRIPTION:
                self.info = payload
            elif kind == JOIN_ACCEPTED and len(payload) == 2:
                self.own_id = struct.unpack("<H", payload)[0]
            elif kind == JOIN_REFUSED:
                self.refusal = payload
            elif kind == CLOCK_ANSWER and len(payload) >= 13:
                number, value = struct.unpack_from("<id", payload)
                self.clock_answers[number] = (value, payload[13:13 + payload[12]])
            elif kind == CLOCK_REQUEST and len(payload) == 4:
                self.clock_requests += 1
                data = self.clock_data[:254]
                answer = payload + struct.pack("<dB", self.clock_value, len(data)) + data
                self.udp.sendto(frame(header(0, CLOCK_ANSWER, 0, 3, 65535), answer), self.server_udp)
            elif kind == PING and len(payload) == 4:
                self.udp.sendto(frame(header(0, PING_ANSWER, 0, 2, 65535), payload), self.server_udp)
            elif kind == BUNDLE:
                for h, p in bundle_entries(payload):
                    if len(h) == 4 and parse_header(h)[0]:
                        u = parse_header(h)
                        self.messages.append(Received(parse_event(p), p, u[2], u[3], u[4], "bundle"))
            self.lock.notify_all()

    def wait(self, predicate, timeout=DEADLINE, what="condition"):
        """Waits, under the client's lock, until predicate() is true; its value."""
        end = time.monotonic() + timeout
        with self.lock:
            while True:
                value = predicate()
                if value:
                    return value
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out waiting for %s" % what)
                self.lock.wait(min(left, 0.2))

    def wait_message(self, predicate, timeout=DEADLINE, start=0, what="a message"):
        """The first user message from index `start` on for which predicate(m) holds."""
        def find():
            for m in self.messages[start:]:
                if predicate(m):
                    return m
            return None
        return self.wait(find, timeout, what)

    def events(self, predicate=lambda e: True):
        with self.lock:
            return [m for m in self.messages if m.event and predicate(m.event)]

    def record(self, node_id):
        """The player record this client holds for a node, parsed, or None."""
        with self.lock:
            entry = self.records.get(node_id)
        if not entry or len(entry.data) < RECORD.size:
            return None
        return parse_player_record(entry.data)

    # ---- Sending.
    def send_system(self, kind, payload, reliable, channel=2):
        f = frame(header(0, kind, 1 if reliable else 0, channel, 65535), payload)
        if reliable:
            self.tcp.sendall(f)
        else:
            self.udp.sendto(f, self.server_udp)

    def publish(self, record):
        """This node's data, as a member's node record (kind 1) on its TCP connection."""
        self.send_system(NODE_RECORD, node_record(record, 1, self.own_id, self.own_index), True)

    def clock(self, timeout=DEADLINE):
        """Asks the host for its clock (message 14 over UDP); its value and data."""
        self._request_id += 1
        number = self._request_id
        self.send_system(CLOCK_REQUEST, struct.pack("<i", number), False, channel=3)
        return self.wait(lambda: self.clock_answers.get(number), timeout, "a clock answer")

    def send_user(self, message, reliable, channel=0, value=2000, udp=None):
        """A user message (the game's event bytes): over TCP when reliable, else as one
        UDP datagram; `udp` forces the way."""
        f = frame(header(1, 0, 1 if reliable else 0, channel, value), message)
        if udp if udp is not None else not reliable:
            self.udp.sendto(f, self.server_udp)
        else:
            self.tcp.sendall(f)

    def send_session(self, subtype, payload=b"", session=0, slot=0, delivery=GUARANTEED, time_s=0.0,
                     reliable=True, udp=None):
        """A race-control message (category 4), by default guaranteed and on TCP, channel 2."""
        self.send_event(RACE_CONTROL, subtype, payload, session=session, slot=slot, delivery=delivery,
                        time_s=time_s, reliable=reliable, channel=2, udp=udp)

    def send_event(self, category, subtype, payload=b"", session=0, slot=0, delivery=0, time_s=0.0,
                   reliable=False, channel=1, value=2000, udp=None):
        self.send_user(event_message(category, subtype, payload, slot, session, delivery, time_s), reliable,
                       channel, value, udp)

    def send_state(self, payload, session, slot=0, time_s=0.0):
        """A 40-byte vehicle state (1/0), unreliable, channel 1, value 2000."""
        assert len(payload) == 40
        self.send_event(VEHICLE_STATE, 0, payload, session=session, slot=slot, time_s=time_s)

    def leave(self):
        """Says goodbye (message 7) on the TCP connection, then closes."""
        try:
            self.send_system(GOODBYE, b"", True)
        except OSError:
            pass
        self.close()

    def close(self):
        """Ends the connection at once (no goodbye), as a machine that went away."""
        self.closed.set()
        if self.tcp:
            # A close alone leaves the socket open while the reader thread sits in recv.
            try:
                self.tcp.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for s in (self.tcp, self.udp):
            if s:
                try:
                    s.close()
                except OSError:
                    pass


def join_placed(udp_port, tcp_port, password, name, vehicle, connection_class=4, client=Client):
    """A player with a car: joins, publishes its record, takes the session type from a
    clock answer (c.session; c.host_offset is the host's game time less our monotonic
    clock), asks for its verify over TCP and republishes itself ready with its place
    (c.place)."""
    c = client(udp_port, tcp_port, password)
    c.publish(player_record(name=name, vehicle=vehicle, connection_class=connection_class))
    value, data = c.clock()
    c.host_offset = value - time.monotonic()
    c.session = data[0]
    start = len(c.messages)
    c.send_session(VERIFY_REQUEST, session=c.session)
    verify = c.wait_message(lambda m: m.event and m.event[:2] == (4, VERIFY), start=start, what="verify")
    c.place = struct.unpack_from("<i", verify.event.payload)[0]
    c.publish(player_record(name=name, vehicle=vehicle, place=c.place, flags=READY,
                            connection_class=connection_class))
    return c
