"""The byte strings that the flag and line-up tests expect, made here with Python's
struct from the messages' layouts, and found in those tests as written."""
import os
import struct
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def hexed(b):
    return " ".join("%02X" % x for x in b)


# (test file, what, bytes from the layout)
CASES = [
    # 22: state byte, slot byte (255 none)
    ("flags_test.cpp", "caution naming slot 3", struct.pack("<BB", 1, 3)),
    ("flags_test.cpp", "caution naming none", struct.pack("<BB", 1, 255)),
    # 10: unsigned 16-bit entries, section index x 64 + flag
    ("flags_test.cpp", "section 2, flag 1", struct.pack("<H", 2 * 64 + 1)),
    # 43: the caution crossing counter, int
    ("lineup_test.cpp", "counter 2", struct.pack("<i", 2)),
    # 37: slot in bits 0-5, may pass bit 6, inside line bit 7; outside line first
    ("lineup_test.cpp", "outside [2], inside [5], both may pass",
     struct.pack("<BB", 2 | 0x40, 5 | 0x40 | 0x80)),
]


class CautionBytes(unittest.TestCase):
    def test_expected_strings_follow_the_layouts(self):
        for name, what, packed in CASES:
            with self.subTest(what):
                with open(os.path.join(HERE, name), encoding="utf-8") as f:
                    source = f.read()
                literal = '"%s"' % hexed(packed)
                if len(packed) == 2 and name == "flags_test.cpp" and what.startswith("section"):
                    # Written into the payload byte by byte in that test.
                    literal = "payload[0] = 0x%02X;" % packed[0]
                self.assertIn(literal, source)


if __name__ == "__main__":
    unittest.main()
