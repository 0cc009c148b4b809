/*
 * Builds every slider of the options pages from one compile-time table: a row gives the type
 * number, range, bound setting, read-out and special rule. Registration walks the table and binds
 * each type to a creator that picks the slider class from the row's rule, or from its base when
 * the rule is plain. The sliders work directly on fields of the global profile, clamping what the
 * knob writes. Much of the special behaviour sits in FormatValue, so refreshing a caption can also
 * write settings: FFB gain and signs, AI realism, copied race lengths and locked axes.
 */
#include "frontend/screens/sliders.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/sound_ffb_boxes.h"

// ---- The table ----

namespace {

using P = PlayerFile;
using B = SliderBase;
using R = SliderReadOut;

// Common start of the row builders. Those that bind something other than a plain float overwrite
// bind afterwards, and RowsInRange checks that the bind and the member pointer still agree.
constexpr SliderRow Row(int32_t type, B base, float low, float high, FloatSetting P::*setting, R read_out) {
  SliderRow r;
  r.type = type, r.base = base, r.low = low, r.high = high;
  r.bind = SliderBind::kFloat, r.floatSetting = setting, r.readOut = read_out;
  return r;
}
constexpr SliderRow Ffb(int32_t type, float low, float high, FloatSetting P::*setting) {
  return Row(type, B::kFfb, low, high, setting, R::kFfb);
}
constexpr SliderRow App(int32_t type, float low, float high, FloatSetting P::*setting) {
  return Row(type, B::kApp, low, high, setting, R::kApp);
}
constexpr SliderRow Range(int32_t type, float low, float high, FloatSetting P::*setting) {
  return Row(type, B::kGeneric, low, high, setting, R::kRangePercent);
}
constexpr SliderRow Integer(int32_t type, float low, float high, IntSetting P::*setting, OptionPreset reset) {
  SliderRow r = Row(type, B::kGeneric, low, high, nullptr, R::kIntegerPercent);
  r.bind = SliderBind::kInt, r.intSetting = setting, r.pressReset = reset;
  return r;
}
// The bind names the profile array, and controller and axis the element in it; the read-out
// follows from the base.
constexpr SliderRow Array(int32_t type, B base, float low, float high, SliderBind bind, int32_t controller,
                          int32_t axis) {
  SliderRow r = Row(type, base, low, high, nullptr, base == B::kFfb ? R::kFfb : R::kApp);
  r.bind = bind, r.controller = controller, r.axis = axis;
  return r;
}
// The slider covers 0.8 to 1.0 while the realism behind it runs from 0 to 1, hence the own bind:
// the knob moves a value of the slider's, which AggressionSlider converts.
constexpr SliderRow Aggression(int32_t type, FloatSetting P::*realism, OptionPreset reset) {
  SliderRow r = App(type, 0.8f, 1.0f, realism);
  r.bind = SliderBind::kOwn, r.rule = SliderRule::kAggression, r.pressReset = reset;
  return r;
}
// The mode is the race length the slider edits; copy_modes is a bit set of further modes that
// receive the same length.
constexpr SliderRow RaceLength(int32_t type, int32_t mode, uint32_t copy_modes, OptionPreset reset) {
  SliderRow r = App(type, 0.03f, 1.0f, nullptr);
  r.bind = SliderBind::kRaceLength, r.mode = mode, r.copyModes = copy_modes;
  r.rule = SliderRule::kRaceLength, r.pressReset = reset;
  return r;
}
constexpr uint32_t Modes(std::initializer_list<int32_t> modes) {
  uint32_t bits = 0;
  // Mode m sets bit m, so modes 1 and 3 give 2 + 8 = 10.
  for (const int32_t m : modes) bits |= 1u << m;
  return bits;
}

constexpr OptionPreset kNoReset = OptionPreset::kNone;

constexpr std::array<SliderRow, kSliderRowCount> BuildRows() {
  std::array<SliderRow, kSliderRowCount> rows{};
  size_t n = 0;
  // Rows must be added in ascending type order without gaps, because FindSliderRow uses the
  // distance from the first type as the index.
  const auto add = [&](const SliderRow& r) { rows[n++] = r; };
  add(Range(205, 0.0f, 1.0f, &P::speedSensitiveSteering));
  add(Range(206, 0.0f, 0.2f, &P::lookaheadAngle));
  add(Range(207, 0.0f, 1.0f, &P::headPhysics));
  add(Ffb(208, 0.0f, 0.2f, &P::ffbBrakeVibeZeroMagnitude));
  add(Ffb(209, 0.0f, 3.5f, &P::ffbBrakeVibeSlope));
  add(Ffb(210, 0.5f, 1.0f, &P::ffbBrakeVibeFreqMult));
  add(Ffb(211, -1.0f, 1.0f, &P::ffbJoltMagnitude));
  add(Ffb(212, 0.5f, 1.0f, &P::ffbRumbleStripFreqMult));
  add(Ffb(213, 0.0f, 0.35f, &P::ffbRumbleStripMagnitude));
  add(Ffb(214, -2.0f, 2.0f, &P::ffbRumbleStripPullFactor));
  add(Array(215, B::kFfb, -1.0f, 1.0f, SliderBind::kSpringNeg, 0, 0));
  add(Array(216, B::kFfb, -1.0f, 1.0f, SliderBind::kSpringNeg, 1, 0));
  add(Array(217, B::kFfb, -1.0f, 1.0f, SliderBind::kSpringPos, 0, 1));
  add(Array(218, B::kFfb, -1.0f, 1.0f, SliderBind::kSpringPos, 1, 1));
  add(Ffb(219, 0.0f, 0.5f, &P::ffbSteerDamperCoefficient));
  add(Ffb(220, 0.0f, 1.0f, &P::ffbSteerDamperSaturation));
  add(Ffb(221, 0.5f, 2.0f, &P::ffbSteerForceExponent));
  add(Ffb(222, 3500.0f, 11500.0f, &P::ffbSteerForceInputMax));
  add(Ffb(223, 0.0f, 0.3f, &P::ffbSteerVibeZeroMagnitude));
  add(Ffb(224, 0.0f, 4.0f, &P::ffbSteerVibeSlope));
  add(Ffb(225, 0.5f, 1.0f, &P::ffbSteerVibeFreqMult));
  SliderRow strength = Ffb(226, -1.0f, 1.0f, &P::ffbStrength);
  // The plain FFB read-out divides by the width of the range, here 2, and would show a strength of
  // 0.5 as 25%; this one shows 50%.
  strength.readOut = R::kStrength, strength.rule = SliderRule::kFfbStrength;
  add(strength);
  add(Ffb(227, 0.0f, 0.25f, &P::ffbThrottleVibeZeroMagnitude));
  add(Ffb(228, 0.0f, 3.5f, &P::ffbThrottleVibeSlope));
  add(Ffb(229, 0.05f, 0.25f, &P::ffbThrottleVibeFreqMult));
  add(Integer(230, 70.0f, 120.0f, &P::aiDriverStrength, OptionPreset::kDifficulty));
  add(Aggression(231, &P::aiRealism, OptionPreset::kDifficulty));
  add(Integer(232, 70.0f, 120.0f, &P::aiDriverStrengthCareer, kNoReset));
  add(Aggression(233, &P::aiRealismCareer, kNoReset));
  add(Integer(234, 70.0f, 120.0f, &P::aiDriverStrengthChampionship, kNoReset));
  add(Aggression(235, &P::aiRealismChampionship, kNoReset));
  add(Integer(236, 20.0f, 100.0f, &P::damageMultiplier, OptionPreset::kDifficulty));
  add(Array(237, B::kApp, 0.0f, 1.0f, SliderBind::kAxisSensitivity, 0, 1));
  // Per block: the all-axis type, then one per axis.
  for (int32_t block = 0; block < 4; ++block) {
    // Blocks 0 and 1 are the first controller's sensitivity and dead zone, 2 and 3 the second's.
    // Block 3 starts at 238 + 3 * 9 = 265, so its axis 2 is type 268.
    const int32_t controller = block / 2;
    const bool dead = block % 2 == 1;
    const SliderBind bind = dead ? SliderBind::kAxisDeadZone : SliderBind::kAxisSensitivity;
    const float high = dead ? 0.5f : 1.0f;
    const int32_t first = kFirstAxisSliderType + block * kAxisSliderBlock;
    SliderRow all = Array(first, B::kApp, 0.0f, high, bind, controller, 0);
    all.rule = SliderRule::kAllAxes;
    add(all);
    for (int32_t axis = 0; axis < kAxisCount; ++axis) {
      SliderRow one = Array(first + 1 + axis, B::kApp, 0.0f, high, bind, controller, axis);
      one.rule = SliderRule::kAxis;
      add(one);
    }
  }
  add(App(274, 0.1f, 1.0f, &P::keyboardSteering));
  add(App(275, 0.1f, 1.0f, &P::keyboardThrottle));
  add(App(276, 0.1f, 1.0f, &P::keyboardBrake));
  add(App(277, 0.1f, 1.0f, &P::keyboardClutch));
  add(RaceLength(278, P::kQuick, Modes({P::kCurrent, P::kPractice, P::kGrandPrix}), OptionPreset::kRules));
  add(RaceLength(279, P::kCareer, 0, kNoReset));
  add(RaceLength(280, P::kChampionship, 0, OptionPreset::kRules));
  add(RaceLength(281, P::kMulti, 0, kNoReset));
  return rows;
}

constexpr std::array<SliderRow, kSliderRowCount> kRows = BuildRows();

// Every index a slider writes through comes from here: types in order, the
// arrays' [controller][axis] and the race-length modes inside their arrays.
constexpr bool RowsInRange() {
  // Evaluated by the static_assert below, so a bad row stops the build and the code that follows
  // can index without checks of its own.
  for (size_t i = 0; i < kRows.size(); ++i) {
    const SliderRow& r = kRows[i];
    if (r.type != kFirstSliderType + static_cast<int32_t>(i)) return false;
    if (r.controller < 0 || r.controller > 1 || r.axis < 0 || r.axis >= kAxisCount) return false;
    if (r.mode < 0 || r.mode >= P::kModeCount || r.copyModes >= (1u << P::kModeCount)) return false;
    // The read-outs and the aggression conversion divide by high - low; written this way the test
    // also rejects NaN.
    if (!(r.high > r.low)) return false;
    if ((r.bind == SliderBind::kInt) != (r.intSetting != nullptr)) return false;
    // Own values carry a float member too: it is the setting they are converted into, not the one
    // the knob moves.
    if ((r.bind == SliderBind::kFloat || r.bind == SliderBind::kOwn) != (r.floatSetting != nullptr)) return false;
  }
  return true;
}
static_assert(RowsInRange(), "a slider row indexes outside its arrays");

// The indices are not checked here; they rely on RowsInRange. The default covers binds that name
// no array.
FloatSetting* ArraySetting(SliderBind bind, int32_t controller, int32_t axis) {
  switch (bind) {
    case SliderBind::kAxisSensitivity: return &gPlayerFile.axisSensitivity[controller][axis];
    case SliderBind::kAxisDeadZone: return &gPlayerFile.axisDeadZone[controller][axis];
    case SliderBind::kSpringNeg: return &gPlayerFile.springCoefficientNeg[controller][axis];
    case SliderBind::kSpringPos: return &gPlayerFile.springCoefficientPos[controller][axis];
    default: return nullptr;
  }
}

// The float a row binds (null for an own value or an integer).
FloatSetting* BoundFloat(const SliderRow& r) {
  switch (r.bind) {
    // The member pointer is applied to the global profile, whose address never changes, so a
    // slider that keeps the result sees values loaded later.
    case SliderBind::kFloat: return r.floatSetting ? &(gPlayerFile.*r.floatSetting) : nullptr;
    case SliderBind::kRaceLength: return &gPlayerFile.raceLength[r.mode];
    case SliderBind::kInt:
    case SliderBind::kOwn: return nullptr;
    default: return ArraySetting(r.bind, r.controller, r.axis);
  }
}

// All eight axes of the row's kind and controller := v, each clamped.
void WriteAllAxes(const SliderRow& r, float v) {
  // The row's own axis is ignored: its bind selects the array and its controller the line in it.
  for (int32_t axis = 0; axis < kAxisCount; ++axis)
    if (FloatSetting* s = ArraySetting(r.bind, r.controller, axis)) s->SetClamped(v);
}

int32_t LockKind(const SliderRow& r) {
  return r.bind == SliderBind::kAxisDeadZone ? kLockDeadZone : kLockSensitivity;
}

void SetCaption(OwnedString& caption, SliderReadOut kind, float low, float high, double value) {
  // The longest read-out is "-2147483648%", 13 bytes with its terminator.
  char text[24];
  FormatSliderReadOut(kind, low, high, value, text, sizeof text);
  caption.Assign(text);
}

}  // namespace

