"""The dedicated server opens no input device. It runs under strace (file calls only)
through its first event load and a "nextevent", then "exit": no traced path lies under
/dev/input, /dev/uinput or /sys/class/input, and while it hosts none of its open files
points there. The input manager's phases run in their order at each event load.
Skipped only where ptrace is refused."""
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import DEADLINE, Program, TreeTest, ask, wait_for_trace, wait_until  # noqa: E402

INPUT_PATHS = ("/dev/input", "/dev/uinput", "/sys/class/input")


def server_pid(tracer_pid):
    """The traced program: the tracer's child."""
    def child():
        try:
            with open("/proc/%d/task/%d/children" % (tracer_pid, tracer_pid)) as f:
                pids = f.read().split()
        except OSError:
            return None
        return int(pids[0]) if pids else None
    return wait_until(child, what="the traced server's process")


class InputDevices(TreeTest):
    def test_the_server_opens_no_input_device(self):
        probe = subprocess.run(["strace", "-f", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, timeout=DEADLINE)
        if probe.returncode != 0:
            self.skipTest("ptrace is refused here: " + probe.stderr.strip())
        log = os.path.join(self.folder, "strace.txt")
        # The leak checker cannot run under a tracer.
        asan = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        self.server = Program(self.folder, args=("trace=2",),
                              wrapper=("strace", "-f", "--seccomp-bpf", "-e", "trace=%file", "-o", log,
                                       "-E", "ASAN_OPTIONS=" + asan))
        self.server.wait_for(r"^\[status\] ")
        wait_for_trace(self.folder, "Entered HWInput::Setup()", "Entered HWInput::Init()",
                       "Entered HWInput::Restart()")
        pid = server_pid(self.server.proc.pid)
        fd_dir = "/proc/%d/fd" % pid
        for fd in os.listdir(fd_dir):
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue  # closed meanwhile
            self.assertFalse(target.startswith(INPUT_PATHS), target)
        sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        end = time.monotonic() + DEADLINE
        while "Moving on to the next event." not in ask(sock, "nextevent"):
            self.assertLess(time.monotonic(), end, "nextevent never taken")
            time.sleep(0.1)
        text = wait_for_trace(self.folder, "Entered HWInput::Restart()", "Entered HWInput::Post()",
                              "Entered HWInput::Setup()", "Entered HWInput::Init()", "Entered HWInput::Restart()")
        first = text.find("Entered HWInput::Setup()")
        self.assertLess(text.find("Entered HWInput::Enter()"), first)
        ask(sock, "exit")
        status = self.server.proc.wait(timeout=DEADLINE)
        self.assertEqual(status, 0, "\n".join(self.server.finish()[-20:]))
        with open(log, errors="replace") as f:
            traced = f.read()
        # The tracer saw the program's file calls: its own data files are there.
        self.assertRegex(traced, r'open(at)?\(.*"[^"]*DedicatedServer\.ini"')
        touched = [line for line in traced.splitlines() if any('"' + p in line for p in INPUT_PATHS)]
        self.assertFalse(touched, "%d calls, the first:\n%s" % (len(touched), "\n".join(touched[:5])))


if __name__ == "__main__":
    unittest.main()
