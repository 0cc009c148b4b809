"""The bytes the chat-line test expects for a typed line sent to every player,
made here with Python's struct from the event message's layout, and found in
that test as written."""
import os
import struct
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def header(category, subtype, length, slot, session, delivery):
    # slot bits 0-5, length 6-15, subtype 16-21, session 22-25, delivery 26-27, category 28-31
    return (slot | length << 6 | subtype << 16 | session << 22 | delivery << 26 | category << 28) & 0xFFFFFFFF


def hexed(b):
    return " ".join("%02X" % x for x in b)


# (test file, what, header and time words)
CASES = [
    # race control, chat, "hello", slot 0, session 5, guaranteed, the race clock at 12.5 s
    ("app_input_boxes_test.cpp", "the chat line \"hello\"",
     struct.pack("<If", header(4, 6, 5, 0, 5, 3), 12.5)),
]


class ChatBytes(unittest.TestCase):
    def test_expected_strings_follow_the_layout(self):
        for name, what, packed in CASES:
            with self.subTest(what):
                with open(os.path.join(HERE, name), encoding="utf-8") as f:
                    source = f.read()
                self.assertIn('"%s"' % hexed(packed), source)


if __name__ == "__main__":
    unittest.main()
