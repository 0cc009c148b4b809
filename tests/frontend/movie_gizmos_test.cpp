// The movie gizmos on the headless screen, with movies tools/movwrite made from
// Pillow's frames: the looping movie with its pause, the movie button, and the
// picture that shows one frame, checked against Pillow's pixels (numpy).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/engine.h"
#include "engine/video.h"
#include "frontend/generic_factory.h"
#include "frontend/movie_gizmos.h"
#include "frontend/screen_quad.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

// 24 frames of 64 x 48: a square moving over noise, every frame unlike the
// others; each as fNN.bmp and all as raw RGB (frames.rgb).
constexpr const char* kMakeFrames = R"(
import os
import numpy as np
from PIL import Image
rng = np.random.default_rng(11)
bg = rng.integers(0, 256, (48, 64, 3), dtype=np.uint8)
rgb = b''
for i in range(24):
    f = bg.copy()
    f[2 + i:12 + i, 2 * i:10 + 2 * i] = (255, 200, 0)
    f[0, i] = (i * 10, 0, 255)
    Image.fromarray(f, 'RGB').save('f%02d.bmp' % i)
    rgb += Image.open('f%02d.bmp' % i).convert('RGB').tobytes()
open('frames.rgb', 'wb').write(rgb)
os.makedirs('Options/Movies', exist_ok=True)
print('ok')
)";

// Each shot's PNG against Pillow's frame: the gizmo's rectangle holds the frame
// (or, for -1, the black the screen was filled with) and nothing else changed.
constexpr const char* kCheckShots = R"(
import sys
frames = [np.asarray(Image.open('f%02d.bmp' % i).convert('RGB')) for i in range(24)]
bad = []
for line in open('shots.txt'):
    name, frame, x, y = line.split()
    frame, x, y = int(frame), int(x), int(y)
    shot = np.asarray(Image.open(name).convert('RGB')).copy()
    want = frames[frame] if frame >= 0 else np.zeros((48, 64, 3), np.uint8)
    if not np.array_equal(shot[y:y + 48, x:x + 64], want):
        bad.append(name + ' rectangle')
    shot[y:y + 48, x:x + 64] = 0
    if shot.any():
        bad.append(name + ' outside')
print('ok' if not bad else ' '.join(bad))
)";

class MovieGizmos : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    std::string out;
    ASSERT_EQ(Python(kMakeFrames, &out), 0) << out;
    std::string s;
    ASSERT_TRUE(swtest::ReadFile(Path("frames.rgb"), s));
    rgb_.assign(s.begin(), s.end());
    ASSERT_EQ(rgb_.size(), size_t{24} * 64 * 48 * 3);
    Movwrite("Options/Movies/loop.bik");
    Movwrite("Options/Movies/other.bik");
  }
  void Movwrite(const std::string& out) {
    std::string cmd = "cd '" + Path("") + "' && '" + swtest::BinaryDir() + "/tools/movwrite' " + out + " --fps 10 --key 8";
    for (int i = 0; i < 24; ++i) cmd += " f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bmp";
    std::string printed;
    ASSERT_EQ(swtest::RunCommand(cmd + " 2>&1", &printed), 0) << printed;
  }
  // Screen pixels of the 64 x 48 rectangle at (x, y) unlike Pillow's frame i.
  int Unlike(int x, int y, int frame) {
    const gfx::Image img = Screen();
    int bad = 0;
    for (int r = 0; r < 48; ++r)
      for (int c = 0; c < 64; ++c) {
        const uint8_t* p = &rgb_[((static_cast<size_t>(frame) * 48 + r) * 64 + c) * 3];
        const uint32_t want = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        bad += (img.argb[static_cast<size_t>(y + r) * 800 + static_cast<size_t>(x + c)] & 0xFFFFFFu) != want;
      }
    return bad;
  }
  // One front-end frame of `step_us`: the screen black, the clock on, the gizmo drawn.
  void Frame(BaseGizmo& g, int64_t step_us) {
    clock_.Advance(step_us);
    app_.frameTime_s = static_cast<float>(step_us) / 1e6f;
    FillScreen(0xFF000000u);
    g.Draw();
  }
  void Shot(const std::string& name, int frame, int x, int y) {
    WriteScreenPng(name);
    shots_ += name + " " + std::to_string(frame) + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  void CheckShots() {
    Write("shots.txt", shots_);
    PythonCheck(kCheckShots);
  }
  // The frame a movie showed last (it stands on the next one).
  static int Shown(const VornVideo* v) { return (v->current_frame + 23) % 24; }

  std::vector<uint8_t> rgb_;
  std::string shots_;
};

