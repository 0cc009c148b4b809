// The front-end harness: a developer tool that runs the program's own phases on
// a player's machine (the dedicated mode cleared after the command-line readers)
// on the data tree in the working folder, feeds it scripted keyboard and mouse
// input, paces a manual clock by presented frames and writes chosen frames as
// PNG pictures. The product never runs it.
//
// Each shot prints "shot NAME PAGE" with the top page's name on standard error.
// The trace (level 2) says "frontend_harness: frames presented in game phase N" at
// the first frame presented after frames of another phase.
//
//   frontend_harness --script FILE --out DIR [--frame-ms 16] [--mode WxH]
//                    [--max-frames 10000] [--exe PATH] [--relaunch-dedicated] [--cars N]
//                    [-- program arguments...]
//
// --exe makes the program take PATH for its own file (what a relaunch starts);
// --relaunch-dedicated starts the run with the dedicated relaunch asked for, as
// the multiplayer host page leaves it.
// A session started from the menus runs its frames with the front end over it, as
// on a player's machine; its pages leave it for the menus or end the program. At the
// script's end a session being driven gets its monitor back, so the quit lands.
//
// --cars N prints, every N frames presented while a session runs, the race clock,
// session, race phase and pause, then one line per car in play to standard error:
//   cars CLOCK SESSION RACE_PHASE PAUSED
//   car SLOT CONTROL AI_STATE LINE_WORD LAPS LAP_DISTANCE X Y Z SPEED PLACE AHEAD FINISH DAMAGE GRIP_TIMER BRANCH
// (cars in a control mode; PLACE and AHEAD from the line-up, -2 none; BRANCH -1 without a waypoint), so a
// script can follow the field over time; after the line of the car the local player drives (control 0):
//   player SLOT GEAR RPM THROTTLE BRAKE STEERING FORWARD_X FORWARD_Z RETIRE_REASON FAILED_TICKS
//
// Exit status: 0 after a clean quit, 1 when the program failed, 2 for a bad script
// or arguments (nothing run), 3 when the frame limit passed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "ai/waypoint.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/input_box.h"
#include "frontend/options.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/list_spin_box.h"
#include "frontend/scroll_box.h"
#include "frontend/scroll_box_item.h"
#include "frontend/select_box.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"
#include "platform/gfx/present_observer.h"
#include "platform/sys.h"
#include "platform/input/scripted_layer.h"
#include "platform/window.h"
#include "race/dynman.h"
#include "shell/entry.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/osman.h"
#include "tests/support/front_end_feed.h"
#include "tools/frontend_harness/run_setup.h"
#include "tools/frontend_harness/script.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr int64_t kMaxScriptBytes = 4 << 20;

struct HarnessArgs {
  std::string script, out;
  int32_t frameMs = 16;
  int32_t width = 800, height = 600;
  int64_t maxFrames = 10000;
  std::string exe;
  bool relaunch = false;
  int64_t carsEvery = 0;  // 0: the field is not printed
  std::vector<char*> programArgs;
};

bool ParseInt(const char* text, int64_t lo, int64_t hi, int64_t* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (!end || *end || end == text || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseArgs(int argc, char** argv, HarnessArgs* o) {
  o->programArgs.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    int64_t v = 0;
    if (a == "--") {
      for (++i; i < argc; ++i) o->programArgs.push_back(argv[i]);
      break;
    } else if (a == "--script" && has_value) {
      o->script = argv[++i];
    } else if (a == "--out" && has_value) {
      o->out = argv[++i];
    } else if (a == "--frame-ms" && has_value && ParseInt(argv[i + 1], 1, 1000, &v)) {
      o->frameMs = static_cast<int32_t>(v);
      ++i;
    } else if (a == "--max-frames" && has_value && ParseInt(argv[i + 1], 1, 10000000, &v)) {
      o->maxFrames = v;
      ++i;
    } else if (a == "--cars" && has_value && ParseInt(argv[i + 1], 1, 100000, &v)) {
      o->carsEvery = v;
      ++i;
    } else if (a == "--exe" && has_value) {
      o->exe = argv[++i];
    } else if (a == "--relaunch-dedicated") {
      o->relaunch = true;
    } else if (a == "--mode" && has_value) {
      int w = 0, h = 0;
      char tail = 0;
      if (std::sscanf(argv[++i], "%dx%d%c", &w, &h, &tail) != 2 || w < 320 || h < 200 || w > 4096 || h > 4096)
        return false;
      o->width = w, o->height = h;
    } else {
      return false;
    }
  }
  return !o->script.empty() && !o->out.empty();
}

bool ReadWhole(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n = 0;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out->append(buf, n);
    if (static_cast<int64_t>(out->size()) > kMaxScriptBytes) {
      ok = false;
      break;
    }
  }
  std::fclose(f);
  return ok;
}

