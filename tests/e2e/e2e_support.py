"""What every whole-program test shares, in one place: where the build and the
sources are, the data trees, the running program with its output read line by line,
waits with deadlines, folders found whatever their letter case, the operator's
control socket and the first steps of a transport-level join (the game's messages
after it are raw_client's). Standard library only; loopback only.

    class MyRun(TreeTest):                              # self.folder: the sample tree
        def test_hosts(self):                           # (override lay_out for another)
            self.server = Program(self.folder, args=["trace=2"])    # killed in tearDown
            m = self.server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
            text = wait_for_trace(self.folder, "Entered DynMan::Init()")
            reply = ask(os.path.join(self.folder, "Save", "DedicatedServer.sock"), "status")
            udp, tcp = open_join(int(m.group(1)), int(m.group(2)), b"pw42")
            read_join_answers(tcp, take)                # take(kind, payload) until 4
            self.assertEqual(self.server.stop(signal.SIGTERM), 0)

Constants: SOURCE, BINARY_DIR, BINARY, DEADLINE (seconds, every wait's default),
HOST, TITLE. Files: tool(name), tree_hashes(root), find_folder(parent, name) (the entry's name, or name),
find_path(parent, name) (the full path, or fail), make_sample_tree(folder),
trace_path(folder). Waits: wait_until(test, timeout, what), wait_for_trace(folder,
*texts), Program.wait_for(pattern) and wait_for_error(pattern); Program.finish()
stops the program and returns every line of both outputs. Every wait fails with an
AssertionError that says what it waited for; none sleeps a fixed while."""
import hashlib
import os
import queue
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
from test_transport_raw_client import PREFIX, Stream, frame, header  # noqa: E402

SOURCE = os.environ["SW_SOURCE_DIR"]
BINARY_DIR = os.environ["SW_BINARY_DIR"]
BINARY = os.path.join(BINARY_DIR, "stellwyn")
DEADLINE = 60.0
HOST = "127.0.0.1"
TITLE = b"Stellwyn 1.002"


def tool(name):
    """A program of tools/ as the build made it."""
    return os.path.join(BINARY_DIR, "tools", name)


# ---- Folders

def tree_hashes(root):
    """Every file below root: relative path -> sha256."""
    out = {}
    for here, _, files in os.walk(root):
        for f in files:
            p = os.path.join(here, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, root)] = hashlib.sha256(fh.read()).hexdigest()
    return out


def find_folder(parent, name):
    """The entry of parent whose name equals name without regard to case; name itself
    when there is none (a folder the program has yet to make)."""
    for entry in os.listdir(parent):
        if entry.lower() == name.lower():
            return entry
    return name


def find_path(parent, name):
    """The full path of parent's entry named name without regard to case; fails when
    there is none."""
    for entry in os.listdir(parent):
        if entry.lower() == name.lower():
            return os.path.join(parent, entry)
    raise AssertionError("no %s in %s" % (name, parent))


def make_sample_tree(folder):
    """Lays the sample tree out in folder, as tools/make-sample.sh does for the build."""
    subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BINARY_DIR, folder], check=True,
                   stdout=subprocess.DEVNULL, timeout=300)


class TreeTest(unittest.TestCase):
    """A test on its own data tree in self.folder, laid out by lay_out (the sample
    tree unless the test class says otherwise); the program a test keeps in
    self.server is killed at the end."""

    def lay_out(self, folder):
        make_sample_tree(folder)

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.lay_out(self.folder)
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


# ---- Waiting

