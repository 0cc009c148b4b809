"""The real program's sound as a dedicated server: with a capture file named, the
pit ambience plays once at the music volume after the event has loaded, and the
primed commentary never speaks; with sound switched off there is no capture and
every phase still runs. The capture is read with Python's wave module and numpy;
waits have deadlines."""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import DEADLINE, Program, TreeTest, find_folder  # noqa: E402
from test_dedicated_server import SETTINGS, make_tree  # noqa: E402

SOUNDWRITE = os.path.join(os.environ["SW_BINARY_DIR"], "tools", "soundwrite")
SPEECHWRITE = os.path.join(os.environ["SW_BINARY_DIR"], "tools", "speechwrite")
RATE = 44100
LEVEL = 0.5


def write_settings(folder):
    with open(os.path.join(folder, "Save", "DedicatedServer.ini"), "w") as f:
        f.write(SETTINGS + "\n[TRACKS]\nBravo 200\n")


PHRASE_HZ = 2500


def write_commentary(folder):
    """An event table whose priming event speaks one bank of loud phrase tones."""
    src = os.path.join(folder, "speech")
    out = os.path.join(folder, "Audio", "Commentary")
    os.makedirs(src)
    os.makedirs(os.path.join(out, "eventDat"))
    desc = ["table out=events.evt a=0 b=0", "event number=71 lifetime=0 priority=1", "template weight=1",
            "slot key=1", "bank out=announcer key=1 ring=2 selection=1 partitions=1"]
    for n in range(4):
        wav = os.path.join(src, "p%d.wav" % n)
        subprocess.run([SOUNDWRITE, wav, "--rate", str(RATE), "--tone", str(PHRASE_HZ), "--seconds", "0.5",
                        "--level", "0.8"], check=True)
        subprocess.run(["lame", "--quiet", "-b", "64", wav, os.path.join(src, "p%d.mp3" % n)], check=True)
        desc.append("phrase file=p%d.mp3" % n)
    with open(os.path.join(src, "speech.txt"), "w") as f:
        f.write("\n".join(desc) + "\n")
    subprocess.run([SPEECHWRITE, os.path.join(src, "speech.txt"), out], check=True, stdout=subprocess.DEVNULL)
    os.rename(os.path.join(out, "events.evt"), os.path.join(out, "eventDat", "events.evt"))
    shutil.rmtree(src)


class SoundRun(TreeTest):
    def lay_out(self, folder):
        make_tree(folder)
        write_settings(folder)

    def start(self, args, env):
        # Server runs the bare program; the arguments and environment go through Popen here.
        original = subprocess.Popen

        def popen(cmd, **kw):
            kw["env"] = env
            return original(cmd + args, **kw)

        subprocess.Popen = popen
        try:
            self.server = Program(self.folder)
        finally:
            subprocess.Popen = original

    def test_pit_ambience_plays_once_at_the_music_volume(self):
        pit = os.path.join(self.folder, "Audio", "Pit")
        os.makedirs(pit)
        tone = os.path.join(pit, "tone.wav")
        subprocess.run([SOUNDWRITE, tone, "--rate", str(RATE), "--tone", "1000", "--seconds", "2",
                        "--level", str(LEVEL)], check=True)
        subprocess.run(["lame", "--quiet", "-b", "128", tone, os.path.join(pit, "pitSounds.mp3")], check=True)
        os.remove(tone)
        write_commentary(self.folder)
        capture = os.path.join(self.folder, "capture.wav")
        env = dict(os.environ, STELLWYN_AUDIO_CAPTURE=capture)
        self.start(["trace=2"], env)
        self.server.wait_for(r"^\[status\] E2E Cup \|.*\| Bravo 200 \| Practice \|")
        # Long enough for the tone and two seconds of what follows.
        want = 44 + 5 * RATE * 4
        end = time.time() + DEADLINE
        while time.time() < end and (not os.path.exists(capture) or os.path.getsize(capture) < want):
            time.sleep(0.05)
        self.assertGreaterEqual(os.path.getsize(capture), want)
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)

        with wave.open(capture, "rb") as w:
            self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth()), (RATE, 2, 2))
            a = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64).reshape(-1, 2)
        loud = np.nonzero(np.abs(a).max(axis=1) > 300)[0]
        self.assertGreater(len(loud), 0, "the capture is silent")
        first, last = int(loud[0]), int(loud[-1])
        # One play: about two seconds of sound, then silence to the end.
        self.assertAlmostEqual((last - first) / RATE, 2.0, delta=0.1)
        self.assertLess(np.abs(a[last + 1:]).max(initial=0), 300)
        body = a[first + 1024:last - 1024, 0]
        spectrum = np.abs(np.fft.rfft(body * np.hanning(len(body))))
        self.assertAlmostEqual(np.argmax(spectrum) * RATE / len(body), 1000, delta=5)
        # "Music Volume" 0.2 of the tone's level (the first block may still be at 1.0).
        peak = np.abs(body).max() / 32767.0
        self.assertAlmostEqual(peak, LEVEL * 0.2, delta=0.01)

        # The commentary was primed (its folder read whole, nothing refused) and never spoke
        # on the server: no phrase tone anywhere in the capture.
        with open(os.path.join(self.folder, find_folder(self.folder, "Log"), "trace.txt")) as log:
            text = log.read()
        self.assertRegex(text, r'Commentary: ".*" opened with 1 phrase banks')
        self.assertIn("Entered Commentary::Init()", text)
        self.assertNotIn("Commentary: the", text)
        whole = a[:, 0]
        spectrum = np.abs(np.fft.rfft(whole))
        bin_hz = RATE / len(whole)
        phrase = spectrum[int((PHRASE_HZ - 20) / bin_hz):int((PHRASE_HZ + 20) / bin_hz)].max()
        pit = spectrum[int((1000 - 20) / bin_hz):int((1000 + 20) / bin_hz)].max()
        self.assertLess(phrase, pit * 1e-3)

    def test_sound_off_opens_nothing(self):
        capture = os.path.join(self.folder, "capture.wav")
        env = dict(os.environ, STELLWYN_AUDIO_CAPTURE=capture)
        self.start(["sound=OFF", "trace=2"], env)
        self.server.wait_for(r"^\[status\] E2E Cup \|.*\| Bravo 200 \| Practice \|")
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        self.assertFalse(os.path.exists(capture))
        with open(os.path.join(self.folder, find_folder(self.folder, "Log"), "trace.txt")) as log:
            text = log.read()
        for phase in ("Enter", "Setup", "Init", "Restart", "Post", "Exit"):
            self.assertIn("Entered Sound::%s()" % phase, text)


if __name__ == "__main__":
    unittest.main()
