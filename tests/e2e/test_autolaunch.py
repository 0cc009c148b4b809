"""Auto-launch on the dedicated server: a Config.ini asking for a quick race after 0
seconds, and no event selected. The front end's first frame runs the server; after
its loop the front end's auto-launch update runs once, in the Setup phase and with
no page to test. An operator's "exit" must end the program there, with no session."""
import os
import re
import unittest

from e2e_support import DEADLINE, Program, TreeTest, ask, find_folder, find_path, read_trace


class AutoLaunchOnTheServer(TreeTest):
    def lay_out(self, folder):
        super().lay_out(folder)
        config = find_path(folder, "Config.ini")
        with open(config) as f:
            text = f.read()
        text, n = re.subn(r"\[AUTOLAUNCH\]\nMODE=\w+\nLAUNCHTIME=\d+", "[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=0",
                          text)
        self.assertEqual(n, 1)
        with open(config, "w") as f:
            f.write(text)
        ini = os.path.join(folder, find_folder(folder, "Save"), "DedicatedServer.ini")
        with open(ini) as f:
            text = f.read()
        self.assertIn("[TRACKS]\n", text)
        with open(ini, "w") as f:
            # An empty list means every event: a name the season lacks selects none.
            f.write(text[:text.index("[TRACKS]\n")] + "[TRACKS]\nNo Such Event\n")

    def test_exit_stays_an_exit(self):
        self.server = Program(self.folder, args=["trace=2"])
        self.server.wait_for(r"the server waits for the operator")
        sock = os.path.join(self.folder, find_folder(self.folder, "Save"), "DedicatedServer.sock")
        self.assertIn("Stopping the server.", ask(sock, "exit"))
        self.assertEqual(self.server.proc.wait(timeout=DEADLINE), 0)
        trace = read_trace(self.folder)
        self.assertIn("Entered Options::Setup()", trace)
        self.assertNotIn("Entered Game::Init()", trace)


if __name__ == "__main__":
    unittest.main()