const std::array<SliderRow, kSliderRowCount>& SliderRows() { return kRows; }

const SliderRow* FindSliderRow(int32_t type) {
  const int32_t i = type - kFirstSliderType;
  // Types outside the table give null; the position needs no search because the rows are in type
  // order.
  return i >= 0 && i < kSliderRowCount ? &kRows[static_cast<size_t>(i)] : nullptr;
}

Setting* SliderSetting(const SliderRow& row) {
  // Unlike BoundFloat this also answers for integers and own values; for the latter it returns the
  // setting behind the slider, such as the AI realism.
  if (row.bind == SliderBind::kInt) return row.intSetting ? &(gPlayerFile.*row.intSetting) : nullptr;
  if (row.bind == SliderBind::kOwn) return row.floatSetting ? &(gPlayerFile.*row.floatSetting) : nullptr;
  return BoundFloat(row);
}

void FormatSliderReadOut(SliderReadOut kind, float low, float high, double value, char* dest, size_t size) {
  if (!dest || size == 0) return;
  const float v = static_cast<float>(value);
  int32_t percent = 0;
  switch (kind) {
    case SliderReadOut::kApp:
      percent = SliderToInt(v * 100.0f + 0.5f);
      break;
    case SliderReadOut::kFfb:
      // The value is taken over the width of the range without subtracting low, which keeps its
      // sign: 0.25 on 0 to 0.5 reads 50%, and -1 on -1 to 1 reads -50%.
      percent = SliderToInt(v / (high - low) * 100.0f);
      break;
    case SliderReadOut::kRangePercent:
      // Here the position within the range counts: 0.05 on 0 to 0.2 reads 25%.
      percent = SliderToInt(std::round((v - low) * 100.0f / (high - low)));
      break;
    case SliderReadOut::kIntegerPercent:
      // Exact in a double; NaN is not an integer's.
      percent = std::isnan(value) ? 0 : value >= INT32_MAX ? INT32_MAX : value <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
      break;
    case SliderReadOut::kStrength:
      percent = SliderToInt(v * 100.0f);
      break;
  }
  std::snprintf(dest, size, "%d%%", percent);
}