def wait_until(test, timeout=DEADLINE, what="a condition", interval=0.05):
    """Calls test until it returns something true and returns that; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() >= end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def trace_path(folder):
    """The trace log of the program run in folder (Config.ini's unquoted LOGDIR may
    arrive upper-cased)."""
    return os.path.join(folder, find_folder(folder, "Log"), "trace.txt")


def read_trace(folder):
    """The trace log's text so far ("" before the program made it)."""
    try:
        with open(trace_path(folder), errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_for_trace(folder, *texts, timeout=DEADLINE):
    """The trace log's text once it holds every one of texts, in that order."""
    def holds():
        path = trace_path(folder)
        if not os.path.exists(path):
            return None
        with open(path, errors="replace") as f:
            text = f.read()
        at = 0
        for t in texts:
            at = text.find(t, at)
            if at < 0:
                return None
        return text
    return wait_until(holds, timeout, "the trace log to hold " + " then ".join(repr(t) for t in texts))


class Program:
    """The real program started in folder. Its standard output is read line by line
    into a queue that wait_for consumes (the lines so far are in `seen`); standard
    error is kept in `errors` unless it is passed on (stderr=None) or thrown away
    (stderr=subprocess.DEVNULL). A wrapper (a command and its options, such as a
    tracer) runs the program instead, with the program's path and args after it."""

    def __init__(self, folder, args=(), stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, wrapper=()):
        self.lines = queue.Queue()
        self.seen = []
        self.errors = []
        self.errors_lock = threading.Lock()
        self.proc = subprocess.Popen([*wrapper, BINARY, *args], cwd=folder, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=stderr, text=True, bufsize=1)
        self.readers = [threading.Thread(target=self._read, daemon=True)]
        if self.proc.stderr:
            self.readers.append(threading.Thread(target=self._read_errors, daemon=True))
        for r in self.readers:
            r.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _read_errors(self):
        try:
            for line in self.proc.stderr:
                with self.errors_lock:
                    self.errors.append(line.rstrip("\n"))
        except ValueError:  # closed by kill()
            pass

    def wait_for(self, pattern, timeout=DEADLINE):
        """The match of the next output line that matches pattern; fails at the end of
        the output or after timeout."""
        end = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            m = re.search(pattern, line)
            if m:
                return m
        raise AssertionError("no line matching %r; output so far:\n%s" % (pattern, "\n".join(self.seen)))

    def wait_for_error(self, pattern, timeout=DEADLINE):
        """The match of a standard-error line (any so far) that matches pattern."""
        def found():
            with self.errors_lock:
                for line in self.errors:
                    m = re.search(pattern, line)
                    if m:
                        return m
            return None
        try:
            return wait_until(found, timeout, "an error line matching %r" % pattern)
        except AssertionError:
            with self.errors_lock:
                raise AssertionError("no error line matching %r; so far:\n%s" % (pattern, "\n".join(self.errors)))

    def stop(self, sig):
        """Sends sig and returns the exit status."""
        self.proc.send_signal(sig)
        return self.proc.wait(timeout=DEADLINE)

    def finish(self, sig=signal.SIGTERM):
        """Stops the program with sig when it still runs and reads both outputs to their
        ends; every line of them, standard output's first."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        self.proc.wait(timeout=DEADLINE)
        for r in self.readers:
            r.join(timeout=DEADLINE)
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                break
            if line is not None:
                self.seen.append(line)
        with self.errors_lock:
            return self.seen + self.errors

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()


# ---- Sockets

def ask(sock_path, *commands):
    """Sends operator commands on the control socket; the replies as one text."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(DEADLINE)
    s.connect(sock_path)
    s.sendall("".join(c + "\n" for c in commands).encode())
    s.shutdown(socket.SHUT_WR)
    out = b""
    while True:
        data = s.recv(4096)
        if not data:
            break
        out += data
    s.close()
    return out.decode()


def open_join(udp_port, tcp_port, password, title=TITLE, source=HOST, timeout=10.0):
    """The first steps of a transport-level join: the UDP request for the host's TCP
    offer (asked again each second, as a real client would), the TCP connection, our
    UDP address (system message 6) and the password (3). Returns the UDP and TCP
    sockets, both with `timeout`; the host's answers are the caller's to read."""
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        udp.bind((source, 0))
        offer, end = None, time.monotonic() + timeout
        while offer is None and time.monotonic() < end:
            udp.sendto(PREFIX + b"TCPReq" + title, (HOST, udp_port))
            r, _, _ = select.select([udp], [], [], min(1.0, max(0.0, end - time.monotonic())))
            if r:
                offer = udp.recv(2048)
        if not offer or not offer.startswith(PREFIX + b"TCPInfo %d " % tcp_port):
            raise AssertionError("no offer: %r" % offer)
        udp.settimeout(timeout)
        tcp = socket.create_connection((HOST, tcp_port), timeout=timeout, source_address=(source, 0))
    except BaseException:
        udp.close()
        raise
    addr = struct.pack("<HH", 2, udp.getsockname()[1]) + socket.inet_aton(source) + bytes(8)
    tcp.sendall(frame(header(0, 6, 1, 2, 65535), addr))
    tcp.sendall(frame(header(0, 3, 1, 2, 65535), password.ljust(17, b"\0")))
    return udp, tcp


def read_join_answers(tcp, take=lambda kind, payload: None, timeout=10.0):
    """Reads the host's system messages after open_join until it accepts the join
    (message 4), handing each other one to take(kind, payload) (node records 8, the
    host description 10); fails when the host refuses (5). Returns the acceptance's
    payload (the node id the host gave us)."""
    stream = Stream(tcp)
    while True:
        (user, kind, _, _, _), payload = stream.next_frame(deadline=timeout)
        if user:
            continue
        if kind == 5:
            raise AssertionError("join refused: %r" % payload)
        if kind == 4:
            return payload
        take(kind, payload)
