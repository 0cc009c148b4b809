"""Chat, a vote and the operator's say and boot, against the real server on loopback,
with two raw clients that joined, verified and hold a car."""
import os
import pty
import re
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import ask  # noqa: E402
import raw_client as rc  # noqa: E402
import test_session_join as sj  # noqa: E402


def chat_text(m):
    return bytes(m.event.payload[:m.event.length]).decode("latin-1")


def is_chat(m, text=None):
    return m.event and m.event[:2] == (4, rc.CHAT) and (text is None or chat_text(m) == text)


class ChatAndVotes(sj.JoinedServer):
    def setUp(self):
        # As the join test's, with a terminal on standard input.
        self.master, self.slave = pty.openpty()
        self.host(stdin=self.slave)

    def tearDown(self):
        super().tearDown()
        os.close(self.master)
        os.close(self.slave)

    def say(self, client, text):
        client.send_session(rc.CHAT, text, session=client.session)

    def wait_vote_status(self, expected):
        return self.server.wait_for(r"^\[status\] .*\| %s$" % re.escape(expected))

    def test_chat_vote_say_and_boot(self):
        p = self.join(b"P", sj.VEHICLE_A)
        q = self.join(b"Q", sj.VEHICLE_B)
        self.wait_status(["P (id: %d)" % p.place, "Q (id: %d)" % q.place])

        # A line with a terminal escape arrives cleaned, under P's place; the operator sees it too.
        self.say(p, b"hi\x1b[2J there")
        m = q.wait_message(lambda m: is_chat(m), what="P's line")
        self.assertEqual((m.event.slot, chat_text(m)), (p.place, "hi[2J there"))
        self.server.wait_for(r"^P: hi\[2J there$")

        # A vote: the call and the passing vote are announced to both, the commands never relayed.
        starts = {c: len(c.messages) for c in (p, q)}
        self.say(p, b"/callvote nextsession")
        called = "\"advance to next session\" proposed by P. Vote needs 1 to pass."
        for c in (p, q):
            m = c.wait_message(lambda m: is_chat(m, called), start=starts[c], what="the call")
            self.assertEqual(m.event.slot, 0)
        self.wait_vote_status("Next Session - 1/0 (2)")
        self.assertIn("Vote Status:  Next Session - 1/0 (2)", ask(self.sock, "status"))
        self.say(q, b"/vote yes")
        passed = "Q voted YES to advance to next session. Vote passed."
        for c in (p, q):
            c.wait_message(lambda m: is_chat(m, passed), start=starts[c], what="the pass")
            c.wait_message(lambda m: m.event and m.event[:2] == (4, rc.NEXT_SESSION), start=starts[c],
                           what="the next session")
        for c in (p, q):
            lines = [chat_text(m) for m in c.messages[starts[c]:] if is_chat(m)]
            self.assertFalse([t for t in lines if t.startswith("/")], lines)

        # The operator's line reaches both under slot 0.
        starts = {c: len(c.messages) for c in (p, q)}
        self.assertEqual(ask(self.sock, "say Welcome"), "")
        for c in (p, q):
            m = c.wait_message(lambda m: is_chat(m, "Welcome"), start=starts[c], what="the operator's line")
            self.assertEqual(m.event.slot, 0)

        # Booting P: both hear it, the host lets P go, the client list keeps Q alone.
        reply = ask(self.sock, "boot %d" % p.place)
        self.assertIn("Booting P (id: %d)." % p.place, reply)
        for c in (p, q):
            m = c.wait_message(lambda m: m.event and m.event[:2] == (4, rc.BOOT), start=starts[c], what="the boot")
            self.assertEqual(struct.unpack_from("<i", m.event.payload)[0], p.own_id)
        q.wait(lambda: p.own_id in q.removed, what="P's removal")
        self.wait_status(["Q (id: %d)" % q.place])

    def test_boot_typed_on_the_terminal(self):
        p = self.join(b"P", sj.VEHICLE_A)
        q = self.join(b"Q", sj.VEHICLE_B)
        self.wait_status(["P (id: %d)" % p.place, "Q (id: %d)" % q.place])
        start = len(q.messages)
        os.write(self.master, b"boot %d\n" % p.place)
        self.server.wait_for(r"^Booting P \(id: %d\)\.$" % p.place)
        m = q.wait_message(lambda m: m.event and m.event[:2] == (4, rc.BOOT), start=start, what="the boot")
        self.assertEqual(struct.unpack_from("<i", m.event.payload)[0], p.own_id)
        self.wait_status(["Q (id: %d)" % q.place])
        # A line typed by the operator goes out as the server's chat.
        start = len(q.messages)
        os.write(self.master, b"say see you\n")
        m = q.wait_message(lambda m: is_chat(m, "see you"), start=start, what="the operator's line")
        self.assertEqual(m.event.slot, 0)
        self.server.wait_for(r"^> see you$")


if __name__ == "__main__":
    unittest.main()