// The looping gizmo plays each frame when due, pauses CAPTION2's seconds after
// the last (nothing drawn meanwhile), then plays on at the movie's rate; without
// CAPTION2 it loops at once. Frames every 25 ms, four a movie frame.
TEST_F(MovieGizmos, TheLoopingMoviePausesThenPlaysAtItsRate) {
  const struct {
    const char* caption2;
    int64_t pause_us;
  } kCases[] = {{"2.5", 2500000}, {"2.5 seconds", 2500000}, {"", 100000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caption2);
    GenericBinkAnimation g;
    g.owner = &app_;
    g.SetRect(100, 147, 200, 263);
    g.captions[0].Assign("loop.bik");
    g.captions[1].Assign(c.caption2);
    ASSERT_EQ(g.Init(), 0);
    ASSERT_NE(g.movie, nullptr);
    ASSERT_EQ(g.GetQuadCount(), 1);
    EXPECT_STREQ(g.GetQuad(0)->SurfaceName(), "binkASurf_64_64");
    // When each decode happened, in microseconds.
    std::vector<int64_t> at;
    int last = -1;
    for (int i = 0; i < 24 * 4 + c.pause_us / 25000 + 40; ++i) {
      Frame(g, 25000);
      if (g.movie->current_frame != last) {
        last = g.movie->current_frame;
        at.push_back(clock_.NowMicros());
        if (std::string(c.caption2) == "2.5" && (Shown(g.movie) == 0 || Shown(g.movie) == 9 || Shown(g.movie) == 23) &&
            at.size() <= 24)
          Shot("loop" + std::to_string(Shown(g.movie)) + ".png", Shown(g.movie), 200, 100);
      } else if (std::string(c.caption2) == "2.5" && at.size() == 24 && clock_.NowMicros() - at.back() == 1000000) {
        Shot("pause.png", -1, 200, 100);  // nothing drawn in the pause
      }
    }
    ASSERT_GE(at.size(), 30u);
    for (size_t k = 1; k < at.size(); ++k) {
      SCOPED_TRACE(k);
      if (k == 24) {
        // The pause counts down by frame times; a float sum may take one frame more.
        EXPECT_GE(at[k] - at[k - 1], c.pause_us);
        EXPECT_LE(at[k] - at[k - 1], c.pause_us + 25000);
      } else {
        EXPECT_EQ(at[k] - at[k - 1], 100000);
      }
    }
  }
  CheckShots();
}

// A CAPTION1 changed at run time opens the new movie at the next paint and drops
// the old one's reference; a movie found nowhere leaves the gizmo blank; a name
// that leaves the data folder is refused with one line, as one that does not open.
TEST_F(MovieGizmos, CaptionChangesAndMissingMovies) {
  gTrace.ReadCommandLine("trace=1", "");
  {
    GenericBinkAnimation g;
    g.owner = &app_;
    g.SetRect(100, 147, 200, 263);
    g.captions[0].Assign("loop.bik");
    g.Init();
    Frame(g, 25000);
    ASSERT_NE(VornEngine::FindVideo("Options\\Movies\\loop.bik"), nullptr);
    EXPECT_EQ(VornEngine::VideoCount(), 1);
    g.captions[0].Assign("other.bik");
    Frame(g, 25000);
    EXPECT_EQ(VornEngine::VideoCount(), 1);
    EXPECT_EQ(VornEngine::FindVideo("Options\\Movies\\loop.bik"), nullptr);
    ASSERT_NE(g.movie, nullptr);
    EXPECT_STREQ(g.openedName.CStr(), "other.bik");
    for (const char* missing : {"none.bik", "../Options/Movies/loop.bik", ""}) {
      SCOPED_TRACE(missing);
      g.captions[0].Assign(missing);
      Frame(g, 25000);
      EXPECT_EQ(g.movie, nullptr);
      EXPECT_EQ(g.GetQuadCount(), 0);
      Frame(g, 25000);
      EXPECT_EQ(Unlike(200, 100, 0), 64 * 48);  // blank
    }
    EXPECT_EQ(VornEngine::VideoCount(), 0);
  }
  gTrace.Close();
  std::string trace;
  ASSERT_TRUE(swtest::ReadFile(Path("trace.txt"), trace));
  size_t refused = 0;
  for (size_t at = trace.find("refused"); at != std::string::npos; at = trace.find("refused", at + 1)) ++refused;
  EXPECT_EQ(refused, 1u) << trace;
  EXPECT_EQ(trace.find("none.bik"), std::string::npos) << trace;  // no message for a missing movie
}

