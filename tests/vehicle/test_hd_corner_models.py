"""A corner's tyre heat, pressure, wear and grip and its brake's heat, fade and disc
wear, written here from the rules, beside tools/hdcar_probe corner over one scripted
2000-tick sequence (spin, deflection, load, root adhesion, camber, wetness, carrier
speed, applied brake torque): after every tick treads, carcass, pressure, wear, grip
factor, brake temperature, disc thickness and capacity agree within 1e-12 relative.
The sequence wears the tyre through its cut, heats the brake through its fade and
wears the disc to its failure."""
import math
import os
import struct
import subprocess
import sys

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))
K = 273.16

CORNER = {
    "startTemp": 20 + K, "carcass": 20 + K, "tread0": 20 + K, "tread1": 20 + K, "tread2": 20 + K,
    "setPressure": 150.0, "pressurePerKelvin": 150.0 / (20 + K), "springBase": 50000.0, "ratePerKpa": 1000.0,
    "surfaceGrip": 0.95, "rollingHeat": 0.487 * 1.2, "slidingHeat": 0.01 * 0.9 * 1.2,
    "transfer0": 0.006, "transfer1": 0.004, "transfer2": 0.0001, "airTreadRate": 0.005,
    "inverseHeatDistrib0": 1 / 0.24, "inverseHeatDistrib1": 1 / 41.0,
    "optimumTemp": 90 + K, "inverseOptimumTemp": 1 / (90 + K), "coldSlope": -1.0 / (90 + K),
    "hotSlope": 0.8 / (90 + K), "blowOutTemp": (90 + K) / 0.8 + 90 + K, "optimumPressureBase": 139.0,
    "optimumPressureRise": 0.002, "pressureGripSlope": 0.3, "wearRate": 6e-5, "wear": 1.0,
    "maxBrakeTorque": 4000.0, "brakeCapacity": 4000.0, "fadeRange": 250.0, "piOverFadeRange": math.pi / 250.0,
    "brakeTemp": 20 + K, "brakeOptimum": 500 + K, "brakeHeating": 0.035 * 0.002, "brakeCoolingBase": 0.035 * 0.011,
    "brakeCoolingPerSpeed": 0.035 * (0.0002 + 0.00016), "discThickness": 0.03, "discInertia": 0.8,
    "brakeWearCoefficient": 2e-18, "failureThickness": 0.0295, "spinInertia": 1.1,
}
AMBIENT, TRACK, RAIN = 18.5, 31.0, 0.2
# The weather's values are floats.
RAIN_F = struct.unpack("f", struct.pack("f", RAIN))[0]
DT = 1.0 / 160


def ticks():
    out = []
    for i in range(2000):
        t = i * DT
        speed = 30 + 20 * math.sin(0.3 * t) - (45 if 900 <= i < 960 else 0)
        out.append((DT, -speed / 0.33 * (1 + 0.05 * math.sin(7 * t)), 0.012 + 0.004 * math.sin(2.1 * t),
                    4500 + 1500 * math.sin(1.3 * t) if i % 97 else -10.0, 0.6 + 0.35 * math.sin(0.9 * t),
                    0.04 * math.sin(0.5 * t), 0.1 * (i > 1000), speed, 3000 * max(0.0, math.sin(0.7 * t))))
    return out


