/*
 * Turns keyboard and controller state into steering, pedal and gear values for the car. Setup
 * makes an input layer and attaches the devices to it; Init and Restart apply the player's
 * settings. Update then polls each frame, copying controller readings into the shared
 * input_sources arrays before the control bindings are evaluated. GetVehicleControls reads those
 * bindings and eases key-driven values over time. Post releases what Setup opened, while Exit also
 * drops the cursors and the head tracker.
 */
#include "shell/hwinput.h"

#include <algorithm>

#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "race/force_feedback_readings.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/plrfile.h"

HWInput gHWInput;

namespace {
// A phase's trace line; silent during a race, so a rebind there writes nothing.
void TracePhase(const char* line) {
  if (gGame.phase != Game::kRun) SW_TRACE(2, "%s", line);
}

// Key modes that hold whatever the controls bind.
constexpr uint8_t kLevelKeys[] = {29, 157, 56, 42, 54, 26, 27, 71, 72, 73, 75, 76, 77, 79, 80, 81, 14, 200, 208, 203, 205};
// No code is in more than one of the three lists, so their order in SetDefaultKeyModes does not
// matter.
constexpr uint8_t kOnceKeys[] = {210, 199, 201, 211, 207, 209, 197, 57, 74, 78, 181, 55, 2,  3,  4,  5,  6, 7,
                                 8,   9,   10,  11,  59,  60,  61,  62,  63,  64, 65, 66,  67, 68, 87, 88};
constexpr uint8_t kRepeatKeys[] = {13, 12};
}  // namespace

void HWInput::ResetForTest() {
  *this = HWInput{};
  // The sources are globals outside this object, so assigning a fresh HWInput would leave their
  // modes and latches behind.
  input_sources::ResetAll();
}

int32_t HWInput::Enter() {
  SW_TRACE(2, "Entered HWInput::Enter()");
  mouse.cursors.Load(mouse);
  HideMouseCursor();
  NameControls();
  if (gPlayerFile.vfx3dHeadTracking.value == 1) headTracker.Open();
  return 0;
}

int32_t HWInput::Setup() {
  TracePhase("Entered HWInput::Setup()");
  if (directInput != nullptr) ReleaseDevices();  // a Setup without its Post
  int32_t failure = 0;
  if (layerForTest) {
    directInput = layerForTest(failure);
  } else if (gNetComm.IsDedicatedServer()) {
    directInput = plat::input::MakeNullLayer();
  } else {
    // Neither Post nor Exit clears the kernel, so a later Setup reuses it.
    if (kernel == nullptr) kernel = plat::input::MakeSystemKernel();
    directInput = plat::input::MakeEvdevLayer(kernel);
  }
  // A null layer with a zero code becomes -1, since 0 would tell the caller that Setup had worked.
  if (directInput == nullptr) return failure != 0 ? failure : -1;
  keyboard.Setup(gOSMan.appWindow, gConfig.windowedMode);
  // Enumerated twice over, as the controllers' own order may change on the second pass.
  controllers[0].Attach(gOSMan.appWindow);
  controllers[1].Attach(gOSMan.appWindow);
  controllers[1].Release();
  controllers[0].Release();
  controllers[0].Attach(gOSMan.appWindow);
  controllers[1].Attach(gOSMan.appWindow);
  BindAllControls();
  return 0;
}

void HWInput::Init() {
  TracePhase("Entered HWInput::Init()");
  // Needs Setup first, because controllerCount decides whether the second slot is calibrated.
  CalibrateAxes();
  BindAllControls();
  // Follows the binding step because, after the fixed lists, it calls ApplyKeyMode on each
  // binding.
  SetDefaultKeyModes();
}

void HWInput::Restart() {
  TracePhase("Entered HWInput::Restart()");
  mouse.SetBounds(0, 0, gDisplayWidth, gDisplayHeight);
  keyboard.Reset();
  if (gPlayerFile.ffbEffectsLevel.value != 0) CreateForceFeedbackEffects();
  // One bound gear is enough, and a binding that is not a key counts whatever its code.
  // BindAllControls does not refresh this flag, so a rebind needs a Restart after it.
  gearControlsBound = false;
  for (int32_t c = controls::kReverseGear; c <= controls::kSeventhGear; ++c) {
    const ControlBinding& b = controls[c];
    if (b.kind == ControlBinding::kKey && b.keyCode == ControlBinding::kUnboundKey) continue;
    gearControlsBound = true;
    break;
  }
}

void HWInput::Update() {
  // Polling comes first so that the controls are evaluated from this frame's readings.
  PollDevices(static_cast<float>(gVidMan.frameTime));
  EvaluateControls();
}

void HWInput::Post() {
  TracePhase("Entered HWInput::Post()");
  keyboard.SetAllKeyModes(1);
  if (forceFeedback.effectsCreated != 0) ReleaseForceFeedbackEffects();
  ReleaseDevices();
}