// Plays the script one presented frame at a time.
class Player {
 public:
  Player(const HarnessArgs& o, std::vector<harness::Command> commands, std::shared_ptr<plat::input::Script> input)
      : opts_(o), commands_(std::move(commands)), input_(std::move(input)) {}

  void OnPresent(gfx::Device& device) {
    clock_->Advance(int64_t{opts_.frameMs} * 1000);
    ++frames_;
    // The first frame presented in a phase, in the trace among the phases' own lines,
    // so a script sees in which phases frames were presented.
    if (gGame.phase != presentPhase_) {
      presentPhase_ = gGame.phase;
      SW_TRACE(2, "frontend_harness: frames presented in game phase %d", static_cast<int>(presentPhase_));
    }
    if (!shot_.empty()) WriteShot(device);
    if (opts_.carsEvery > 0 && gGame.phase == Game::kRun && frames_ % opts_.carsEvery == 0) PrintCars();
    if (frames_ > opts_.maxFrames && !overLimit_) {
      overLimit_ = true;
      std::fprintf(stderr, "frontend_harness: more than %lld frames\n", static_cast<long long>(opts_.maxFrames));
      Quit();
      return;
    }
    ReleaseHeld();
    if (wait_ > 0 && --wait_ > 0) return;
    Step();
  }
  void SetClock(plat::ManualClock* clock) { clock_ = clock; }
  bool OverLimit() const { return overLimit_; }
  bool ShotFailed() const { return shotFailed_; }

