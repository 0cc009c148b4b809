"""Measurements on WAV files for the sound layer's tests, with Python's wave
module and numpy (code we did not write). Each command prints one line."""
import sys
import wave

import numpy as np


def load(path):
    with wave.open(path, "rb") as w:
        ch, width, rate, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(n)
    if width == 1:
        a = (np.frombuffer(raw, dtype=np.uint8).astype(np.int32) - 128) * 256
    else:
        a = np.frombuffer(raw, dtype="<i2").astype(np.int32)
    a = a.reshape(-1, ch)
    if ch == 1:
        a = np.repeat(a, 2, axis=1)
    return rate, a


def params(path):
    with wave.open(path, "rb") as w:
        print(w.getframerate(), w.getnchannels(), w.getsampwidth() * 8, w.getnframes())


def compare(capture, reference, frames, search, step="1"):
    """Best alignment of the reference inside the capture's first frames (every
    step-th capture frame): max |diff|, offset, reference frames, max |tail|."""
    _, cap = load(capture)
    tail = int(np.abs(cap[int(frames) * int(step):]).max()) if len(cap) > int(frames) * int(step) else 0
    cap = cap[::int(step)]
    _, ref = load(reference)
    n = min(int(frames), len(ref))
    # Start from the offset that lines up the first sounding frames, then search
    # a few frames around it (and the whole window when that finds nothing close).
    def first(a):
        nz = np.nonzero(np.abs(a[:n]).max(axis=1) > 64)[0]
        return int(nz[0]) if len(nz) else 0
    guess = first(cap) - first(ref)
    offsets = [o for o in range(guess - 8, guess + 9) if abs(o) <= int(search)]
    best = None
    for off in offsets + [o for o in range(-int(search), int(search) + 1) if o not in offsets]:
        if best is not None and best[0] <= 1 and off not in offsets:
            break
        lo = max(0, -off)
        hi = min(n, len(cap) - off)
        if hi - lo < n * 0.9:
            continue
        d = int(np.abs(cap[lo + off:hi + off] - ref[lo:hi]).max())
        if best is None or d < best[0]:
            best = (d, off)
    print(best[0], best[1], len(ref), tail)


def freq(path, channel, start, end):
    """Dominant frequency (Hz) of frames start..end of one channel, by FFT."""
    rate, a = load(path)
    x = a[int(start):int(end), int(channel)].astype(np.float64)
    x = x - x.mean()
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    k = int(np.argmax(spectrum))
    # parabolic refinement of the peak
    if 0 < k < len(spectrum) - 1:
        l, c, r = np.log(spectrum[k - 1] + 1e-9), np.log(spectrum[k] + 1e-9), np.log(spectrum[k + 1] + 1e-9)
        k = k + 0.5 * (l - r) / (l - 2 * c + r)
    print("%.3f" % (k * rate / len(x)))


def rms(path, start, end):
    _, a = load(path)
    x = a[int(start):int(end)].astype(np.float64)
    print("%.6f %.6f" % tuple(np.sqrt((x ** 2).mean(axis=0))))


def mean(path, start, end):
    _, a = load(path)
    x = a[int(start):int(end)].astype(np.float64)
    print("%.6f %.6f" % tuple(x.mean(axis=0)))


def extent(path):
    """Frames from the first to the last sample that is not silence."""
    _, a = load(path)
    nz = np.nonzero(np.abs(a).max(axis=1))[0]
    print(0 if len(nz) == 0 else nz[-1] - nz[0] + 1, nz[0] if len(nz) else -1, len(a))


def peaks(path):
    _, a = load(path)
    print(int(a.min()), int(a.max()))


def samples(path, start, count):
    _, a = load(path)
    print(" ".join(str(int(v)) for v in a[int(start):int(start) + int(count)].reshape(-1)))


if __name__ == "__main__":
    globals()[sys.argv[1]](*sys.argv[2:])