void HWInput::Exit() {
  SW_TRACE(2, "Entered HWInput::Exit()");
  if (forceFeedback.HoldsEffects()) ReleaseForceFeedbackEffects();
  controllers[1].Release();
  controllers[0].Release();
  mouse.cursors.Release();
  keyboard.Release();
  directInput.reset();
  if (gPlayerFile.vfx3dHeadTracking.value == 1) {
    headTracker.Close();
    // Written after Close, which would otherwise leave its own code here; -1 is not one of
    // HeadTracker's Status values.
    headTracker.status = -1;
  }
}

// Post must release the old devices before Setup opens new ones, and Restart brings back the force
// effects Post let go. Enter and Exit stay out of the cycle, so the cursors and head tracker are
// left alone.
void HWInput::Reinitialize() {
  Post();
  Setup();
  Init();
  Restart();
}

void HWInput::ReleaseDevices() {
  // Also after a Setup without its Post, or a session whose effects were made but
  // never all prepared.
  if (forceFeedback.HoldsEffects()) ReleaseForceFeedbackEffects();
  controllers[1].Release();
  controllers[0].Release();
  keyboard.Release();
  // The layer goes last because the devices were opened from it. A null pointer also tells the
  // next Setup that nothing is left to release.
  directInput.reset();
}

void HWInput::PollDevices(float frame_s) {
  keyboard.Update(frame_s);
  for (int32_t slot = 0; slot < kControllerSlots; ++slot) {
    if ((controllers[slot].flags & GameController::kPresent) == 0) continue;
    controllers[slot].ReadState();
    RefreshSources(slot);
  }
}

void HWInput::RefreshSources(int32_t slot) {
  using namespace input_sources;
  const GameController& c = controllers[slot];
  AxisSource* axes = &gAxes[static_cast<size_t>(slot * kControllerAxisHalves)];
  for (int32_t a = 0; a < GameController::kAxes; ++a) {
    // Both halves get the same reading and each keeps its own side: -0.4 leaves 0 in the positive
    // half and -0.4 in the negative one.
    axes[2 * a].Set(c.value[a]);
    axes[2 * a + 1].Set(c.value[a]);
  }
  ButtonSource* buttons = &gButtons[static_cast<size_t>(slot * kControllerButtons)];
  for (int32_t b = 0; b < GameController::kButtons; ++b) buttons[b].SetButtonState(c.buttons[b] != 0 ? 1 : 0);
  ButtonSource* hats = &gHatDirections[static_cast<size_t>(slot * kControllerHatDirections)];
  // Stops at the first hat whose flag is clear, so hats are expected to be numbered without gaps.
  for (int32_t h = 0; h < GameController::kHats && (c.flags & GameController::kHatBits[h]) != 0; ++h)
    for (int32_t d = 0; d < kHatDirections; ++d) {
      ButtonSource& s = hats[h * kHatDirections + d];
      // The match is exact: a diagonal reading of 4500 turns on neither up (0) nor right (9000).
      s.state = c.hats[h] == s.angle ? 1 : 0;
    }
}

void HWInput::EvaluateControls() {
  for (ControlBinding& b : controls) b.Update();
}

void HWInput::BindControl(int32_t control, int32_t key_mode) {
  if (control < 0 || control >= kControlCount) return;
  const PointSetting& pair = gPlayerFile.controls[control];
  controls[control].Bind(pair.x, pair.y, key_mode);
}

void HWInput::BindAllControls() {
  // With the hold setting a gear counts for as long as it is held, so it gets mode 2 like the
  // level keys; otherwise 0, as for the once keys.
  const int32_t gearMode = gPlayerFile.gearSelectButtonHold.value == 1 ? 2 : 0;
  for (const controls::BindStep& step : controls::kBindOrder)
    BindControl(step.control, step.keyMode == controls::kGearMode ? gearMode : step.keyMode);
}

void HWInput::SetDefaultKeyModes() {
  for (uint8_t k : kLevelKeys) keyboard.keyModes[k] = 2;
  for (uint8_t k : kOnceKeys) keyboard.keyModes[k] = 0;
  for (uint8_t k : kRepeatKeys) keyboard.keyModes[k] = 1;
  for (const ControlBinding& b : controls) b.ApplyKeyMode();
}

void HWInput::NameControls() {
  for (int32_t i = 0; i < kControlCount; ++i) controlNames[i].Assign(controls::DisplayName(i));
}

const char* HWInput::GetControlName(int32_t control) const {
  return control >= 0 && control < kControlCount ? controlNames[control].CStr() : nullptr;
}

