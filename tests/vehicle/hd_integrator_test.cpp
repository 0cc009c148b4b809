// The sub-step control of the high-detail car's tick, driven through scripted stages:
// which stages run with which lengths for a given step factor, the floor and the count
// of the shortest steps, the model time each force pass sees, and an undamped
// oscillator against the explicit midpoint rule's closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vehicle/hd_integrator.h"

namespace {

// Records every stage call ("C" forces, "H" half step, "F" full step, "R" reject) with
// its length in units of the tick and the model time; full steps answer the scripted
// factors in turn, then 1.0.
class Scripted : public HDStages {
 public:
  Scripted(double dt, std::vector<double> factors, const double& time)
      : dt_(dt), factors_(std::move(factors)), time_(time) {}
  void ComputeForces() override { Add('C', 0); }
  void HalfStep(double h) override { Add('H', h); }
  double FullStep(double h) override {
    Add('F', h);
    return next_ < factors_.size() ? factors_[next_++] : 1.0;
  }
  void RejectStep() override { Add('R', 0); }

  struct Call {
    char what;
    double h, time;
  };
  std::vector<Call> calls;
  // "C H0.5 C F1 ..." with lengths in ticks.
  std::string Trace() const {
    std::string out;
    char part[32];
    for (const Call& c : calls) {
      if (c.what == 'H' || c.what == 'F')
        std::snprintf(part, sizeof part, "%c%.6g ", c.what, c.h / dt_);
      else
        std::snprintf(part, sizeof part, "%c ", c.what);
      out += part;
    }
    if (!out.empty()) out.pop_back();
    return out;
  }

 private:
  void Add(char what, double h) { calls.push_back({what, h, time_}); }
  double dt_;
  std::vector<double> factors_;
  size_t next_ = 0;
  const double& time_;
};

TEST(HDIntegratorTest, StepFactorsChooseTheSubSteps) {
  struct Case {
    const char* what;
    int32_t halfRate;
    std::vector<double> factors;  // per full step, the retried ones included
    const char* trace;
    int32_t subSteps;
  };
  const Case cases[] = {
      {"accepted", 1, {1.0}, "C H0.5 C F1", 1},
      {"0.6 halves, the rest follows", 1, {0.6}, "C H0.5 C F1 R H0.25 C F0.5 C H0.25 C F0.5", 2},
      {"0.6 at the full rate", 0, {0.6}, "C H0.5 C F1 R H0.25 C F0.5 C H0.25 C F0.5", 2},
      {"0.3", 1, {0.3}, "C H0.5 C F1 R H0.14985 C F0.2997 C H0.35015 C F0.7003", 2},
      {"a retried step is never examined", 1, {0.6, 0.0}, "C H0.5 C F1 R H0.25 C F0.5 C H0.25 C F0.5", 2},
      // The second sub-step's 0.6 is 1.2 of the whole tick at Half Rate: it stands.
      {"half rate rescales", 1, {0.6, 1.0, 0.6}, "C H0.5 C F1 R H0.25 C F0.5 C H0.25 C F0.5", 2},
      {"full rate halves again", 0, {0.6, 1.0, 0.6},
       "C H0.5 C F1 R H0.25 C F0.5 C H0.25 C F0.5 R H0.125 C F0.25 C H0.125 C F0.25", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double dt = 1.0 / (320 >> c.halfRate);
    double time = 2.0;
    Scripted s(dt, c.factors, time);
    EXPECT_EQ(IntegrateTick(s, dt, c.halfRate, time), c.subSteps);
    EXPECT_EQ(s.Trace(), c.trace);
  }
}

TEST(HDIntegratorTest, AZeroFactorGivesTheFloorStep) {
  struct Case {
    int32_t halfRate;
    int32_t subSteps;
  };
  for (const Case c : {Case{1, 1639}, Case{0, 820}}) {
    SCOPED_TRACE(c.halfRate);
    const double dt = 1.0 / (320 >> c.halfRate);
    double time = 3.0;
    Scripted s(dt, std::vector<double>(4000, 0.0), time);
    ASSERT_EQ(IntegrateTick(s, dt, c.halfRate, time), c.subSteps);
    // Every retry is 2^-18 s; each force pass sees its sub-step's start, its first
    // midpoint, then the retry's midpoint; the next sub-step starts a floor step later.
    double t0 = 3.0, step = dt;
    int32_t n = 0;
    for (size_t k = 0; k < s.calls.size(); k += 8, ++n) {
      ASSERT_LE(k + 8, s.calls.size());
      const Scripted::Call* q = &s.calls[k];
      EXPECT_EQ(q[0].time, t0);
      EXPECT_EQ(q[1].h, step / 2);
      EXPECT_EQ(q[2].time, t0 + step / 2);
      EXPECT_EQ(q[4].what, 'R');
      EXPECT_EQ(q[5].h, kMinSubStep / 2);
      EXPECT_EQ(q[6].time, t0 + kMinSubStep / 2);
      EXPECT_EQ(q[7].h, kMinSubStep);
      if (HasFailure()) break;
      step = dt - (n + 1) * kMinSubStep;
      t0 += kMinSubStep;
    }
    EXPECT_EQ(n, c.subSteps);
  }
  EXPECT_EQ(kMinSubStep, std::ldexp(1.0, -18));
}

TEST(HDIntegratorTest, ATickOutsideItsRangeDoesNothing) {
  for (const double dt : {0.0, -1.0 / 160, double(NAN), double(INFINITY), 2.0}) {
    double time = 1.0;
    Scripted s(1.0, {}, time);
    EXPECT_EQ(IntegrateTick(s, dt, 1, time), 0) << dt;
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(time, 1.0);
  }
}

// One body of mass 1 on a spring of 400 N/m, stepped by the explicit midpoint rule.
class Oscillator : public HDStages {
 public:
  void ComputeForces() override { f = -400.0 * x; }
  void HalfStep(double h) override {
    x0 = x, v0 = v, f0 = f;
    x = x0 + h * v0;
    v = v0 + h * f0;
  }
  double FullStep(double h) override {
    const double vm = v, fm = f;
    x = x0 + h * vm;
    v = v0 + h * fm;
    return 1.0;
  }
  void RejectStep() override { x = x0, v = v0, f = f0; }
  double Energy() const { return 0.5 * v * v + 200.0 * x * x; }
  double x = 1.0, v = 0.0, f = 0.0, x0 = 0, v0 = 0, f0 = 0;
};

TEST(HDIntegratorTest, AnUndampedOscillatorFollowsTheMidpointRule) {
  const double h = 1.0 / 160, w = 20.0, hw = h * w;
  const int n = 160;
  Oscillator o;
  double time = 0;
  const double e0 = o.Energy();
  for (int i = 0; i < n; ++i) ASSERT_EQ(IntegrateTick(o, h, 1, time), 1);
  // Per step the scaled state (x, v/w) turns by atan2(hw, 1 - (hw)^2/2) and its length
  // squared grows by 1 + (hw)^4/4.
  const double gain = std::pow(1.0 + std::pow(hw, 4) / 4, n);
  EXPECT_NEAR(o.Energy() / e0, gain, 1e-12 * gain);
  EXPECT_NEAR(gain, 1.0098, 1e-4);
  const double phase = n * std::atan2(hw, 1.0 - hw * hw / 2);
  const double got = std::atan2(-o.v / w, o.x);
  EXPECT_NEAR(std::remainder(got - phase, 2 * M_PI), 0.0, 1e-12 * phase);
  EXPECT_NEAR(time, 80 * h, 1e-12);  // the last tick's midpoint: the caller sets the tick's end
}

}  // namespace
