"""Sound bank checks written from the file layout with Python's struct and wave
modules (code we did not write for the reading itself). Each command prints lines."""
import struct
import sys
import wave


def entries(path):
    """One line per entry: index, header offset, data size, rate, bits, flags, decoded size."""
    data = open(path, "rb").read()
    (count,) = struct.unpack_from("<I", data, 0)
    print(count)
    for i in range(count):
        (off,) = struct.unpack_from("<I", data, 4 + 4 * i)
        size, = struct.unpack_from("<I", data, off + 4)
        rate, bits, flags = struct.unpack_from("<HBB", data, off + 24)
        decoded, = struct.unpack_from("<I", data, off + 32)
        print(i, off, size, rate, bits, flags, decoded)


def same_wave(served, source):
    """Rate, channels, width and frames of the served file, and 1 when its frames equal the source's."""
    with wave.open(served, "rb") as a, wave.open(source, "rb") as b:
        fa = a.readframes(a.getnframes())
        fb = b.readframes(b.getnframes())
        print(a.getframerate(), a.getnchannels(), a.getsampwidth(), a.getnframes(),
              int(fa == fb and (a.getframerate(), a.getnchannels(), a.getsampwidth()) ==
                  (b.getframerate(), b.getnchannels(), b.getsampwidth())))


def noise(path, rate, channels, width, frames, seed):
    """Seeded random PCM written by the wave module."""
    import random
    r = random.Random(int(seed))
    n = int(frames) * int(channels) * int(width)
    with wave.open(path, "wb") as w:
        w.setnchannels(int(channels))
        w.setsampwidth(int(width))
        w.setframerate(int(rate))
        w.writeframes(bytes(r.randrange(256) for _ in range(n)))


if __name__ == "__main__":
    globals()[sys.argv[1]](*sys.argv[2:])
