"""The sample tree's vehicle sound files, read by a parser of our own (standard
library only): every sample they name exists under "Audio\\Vehicle\\" in some
letter case and is a RIFF WAVE file, and every engine block has
0 < minimum < maximum and a natural speed above 0, the layers overlapping in order."""
import os
import re
import struct
import subprocess
import tempfile
import unittest

SOURCE = os.environ["SW_SOURCE_DIR"]
BUILD = os.environ["SW_BINARY_DIR"]


def parse(path):
    """(samples {(side, slot): name}, blocks {(side, layer): {key: value}})."""
    samples, blocks = {}, {}
    with open(path, "rb") as f:
        lines = [l.split("//", 1)[0].strip() for l in f.read().decode("ascii").splitlines()]
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        m = re.fullmatch(r"VS_(INSIDE|OUTSIDE)_([A-Z0-9_]+)=(\S+)", line, re.I)
        if m:
            samples[(m.group(1).upper(), m.group(2).upper())] = m.group(3)
            continue
        m = re.fullmatch(r"EngineRPMSound(Inside|Outside)?=(\d+)", line, re.I)
        if not m:
            continue
        values = {}
        while i < len(lines) and lines[i] != "}":
            k, _, v = lines[i].partition("=")
            values[k.upper()] = float(v)
            i += 1
        i += 1
        sides = [m.group(1).upper()] if m.group(1) else ["INSIDE", "OUTSIDE"]
        for side in sides:
            blocks[(side, int(m.group(2)))] = values
    return samples, blocks


class SampleSounds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = cls.tmp.name
        subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BUILD, cls.root], check=True,
                       timeout=300)
        cls.files = [os.path.join(cls.root, "Season04", "Vehicles", "varnok_sounds.sfx"),
                     os.path.join(cls.root, "Season04", "Vehicles", "Stellwyn", "Stellwyn07.sfx")]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def folder_files(self, *parts):
        folder = self.root
        for part in parts:
            match = [n for n in os.listdir(folder) if n.lower() == part.lower()]
            self.assertEqual(len(match), 1, "one folder %s under %s" % (part, folder))
            folder = os.path.join(folder, match[0])
        return {n.lower(): os.path.join(folder, n) for n in os.listdir(folder)}

    def test_music_bank(self):
        """The music folder holds the bank alone; its entries read with struct from
        the layout, and each MPEG entry's frames decode in mpg123 to its decoded size."""
        files = self.folder_files("Audio", "Music")
        self.assertEqual(list(files), ["musichd.sdt"])
        with open(files["musichd.sdt"], "rb") as f:
            data = f.read()
        (count,) = struct.unpack_from("<I", data, 0)
        self.assertEqual(count, 4)
        kinds = []
        for i in range(count):
            (off,) = struct.unpack_from("<I", data, 4 + 4 * i)
            (size,) = struct.unpack_from("<I", data, off + 4)
            rate, bits, flags = struct.unpack_from("<HBB", data, off + 24)
            (decoded,) = struct.unpack_from("<I", data, off + 32)
            self.assertEqual((rate, bits), (44100, 16))
            kinds.append(flags & 0x24)
            if flags & 0x20:
                body = data[off + 40:off + 40 + size]
                self.assertEqual(body[0], 0xFF)
                pcm = subprocess.run(["mpg123", "-q", "--no-gapless", "-s", "-"], input=body,
                                     capture_output=True, timeout=60, check=True).stdout
                self.assertEqual(len(pcm), decoded)
        self.assertEqual(kinds, [0, 0, 0x24, 0x24], "two PCM entries, then two MPEG with their decoded sizes")

    def test_named_samples_exist(self):
        wavs = self.folder_files("Audio", "Vehicle")
        count = 0
        for path in self.files:
            samples, _ = parse(path)
            for key, name in samples.items():
                with self.subTest(file=path, slot=key):
                    found = wavs.get(name.lower())
                    self.assertIsNotNone(found, name)
                    with open(found, "rb") as f:
                        head = f.read(12)
                    self.assertEqual((head[:4], head[8:12]), (b"RIFF", b"WAVE"))
                    count += 1
        self.assertGreater(count, 30)

    def test_engine_blocks(self):
        for path in self.files:
            _, blocks = parse(path)
            self.assertTrue(blocks, path)
            for key, b in blocks.items():
                with self.subTest(file=path, block=key):
                    self.assertLess(0, b["MINIMUMRPM"])
                    self.assertLess(b["MINIMUMRPM"], b["MAXIMUMRPM"])
                    self.assertGreater(b["NATURALRPM"], 0)
        _, defaults = parse(self.files[0])
        for side in ("INSIDE", "OUTSIDE"):
            layers = [defaults[(side, n)] for n in range(3)]
            for a, b in zip(layers, layers[1:]):
                self.assertLess(a["MINIMUMRPM"], b["MINIMUMRPM"])
                self.assertLess(b["MINIMUMRPM"], a["MAXIMUMRPM"])  # they overlap

    def test_emitter_samples_share_the_ambient_folder(self):
        ambient = self.folder_files("Audio", "Ambient")
        for name in ["fans_normal_1.wav", "air_horns_1.wav", "air_horns_2.wav", "air_horns_3.wav",
                     "announcer_1.wav", "thunder_1.wav"]:
            self.assertIn(name, ambient)


if __name__ == "__main__":
    unittest.main()