// ---- The table's sliders ----

template <class Base>
TableSlider<Base>::TableSlider(const SliderRow& row_) : Base(row_.low, row_.high), row(row_), typeIndex(row_.type) {
  // One of the two pointers is set, or neither for an own value. The integer flag must agree with
  // that choice, since FormatValue uses it to decide how to read the untyped pointer.
  if (row.bind == SliderBind::kInt) {
    this->integer = 1;
    intSetting = row.intSetting ? &(gPlayerFile.*row.intSetting) : nullptr;
  } else {
    floatSetting = BoundFloat(row);
  }
}

template <class Base>
void* TableSlider<Base>::BoundVariable() {
  // Null means nothing is bound, which FormatValue shows as an empty caption.
  if (intSetting) return &intSetting->value;
  return floatSetting ? &floatSetting->value : nullptr;
}

template <class Base>
void TableSlider<Base>::ValueFromKnob() {
  // The base has to move the value first; clamping before it would only treat the old one.
  Base::ValueFromKnob();
  // The ends may lie past the setting's own range (the spring coefficients).
  if (floatSetting) floatSetting->SetClamped(floatSetting->value);
  if (intSetting) intSetting->SetClamped(intSetting->value);
}

template <class Base>
int32_t TableSlider<Base>::FormatValue() {
  void* v = BoundVariable();
  if (!v) {
    this->captions[1].Assign("");
    return 0;
  }
  // The flag selects the type behind the pointer; the double holds either an int32 or a float
  // exactly.
  const double value = this->integer ? *static_cast<int32_t*>(v) : double{*static_cast<float*>(v)};
  SetCaption(this->captions[1], row.readOut, this->low, this->high, value);
  return 0;
}

