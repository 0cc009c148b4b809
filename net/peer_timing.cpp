/*
 * Estimates how late each place's messages arrive and uses that to correct their time stamps and
 * smooth remote cars. OnReceive stores delay samples in a ring per place, MedianLatency turns the
 * ring into a latency and a stamp offset, and OnReceive applies that offset to later messages.
 * Tick must run regularly, since it advances the ages that space out the samples and closes the
 * rate window.
 */
#include "net/peer_timing.h"

#include <algorithm>
#include <cmath>

#include "race/dynman.h"
#include "race/event_message.h"
#include "shell/plrfile.h"

int16_t DelayToMillis(double seconds) {
  double ms = seconds * 999.99994 + 0.5;
  // The negated comparison also catches NaN, which would make the cast undefined. A delay of 0.1 s
  // gives about 100.5 and truncates to 100.
  if (!(ms >= -32768.0)) ms = -32768.0;
  if (ms > 32767.0) ms = 32767.0;
  return static_cast<int16_t>(ms);
}

void PeerTiming::Reset(bool counters) {
  rateWindow_s = 0.0f;
  bytes = messages = 0;
  // Without counters, the last published rates stay readable while a new window starts.
  if (counters) byteRate = messageRate = 0.0f;
  for (int32_t p = 0; p < kPlaces; ++p) ResetPlace(p);
}

void PeerTiming::ResetPlace(int32_t p) {
  if (p < 0 || p >= kPlaces) return;
  silence_s[p] = sampleAge_s[p] = 0.0f;
  sampleCount[p] = ringIndex[p] = 0;
  for (int16_t& s : samples_ms[p]) s = 0;
  median_s[p] = kNoMedian;
  delayOffset_ms[p] = 0;
  history[p] = MotionHistory{};
}

void PeerTiming::Tick(float dt) {
  rateWindow_s += dt;
  if (rateWindow_s > 1.0f) {
    // Divides by the real window length, which overshoots one second by part of a frame.
    byteRate = static_cast<float>(bytes) / rateWindow_s;
    messageRate = static_cast<float>(messages) / rateWindow_s;
    rateWindow_s = 0.0f;
    bytes = messages = 0;
  }
  for (int32_t p = 0; p < kPlaces; ++p) {
    silence_s[p] += dt;
    sampleAge_s[p] += dt;
  }
}

void PeerTiming::OnReceive(EventMessage& m, double now) {
  const int32_t p = m.Slot();
  const float t = m.Time();
  const bool finite = std::isfinite(t);
  // Slot 63 names no place: only places own samples and offsets.
  if (p < kPlaces) {
    silence_s[p] = 0.0f;
    // The sample is taken from the stamp as sent, before the shift below, so the correction never
    // feeds back into its own measurement. A new sample also discards the cached median.
    if (finite && sampleAge_s[p] > kSampleSpacing_s) {
      median_s[p] = kNoMedian;
      samples_ms[p][ringIndex[p]] = DelayToMillis(now - static_cast<double>(t));
      if (sampleCount[p] < kRing) ++sampleCount[p];
      ringIndex[p] = static_cast<uint8_t>((ringIndex[p] + 1) % kRing);
      sampleAge_s[p] = 0.0f;
    }
    if (finite && delayOffset_ms[p] != 0)
      m.SetTime(static_cast<float>(static_cast<double>(t) - delayOffset_ms[p] / 1000.0));
  }
  if (finite) {
    const double threshold = gPlayerFile.collisionThreshold.value;
    // After any shift, the stamp is held between now - threshold and now, so no message counts as
    // coming from the future or as older than the threshold.
    const double v = std::clamp(static_cast<double>(m.Time()), now - threshold, now);
    m.SetTime(static_cast<float>(v));
  }
  bytes += m.PayloadLength() + 8;
  messages += 1;
}