 private:
  void Step() {
    while (next_ < commands_.size()) {
      const harness::Command& c = commands_[next_++];
      switch (c.kind) {
        case harness::Command::kFrames:
          wait_ = c.a;
          return;
        case harness::Command::kKey:
          PressKey(c.a);
          return;  // up after the next frame
        case harness::Command::kKeyDown:
        case harness::Command::kKeyUp:
          SetKey(c.a, c.kind == harness::Command::kKeyDown);
          break;
        case harness::Command::kMouse:
          mouseX_ = c.a, mouseY_ = c.b;
          Mouse(plat::WindowMessage::kMouseMove, 0);
          break;
        case harness::Command::kClick:
          Mouse(plat::WindowMessage::kLeftDown, 0);
          buttonUp_ = plat::WindowMessage::kLeftUp;
          return;
        case harness::Command::kRightClick:
          Mouse(plat::WindowMessage::kRightDown, 0);
          buttonUp_ = plat::WindowMessage::kRightUp;
          return;
        case harness::Command::kPress:
          Mouse(plat::WindowMessage::kLeftDown, 0);
          return;  // held until a release
        case harness::Command::kRelease:
          Mouse(plat::WindowMessage::kLeftUp, 0);
          return;
        case harness::Command::kWheel:
          Mouse(plat::WindowMessage::kMouseWheel, static_cast<uintptr_t>(static_cast<uint32_t>(c.a * 120)));
          break;
        case harness::Command::kShot:
          shot_ = c.name;
          return;
        case harness::Command::kRows:
          PrintRows(c.name);
          break;
        case harness::Command::kQuit:
          next_ = commands_.size();
          break;
      }
    }
    Quit();
  }
  // A session being driven shows no page: its monitor comes up first (as over a
  // paused race), so the quit lands on the front end's next frame.
  static void Quit() {
    if (gGame.phase == Game::kRun && !gOptions.IsFrontEndActive()) ShowMonitorPage(0);
    gOptions.RequestFrontEndQuit();
  }
  void SetKey(int32_t code, bool down) {
    if (input_->DeviceCount() >= 1) swtest::SetScriptedKey(input_->Dev(0), code, down);
  }
  void PressKey(int32_t code) {
    SetKey(code, true);
    heldKey_ = code;
  }
  void ReleaseHeld() {
    if (heldKey_ >= 0) SetKey(heldKey_, false);
    heldKey_ = -1;
    if (buttonUp_ != plat::WindowMessage::kNone) Mouse(buttonUp_, 0);
    buttonUp_ = plat::WindowMessage::kNone;
  }
  void Mouse(plat::WindowMessage message, uintptr_t wparam) {
    swtest::FeedMouseMessage(mouseX_, mouseY_, opts_.width, opts_.height, message, wparam);
  }
  // Texts go out as the gizmo holds them; a missing or textless gizmo prints
  // nothing and says so on the error stream.
  void PrintRows(const std::string& name) {
    BaseGizmo* g = gGameOptionsApp ? gGameOptionsApp->FindGizmo(name.c_str()) : nullptr;
    if (auto* select = dynamic_cast<GenericSelectBox*>(g)) {
      for (int32_t i = 0; i < select->RowCount(); ++i) PrintLine(select->GetRowText(i));
    } else if (auto* scroll = dynamic_cast<GenericScrollBox*>(g)) {
      for (int32_t i = 0; i < scroll->ItemCount(); ++i) {
        const ScrollBoxItem* item = scroll->GetItem(i);
        // A text item shows its caption (its own text is its sort text).
        const auto* text = dynamic_cast<const TextItem*>(item);
        PrintLine(text ? text->caption.CStr() : item ? item->GetText() : nullptr);
      }
    } else if (auto* list = dynamic_cast<ListSpinBox*>(g)) {
      for (int32_t i = 0; i < list->EntryCount(); ++i) PrintLine(list->EntryAt(i)->label.CStr());
    } else if (auto* box = dynamic_cast<GenericInputBox*>(g)) {
      // A password prints as it is drawn: one star a character.
      PrintLine(box->password ? std::string(static_cast<size_t>(box->Length()), '*').c_str() : box->GetText());
    } else {
      std::fprintf(stderr, "frontend_harness: rows: no select, scroll, input or spin box named %s\n", name.c_str());
    }
    std::fflush(stdout);
  }
  static void PrintCars() {
    std::fprintf(stderr, "cars %.3f %d %d %d\n", gVidMan.raceClock, static_cast<int>(gGame.sessionType),
                 static_cast<int>(gGame.racePhase), gGame.paused ? 1 : 0);
    for (const VehicleSlot& s : gDynMan.slots) {
      if (!s.HasFlag(VehicleSlot::kActive) || s.dynamics.controlMode < 0) continue;
      const VehicleDynamics& d = s.dynamics;
      const float speed = std::sqrt(d.velocity[0] * d.velocity[0] + d.velocity[1] * d.velocity[1] +
                                    d.velocity[2] * d.velocity[2]);
      const Waypoint* at = s.driver.tracking.currentWaypoint;
      std::fprintf(stderr, "car %d %d %d %d %d %.3f %.3f %.3f %.3f %.3f %d %d %d %.3f %.3f %d\n", s.slotId,
                   d.controlMode, s.driver.states.aiState, s.driver.lines.lineWord, s.scoring.lapsCompleted,
                   s.driver.tracking.lapDistance, d.position[0], d.position[1], d.position[2], speed,
                   gSteward.lineUp.Place(s.slotId), gSteward.lineUp.CarAhead(s.slotId), s.scoring.finishStatus,
                   d.damageLevel, s.driver.controls.gripRestoreTimer, at ? at->branchId : -1);
      if (d.controlMode != 0 || !s.IsLocalPlayer()) continue;
      // The car the player drives: its gear, engine, pedals and wheel as the model left
      // them, its heading (forward, world x and z), retire reason and the model's failed ticks.
      const float* r = d.orientation;
      std::fprintf(stderr, "player %d %d %.0f %.3f %.3f %.3f %.4f %.4f %d %d\n", s.slotId, d.gear,
                   d.engineSpeed * 9.549296585513721f, d.throttle, d.brake, d.steering, -r[2], -r[8],
                   s.scoring.retireReason, gHDVehicle.nonFiniteSteps);
    }
  }
  static void PrintLine(const char* text) { std::printf("%s\n", text ? text : ""); }
  void WriteShot(gfx::Device& device) {
    const std::string name = shot_;
    shot_.clear();
    const gfx::Surface* bb = device.GetBackBuffer();
    std::vector<uint8_t> png;
    const std::string path = opts_.out + "/" + name + ".png";
    FILE* f = nullptr;
    if (swtest::SurfacePng(bb, &png)) f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size()) {
      std::fprintf(stderr, "frontend_harness: could not write %s\n", path.c_str());
      shotFailed_ = true;
    }
    if (f) std::fclose(f);
    // The page the picture shows, so a script knows what it checks: "shot NAME PAGE"
    // ("-" when no page is up), on the error stream, so standard output stays the
    // rows' texts alone.
    const char* page = gGameOptionsApp ? gGameOptionsApp->GetCurrentPageName() : nullptr;
    std::fprintf(stderr, "shot %s %s\n", name.c_str(), page && *page ? page : "-");
  }

  const HarnessArgs& opts_;
  std::vector<harness::Command> commands_;
  std::shared_ptr<plat::input::Script> input_;
  plat::ManualClock* clock_ = nullptr;
  size_t next_ = 0;
  int64_t frames_ = 0;
  int32_t presentPhase_ = -1;
  int32_t wait_ = 0;
  int32_t heldKey_ = -1;
  plat::WindowMessage buttonUp_ = plat::WindowMessage::kNone;
  int32_t mouseX_ = 0, mouseY_ = 0;
  std::string shot_;
  bool overLimit_ = false, shotFailed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  HarnessArgs opts;
  if (!ParseArgs(argc, argv, &opts)) {
    std::fprintf(stderr,
                 "usage: frontend_harness --script FILE --out DIR [--frame-ms N] [--mode WxH] [--max-frames N] "
                 "[--exe PATH] [--relaunch-dedicated] [--cars N] [-- program arguments]\n");
    return 2;
  }
  std::string text;
  if (!ReadWhole(opts.script, &text)) {
    std::fprintf(stderr, "frontend_harness: cannot read %s\n", opts.script.c_str());
    return 2;
  }
  std::vector<harness::Command> commands;
  int32_t line = 0;
  std::string error;
  if (!harness::ParseScript(text, &commands, &line, &error)) {
    std::fprintf(stderr, "frontend_harness: %s line %d: %s\n", opts.script.c_str(), line, error.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(opts.out, ec);
  if (!std::filesystem::is_directory(opts.out, ec)) {
    std::fprintf(stderr, "frontend_harness: no folder %s\n", opts.out.c_str());
    return 2;
  }

  plat::ManualClock clock(1'000'000);
  plat::SetClock(&clock);
  auto input = harness::UseScriptedKeyboard("Harness Keyboard");
  Player player(opts, std::move(commands), input);
  player.SetClock(&clock);
  gfx::SetPresentObserver([&player](gfx::Device& d) { player.OnPresent(d); });

  if (!opts.exe.empty()) plat::SetExecutablePathForTest(opts.exe.c_str(), false);
  StartProgram(static_cast<int>(opts.programArgs.size()), opts.programArgs.data());
  // What the readers switched on, cleared: this run is a player's machine.
  gNetComm.Impl().dedicatedFlag = false;
  if (opts.relaunch) gNetComm.SetRelaunchDedicated(true);
  gGame.SetStepHook([&opts](const char* name, int32_t, const std::function<int32_t()>& real) {
    const int32_t r = real();
    if (r == 0 && std::strcmp(name, "VidMan::Enter") == 0) return harness::ApplyMode(opts.width, opts.height);
    return r;
  });
  const bool clean = RunGamePhases();
  gfx::SetPresentObserver(nullptr);
  gGame.SetStepHook(nullptr);
  plat::SetClock(nullptr);
  if (player.OverLimit()) return 3;
  return clean && !player.ShotFailed() ? 0 : 1;
}
