"""picwrite's JPEG output, read back by Pillow (libjpeg's decoder, not ours): the
size, and pixels close to the pattern written."""
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

PICWRITE = os.path.join(os.environ["SW_BINARY_DIR"], "tools", "picwrite")


class PicwriteJpeg(unittest.TestCase):
    def test_patterns_read_back(self):
        cases = [
            ("solid:FF3366CC", "16x8", lambda x, y: (0x33, 0x66, 0xCC)),
            ("solid:00FFFFFF", "1x1", lambda x, y: (255, 255, 255)),  # alpha dropped
            ("gradient", "64x32", lambda x, y: (x * 255 // 63, y * 255 // 31, (x * 7 + y * 13) & 0xFF)),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for pattern, size, expect in cases:
                with self.subTest(pattern):
                    out = os.path.join(folder, "p.jpg")
                    subprocess.run([PICWRITE, out, "--pattern", pattern, size, "--quality", "100"], check=True)
                    with Image.open(out) as img:
                        self.assertEqual(img.format, "JPEG")
                        self.assertEqual(img.mode, "RGB")
                        w, h = map(int, size.split("x"))
                        self.assertEqual(img.size, (w, h))
                        rgb = img.load()
                        errors = [abs(a - b) for y in range(h) for x in range(w)
                                  for a, b in zip(rgb[x, y], expect(x, y))]
                        # The gradient's third channel wraps every few pixels: lossy
                        # coding smears those edges, so it is judged on the mean.
                        if pattern == "gradient":
                            self.assertLessEqual(sum(errors) / len(errors), 12)
                        else:
                            self.assertLessEqual(max(errors), 3)

    def test_refused_arguments(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "p.jpg")
            run = subprocess.run([PICWRITE, out, "--pattern", "checker", "8x8", "--quality", "0"],
                                 capture_output=True)
            self.assertEqual(run.returncode, 2)
            self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