// The button: a press plays the movie once at the screen's corner, drawn every
// frame while it plays (also when no new frame is due); the last frame ends it; a
// press while it plays stops it; a later press plays it again at its rate.
TEST_F(MovieGizmos, TheMovieButtonPlaysOnceAndStops) {
  GenericBinkAnimButton g;
  g.owner = &app_;
  g.SetRect(300, 340, 400, 500);
  g.captions[0].Assign("Play");
  g.captions[1].Assign("loop.bik");
  ASSERT_EQ(g.Init(), 0);
  ASSERT_NE(g.movie, nullptr);
  EXPECT_EQ(g.movieWidth, 64);
  EXPECT_EQ(g.movieHeight, 48);
  for (int play = 0; play < 2; ++play) {
    SCOPED_TRACE(play);
    Frame(g, 25000);
    EXPECT_EQ(Unlike(0, 0, 0), 64 * 48) << "nothing before the press";
    g.PressHook();
    std::vector<int64_t> at;
    int last = -1;
    for (int i = 0; i < 24 * 4 && g.playing; ++i) {
      Frame(g, 25000);
      if (g.movie->current_frame != last) at.push_back(clock_.NowMicros());
      last = g.movie->current_frame;
      ASSERT_EQ(Unlike(0, 0, Shown(g.movie)), 0) << i;
    }
    EXPECT_EQ(g.playing, 0);
    ASSERT_EQ(at.size(), 24u);
    for (size_t k = 1; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], 100000) << k;
    Frame(g, 25000);
    EXPECT_EQ(Unlike(0, 0, 0), 64 * 48) << "nothing after the last frame";
    clock_.Advance(3000000);
  }
  // A press while it plays stops it, back at the start.
  g.PressHook();
  for (int i = 0; i < 20; ++i) Frame(g, 25000);
  ASSERT_EQ(g.playing, 1);
  g.PressHook();
  EXPECT_EQ(g.playing, 0);
  EXPECT_EQ(g.movie->current_frame, 0);
  Frame(g, 25000);
  EXPECT_EQ(Unlike(0, 0, 0), 64 * 48);
}

