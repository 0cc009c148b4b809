"""A remote car's effect levels, decoded by the game from visual states that the
packer of tests/presentation/test_visual_state.py (written from the byte table with
struct) makes from chosen levels. The expected levels follow the remote-car mapping:
tyre smoke takes the soft-skid bits (0-2) and dust the skid bits (3-5). A decode that
swapped them (tyre smoke from bits 3-5) fails here. The seed is printed."""
import os
import random
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "presentation"))
import test_visual_state as packer  # noqa: E402

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "effect_levels_probe")


def expected(state, swapped=False):
    """Levels from the packed bytes, read back by the table: words little-endian."""
    raw = packer.encode(state)
    wheels, second, mask = struct.unpack_from("<III", raw, 0)
    vel = struct.unpack_from("<hhh", raw, 12)
    out = []
    for w in range(4):
        byte = wheels >> (8 * (3 - w)) & 0xFF
        skid, soft = (byte >> 3 & 7) / 7, (byte & 7) / 7
        tyre_smoke, dust = (skid, soft) if swapped else (soft, skid)
        out += [skid, soft, tyre_smoke, dust, (byte >> 6) * 8, (second >> (4 * (3 - w)) & 15) / 15]
    ex = second >> 16 & 0xFF
    out += [(ex & 3) / 3, (ex >> 2 & 7) / 7, (ex >> 5 & 7) / 7]
    top = second >> 24
    for k in range(17):
        if mask >> k & 1:
            out += [k, top >> 4, top & 15] + [v / 64 for v in vel]
    return raw, out


def chosen_states(rng):
    states = []
    # Fixed: skid and soft-skid apart on every wheel, so a swapped mapping shows.
    fixed = {"wheels": [(24, 5 / 7, 3 / 7, 1.0), (8, 1.0, 0.0, 0.4), (0, 2 / 7, 6 / 7, 0.0), (16, 0.0, 1.0, 0.7)],
             "engine": [5 / 7, 3 / 7, 2 / 3], "active": True, "emitters": [None] * 17, "list": []}
    fixed["emitters"][16] = (3, 12, [1.0, -2.0, 0.5])
    fixed["emitters"][0] = (9, 1, [100.0, 0.0, -3.25])
    states.append(fixed)
    for _ in range(200):
        states.append(packer.random_state(rng))
    return states


def main():
    seed = int(os.environ.get("SW_TEST_SEED", "74"))
    print("seed", seed)
    rng = random.Random(seed)
    states = chosen_states(rng)
    cases = [expected(s) for s in states]
    got = subprocess.run([BIN], input="".join(raw.hex() + "\n" for raw, _ in cases), capture_output=True,
                         text=True, check=True).stdout.splitlines()
    assert len(got) == len(cases), (len(got), len(cases))
    for (raw, want), line in zip(cases, got):
        ours = [float(x) for x in line.split()]
        assert len(ours) == len(want), (raw.hex(), line, want)
        for a, b in zip(ours, want):
            assert abs(a - b) <= 1e-6, (raw.hex(), line, want)
    # The swapped mapping disagrees with what the game decodes for the fixed state.
    raw, swapped = expected(states[0], swapped=True)
    assert [float(x) for x in got[0].split()] != swapped
    print("%d decoded states agree" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
