"""The program from SW_BINARY_DIR hosting "Stellwyn 250" on a fresh sample tree, for the
whole-program benches: yields (server, (udp port, tcp port), control socket path) once
the first session runs; afterwards the clients given are closed, the server stopped
and the tree removed."""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2e_support import Program as Server  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402


@contextlib.contextmanager
def sample_host(clients, settings=SETTINGS):
    """`clients`: a list the bench fills; each is closed before the server stops."""
    folder = tempfile.mkdtemp()
    server = None
    try:
        subprocess.run(["bash", os.path.join(HERE, "..", "tools", "make-sample.sh"), os.environ["SW_BINARY_DIR"],
                        folder], check=True, timeout=300, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(settings + "\n[TRACKS]\nStellwyn 250\n")
        server = Server(folder)
        m = server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
        server.wait_for(r"^\[status\] E2E Cup \|.*\| Practice \|")
        yield server, (int(m.group(1)), int(m.group(2))), os.path.join(folder, "Save", "DedicatedServer.sock")
    finally:
        for c in clients:
            c.close()
        if server:
            if server.proc.poll() is None:
                server.stop(signal.SIGTERM)
            server.kill()
        shutil.rmtree(folder, ignore_errors=True)
