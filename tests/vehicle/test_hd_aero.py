"""The high-detail car's aero pass on the sample racing car beside a numpy transcription
of the rules (the directional law, the yaw factor and the pass's eight steps) over the
elements as the build made them: at seeded states (orientation, velocity, turning,
draft, clearances) the main body's force and torque agree within 1e-9."""
import os
import subprocess
import tempfile
import shutil
import unittest

import numpy as np
from scipy.spatial.transform import Rotation

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "ci"))
PROBE = os.path.join(BIN, "tools", "hdcar_probe")
CAR = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv"
SETUP = "Season04\\Vehicles\\Stellwyn\\ai.svm"


def directional(table, u, w):
    """F from the squared air components on the triple of each component's sign (+ when
    above 0); M_i = -k_i w_i^2 turning positively, +k_i w_i^2 otherwise."""
    plus_x, minus_x, plus_y, minus_y, plus_z, minus_z, k = table
    f = (u[0] ** 2 * (plus_x if u[0] > 0 else minus_x) + u[1] ** 2 * (plus_y if u[1] > 0 else minus_y) +
         u[2] ** 2 * (plus_z if u[2] > 0 else minus_z))
    m = np.array([-k[i] * w[i] ** 2 if w[i] > 0 else k[i] * w[i] ** 2 for i in range(3)])
    return f, m


def yaw_factor(y, ux, uz):
    s, p, g = y
    beta = np.arctan2(ux, -uz)
    v = 1.0
    if (g - 1) / 2 != 0 and abs(beta) < 2 * p:
        v = 1 + (1 - np.cos(abs(beta) * np.pi / p if p > 0 else 0.0)) * (g - 1) / 2
    q = ux * ux + uz * uz
    if q > 0:
        c = (uz * uz / q) ** 2
        return (1 - (1 - c * c) * s) * v
    return v


class AeroPass(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp()
        subprocess.run(["bash", os.path.join(SRC, "tools", "make-sample.sh"), BIN, cls.tree], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def run_probe(self, states):
        text = "".join(" ".join(repr(float(x)) for x in s) + "\n" for s in states)
        out = subprocess.run([PROBE, "aero", self.tree, CAR, SETUP], input=text.encode(), capture_output=True,
                             timeout=240)
        self.assertEqual(out.returncode, 0, out.stderr.decode(errors="replace"))
        car = {"table": {}, "yaw": {}, "centre": {}, "value": {}}
        passes = []
        for line in out.stdout.decode().split("\n"):
            f = line.split()
            if not f or f[0] == "built":
                continue
            if f[0] == "pass":
                passes.append([float.fromhex(x) for x in f[1:]])
            elif f[0] == "value" and f[1] == "present":
                car["value"]["present"] = [int(x) for x in f[2:]]
            else:
                numbers = np.array([float.fromhex(x) for x in f[2:]])
                car[f[0]][f[1]] = numbers.reshape(7, 3) if f[0] == "table" else numbers
        return car, np.array(passes)

    @staticmethod
    def transcribe(car, state):
        t, y, c, v = car["table"], car["yaw"], car["centre"], car["value"]
        R = np.array(state[0:9]).reshape(3, 3)
        V = np.array(state[9:12])
        W = np.array(state[12:15])
        draft = np.array([float(np.float32(x)) for x in state[15:18]])
        clear = state[18:22]
        drag, per_avg, per_diff, max_h = v["body"]
        hf = min(max((clear[0] + clear[1]) / 2, 0.0), max_h)
        hr = min(max((clear[2] + clear[3]) / 2, 0.0), max_h)
        wind = R.T @ (v["slipstream"][0] * draft)
        a = R.T @ V - wind
        w = R.T @ W
        force, torque = np.zeros(3), np.zeros(3)

        def apply(offset, f):
            nonlocal force, torque
            force = force + f
            torque = torque + np.cross(offset, f)

        body = t["body"].copy()
        body[5, 2] = (hf + hr) * 0.5 * per_avg + abs(hf - hr) * per_diff + drag
        f, moments = directional(body, a, w)
        apply(R @ c["body"], R @ f)
        present = v["present"]
        if present[2] and a[2] < 0:
            b0, b1, b2, front = v["diffuser"]
            coeff = (b0 + b1 * hr + b2 * hr * hr + front * hf) * yaw_factor(y["diffuser"], a[0], a[2])
            if coeff < 0:
                apply(R @ c["diffuser"], coeff * a[2] ** 2 * R[:, 1])
        lifts = v["fenders"]
        for k, side in enumerate(("left", "right")):
            if not present[3 + k]:
                continue
            r = R @ c[side]
            u = R.T @ (V + np.cross(W, r)) - wind
            if u[2] < 0:
                lift = yaw_factor(y[side], u[0], u[2]) * lifts[2 * k] * u[2] ** 2
                apply(r, R @ np.array([0.0, lift, lifts[2 * k + 1] * u[2] ** 2]))
        if present[0]:
            lift_at, per_h, fw_max = v["fw"]
            r = R @ c["fw"]
            u = R.T @ (V + np.cross(W, r)) - wind
            h = min(max(state[22], 0.0), fw_max)
            fw = t["fw"].copy()
            fw[5, 1] = (lift_at + per_h * h) * yaw_factor(y["fw"], u[0], u[2])
            f, m = directional(fw, u, w)
            apply(r, R @ f)
            moments = moments + m
        if present[1]:
            r = R @ c["rw"]
            u = R.T @ (V + np.cross(W, r)) - wind
            rw = t["rw"].copy()
            rw[5, 1] = yaw_factor(y["rw"], u[0], u[2]) * v["rw"][0]
            f, m = directional(rw, u, w)
            apply(r, R @ f)
            moments = moments + m
        return force, torque + R @ moments

    def test_force_and_torque_at_seeded_states(self):
        rng = np.random.default_rng(124)
        states = []
        for i in range(400):
            R = Rotation.from_rotvec(rng.normal(size=3) * (0.05 if i % 3 else 0.6)).as_matrix()
            local = np.array([rng.normal() * 4, rng.normal(), -rng.uniform(5, 80)])
            if i % 7 == 0:
                local[2] = rng.uniform(0, 20)  # backwards: no diffuser or fender force, the +z triples
            if i % 11 == 0:
                local[0] = 0.0
            W = rng.normal(size=3) * (0.3 if i % 5 else 0.0)
            draft = rng.normal(size=3) * 4 if i % 2 else np.zeros(3)
            clear = rng.uniform(-0.05, 0.45, size=5)
            states.append(list(R.ravel()) + list(R @ local) + list(W) + list(draft) + list(clear))
        car, got = self.run_probe(states)
        self.assertEqual(car["value"]["present"], [1, 1, 1, 1, 1])
        self.assertEqual(got.shape, (len(states), 6))
        backwards = 0
        for state, g in zip(states, got):
            f, t = self.transcribe(car, state)
            scale = np.linalg.norm(f)
            self.assertGreater(scale, 0)
            self.assertLessEqual(np.linalg.norm(g[:3] - f), 1e-9 * scale, state)
            self.assertLessEqual(np.linalg.norm(g[3:] - t), 1e-9 * (np.linalg.norm(t) + scale), state)
            backwards += np.array(state[0:9]).reshape(3, 3).T.dot(state[9:12])[2] >= 0
        self.assertGreater(backwards, 20)


if __name__ == "__main__":
    unittest.main()