bool PeerTiming::MedianLatency(int32_t p, float& latency, bool full_only) {
  latency = kUnknownLatency;
  if (p < 0 || p >= kPlaces) return false;
  if (p >= DynMan::kSlotCount || gDynMan.slots[p].dynamics.controlMode != 2) {
    latency = 0.0f;
    return false;
  }
  const int32_t n = sampleCount[p];
  if (n == 0) return false;
  // A cached result lasts until the next sample. One that is zero or negative fails this test and
  // is worked out again on each call.
  if (median_s[p] > 0.0f) {
    latency = median_s[p];
    return true;
  }
  if (full_only && n < kRing) return false;
  int16_t sorted[kRing];
  std::copy(samples_ms[p], samples_ms[p] + n, sorted);
  std::sort(sorted, sorted + n);
  // Averages the middle third of the sorted samples, so outliers at both ends are ignored. Nine
  // samples give m = 3 and start = 3, thus entries 3 to 5; a single sample is used as it is.
  const int32_t m = std::max(1, static_cast<int32_t>(n * 0.334));
  const int32_t start = (n - m) / 2;
  double sum = 0.0;
  for (int32_t i = start; i < start + m; ++i) sum += sorted[i];
  latency = static_cast<float>(sum / m / 1000.0);
  // A partly filled ring still hands back its estimate in latency, but returns false and leaves
  // the cache and offset alone.
  if (n < kRing) return false;
  median_s[p] = latency;
  // Only latency beyond the threshold yields an offset, which is never positive. With a threshold
  // of 0.3 and a latency of 0.45 it is -150 ms, and OnReceive, subtracting it, moves stamps 0.15 s
  // later.
  const double offset = std::min(0.0, static_cast<double>(gPlayerFile.collisionThreshold.value) - latency);
  delayOffset_ms[p] = static_cast<int16_t>(std::lround(std::max(offset * 1000.0, -32768.0)));
  return true;
}

bool PeerTiming::DelayOffset(int32_t p, float& seconds) const {
  seconds = 0.0f;
  if (p < 0 || p >= kPlaces || delayOffset_ms[p] == 0) return false;
  seconds = static_cast<float>(delayOffset_ms[p]) / 1000.0f;
  return true;
}

// Follows the received position with a damped spring once latency exceeds spring_on, and passes it
// through unchanged below that. A dt that is not positive returns false with position and history
// untouched.
bool SmoothRemoteMotion(MotionHistory& h, const float p[3], float dt, float latency, float position[3]) {
  if (!(dt > 0.0f)) return false;
  const PlayerFile& s = gPlayerFile;
  const float threshold = s.collisionThreshold.value;
  const float spring_on = s.quillexThreshold.value;
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = (p[i] - h.lastPosition[i]) / dt;
  if (!(latency > spring_on) || !(threshold - spring_on > 0.0f)) {
    for (int i = 0; i < 3; ++i) {
      // The smoothed state tracks the raw one here, so the spring later starts from the car's
      // current motion without a jump.
      h.smoothPosition[i] = h.lastPosition[i] = position[i] = p[i];
      h.smoothVelocity[i] = h.lastVelocity[i] = v[i];
    }
    return true;
  }
  const float f = std::min(1.0f, (latency - spring_on) / (threshold - spring_on));
  // Higher latency gives a softer spring: halfway between spring_on and threshold, f is 0.5 and
  // the stiffness lies midway between its two constants.
  const float target = s.quillexMinConstant.value + (s.quillexMaxConstant.value - s.quillexMinConstant.value) * (1.0f - f);
  // Small changes of target are ignored, so k and c do not vary with every wobble in latency.
  if (std::fabs(target - h.k) > 5.0f) {
    h.k = target;
    h.c = 2.0f * std::sqrt(target) * s.dampingMultiplier.value;
  }
  float a[3];
  double length2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    a[i] = (v[i] - h.lastVelocity[i]) / dt;
    length2 += static_cast<double>(a[i]) * a[i];
  }
  const double length = std::sqrt(length2);
  // Differences over a short dt can give huge accelerations, so the vector is scaled to length 50
  // with its direction kept.
  if (length > 50.0)
    for (float& x : a) x = static_cast<float>(x * (50.0 / length));
  float e[3];
  double e2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    e[i] = p[i] - (h.smoothPosition[i] + h.smoothVelocity[i] * dt);
    e2 += static_cast<double>(e[i]) * e[i];
  }
  // Beyond 16 units of error the car is placed at the received position instead of being pulled
  // across the gap.
  if (e2 > 16.0 * 16.0) {
    for (int i = 0; i < 3; ++i) {
      h.smoothPosition[i] = p[i];
      h.smoothVelocity[i] = v[i];
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      const float accel = h.k * e[i] + h.c * (v[i] - h.smoothVelocity[i]) + a[i];
      const float w = h.smoothVelocity[i];
      const float w2 = w + accel * dt;
      h.smoothPosition[i] += dt / 2.0f * (w + w2);
      h.smoothVelocity[i] = w2;
    }
  }
  for (int i = 0; i < 3; ++i) {
    position[i] = h.smoothPosition[i];
    // The history keeps the raw values, not the smoothed ones, because the next call derives
    // velocity and acceleration from them.
    h.lastPosition[i] = p[i];
    h.lastVelocity[i] = v[i];
  }
  return true;
}
