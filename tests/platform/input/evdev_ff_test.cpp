// Force feedback on the event-device layer over a fake kernel: which devices have
// actuators, effects uploaded, played, stopped and erased, gain and autocentre as
// EV_FF writes, the clamps into the kernel's fields and failing calls. The upload
// bytes of a seeded session are checked against linux/input.h by
// evdev_ff_check.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/input/fake_kernel.h"
#include "tests/support/test_support.h"

namespace {

using namespace plat::input;

// The keys and the X axis are what get the node listed as a game controller; without them OpenNode
// would not find it. `ff` holds the node's force-feedback bits, so nodes made here differ only in
// their name and in what they can play.
FakeNode Controller(const std::string& name, std::initializer_list<int32_t> ff) {
  FakeNode n;
  n.name = name;
  n.id = input_id{BUS_USB, 0x1234, 0x5678, 1};
  n.keys = {BTN_SOUTH, BTN_EAST, BTN_GEAR_UP};
  n.abs[ABS_X] = AbsInfo(-32768, 32767);
  n.abs[ABS_Y] = AbsInfo(-32768, 32767);
  n.abs[ABS_Z] = AbsInfo(0, 255);
  n.ff = ff;
  return n;
}
// FF_RUMBLE is left out on purpose of the cases below: effects go to this node under their own
// type, and only X counts as an actuator.
FakeNode Wheel(const std::string& name = "Wheel") {
  return Controller(name, {FF_CONSTANT, FF_PERIODIC, FF_SINE, FF_SQUARE, FF_TRIANGLE, FF_SAW_UP, FF_SAW_DOWN,
                           FF_SPRING, FF_FRICTION, FF_DAMPER, FF_GAIN, FF_AUTOCENTER});
}
// With no periodic, constant or condition bit, an effect can reach this node only as FF_RUMBLE.
// FF_AUTOCENTER is missing too, which is why turning autocentre on must fail for it.
FakeNode RumblePad(const std::string& name = "Pad") { return Controller(name, {FF_RUMBLE, FF_GAIN}); }

// Strengths run to 10000 for full and the period is in microseconds, while the kernel takes
// milliseconds: 20000 is uploaded as 20. `axis_offset` is the axis's byte offset in the controller
// state, 0 for X and 4 for Y. Flags and duration keep their defaults.
EffectParams Periodic(EffectKind kind, int32_t axis_offset, int32_t magnitude, int32_t offset, int32_t period) {
  EffectParams e;
  e.kind = kind;
  e.axisCount = 1;
  e.axes[0] = axis_offset;
  e.directions[0] = 1;
  e.periodic = {magnitude, offset, 0, period};
  return e;
}

class EvdevFeedbackTest : public ::testing::Test {
 protected:
  // Shared with the layer, so a test can change nodes, inject errors and read the recorded calls
  // while devices are open. It has to be declared before `layer`, whose initialiser uses it.
  std::shared_ptr<FakeKernel> k = std::make_shared<FakeKernel>();
  std::unique_ptr<Layer> layer = MakeEvdevLayer(k);
  // Enumerates afresh on each call, so nodes added or changed since the last one are seen. Gives
  // null when the node is not listed as a game controller or cannot be created; the result code is
  // dropped, so callers assert on the pointer. The device is not acquired.
  std::unique_ptr<Device> OpenNode(int32_t node) {
    for (const DeviceInstance& i : Enumerate(*layer, DeviceClass::kGameController)) {
      if (i.id != node) continue;
      Result r = Result::kFailed;
      return layer->CreateDevice(i, r);
    }
    return nullptr;
  }
  // The kernel calls since `from` as "upload #id", "erase #id", "play #id =value",
  // "gain =value", "autocenter =value".
  std::vector<std::string> Calls(size_t from = 0) {
    std::vector<std::string> out;
    char s[64];
    for (size_t i = from; i < k->ffCalls.size(); ++i) {
      const FfCall& c = k->ffCalls[i];
      // The id is the number the effect ended up with, so a first upload already reads "#0" and an
      // update of the same effect reads "#0" again.
      if (c.kind == FfCall::kUpload) std::snprintf(s, sizeof s, "upload #%d", c.effect.id);
      if (c.kind == FfCall::kErase) std::snprintf(s, sizeof s, "erase #%d", c.erased);
      if (c.kind == FfCall::kWrite) {
        // An EV_FF write carries either a control code or an effect number in the same field.
        // Effect numbers stay below FF_GAIN, so testing for the two control codes first tells them
        // apart.
        const int32_t code = c.event.code;
        const char* what = code == FF_GAIN ? "gain" : code == FF_AUTOCENTER ? "autocenter" : "play";
        if (code == FF_GAIN || code == FF_AUTOCENTER)
          std::snprintf(s, sizeof s, "%s =%d", what, c.event.value);
        else
          std::snprintf(s, sizeof s, "play #%d =%d", code, c.event.value);
        EXPECT_EQ(c.event.type, EV_FF);
      }
      out.emplace_back(s);
    }
    return out;
  }
  // Searches backwards for the newest upload, skipping the writes and erases after it. The
  // reference points into the kernel's call list, so use it before another call is recorded.
  const ff_effect& LastUpload() {
    for (size_t i = k->ffCalls.size(); i-- > 0;)
      if (k->ffCalls[i].kind == FfCall::kUpload) return k->ffCalls[i].effect;
    // Static because a reference to it is returned. The failure is recorded with ADD_FAILURE, as a
    // function that returns a value cannot use the ASSERT macros; the caller then goes on with
    // zeros.
    static const ff_effect kNone = {};
    ADD_FAILURE() << "no upload";
    return kNone;
  }
};

// Flags of the axes in enumeration order, X first. The callback captures nothing, so the vector
// travels through `ref`; returning true keeps the enumeration going to the next axis.
std::vector<uint32_t> ActuatorFlags(Device& d) {
  std::vector<uint32_t> out;
  d.EnumAxisObjects(
      [](const ObjectInfo& o, void* ref) {
        static_cast<std::vector<uint32_t>*>(ref)->push_back(o.flags);
        return true;
      },
      &out);
  return out;
}

TEST_F(EvdevFeedbackTest, ActuatorsFromTheKernelsBits) {
  struct Case {
    const char* what;
    FakeNode node;
    bool forceFeedback;
    std::vector<uint32_t> flags;  // X, Y, Z
  };
  FakeNode readOnly = Wheel();
  readOnly.readOnly = true;
  FakeNode noRoom = Wheel();
  noRoom.ffEffects = 0;
  // Gain only scales effects and is not an effect type itself, so this node must count as having
  // no force feedback.
  FakeNode gainOnly = Controller("Gain only", {FF_GAIN});
  FakeNode noX = RumblePad();
  noX.abs.erase(ABS_X);
  noX.abs[ABS_WHEEL] = AbsInfo(0, 1023);  // read as X: still an actuator
  const std::vector<Case> cases = {
      {"a wheel: X", Wheel(), true, {kObjectActuator, 0, 0}},
      {"a rumble pad: Y and X", RumblePad(), true, {kObjectActuator, kObjectActuator, 0}},
      {"opened read-only", readOnly, false, {0, 0, 0}},
      {"no effect fits", noRoom, false, {0, 0, 0}},
      {"no effect type", gainOnly, false, {0, 0, 0}},
      {"no force feedback", Controller("Plain", {}), false, {0, 0, 0}},
      {"a wheel axis as X", noX, true, {kObjectActuator, kObjectActuator, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaves the case's node as the only one, so nothing from the case before can be opened by
    // mistake.
    k->nodes.clear();
    k->nodes[3] = c.node;
    std::unique_ptr<Device> d = OpenNode(3);
    ASSERT_NE(d, nullptr);
    Capabilities caps;
    ASSERT_EQ(d->GetCapabilities(caps), Result::kOk);
    EXPECT_EQ(caps.forceFeedback, c.forceFeedback);
    EXPECT_EQ(ActuatorFlags(*d), c.flags);
    ObjectInfo info;
    // Offset 4 is the second axis, Y, so its type is the base plus 1 and its flags must match the
    // second entry of the enumerated ones.
    ASSERT_EQ(d->GetObjectInfo(4, info), Result::kOk);
    EXPECT_EQ(info.type, kObjectTypeBase + 1);
    EXPECT_EQ(info.flags, c.flags[1]);
    EXPECT_EQ(d->GetObjectInfo(3 * 4, info), Result::kFailed);  // no RX axis
    // Starts as success, so the cases without force feedback also show that a refused effect
    // overwrites the result.
    Result r = Result::kOk;
    EXPECT_EQ(d->CreateEffect(Periodic(EffectKind::kSine, 0, 100, 0, 1000), r) != nullptr, c.forceFeedback);
    EXPECT_EQ(r, c.forceFeedback ? Result::kOk : Result::kFailed);
  }
}

// Download uploads, a parameter change uploads again under the same number, start
// writes the play count, stop 0, unload erases; a released effect is erased too.
TEST_F(EvdevFeedbackTest, EffectLifetime) {
  k->nodes[2] = Wheel();
  std::unique_ptr<Device> d = OpenNode(2);
  ASSERT_NE(d, nullptr);
  Result r = Result::kFailed;
  std::unique_ptr<Effect> a = d->CreateEffect(Periodic(EffectKind::kSine, 0, 5000, 0, 20000), r);
  std::unique_ptr<Effect> b = d->CreateEffect(Periodic(EffectKind::kSquare, 0, 5000, 0, 20000), r);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(k->ffCalls.empty());  // nothing reaches the kernel before a download
  EXPECT_EQ(a->Download(), Result::kOk);
  // An infinite start is written as the largest play count the event's signed 32-bit value can
  // hold, 2147483647.
  EXPECT_EQ(a->Start(kInfinite), Result::kOk);
  EffectParams change = Periodic(EffectKind::kSine, 0, 2500, 0, 40000);
  // Uploads without a play write: the list below has "upload #0" with no "play #0" after it.
  // Magnitude 2500 of 10000 gives 2500 * 32767 / 10000 = 8191, fraction dropped, and 40000
  // microseconds give 40 milliseconds.
  EXPECT_EQ(a->SetParameters(change, kSetTypeSpecific | kSetNoRestart), Result::kOk);
  EXPECT_EQ(LastUpload().u.periodic.period, 40);
  EXPECT_EQ(LastUpload().u.periodic.magnitude, 8191);
  EXPECT_EQ(b->Start(3), Result::kOk);  // downloads first
  // Here kSetStart asks for a start as well, so the upload is followed by a play count of 1, not
  // by the earlier count of 3.
  EXPECT_EQ(b->SetParameters(change, kSetTypeSpecific | kSetStart), Result::kOk);
  EXPECT_EQ(a->Stop(), Result::kOk);
  EXPECT_EQ(a->Unload(), Result::kOk);
  EXPECT_EQ(a->Unload(), Result::kOk);  // twice: erased once
  // `a` is already unloaded and adds no call. `b` was never stopped or unloaded, so its release
  // alone accounts for the final "erase #1".
  a.reset();
  b.reset();
  const std::vector<std::string> want = {"upload #0", "play #0 =2147483647", "upload #0", "upload #1",
                                         "play #1 =3",  "upload #1",           "play #1 =1", "play #0 =0",
                                         "erase #0",    "erase #1"};
  EXPECT_EQ(Calls(), want);
  EXPECT_TRUE(k->nodes[2].loaded.empty());
}

TEST_F(EvdevFeedbackTest, GainAutocentreAndActuators) {
  k->nodes[1] = Wheel();
  k->nodes[2] = RumblePad();
  std::unique_ptr<Device> wheel = OpenNode(1), pad = OpenNode(2);
  ASSERT_NE(wheel, nullptr);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(wheel->SetFeedbackGain(5000), Result::kOk);
  // Actuators off is written as a gain of 0, and on writes the last set gain again. Half gain,
  // 5000, is 5000 * 65535 / 10000 = 32767, and that value must come back after the pair, not full
  // gain.
  EXPECT_EQ(wheel->SendFeedbackCommand(FeedbackCommand::kActuatorsOff), Result::kOk);
  EXPECT_EQ(wheel->SendFeedbackCommand(FeedbackCommand::kActuatorsOn), Result::kOk);
  EXPECT_EQ(wheel->SetAutocenter(false), Result::kOk);
  EXPECT_EQ(wheel->SetAutocenter(true), Result::kOk);
  EXPECT_EQ(wheel->SetFeedbackGain(20000), Result::kOk);  // beyond full: full
  EXPECT_EQ(wheel->SetFeedbackGain(-1), Result::kOk);
  // Marks where the pad's calls begin. Of the eight expected writes the first seven are the
  // wheel's; the pad makes one, since neither of its autocentre calls may write anything.
  const size_t padFrom = k->ffCalls.size();
  EXPECT_EQ(pad->SendFeedbackCommand(FeedbackCommand::kActuatorsOn), Result::kOk);  // full before any gain
  EXPECT_EQ(pad->SetAutocenter(false), Result::kOk);  // nothing to turn off
  EXPECT_EQ(pad->SetAutocenter(true), Result::kFailed);
  const std::vector<std::string> want = {"gain =32767",      "gain =0",     "gain =32767", "autocenter =0",
                                         "autocenter =65535", "gain =65535", "gain =0",     "gain =65535"};
  EXPECT_EQ(Calls(), want);
  for (size_t i = padFrom; i < k->ffCalls.size(); ++i) EXPECT_EQ(k->ffCalls[i].node, 2);
}

// Every translated value clamped into its field.
TEST_F(EvdevFeedbackTest, ValuesClampedIntoTheKernelsFields) {
  k->nodes[0] = Wheel();
  std::unique_ptr<Device> d = OpenNode(0);
  ASSERT_NE(d, nullptr);
  // Inputs in the effect's units and the fields expected in the upload. Periods, durations and
  // fade times are divided by 1000; strengths are scaled so that 10000 becomes 32767.
  struct Case {
    const char* what;
    int32_t magnitude, offset, period;
    uint32_t duration;
    int32_t attackLevel, fadeTime;
    int16_t wantMagnitude, wantOffset;
    uint16_t wantPeriod, wantLength, wantAttackLevel, wantFadeLength;
  };
  // The length field uses 0 for endless play, so a finite 10 microseconds must become 1 and not 0,
  // while kInfinite does become 0. 0xFFFFFFFE is still finite and ends at the cap of 32767. A
  // period never drops under 1: both -5 and 999 microseconds give 1. Magnitude 1 scales to 3.
  const Case cases[] = {
      {"in range", 10000, -10000, 1000000, 150000, 10000, 100000, 32767, -32767, 1000, 150, 32767, 100},
      {"beyond", INT32_MAX, INT32_MIN, INT32_MAX, 0xFFFFFFFE, 20000, INT32_MAX, 32767, -32768, 32767, 32767, 32767,
       32767},
      {"below", -20000, 20000, -5, 10, -3, -7, -32768, 32767, 1, 1, 0, 0},
      {"a period under a millisecond", 1, 0, 999, kInfinite, 0, 0, 3, 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EffectParams e = Periodic(EffectKind::kTriangle, 0, c.magnitude, c.offset, c.period);
    e.duration = c.duration;
    e.hasEnvelope = true;
    // The order is attack level, attack time, fade level, fade time; only the first and last are
    // checked, so the middle two stay 0.
    e.envelope = {c.attackLevel, 0, 0, c.fadeTime};
    Result r = Result::kFailed;
    std::unique_ptr<Effect> effect = d->CreateEffect(e, r);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->Download(), Result::kOk);
    const ff_effect& u = LastUpload();
    EXPECT_EQ(u.u.periodic.magnitude, c.wantMagnitude);
    EXPECT_EQ(u.u.periodic.offset, c.wantOffset);
    EXPECT_EQ(u.u.periodic.period, c.wantPeriod);
    EXPECT_EQ(u.replay.length, c.wantLength);
    EXPECT_EQ(u.u.periodic.envelope.attack_level, c.wantAttackLevel);
    EXPECT_EQ(u.u.periodic.envelope.fade_length, c.wantFadeLength);
  }
  EffectParams spring;
  spring.kind = EffectKind::kSpring;
  // With object ids the axis is named by kObjectTypeBase plus its index, so the base alone is X;
  // with offsets it would be 0.
  spring.flags = kEffectObjectIds | kEffectCartesian;
  spring.axisCount = spring.conditionCount = 1;
  spring.axes[0] = kObjectTypeBase;
  // In order: offset, positive and negative coefficient, positive and negative saturation, dead
  // band. Positive maps to the kernel's right side and negative to its left. The first three are
  // signed fields; saturation and dead band are unsigned, so -1 becomes 0 and 30000 becomes 65535.
  spring.conditions[0] = {-20000, 20000, -20000, 20000, -1, 30000};
  Result r = Result::kFailed;
  std::unique_ptr<Effect> effect = d->CreateEffect(spring, r);
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->Download(), Result::kOk);
  const ff_condition_effect& q = LastUpload().u.condition[0];
  EXPECT_EQ(q.center, -32768);
  EXPECT_EQ(q.right_coeff, 32767);
  EXPECT_EQ(q.left_coeff, -32768);
  EXPECT_EQ(q.right_saturation, 65535);
  EXPECT_EQ(q.left_saturation, 0);
  EXPECT_EQ(q.deadband, 65535);
}

// A rumble-only pad: an effect on Y drives the strong motor, on X the weak one, from
// the offset and magnitude together; conditions cannot be made.
TEST_F(EvdevFeedbackTest, RumblePadMotors) {
  k->nodes[0] = RumblePad();
  std::unique_ptr<Device> d = OpenNode(0);
  ASSERT_NE(d, nullptr);
  struct Case {
    const char* what;
    EffectParams e;
    uint16_t strong, weak;
  };
  // axes[0] keeps its default, X, and axes[1] is Y, so both motors are driven. The sign is dropped
  // for a motor: 2500 * 65535 / 10000 = 16383, given in full to each one and not shared between
  // them.
  EffectParams jolt;
  jolt.kind = EffectKind::kConstant;
  jolt.axisCount = 2;
  jolt.axes[1] = 4;
  jolt.directions[0] = jolt.directions[1] = 1;
  jolt.constant.magnitude = -2500;
  // The motor value is |offset| + |magnitude|, capped at 10000 and scaled to 65535. Engine: 3000
  // gives 19660. Rumble strip: 4000 + 2000 = 6000 gives 39321, so a negative offset adds to the
  // strength. INT32_MIN has no positive counterpart in 32 bits, so the "most negative" case needs
  // a wider sum.
  const Case cases[] = {
      {"engine: offset only, on Y", Periodic(EffectKind::kSine, 4, 0, 3000, 50000), 19660, 0},
      {"rumble strip on X", Periodic(EffectKind::kSawtoothUp, 0, 4000, -2000, 50000), 0, 39321},
      {"beyond full", Periodic(EffectKind::kSquare, 4, 9000, 9000, 50000), 65535, 0},
      {"most negative", Periodic(EffectKind::kSquare, 0, INT32_MIN, INT32_MIN, 50000), 0, 65535},
      {"a constant on both", jolt, 16383, 16383},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Result::kFailed;
    std::unique_ptr<Effect> effect = d->CreateEffect(c.e, r);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->Download(), Result::kOk);
    EXPECT_EQ(LastUpload().type, FF_RUMBLE);
    EXPECT_EQ(LastUpload().u.rumble.strong_magnitude, c.strong);
    EXPECT_EQ(LastUpload().u.rumble.weak_magnitude, c.weak);
  }
  EffectParams damper;
  damper.kind = EffectKind::kDamper;
  Result r = Result::kOk;
  EXPECT_EQ(d->CreateEffect(damper, r), nullptr);
  EXPECT_EQ(r, Result::kFailed);
}

TEST_F(EvdevFeedbackTest, FailingCallsAndAClosedDevice) {
  k->nodes[0] = Wheel();
  std::unique_ptr<Device> d = OpenNode(0);
  ASSERT_NE(d, nullptr);
  Result r = Result::kFailed;
  const EffectParams sine = Periodic(EffectKind::kSine, 0, 100, 0, 1000);
  // A full device: the kernel's number is never made up.
  k->nodes[0].ffEffects = 1;
  // Both effects can be made although the node has room for one, because a slot is taken only by
  // the download.
  std::unique_ptr<Effect> a = d->CreateEffect(sine, r), b = d->CreateEffect(sine, r);
  EXPECT_EQ(a->Download(), Result::kOk);
  EXPECT_EQ(b->Download(), Result::kFailed);
  // Start downloads an effect that is not loaded yet, so it meets the full device again and passes
  // the failure on.
  EXPECT_EQ(b->Start(1), Result::kFailed);
  EXPECT_EQ(b->Stop(), Result::kOk);  // never playing
  // Each injected error is set back to 0 before the next step, so that every failure has one cause
  // only.
  k->nodes[0].writeError = EIO;
  EXPECT_EQ(a->Start(1), Result::kFailed);
  EXPECT_EQ(d->SetFeedbackGain(100), Result::kFailed);
  k->nodes[0].writeError = 0;
  k->nodes[0].eraseError = EIO;
  EXPECT_EQ(a->Unload(), Result::kFailed);
  k->nodes[0].eraseError = 0;
  // The node still has room for one effect only, so its slot is emptied by hand for the download
  // further down.
  k->nodes[0].loaded.clear();
  // A wave the device lacks cannot be made.
  k->nodes[0].ff.erase(FF_SAW_DOWN);
  // The right side runs first: the node is opened again, now without the wave, and only then is
  // the old device closed.
  d = OpenNode(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->CreateEffect(Periodic(EffectKind::kSawtoothDown, 0, 1, 0, 1000), r), nullptr);
  // Unplugged: lost, and after the device is gone its effects touch no descriptor.
  a = d->CreateEffect(sine, r);
  ASSERT_EQ(a->Download(), Result::kOk);
  k->nodes[0].gone = true;
  EXPECT_EQ(a->Start(1), Result::kInputLost);
  // From here on the list of calls must not grow, whatever is done with `a`.
  const size_t before = k->ffCalls.size();
  d.reset();
  // The node answers again, so a call through the old descriptor would succeed and be recorded
  // instead of being hidden by the unplugged state.
  k->nodes[0].gone = false;
  k->nodes[5] = Wheel("Other");
  std::unique_ptr<Device> other = OpenNode(5);  // may be given the closed descriptor's number
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(a->Start(1), Result::kInputLost);
  EXPECT_EQ(a->Unload(), Result::kInputLost);
  a.reset();
  EXPECT_EQ(k->ffCalls.size(), before);
}

// A seeded session of every effect kind and wave on a wheel and a rumble-only pad:
// each upload's bytes beside the record it came from, and every write, for the
// header check.
TEST_F(EvdevFeedbackTest, UploadsAgreeWithTheKernelHeader) {
  k->nodes[0] = Wheel();
  k->nodes[1] = RumblePad();
  // The generator's sequence is fixed by the standard but the distribution's is not, so the
  // session repeats with the same standard library only.
  std::mt19937 rng(71);
  // A quarter of the draws an end of the range or of full strength.
  const auto any = [&](int32_t lo, int32_t hi) {
    // Every multiple of 4 is replaced by an entry of `ends`, picked by the next two bits: 8 gives
    // 8 / 4 % 4 = 2, full strength clamped into the range. The cast keeps the index positive for
    // negative draws. Ranges spanning 8 or less are left alone, so the small choices below keep
    // even odds.
    const int32_t v = std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    const int32_t ends[4] = {lo, hi, std::clamp(10000, lo, hi), std::clamp(-10000, lo, hi)};
    return hi - lo > 8 && v % 4 == 0 ? ends[static_cast<uint32_t>(v) / 4 % 4] : v;
  };
  std::string dump;
  char line[512];
  // Two hex digits a byte in memory order. It writes into the shared `line`, so text waiting there
  // has to be copied out before this is called.
  const auto bytes = [&](const void* p, size_t n) {
    std::string hex;
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%02x", static_cast<const uint8_t*>(p)[i]);
      hex += line;
    }
    return hex;
  };
  // Kept between calls of dumpCalls, so each kernel call is written out once and in order.
  size_t dumped = 0;
  const auto dumpCalls = [&] {
    for (; dumped < k->ffCalls.size(); ++dumped) {
      const FfCall& c = k->ffCalls[dumped];
      if (c.kind == FfCall::kUpload) dump += "upload " + bytes(&c.effect, sizeof c.effect) + "\n";
      if (c.kind == FfCall::kWrite) dump += "write " + bytes(&c.event, sizeof c.event) + "\n";
      if (c.kind == FfCall::kErase) dump += "erase " + std::to_string(c.erased) + "\n";
    }
  };
  for (int32_t node : {0, 1}) {
    std::unique_ptr<Device> d = OpenNode(node);
    ASSERT_NE(d, nullptr);
    const int32_t gain = any(-100, 11000);
    ASSERT_EQ(d->SetFeedbackGain(gain), Result::kOk);
    ASSERT_EQ(d->SetAutocenter(false), Result::kOk);
    // Goes in before dumpCalls, so the gain and autocentre writes just made follow the line of the
    // device they belong to.
    dump += "device " + std::string(node == 0 ? "wheel" : "pad") + " gain=" + std::to_string(gain) + "\n";
    dumpCalls();
    for (int32_t round = 0; round < 180; ++round) {
      EffectParams e;
      // 180 rounds over 9 kinds give each kind 20 effects. On the pad the conditions are skipped
      // before anything is drawn, so they use up no random numbers.
      e.kind = static_cast<EffectKind>(round % 9);
      if (node == 1 && IsCondition(e.kind)) continue;
      const bool ids = any(0, 1) == 1;
      e.flags = (ids ? kEffectObjectIds : kEffectObjectOffsets) | kEffectCartesian;
      e.duration = any(0, 3) == 0 ? kInfinite : static_cast<uint32_t>(any(0, 40000000));
      e.axisCount = any(1, 3);
      // Axes are drawn independently, so the same one may come up twice, and axes without an
      // actuator come up too; creation must still succeed. Y is kObjectTypeBase + 1 as an id and 4
      // as an offset.
      for (int32_t i = 0; i < e.axisCount; ++i) {
        const int32_t axis = any(0, 2);
        e.axes[i] = ids ? kObjectTypeBase + axis : axis * 4;
        e.directions[i] = any(0, 4) == 0 ? any(-100000, 100000) : any(-1, 1);
      }
      e.hasEnvelope = any(0, 1) == 1;
      // Items in braces are evaluated left to right, so the draws keep their order; as function
      // arguments they could be drawn in any order. The ranges reach past 0 and 10000 to exercise
      // the clamps.
      e.envelope = {any(-2000, 12000), any(0, 40000000), any(-2000, 12000), any(-5, 40000000)};
      e.periodic = {any(-12000, 12000), any(-12000, 12000), any(0, 35999), any(-10, 40000000)};
      e.constant.magnitude = any(-12000, 12000);
      e.conditionCount = any(0, 3);
      // All entries are filled and later printed, whatever conditionCount says, so the record has
      // the same shape for every effect.
      for (ConditionParams& c : e.conditions)
        c = {any(-12000, 12000), any(-12000, 12000), any(-12000, 12000), any(-2000, 12000), any(-2000, 12000),
             any(-2000, 12000)};
      const uint32_t plays = any(0, 1) == 1 ? kInfinite : static_cast<uint32_t>(any(1, 5));
      std::string record;
      std::snprintf(line, sizeof line, "record kind=%d flags=%u duration=%u plays=%u axes=",
                    static_cast<int32_t>(e.kind), e.flags, e.duration, plays);
      record += line;
      for (int32_t i = 0; i < e.axisCount; ++i) record += (i ? "," : "") + std::to_string(e.axes[i]);
      record += " directions=";
      for (int32_t i = 0; i < e.axisCount; ++i) record += (i ? "," : "") + std::to_string(e.directions[i]);
      std::snprintf(line, sizeof line,
                    " envelope=%d,%d,%d,%d,%d periodic=%d,%d,%d,%d constant=%d conditions=%d",
                    e.hasEnvelope ? 1 : 0, e.envelope.attackLevel, e.envelope.attackTime, e.envelope.fadeLevel,
                    e.envelope.fadeTime, e.periodic.magnitude, e.periodic.offset, e.periodic.phase, e.periodic.period,
                    e.constant.magnitude, e.conditionCount);
      record += line;
      for (const ConditionParams& c : e.conditions) {
        std::snprintf(line, sizeof line, ";%d,%d,%d,%d,%d,%d", c.offset, c.positiveCoefficient, c.negativeCoefficient,
                      c.positiveSaturation, c.negativeSaturation, c.deadBand);
        record += line;
      }
      // Added before the effect touches the kernel, so in the dump a record stands ahead of the
      // calls it caused.
      dump += record + "\n";
      Result r = Result::kFailed;
      std::unique_ptr<Effect> effect = d->CreateEffect(e, r);
      ASSERT_NE(effect, nullptr) << round;
      const size_t from = k->ffCalls.size();
      ASSERT_EQ(effect->Download(), Result::kOk);
      ASSERT_EQ(effect->Start(plays), Result::kOk);
      ASSERT_EQ(effect->Stop(), Result::kOk);
      // Exactly one upload, one play and one stop: Start must not upload again what Download has
      // already loaded.
      ASSERT_EQ(k->ffCalls.size(), from + 3);
      effect.reset();  // erased, so the numbers are used again
      dumpCalls();
    }
    dumpCalls();
  }
  swtest::ScopedTempDir dir;
  ASSERT_TRUE(swtest::WriteFile(dir.Join("ff.txt"), dump));
  std::string out;
  const int rc = swtest::RunPythonCheck("tests/platform/input/evdev_ff_check.py", {dir.Join("ff.txt")}, &out);
  EXPECT_EQ(rc, 0) << out;
  // Printed on success as well, so the script's own report shows up in the test log.
  std::printf("%s", out.c_str());
}

}  // namespace
