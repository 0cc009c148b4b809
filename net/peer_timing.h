// How late each peer's messages arrive: per vehicle place (0..48) a ring of the
// last 16 delays, the median taken from its middle third, the silence since the
// last message, and the received byte and message rates of the whole link. Also
// the motion history that smooths a late remote car's received positions.
#pragma once
#include <cstdint>

struct EventMessage;

// A remote car's received and smoothed motion (the spring's state).
struct MotionHistory {
  float k = 10.0f;
  float c = 6.325f;
  float lastPosition[3] = {};
  float lastVelocity[3] = {};
  float smoothPosition[3] = {};
  float smoothVelocity[3] = {};
};

class PeerTiming {
 public:
  static constexpr int32_t kPlaces = 49;
  static constexpr int32_t kRing = 16;
  static constexpr float kNoMedian = -1.0f;
  static constexpr float kUnknownLatency = 9.999f;
  // A new sample of a place at most every half second.
  static constexpr float kSampleSpacing_s = 0.5f;

  PeerTiming() { Reset(true); }

  // Clears the rate window (and with `counters` the last rates) and every place.
  void Reset(bool counters);
  void ResetPlace(int32_t place);
  void Tick(float dt);
  // Every received message before it is dispatched: its delay sample, its time
  // word moved by the place's delay offset and clamped into [now - threshold, now].
  void OnReceive(EventMessage& m, double now);
  // The median delay of a place in seconds. True only with 16 samples, when the
  // value is also stored along with the delay offset; `full_only` asks for nothing
  // less. A car that is not remote has 0 (false); without samples 9.999 (false).
  bool MedianLatency(int32_t place, float& latency, bool full_only);
  bool DelayOffset(int32_t place, float& seconds) const;

  float rateWindow_s = 0.0f;
  int32_t bytes = 0;
  int32_t messages = 0;
  float byteRate = 0.0f;
  float messageRate = 0.0f;
  float silence_s[kPlaces] = {};
  float sampleAge_s[kPlaces] = {};
  uint8_t sampleCount[kPlaces] = {};
  uint8_t ringIndex[kPlaces] = {};
  int16_t samples_ms[kPlaces][kRing] = {};
  float median_s[kPlaces] = {};
  int16_t delayOffset_ms[kPlaces] = {};
  MotionHistory history[kPlaces];
};

// Seconds to whole milliseconds as the ring stores them (x 999.99994 + 0.5, cut
// toward zero), held within int16 first.
int16_t DelayToMillis(double seconds);

// One step of the spring for a received position P at frame step dt: `position`
// and `velocity` come back smoothed (velocity is the received one when the spring
// is off). `latency` < 0 means no full median. False, with nothing changed, for dt
// not above 0.
bool SmoothRemoteMotion(MotionHistory& h, const float p[3], float dt, float latency, float position[3]);