class Corner:
    def __init__(self, v):
        self.__dict__.update(v)
        self.treads = [v["tread0"], v["tread1"], v["tread2"]]
        self.cut = False
        self.pressure = 0.0
        self.grip = 0.0
        self.update_pressure()

    def update_pressure(self):
        self.pressure = self.pressurePerKelvin * self.carcass
        self.rate = self.pressure * self.ratePerKpa + self.springBase

    def cut_tyre(self):
        if self.cut:
            return
        self.cut = True
        self.springBase *= 0.18
        self.pressurePerKelvin = min(self.setPressure * 0.25, 10) / self.startTemp

    def thermal(self, dt, spin, deflection, load, root, camber, wetness, speed):
        ta, tt, tw = AMBIENT + K, TRACK + K, RAIN_F
        qr = abs(spin) * self.rollingHeat * deflection if deflection > 0 else 0.0
        qs0 = (1 - root) * self.surfaceGrip * load if load > 0 else 0.0
        qs = qs0 * self.slidingHeat
        optimum = self.optimumPressureBase + self.optimumPressureRise * load
        a = min(max(self.inverseHeatDistrib0 * camber, -1.0), 1.0)
        p = min(max((optimum - self.pressure) * self.inverseHeatDistrib1, -1.0), 1.0)
        weights = [(p / 2 - a + 1.5) / 3, (1.5 - p) / 3, (p / 2 + a + 1.5) / 3]
        cw = tw + wetness + 1
        for z in range(3):
            t0, w = self.treads[z], weights[z]
            t = t0 + dt * w * (qr + qs)
            if deflection > 0:
                t += (tt - t0) * dt * w * cw * self.transfer0
            d = (self.carcass - t0) * dt * self.airTreadRate
            # |wheel velocity| of the velocity (0, 0, -speed).
            t += (ta - t0) * (math.sqrt(speed * speed) * self.transfer2 + self.transfer1) * cw * dt + d
            self.treads[z] = t
            self.carcass -= d
        self.carcass = min(max(self.carcass, 273.16), 546.32)
        self.update_pressure()
        tm = sum(self.treads) / 3
        if self.wear > 0.6875:
            self.wear -= (abs(a) + abs(p) + 4) / 6 * self.wearRate * (tm * self.inverseOptimumTemp) ** 2 * qs0 * dt
            if self.wear <= 0.6875:
                self.wear = 0.6875
                self.cut_tyre()
        if tm > self.blowOutTemp:
            self.cut_tyre()
        g = (tm - self.optimumTemp) * (self.hotSlope if tm >= self.optimumTemp else self.coldSlope)
        if optimum > 0:
            g += self.pressureGripSlope / optimum * abs(self.pressure - optimum)
        g = min(g, 1.0)
        self.grip = (1 - g * g / 2) * self.wear

    def brake(self, dt, spin, speed, torque):
        ta, tt = AMBIENT + K, TRACK + K
        power = abs(spin) * torque
        s = speed if speed > 0 else 0.0
        dT = (s * self.brakeCoolingPerSpeed + self.brakeCoolingBase) * ((ta + tt) / 2 - self.brakeTemp)
        dT += power * self.brakeHeating
        if self.discThickness > self.failureThickness:
            self.discThickness -= self.brakeTemp ** 3 * self.brakeWearCoefficient * power * dt
            if self.discThickness <= self.failureThickness:
                dT = self.discThickness = self.brakeCapacity = 0.0
            else:
                dT /= self.discThickness
                off = abs(self.brakeTemp - self.brakeOptimum)
                if off <= self.fadeRange:
                    self.brakeCapacity = (math.cos(off * self.piOverFadeRange) * 0.25 + 0.75) * self.maxBrakeTorque
                else:
                    self.brakeCapacity = 0.5 * self.maxBrakeTorque
        else:
            dT /= self.failureThickness
        self.brakeTemp += dT * dt

    def state(self):
        return self.treads + [self.carcass, self.pressure, self.wear, self.grip, self.brakeTemp, self.discThickness,
                              self.brakeCapacity]


def main():
    seq = ticks()
    text = " ".join(f"{k} {v!r}" for k, v in CORNER.items()) + "\n"
    text += f"ambient {AMBIENT} track {TRACK} rain {RAIN}\n"
    text += "".join(" ".join(repr(v) for v in row) + "\n" for row in seq)
    out = subprocess.run([os.path.join(BIN, "tools", "hdcar_probe"), "corner"], input=text, check=True,
                         capture_output=True, text=True).stdout.splitlines()
    if len(out) != len(seq):
        sys.exit(f"probe printed {len(out)} ticks of {len(seq)}")
    c = Corner(CORNER)
    names = ["tread0", "tread1", "tread2", "carcass", "pressure", "wear", "grip", "brakeTemp", "thickness",
             "capacity"]
    failures = []
    cut_at = failed_at = faded = None
    for i, (row, line) in enumerate(zip(seq, out)):
        dt, spin, deflection, load, root, camber, wetness, speed, torque = row
        c.thermal(dt, spin, deflection, load, root, camber, wetness, speed)
        c.brake(dt, spin, speed, torque)
        got = [float(v) for v in line.split()[1:]]
        for name, g, w in zip(names, got, c.state()):
            if not math.isclose(g, w, rel_tol=1e-12, abs_tol=1e-300):
                failures.append(f"tick {i} {name}: probe {g!r}, script {w!r}")
        if c.cut and cut_at is None:
            cut_at = i
        if c.discThickness == 0 and failed_at is None:
            failed_at = i
        if c.brakeCapacity == 2000 and faded is None:
            faded = i
        if len(failures) > 20:
            break
    for f in failures:
        print(f)
    print(f"cut at tick {cut_at}, brake faded at {faded}, failed at {failed_at}")
    # The sequence must reach the cut, the fade and the failure, or it proves less.
    if cut_at is None or failed_at is None or faded is None:
        failures.append("the sequence missed the cut, the fade or the failure")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
