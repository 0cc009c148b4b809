"""MPEG audio fixtures and checks for the decoder tests (standard library and numpy).

layer1 OUT SEED RATE MODE FRAMES [crc] [pad]
    A Layer I file of seeded random valid frames: random allocations within the
    bit budget, scale factors 0..62 mostly from the quiet end, no all-ones code.
    MODE: s stereo, j joint stereo (the bound drawn per frame), d dual channel,
    m mono. "crc" writes the check word, "pad" sets the padding bit on random
    frames. Prints the frame count.
tone OUT RATE CHANNELS SECONDS SEED
    A 16-bit WAVE file of tones and noise, for the encoders.
compare OURS.raw REFERENCE.wav
    Prints: our samples, the reference's samples, max |difference|, RMS
    difference and the reference's RMS (all in 16-bit units).
"""
import random
import struct
import sys
import wave

LAYER1_KBPS = {1: [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
               0: [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256]}
RATES = {44100: (1, 0), 48000: (1, 1), 32000: (1, 2), 22050: (0, 0), 24000: (0, 1), 16000: (0, 2)}
MODES = {"s": 0, "j": 1, "d": 2, "m": 3}


class Bits:
    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, v, n):
        assert 0 <= v < (1 << n)
        self.value = (self.value << n) | v
        self.count += n

    def bits(self):
        """The bits written so far, most significant first."""
        return [(self.value >> (self.count - 1 - i)) & 1 for i in range(self.count)]

    def to_bytes(self, total):
        return (self.value << (total * 8 - self.count)).to_bytes(total, "big")


def crc16(bits):
    """The frame check: polynomial 0x8005, starting from all ones."""
    crc = 0xFFFF
    for b in bits:
        top = (crc >> 15) & 1
        crc = (crc << 1) & 0xFFFF
        if top ^ b:
            crc ^= 0x8005
    return crc


def layer1_frame(r, rate, mode, crc, pad):
    version, rate_index = RATES[rate]
    channels = 1 if mode == 3 else 2
    mode_ext = r.randrange(4) if mode == 1 else 0
    bound = 4 * (mode_ext + 1) if mode == 1 else 32
    fields_bits = 4 * (32 + (channels - 1) * bound)
    while True:  # a bit rate whose frame holds at least the allocations
        kbps_index = r.randrange(1, 15)
        kbps = LAYER1_KBPS[version][kbps_index]
        size = (12 * kbps * 1000 // rate + pad) * 4
        if (size - 4) * 8 - (16 if crc else 0) >= fields_bits:
            break
    header = bytes([0xFF, 0xF0 | (version << 3) | (3 << 1) | (0 if crc else 1),
                    (kbps_index << 4) | (rate_index << 2) | (pad << 1),
                    (mode << 6) | (mode_ext << 4)])
    budget = (size - 4) * 8 - (16 if crc else 0)
    # Allocations: one per channel below the bound, one shared above it.
    fields = []  # (subband, channels the field serves)
    for sb in range(32):
        if sb < bound:
            fields += [(sb, (c,)) for c in range(channels)]
        else:
            fields.append((sb, tuple(range(channels))))
    alloc = {f: (r.randrange(15) if r.random() < 0.7 else 0) for f in fields}

    def cost():
        return 4 * len(fields) + sum(len(f[1]) * 6 + 12 * (a + 1) for f, a in alloc.items() if a)

    while cost() > budget:
        f = r.choice([f for f in fields if alloc[f]])
        alloc[f] -= 1 if alloc[f] > 3 else alloc[f]
    per = {}
    for f, a in alloc.items():
        for c in f[1]:
            per[(f[0], c)] = a
    b = Bits()
    for f in fields:
        b.put(alloc[f], 4)
    check = crc16([int(x) for x in format(header[2] << 8 | header[3], "016b")] + b.bits())
    for sb in range(32):
        for c in range(channels):
            if per[(sb, c)]:
                u = r.random()
                b.put(r.randrange(30, 63) if u < 0.9 else r.randrange(12, 30) if u < 0.99 else r.randrange(12), 6)
    for s in range(12):
        for f in fields:
            a = alloc[f]
            if a:
                b.put(r.randrange((1 << (a + 1)) - 1), a + 1)
    while b.count < budget:
        n = min(16, budget - b.count)
        b.put(r.randrange(1 << n), n)
    body = b.to_bytes(size - 4 - (2 if crc else 0))
    return header + (struct.pack(">H", check) if crc else b"") + body


def layer1(out, seed, rate, mode, frames, *flags):
    r = random.Random(int(seed))
    data = b"".join(layer1_frame(r, int(rate), MODES[mode], "crc" in flags,
                                 1 if "pad" in flags and r.random() < 0.5 else 0)
                    for _ in range(int(frames)))
    with open(out, "wb") as f:
        f.write(data)
    print(int(frames))


def tone(out, rate, channels, seconds, seed):
    import math
    r = random.Random(int(seed))
    rate, channels = int(rate), int(channels)
    n = int(float(seconds) * rate)
    freqs = [r.uniform(60, rate / 2.5) for _ in range(3)]
    frames = bytearray()
    for i in range(n):
        t = i / rate
        for c in range(channels):
            v = sum(math.sin(2 * math.pi * f * (c + 1) * t) for f in freqs) / 3 * 0.45
            v += r.uniform(-0.08, 0.08)
            frames += struct.pack("<h", int(v * 32767))
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def compare(ours, reference):
    import numpy as np
    a = np.fromfile(ours, dtype="<i2").astype(np.float64)
    with wave.open(reference, "rb") as w:
        b = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    n = min(len(a), len(b))
    d = a[:n] - b[:n]
    print(len(a), len(b), float(np.max(np.abs(d))) if n else 0.0,
          float(np.sqrt(np.mean(d * d))) if n else 0.0, float(np.sqrt(np.mean(b * b))) if len(b) else 0.0)


if __name__ == "__main__":
    {"layer1": layer1, "tone": tone, "compare": compare}[sys.argv[1]](*sys.argv[2:])
