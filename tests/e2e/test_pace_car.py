"""The real program on the sample tree (tools/make-sample.sh): at every event load of
the server's rotation the extra slot 48 takes the pace car (the vehicle whose driver
is "Pace Car") as a computer-driven car, read from the level-2 trace log. The
operator moves the server on with "nextevent"; every wait is on an output line."""
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = os.environ["SW_SOURCE_DIR"]
BUILD = os.environ["SW_BINARY_DIR"]
BINARY = os.path.join(BUILD, "stellwyn")
DEADLINE = 60.0
STATUS = r"^\[status\] Stellwyn Sample Server \|.*\| %s \| Practice \|"


def find(parent, name):
    for entry in os.listdir(parent):
        if entry.lower() == name.lower():
            return os.path.join(parent, entry)
    raise AssertionError("no %s in %s" % (name, parent))


def ask(sock_path, command):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(DEADLINE)
    s.connect(sock_path)
    s.sendall(command.encode() + b"\n")
    s.shutdown(socket.SHUT_WR)
    out = b""
    while True:
        data = s.recv(4096)
        if not data:
            break
        out += data
    s.close()
    return out.decode()


class PaceCarEveryEvent(unittest.TestCase):
    def test_slot_48_holds_the_pace_car_after_each_event_load(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BUILD, root], check=True,
                           timeout=300, stdout=subprocess.DEVNULL)
            proc = subprocess.Popen([BINARY, "trace=2"], cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True, bufsize=1)
            lines = queue.Queue()
            seen = []

            def read():
                for line in proc.stdout:
                    lines.put(line.rstrip("\n"))
                lines.put(None)

            def wait_for(pattern):
                end = time.time() + DEADLINE
                while time.time() < end:
                    try:
                        line = lines.get(timeout=max(0.0, end - time.time()))
                    except queue.Empty:
                        break
                    if line is None:
                        break
                    seen.append(line)
                    if re.search(pattern, line):
                        return
                raise AssertionError("no line matching %r; output so far:\n%s" % (pattern, "\n".join(seen)))

            threading.Thread(target=read, daemon=True).start()
            sock = os.path.join(root, "Save", "DedicatedServer.sock")
            try:
                # The rotation twice round its start: Stellwyn 250, Stellwyn 150, Stellwyn 250.
                wait_for(STATUS % "Stellwyn 250")
                for event in ("Stellwyn 150", "Stellwyn 250"):
                    self.assertIn("next event", ask(sock, "nextevent"))
                    wait_for(STATUS % event)
            finally:
                if proc.poll() is None:
                    proc.send_signal(signal.SIGINT)
                rc = proc.wait(timeout=DEADLINE)
                proc.stdout.close()
            self.assertEqual(rc, 0)
            with open(os.path.join(find(root, "Log"), "trace.txt")) as f:
                log = f.read().splitlines()
            loads = [i for i, line in enumerate(log) if "Entered DynMan::Init()" in line]
            self.assertGreaterEqual(len(loads), 3)
            for n, at in enumerate(loads):
                end = loads[n + 1] if n + 1 < len(loads) else len(log)
                placed = [line for line in log[at:end] if "Extra car" in line]
                self.assertEqual(len(placed), 1, log[at:end])
                self.assertRegex(placed[0], r"Extra car 48: Pace Car \(SEASON04\\VEHICLES\\PACE\\PACE99\.VEH\), "
                                            r"control mode 1$")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