template <class Base>
int32_t TableSlider<Base>::PressHook() {
  // Touching the slider is enough to reset the row's preset, even if the value ends up unchanged;
  // rows with kNoReset pass kNone.
  ResetPresetToCustom(row.pressReset);
  return 0;
}

// The member templates are defined in this source file, so the three bases in use have to be
// instantiated here for other sources to link.
template class TableSlider<GenericSlider>;
template class TableSlider<AppSlider>;
template class TableSlider<FfbSlider>;

// ---- FFB strength ----

void FfbStrengthSlider::StrengthFromGain() {
  // The strength is a signed view of two settings: the gain gives its size and the sign of the
  // steering input maximum its direction. A gain of 0.8 with a maximum of -9000 gives -0.8.
  if (!floatSetting) return;
  const float gain = gPlayerFile.ffbGain.value;
  floatSetting->SetClamped(gPlayerFile.ffbSteerForceInputMax.value < 0.0f ? -gain : gain);
}

int32_t FfbStrengthSlider::Init() {
  // The strength is derived after the base's Init, so that it is the value that remains.
  TableSlider::Init();
  StrengthFromGain();
  return 0;
}

void FfbStrengthSlider::OnPageEnter() { StrengthFromGain(); }

int32_t FfbStrengthSlider::FormatValue() {
  TableSlider::FormatValue();
  if (!floatSetting) return 0;
  const float strength = floatSetting->value;
  // The reverse of StrengthFromGain: -0.6 stores a gain of 0.6 and turns both settings below
  // negative while keeping their sizes. A strength of 0 counts as positive, so the direction is
  // not kept there.
  gPlayerFile.ffbGain.SetClamped(std::fabs(strength));
  const float sign = strength < 0.0f ? -1.0f : 1.0f;
  for (FloatSetting* s : {&gPlayerFile.ffbSteerForceInputMax, &gPlayerFile.ffbRumbleStripPullFactor})
    s->SetClamped(sign * std::fabs(s->value));
  return 0;
}