// The same button on a page, clicked through the front end's input path, frames
// of 25 ms on a black page: each presented frame shows the movie's current frame
// at the screen's corner while it plays, the last frame ends it, and a click
// while it plays stops it.
TEST_F(MovieGizmos, TheMovieButtonClickedThroughTheInputPath) {
  OptionsPage* page = TopPage();
  auto* g = new GenericBinkAnimButton;
  page->AddGizmo(g);
  g->SetRect(300, 340, 400, 500);
  g->captions[0].Assign("Play");
  g->captions[1].Assign("loop.bik");
  ASSERT_EQ(g->Init(), 0);
  ASSERT_NE(g->movie, nullptr);
  swtest::FrontEndDriver driver(app_, 0.025f);
  const auto at = [](int32_t x, int32_t y, int8_t left) {
    swtest::DriverFrame f;
    f.x = x, f.y = y, f.left = left;
    return f;
  };
  // Each frame on a black screen, as a page's background would leave it.
  const auto run = [&](std::initializer_list<swtest::DriverFrame> steps) {
    bool ok = true;
    for (const swtest::DriverFrame& f : steps) {
      FillScreen(0xFF000000u);
      ok = driver.Step(f) && ok;
    }
    return ok;
  };
  ASSERT_TRUE(run({at(450, 320, -1), at(200, 200, 1), at(200, 200, 0)}));
  EXPECT_EQ(g->playing, 0) << "a click beside the button";
  EXPECT_EQ(Unlike(0, 0, 0), 64 * 48);
  ASSERT_TRUE(run({at(450, 320, -1), at(450, 320, 1)}));
  EXPECT_EQ(g->playing, 1);
  ASSERT_EQ(Unlike(0, 0, Shown(g->movie)), 0);
  int frames = 1;
  for (; frames < 24 * 4 + 8 && g->playing; ++frames) {
    ASSERT_TRUE(run({at(450, 320, frames == 1 ? 0 : -1)}));
    if (g->playing) {
      ASSERT_EQ(Unlike(0, 0, Shown(g->movie)), 0) << frames;
    }
  }
  // 24 frames 0.1 s apart: 2.3 s after the first, in frames of 25 ms.
  EXPECT_EQ(g->playing, 0);
  EXPECT_EQ(frames, 93);
  ASSERT_TRUE(run({at(450, 320, -1)}));
  EXPECT_EQ(Unlike(0, 0, 0), 64 * 48) << "nothing after the last frame";
  // Pressed again within a frame period of the end: it plays again, its first
  // frame when due (0.1 s after the last one was), nothing of the last play
  // before; a click while it plays stops it, back at the start.
  ASSERT_TRUE(run({at(450, 320, 1)}));
  EXPECT_EQ(g->playing, 1);
  EXPECT_EQ(Unlike(0, 0, 23), 64 * 48);
  ASSERT_TRUE(run({at(450, 320, 0)}));
  EXPECT_EQ(Unlike(0, 0, 23), 64 * 48);
  ASSERT_TRUE(run({at(450, 320, -1)}));
  EXPECT_EQ(Unlike(0, 0, 0), 0);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(run({at(450, 320, -1)}));
  ASSERT_EQ(g->playing, 1);
  EXPECT_EQ(Unlike(0, 0, Shown(g->movie)), 0);
  ASSERT_TRUE(run({at(450, 320, 1)}));
  EXPECT_EQ(g->playing, 0);
  EXPECT_EQ(g->movie->current_frame, 0);
  ASSERT_TRUE(run({at(450, 320, 0), at(450, 320, -1)}));
  EXPECT_EQ(Unlike(0, 0, 0), 64 * 48);
}

// Frame numbers count from 1, and only those strictly between 0 and the frame
// count show; the painted rectangle is the movie's size at the gizmo's corner in
// every case. A frame stays on the redrawn screen for as long as it is chosen.
TEST_F(MovieGizmos, TheTexturePictureShowsTheChosenFrame) {
  TexturePicture g;
  g.owner = &app_;
  g.SetRect(200, 260, 300, 400);
  g.captions[0].Assign("loop.bik");
  ASSERT_EQ(g.Init(), 0);
  ASSERT_NE(g.movie, nullptr);
  const struct {
    int32_t number, shown;
  } kCases[] = {{0, -1}, {1, 0}, {12, 11}, {23, 22}, {24, -1}, {-3, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.number);
    g.frameNumber = c.number;
    for (int paint = 0; paint < 2; ++paint) {
      FillScreen(0xFF000000u);
      int32_t t = 0, b = 0, l = 0, r = 0;
      EXPECT_EQ(g.Paint(t, b, l, r), 0);
      EXPECT_EQ(l, 300);
      EXPECT_EQ(t, 200);
      EXPECT_EQ(r - l, 64);
      EXPECT_EQ(b - t, 48);
      if (c.shown >= 0) {
        EXPECT_EQ(Unlike(300, 200, c.shown), 0) << paint;
      }
    }
    Shot("frame" + std::to_string(c.number + 3) + ".png", c.shown, 300, 200);
  }
  CheckShots();
}

// The factory makes the three generic classes by their names.
TEST_F(MovieGizmos, TheGenericNamesMakeTheClasses) {
  const struct {
    const char* name;
    bool (*is)(BaseGizmo*);
  } kCases[] = {
      {"Generic_BinkAnimation", [](BaseGizmo* g) { return dynamic_cast<GenericBinkAnimation*>(g) != nullptr; }},
      {"Generic_BinkAnimButton", [](BaseGizmo* g) { return dynamic_cast<GenericBinkAnimButton*>(g) != nullptr; }},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<BaseGizmo> g(MakeGenericGizmo(c.name));
    ASSERT_NE(g, nullptr) << c.name;
    EXPECT_TRUE(c.is(g.get())) << c.name;
  }
}

}  // namespace
