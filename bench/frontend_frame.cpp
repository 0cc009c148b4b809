// One front-end frame (the devices polled, input, update, draw and present) of
// each reference page of the sample tree's screen file, at 800 x 600 and
// 1600 x 1200 on the headless device, each printed as a multiple of one
// full-screen quad of that page's background picture (and its present) measured
// in the same run.
//
// The pages are the real program's: its phases run on tools/make-sample.sh's
// tree, the menus are walked by clicks to a quick race, and the benchmarks run
// inside that session's first front-end frame, over the paused race, so the
// monitor and the garage show what they show over a session. Each mode runs in
// a process of its own (a forked child), as the display mode is set at the
// program's start.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench_tree.h"
#include "bench/rate_reporter.h"
#include "bench/smoke.h"
#include "engine/device.h"
#include "frontend/base_gizmo.h"
#include "frontend/options.h"
#include "frontend/options_page.h"
#include "frontend/scratch.h"
#include "frontend/screen_quad.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/surfaces.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/present_observer.h"
#include "shell/entry.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "tests/support/front_end_feed.h"
#include "tools/frontend_harness/run_setup.h"

namespace {

// The timed frames are 1/60 s long; the walk's frames are long, so that a page's
// fade (0.35 s) is over in a few.
constexpr int64_t kFrameMicros = 16'667, kWalkFrameMicros = 100'000;
constexpr int32_t kSettleFrames = 6;
// The menus' walk to the race takes a few dozen of the frames the program runs.
constexpr int32_t kMaxWalkFrames = 2000;

// The pages a session needs come last, the garage's two in the order a player
// meets them.
const char* const kPages[] = {"2003_PLAYERS_GENERAL",    "PROFILE ADD",       "MAIN MENU",
                              "GAME OPTIONS",            "TEAMDRIVERPAGE",    "SELECTCIRCUITPAGE",
                              "2003_SLPLYR_CAR_MANAGER", "POST RACE MONITOR", "2003_SLPLYR_MONITOR",
                              "GARAGE SETUP",            "MONITORPAGE"};

// The menus' way into a quick race: the page, the gizmo clicked there.
const struct {
  const char* page;
  const char* gizmo;
} kWalk[] = {{"PROFILE ADD", "PROFILE ADD BUTTON"},
             {"MAIN MENU", "QUICK RACE"},
             {"TEAMDRIVERPAGE", "DRIVE"},
             {"SELECTCIRCUITPAGE", "RACE"}};

struct Run {
  int32_t width = 0, height = 0;
  int32_t walkFrames = 0, onPage = 0;
  std::string page;
  int64_t frameMicros = kWalkFrameMicros;
  bool benched = false, failed = false, buttonDown = false;
};
Run gRun;

// The left button over the gizmo's centre, through the window procedure, as a
// player's click comes.
void Button(const char* gizmo, bool down) {
  const BaseGizmo* g = gGameOptionsApp ? gGameOptionsApp->FindGizmo(gizmo) : nullptr;
  if (!g) return;
  const int32_t x = (g->left + g->right) / 2, y = (g->top + g->bottom) / 2;
  swtest::FeedMouseMessage(x, y, gRun.width, gRun.height, plat::WindowMessage::kMouseMove);
  swtest::FeedMouseMessage(x, y, gRun.width, gRun.height,
                           down ? plat::WindowMessage::kLeftDown : plat::WindowMessage::kLeftUp);
}

bool Shown(const char* page) {
  const char* now = gGameOptionsApp ? gGameOptionsApp->GetCurrentPageName() : nullptr;
  return now && std::strcmp(now, page) == 0;
}

// The front end's frame as a Run frame over the session runs it.
void Frame() {
  gHWInput.PollDevices(static_cast<float>(gRun.frameMicros) / 1e6f);
  RunFrontEnd(gOptions.frameCounter++, false);
}

void Click(const char* gizmo) {
  Button(gizmo, true);
  Frame();
  Button(gizmo, false);
  Frame();
}

// The garage and the mode's monitor are reached as a player reaches them, through
// the garage's own buttons; the rest are shown by name.
bool Reach(const char* page) {
  if (Shown(page)) return true;
  if (std::strcmp(page, "GARAGE SETUP") == 0) {
    if (!Reach("2003_SLPLYR_MONITOR")) return false;
    Click("GARAGE");
  } else if (std::strcmp(page, "MONITORPAGE") == 0) {
    if (!Reach("GARAGE SETUP")) return false;
    Click("GARAGE EXIT");
  } else {
    gGameOptionsApp->GotoPage(page, 0);
  }
  for (int32_t i = 0; i < kSettleFrames && gGameOptionsApp; ++i) Frame();
  return gGameOptionsApp && Shown(page) && gFrontEndStatus == 0;
}

// Frames a second, and the draw calls of a frame (the device logs every call,
// so the log is cleared before each timed loop).
void CountDraws(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  int64_t draws = 0;
  for (const gfx::DrawRecord& r : gVornDevice.Device()->draw_log())
    draws += r.call == gfx::Call::Draw || r.call == gfx::Call::DrawIndexed;
  state.counters["draws"] =
      static_cast<double>(draws) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void PageFrame(benchmark::State& state, const char* page) {
  if (!Reach(page)) {
    state.SkipWithError("page not reached");
    return;
  }
  gRun.frameMicros = kFrameMicros;
  gVornDevice.Device()->ClearDrawLog();
  for (auto _ : state) Frame();
  gRun.frameMicros = kWalkFrameMicros;
  CountDraws(state);
  if (!gGameOptionsApp || !Shown(page) || gFrontEndStatus != 0) state.SkipWithError("the page did not stay");
}

void BackgroundQuad(benchmark::State& state, const char* page) {
  const OptionsPage* p = gGameOptionsApp ? gGameOptionsApp->FindPage(page) : nullptr;
  if (!p || !p->background) {
    state.SkipWithError("no background");
    return;
  }
  ScreenQuad quad;
  quad.Create(false);
  quad.SetSurfaceName(p->background->Name());
  quad.SetPosition(0, 0);
  gVornDevice.Device()->ClearDrawLog();
  for (auto _ : state) {
    if (!quad.Draw(*gGameOptionsApp)) {
      state.SkipWithError("quad not drawn");
      break;
    }
    PresentFrontEndFrame(0);
  }
  CountDraws(state);
}

std::string Name(const char* kind, const char* page) {
  return std::string(kind) + "/" + page + "/" + std::to_string(gRun.width) + "x" + std::to_string(gRun.height);
}

// Clicks through the menus, each page's gizmo once its fade is over: the button
// goes down after one frame and up after the next.
void WalkMenus(GameOptionsApp& app) {
  if (gRun.buttonDown) {
    gRun.buttonDown = false;
    for (const auto& w : kWalk)
      if (gRun.page == w.page) Button(w.gizmo, false);
    return;
  }
  const char* page = app.GetCurrentPageName();
  if (!page) page = "";
  if (gRun.page != page) {
    gRun.page = page;
    gRun.onPage = 0;
    if (gRun.page == "PROFILE ADD")
      std::snprintf(gFrontEndTexts.newProfileName, sizeof gFrontEndTexts.newProfileName, "Bench");
  }
  if (++gRun.onPage % kSettleFrames != 0) return;
  for (const auto& w : kWalk)
    if (gRun.page == w.page) {
      Button(w.gizmo, true);
      gRun.buttonDown = true;
    }
}

int32_t Step(RateReporter& reporter, const char* name, const std::function<int32_t()>& real) {
  const int32_t r = real();
  if (std::strcmp(name, "VidMan::Enter") == 0) return r == 0 ? harness::ApplyMode(gRun.width, gRun.height) : r;
  if (std::strcmp(name, "RunFrontEnd") != 0 || !gGameOptionsApp) return r;
  if (++gRun.walkFrames > kMaxWalkFrames) {
    if (!gRun.failed)
      std::fprintf(stderr, "no quick race after %d frames (on \"%s\")\n", kMaxWalkFrames, gRun.page.c_str());
    gRun.failed = true;
    gOptions.RequestFrontEndQuit();
  } else if (gGame.phase == Game::kRun) {
    if (!gRun.benched) {
      gRun.benched = true;
      benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    gOptions.RequestFrontEndQuit();
  } else {
    WalkMenus(*gGameOptionsApp);
  }
  return r;
}

// The program on a copy of the tree at one mode; the process's exit status.
int RunMode(const std::string& tree, int32_t width, int32_t height, char* program) {
  gRun.width = width;
  gRun.height = height;
  const std::string copy = tree + "." + std::to_string(width);
  if (std::system(("cp -R '" + tree + "' '" + copy + "'").c_str()) != 0 || chdir(copy.c_str()) != 0) return 1;
  for (const char* page : kPages) {
    benchmark::RegisterBenchmark(Name("Quad", page).c_str(), BackgroundQuad, page)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Name("Frame", page).c_str(), PageFrame, page)->Unit(benchmark::kMillisecond);
  }
  plat::ManualClock clock(1'000'000);
  plat::SetClock(&clock);
  harness::UseScriptedKeyboard("Bench Keyboard");
  // The frame clock moves by presented frames, as the harness paces it.
  gfx::SetPresentObserver([&clock](gfx::Device&) { clock.Advance(gRun.frameMicros); });
  RateReporter reporter;
  char* argv[] = {program, nullptr};
  StartProgram(1, argv);
  gNetComm.Impl().dedicatedFlag = false;  // a player's machine
  gGame.SetStepHook([&reporter](const char* name, int32_t, const std::function<int32_t()>& real) {
    return Step(reporter, name, real);
  });
  const bool clean = RunGamePhases();
  gGame.SetStepHook(nullptr);
  gfx::SetPresentObserver(nullptr);
  plat::SetClock(nullptr);
  for (const char* page : kPages) {
    const double quad = reporter.rates[Name("Quad", page)], frame = reporter.rates[Name("Frame", page)];
    if (quad > 0 && frame > 0)
      std::printf("%-24s %4dx%-4d frame %8.3f ms, %6.2f times one background quad (%.3f ms)\n", page, width, height,
                  1e3 / frame, quad / frame, 1e3 / quad);
  }
  std::fflush(stdout);
  if (chdir("/") != 0 || std::system(("rm -rf '" + copy + "'").c_str()) != 0) return 1;
  if (!gRun.benched) std::fprintf(stderr, "%dx%d: the session never ran\n", width, height);
  return clean && gRun.benched && !gRun.failed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string tree = bench_tree::MakeSample("frontend");
  if (tree.empty()) {
    std::fprintf(stderr, "the sample tree could not be made\n");
    return 1;
  }
  int failures = 0;
  for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1600, 1200}}) {
    if (BenchSmoke() && w != 800) break;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) return RunMode(tree, w, h, argv[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++failures;
  }
  const int removed = std::system(("rm -rf '" + tree + "'").c_str());
  return failures == 0 && removed == 0 ? 0 : 1;
}