// ---- AI aggression ----

AggressionSlider::AggressionSlider(const SliderRow& row_) : TableSlider(row_) { TakeRealism(); }

void AggressionSlider::TakeRealism() {
  if (!row.floatSetting) return;
  // written_ remembers the realism the value was derived from, so that Update can notice a change
  // from elsewhere. A realism of 0.5 puts the slider at 0.8 + 0.2 * 0.5 = 0.9.
  written_ = (gPlayerFile.*row.floatSetting).value;
  value = low + (high - low) * written_;
}

void* AggressionSlider::BoundVariable() { return row.floatSetting ? &value : nullptr; }

void AggressionSlider::OnPageEnter() { TakeRealism(); }

int32_t AggressionSlider::Update() {
  // Another profile loaded while the page lives: its realism, not ours.
  if (row.floatSetting && !((gPlayerFile.*row.floatSetting).value == written_)) TakeRealism();
  return TableSlider::Update();
}

int32_t AggressionSlider::FormatValue() {
  TableSlider::FormatValue();
  if (!row.floatSetting) return 0;
  FloatSetting& realism = gPlayerFile.*row.floatSetting;
  // Inverse of TakeRealism: 0.9 goes back to (0.9 - 0.8) / 0.2 = 0.5.
  realism.SetClamped((value - low) / (high - low));
  // Read back after clamping. Otherwise Update would take the slider's own write for a foreign
  // change and reset the value from it.
  written_ = realism.value;
  return 0;
}