// An axis binding supplies its value directly, while a key or button moves the stored member by a
// rate. The members therefore carry over between calls, and elapsed_s should be the time since the
// last one. A setting of 0.2 over 0.05 s moves 0.2 * 0.05 * 10 = 0.1 of full travel.
void HWInput::GetVehicleControls(float elapsed_s, float& steering_out, float& throttle_out, float& brake_out,
                                 float& handbrake_out, float& clutch_out, int32_t& gear_out) {
  // Rates: the profile's fraction of full travel per 0.1 s.
  const auto rate = [elapsed_s](const FloatSetting& s) { return s.value * elapsed_s * 10.0f; };
  const auto isAxis = [this](int32_t c) { return controls[c].kind == ControlBinding::kAxis; };
  const auto on = [this](int32_t c) { return controls[c].state != 0; };
  const auto pedal = [&](int32_t c, float& v) {
    if (isAxis(c)) {
      v = controls[c].value;
      return;
    }
    const float r = rate(gPlayerFile.keyboardBrake);
    v = on(c) ? std::min(v + r, 1.0f) : std::max(v - r, 0.0f);
  };

  if (isAxis(controls::kAccelerate)) {
    throttle = controls[controls::kAccelerate].value;
  } else {
    const float r = rate(gPlayerFile.keyboardThrottle);
    // Accelerate wins when both pedals are held. With r = 0.1, a throttle of 0.5 falls to 0.35
    // under braking and to 0.4 with neither pressed.
    if (on(controls::kAccelerate)) throttle = std::min(throttle + r, 1.0f);
    else if (on(controls::kBrake)) throttle -= 1.5f * r;
    else throttle -= r;
    throttle = std::max(throttle, 0.0f);
  }
  pedal(controls::kBrake, brake);
  pedal(controls::kHandbrake, handbrake);

  const ControlBinding& left = controls[controls::kSteerLeft];
  if (isAxis(controls::kSteerLeft) && isAxis(controls::kSteerRight)) {
    // Left takes precedence: 0.3 there gives -0.3, and the right side is read only when left is
    // not above zero.
    steering = left.value > 0.0f ? -left.value : controls[controls::kSteerRight].value;
  } else {
    const float r = rate(gPlayerFile.keyboardSteering);
    const bool l = on(controls::kSteerLeft), rt = on(controls::kSteerRight);
    if (l && !rt) {
      // Coming back from the opposite side is four times as fast: with r = 0.1, 0.6 drops to 0.3
      // here and to 0.2 below.
      if (steering > 0.0f) steering -= 3.0f * r;
      steering = std::max(steering - r, -1.0f);
    } else if (rt && !l) {
      if (steering < 0.0f) steering += 3.0f * r;
      steering = std::min(steering + r, 1.0f);
    } else if (steering > 0.0f) {
      // Reached with neither or both directions held. Clamping at 0 keeps the wheel from
      // overshooting the centre and swinging to and fro.
      steering = std::max(steering - r, 0.0f);
    } else if (steering < 0.0f) {
      steering = std::min(steering + r, 0.0f);
    }
  }

  if (gearControlsBound) {
    gearRequest = -2;
    // Scans downwards and stops at the first hit, so the highest gear held wins; reverse counts
    // only when no forward gear is held.
    for (int32_t c = controls::kSeventhGear; c >= controls::kFirstGear && gearRequest == -2; --c)
      if (on(c)) gearRequest = c - controls::kFirstGear + 1;
    if (gearRequest == -2 && on(controls::kReverseGear)) gearRequest = -1;
    // In hold mode no gear held means neutral; otherwise -2 stays, meaning no request.
    if (gearRequest == -2 && gPlayerFile.gearSelectButtonHold.value == 1) gearRequest = 0;
  }

  // A key presses the clutch fully at once but releases it gradually.
  if (isAxis(controls::kClutch)) clutch = controls[controls::kClutch].value;
  else if (on(controls::kClutch)) clutch = 1.0f;
  else clutch = std::max(clutch - rate(gPlayerFile.keyboardClutch), 0.0f);

  steering_out = steering;
  throttle_out = throttle;
  brake_out = brake;
  handbrake_out = handbrake;
  clutch_out = clutch;
  gear_out = gearRequest;
}

void HWInput::UpdateForceFeedback() {
  if (forceFeedback.effectsCreated == 0) return;
  ForceFeedbackReadings readings;
  race::ReadForceFeedback(readings);
  UpdateForceFeedback(readings);
}

void HWInput::UpdateForceFeedback(const ForceFeedbackReadings& readings) {
  // Tested again because callers may pass readings to this overload directly.
  if (forceFeedback.effectsCreated == 0) return;
  forceFeedback.Update(readings, *this, gGame.paused);
}

void HWInput::CalibrateAxes() {
  for (int32_t c = 0; c < kControllerSlots; ++c) {
    if (c == 1 && controllerCount != 2) break;
    for (int32_t a = 0; a < GameController::kAxes; ++a)
      controllers[c].SetAxisCalibration(a, 2.0f * gPlayerFile.axisSensitivity[c][a].value,
                                        gPlayerFile.axisDeadZone[c][a].value, gPlayerFile.axisCenter[c][a].value);
  }
}