// ---- Race lengths ----

int32_t RaceLengthSlider::FormatValue() {
  TableSlider::FormatValue();
  if (!floatSetting) return 0;
  floatSetting->SetClamped(floatSetting->value);
  // Copies the length to the modes in the row's bit set, each clamped by its own setting; for the
  // quick race these are current, practice and grand prix.
  for (int32_t m = 0; m < PlayerFile::kModeCount; ++m)
    if (row.copyModes & (1u << m)) gPlayerFile.raceLength[m].SetClamped(floatSetting->value);
  return 0;
}

// ---- Controller axes ----

int32_t AxisSlider::PressHook() {
  // The flag limits copying to the time the slider is held, so a mere caption refresh cannot
  // overwrite the other axes.
  pressed = 1;
  return TableSlider::PressHook();
}

int32_t AxisSlider::ReleaseHook() {
  pressed = 0;
  return 0;
}

int32_t AxisSlider::FormatValue() {
  TableSlider::FormatValue();
  // With the lock on for this controller and kind, a drag on one axis moves all eight.
  if (floatSetting && pressed && AxisLockFlag(row.controller, LockKind(row))) WriteAllAxes(row, floatSetting->value);
  return 0;
}

AllAxesSlider::AllAxesSlider(const SliderRow& row_) : TableSlider(row_) {
  // The own value is not a setting: nothing clamps or reads it back.
  floatSetting = nullptr;
  TakeXAxis();
}

// Starts at the X axis's setting, so a click alone copies that, never 0.
void AllAxesSlider::TakeXAxis() {
  if (const FloatSetting* x = ArraySetting(row.bind, row.controller, 0)) value = x->value;
}

int32_t AllAxesSlider::Init() {
  // The X axis is read again after the base's Init, so the start value reflects the profile at
  // that point.
  TableSlider::Init();
  TakeXAxis();
  return 0;
}

int32_t AllAxesSlider::PressHook() {
  pressed = 1;
  return TableSlider::PressHook();
}

int32_t AllAxesSlider::ReleaseHook() {
  pressed = 0;
  // The axes are written on release, not during the drag, and regardless of the lock that
  // AxisSlider asks about.
  WriteAllAxes(row, value);
  return 0;
}

// ---- Registration ----

BaseGizmo* CreateSlider(const SliderRow& row) {
  // The rule decides before the base, because the classes for special rules already fix their own
  // base. The caller receives a newly allocated gizmo.
  switch (row.rule) {
    case SliderRule::kFfbStrength: return new FfbStrengthSlider(row);
    case SliderRule::kAggression: return new AggressionSlider(row);
    case SliderRule::kRaceLength: return new RaceLengthSlider(row);
    case SliderRule::kAxis: return new AxisSlider(row);
    case SliderRule::kAllAxes: return new AllAxesSlider(row);
    case SliderRule::kPlain: break;
  }
  switch (row.base) {
    case SliderBase::kGeneric: return new TableSlider<GenericSlider>(row);
    case SliderBase::kApp: return new TableSlider<AppSlider>(row);
    case SliderBase::kFfb: return new TableSlider<FfbSlider>(row);
  }
  return nullptr;
}

void RegisterSliderTypes() {
  for (const SliderRow& r : kRows) {
    // The creator keeps a pointer into the constant table, which lives as long as the program, so
    // it stays valid whenever a gizmo is created later.
    const SliderRow* row = &r;
    RegisterGizmoTypes(r.type, r.type, [row](const GizmoTypeEntry&) { return CreateSlider(*row); });
  }
}
