// The replay page's gizmos: the replay list over a temporary replay folder on
// frame time, the position slider over the replay manager's range and
// bookmarks (pressed and dragged through the front-end driver, its ticks read
// back from the screen), and the replay picture drawn through a small scene's
// main view.
#include "frontend/screens/replay_gizmos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "frontend/screens/gizmo_types.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/frontend/value_gizmo_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class ReplayGizmos : public ValueGizmoTest {
 protected:
  void SetUp() override {
    ValueGizmoTest::SetUp();
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    gConfig.SetReplayDir("Replays\\");
    fs::create_directories(Path("Replays/sub"));
  }
  void TearDown() override {
    gReplayManager.vcr.start_s = gReplayManager.vcr.end_s = gReplayManager.vcr.playTime_s = 0.0f;
    gReplayManager.vcr.header.bookmarks.clear();
    gVidMan.frameTime = 0.0;
    ValueGizmoTest::TearDown();
  }
  template <class G>
  G* Make(const char* type) {
    auto* g = dynamic_cast<G*>(CreateGizmoOfType(FindGizmoType(type)));
    EXPECT_NE(g, nullptr) << type;
    return g;
  }
  void Replay(const std::string& name) { Write("Replays/" + name, "VCR"); }
  static std::vector<std::string> Rows(const GenericSelectBox& box) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < box.RowCount(); ++i) out.emplace_back(box.GetRowText(i));
    return out;
  }
  static void Frame(ReplayFileList& list, double seconds) {
    gVidMan.frameTime = seconds;
    list.Update();
  }
  static void Range(float start, float end, float time) {
    gReplayManager.vcr.start_s = start;
    gReplayManager.vcr.end_s = end;
    gReplayManager.vcr.playTime_s = time;
  }
};

using Strings = std::vector<std::string>;

TEST_F(ReplayGizmos, ListShowsTheFolderNamesAndRefreshesOnFrameTime) {
  for (const char* name : {"b.Vcr", "a.b.Vcr", "Sunday+~20Race.Vcr", "notes.txt", "sub/c.Vcr", ".Vcr"}) Replay(name);
  fs::create_directories(Path("Replays/dir.Vcr"));
  auto* list = Make<ReplayFileList>("APP_Unique_Selbox_ReplayFileList");
  ASSERT_NE(list, nullptr);
  Frame(*list, 0.0);  // the first update fills
  // Unescaped, cut at the last dot, in the byte order of the names on disk; no
  // sub-folder's file, no folder, no empty name.
  EXPECT_EQ(Rows(*list), (Strings{"Sunday Race", "a.b", "b"}));

  ASSERT_EQ(list->SelectRowByText("a.b", false), 0);
  Replay("added.Vcr");
  Frame(*list, 3.0);
  Frame(*list, 0.375);  // 3.375 s: not yet
  EXPECT_EQ(Rows(*list), (Strings{"Sunday Race", "a.b", "b"}));
  Frame(*list, 0.125);  // 3.5 s
  EXPECT_EQ(Rows(*list), (Strings{"Sunday Race", "a.b", "added", "b"}));
  EXPECT_STREQ(list->GetSelectedText(), "a.b");

  // Renamed in another case: still the selected one.
  fs::rename(Path("Replays/a.b.Vcr"), Path("Replays/A.B.Vcr"));
  Frame(*list, 3.5);
  EXPECT_EQ(Rows(*list), (Strings{"A.B", "Sunday Race", "added", "b"}));
  EXPECT_STREQ(list->GetSelectedText(), "A.B");

  // Deleted by hand: gone within 3.5 s, nothing selected.
  fs::remove(Path("Replays/A.B.Vcr"));
  Frame(*list, 3.5);
  EXPECT_EQ(Rows(*list), (Strings{"Sunday Race", "added", "b"}));
  EXPECT_EQ(list->GetSelectedIndex(), -1);

  // The buttons' refill keeps the selection too.
  ASSERT_EQ(list->SelectRowByText("b", false), 0);
  list->Fill();
  EXPECT_STREQ(list->GetSelectedText(), "b");
  delete list;
}

TEST_F(ReplayGizmos, SliderFollowsTheReplayAndSeeksWherePressed) {
  // The track: 400 wide from x 100, 20 high from y 200.
  auto* s = Place(Make<ReplayPositionSlider>("APP_Slider_Replay_Position"), 100, 200, 400, 20, {{0, 0}, {400, 20}});
  ASSERT_NE(s, nullptr);
  s->Init();
  const struct {
    float start, end, time;
    int32_t knob;
  } kKnobs[] = {
      {10, 90, 30, 100}, {10, 90, 70, 300}, {10, 90, 10, 0}, {10, 90, 90, 400},
      {10, 10, 10, 0},   // no length
      {10, 5, 7, 0},     // a broken range
  };
  for (const auto& k : kKnobs) {
    SCOPED_TRACE(std::to_string(k.start) + ".." + std::to_string(k.end) + " at " + std::to_string(k.time));
    Range(k.start, k.end, k.time);
    s->Update();
    EXPECT_EQ(s->knob, k.knob);
  }

  Range(10, 90, 10);
  Step(400, 210, 1);  // three quarters along
  EXPECT_FLOAT_EQ(gReplayManager.GetTime(), 70.0f);
  Step(200, 210, -1);  // dragged while held: seeks in that frame
  EXPECT_FLOAT_EQ(gReplayManager.GetTime(), 30.0f);
  Step(700, 210, -1);  // past the right end
  EXPECT_FLOAT_EQ(gReplayManager.GetTime(), 90.0f);
  Step(20, 210, -1);  // past the left end
  EXPECT_FLOAT_EQ(gReplayManager.GetTime(), 10.0f);
  Step(-1, -1, 0);
  // A replay of no length seeks to its start.
  Range(25, 25, 25);
  Step(450, 210, 1);
  Step(-1, -1, 0);
  EXPECT_FLOAT_EQ(gReplayManager.GetTime(), 25.0f);
}

TEST_F(ReplayGizmos, BookmarkTicksOnTheTrack) {
  // The rectangle 50..550; the track 400 wide from x 100, 20 high from y 200.
  auto* s = Place(Make<ReplayPositionSlider>("APP_Slider_Replay_Position"), 50, 200, 500, 20, {{50, 0}, {450, 20}});
  ASSERT_NE(s, nullptr);
  s->Init();
  constexpr uint32_t kGrey = 0x808080, kBlackRgb = 0x000000, kWhiteRgb = 0xFFFFFF;
  const auto draw = [&] {
    FillScreen(0xFF000000u | kGrey);
    s->Update();
    s->Draw();
    return Screen();
  };
  // Rows 10 % to 90 % of the track: 202 .. 218, a black pair and a white column.
  const auto expect_tick = [&](const gfx::Image& img, int32_t x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Count(img, kBlackRgb, x - 1, 0, x + 1, 600), 2 * 17);
    EXPECT_EQ(Count(img, kBlackRgb, x - 1, 202, x + 1, 219), 2 * 17);
    EXPECT_EQ(Count(img, kWhiteRgb, x + 1, 202, x + 2, 219), 17);
  };
  Range(10, 90, 10);
  gfx::Image none = draw();
  EXPECT_EQ(Count(none, kBlackRgb, 0, 0, 800, 600), 0) << "no bookmarks, no ticks";
  EXPECT_EQ(Count(none, kWhiteRgb, 0, 0, 800, 600), 0);

  // Marks at 30 and 70 (x 200 and 400); 95 (x 525, inside the rectangle) and -4
  // lie outside the replay.
  for (float t : {30.0f, 95.0f, 70.0f, -4.0f}) gReplayManager.vcr.header.bookmarks.push_back({t, "m"});
  gfx::Image img = draw();
  expect_tick(img, 200);
  expect_tick(img, 400);
  EXPECT_EQ(Count(img, kBlackRgb, 0, 0, 800, 600), 4 * 17);
  EXPECT_EQ(Count(img, kWhiteRgb, 0, 0, 800, 600), 2 * 17);

  // A rectangle ending before the track does: the lines stay inside it.
  s->SetRect(200, 220, 50, 380);
  img = draw();
  expect_tick(img, 200);
  EXPECT_EQ(Count(img, kBlackRgb, 0, 0, 800, 600), 2 * 17);
  EXPECT_EQ(Count(img, kWhiteRgb, 0, 0, 800, 600), 17);
}

TEST_F(ReplayGizmos, PictureDrawsTheMainViewIntoItsRectangle) {
  Write("replay.scn", "VIEW=MAINVIEW\n{\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\nCOLOR=(200,40,40)\n}\n");
  VornScene* scene = nullptr;
  ASSERT_EQ(VornEngine::LoadScene(&scene, "replay.scn", 0), 0) << VornEngine::LastErrorText();
  VornView* view = scene->FindView("MAINVIEW");
  ASSERT_NE(view, nullptr);
  view->SetActive(true);
  view->SetFovMode(4);
  view->SetFieldOfView(1.2f, 0.9f, 4);
  float h0 = 0, v0 = 0;
  view->GetFieldOfView(&h0, &v0);
  int gauges = 0;
  race::SetStepProbe([&gauges](const char* name, int32_t) {
    gauges += std::string(name) == "OnScreen::DrawCockpitGauges";
  });

  struct Seen {
    int l, t, w, h;
    uint32_t mode;
    float fovH;
  };
  static std::vector<Seen> seen;
  seen.clear();
  view->SetRenderCallback(
      [](intptr_t user) {
        auto* v = reinterpret_cast<VornView*>(user);
        Seen s{};
        v->GetViewport(&s.l, &s.t, &s.w, &s.h);
        s.mode = v->GetFovMode();
        float fv = 0;
        v->GetFieldOfView(&s.fovH, &fv);
        seen.push_back(s);
      },
      reinterpret_cast<intptr_t>(view));

  std::unique_ptr<ReplayDisplayPicture> picture(Make<ReplayDisplayPicture>("APP_Picture_ReplayDisplay"));
  ReplayDisplayPicture* p = picture.get();
  ASSERT_NE(p, nullptr);
  p->SetRect(50, 350, 100, 500);  // (100, 50), 400 x 300
  for (VehicleSlot& slot : gDynMan.slots) slot.dynamics.controlMode = -1;
  gDynMan.currentSlot = &gDynMan.slots[0];

  // Without a scene's main view, or a car with a control mode: nothing.
  gVidMan.trackScene = scene;
  EXPECT_EQ(p->Draw(), 0);
  EXPECT_TRUE(seen.empty());
  gDynMan.slots[3].dynamics.controlMode = 1;
  gVidMan.trackScene = nullptr;
  gauges = 0;
  EXPECT_EQ(p->Draw(), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(gDynMan.currentSlot, &gDynMan.slots[3]);
  EXPECT_EQ(gauges, 0);

  gVidMan.trackScene = scene;
  FillScreen(0xFF102030u);
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  EXPECT_EQ(p->Draw(), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].l, 100);
  EXPECT_EQ(seen[0].t, 50);
  EXPECT_EQ(seen[0].w, 400);
  EXPECT_EQ(seen[0].h, 300);
  EXPECT_EQ(seen[0].mode, ReplayDisplayPicture::kFovMode & VornView::kFovModeBits);
  EXPECT_FLOAT_EQ(seen[0].fovH, h0);
  EXPECT_EQ(gauges, 1);
  // Afterwards: the whole screen, the earlier mode and field of view.
  int l = -1, t = -1, w = -1, h = -1;
  view->GetViewport(&l, &t, &w, &h);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(view->GetFovMode(), 4u);
  float h1 = 0, v1 = 0;
  view->GetFieldOfView(&h1, &v1);
  EXPECT_FLOAT_EQ(h1, h0);
  EXPECT_FLOAT_EQ(v1, v0);
  // The scene cleared the picture's rectangle and nothing else.
  const gfx::Image img = Screen();
  EXPECT_EQ(Count(img, 0xC82828, 100, 50, 500, 350), 400 * 300);
  EXPECT_EQ(Count(img, 0x102030, 0, 0, 800, 600), 800 * 600 - 400 * 300);

  // In replay mode the gauges stay off.
  gPlayerFile.settingsType.value = PlayerFile::kReplay;
  EXPECT_EQ(p->Draw(), 0);
  EXPECT_EQ(gauges, 1);
  EXPECT_EQ(seen.size(), 2u);

  // Full screen hides the page background; a pixel less does not.
  const struct {
    int32_t w, h;
    bool hides;
  } kSizes[] = {{799, 600, false}, {800, 599, false}, {800, 600, true}, {1024, 768, true}};
  for (const auto& c : kSizes) {
    p->SetRect(0, c.h, 0, c.w);
    EXPECT_EQ(p->HidesBackground(), c.hides) << c.w << " x " << c.h;
  }
  EXPECT_EQ(p->OnPress(), 0);
  EXPECT_EQ(p->OnRightPress(), 0);
  view->SetRenderCallback(nullptr, 0);
  gVidMan.trackScene = nullptr;
  VornEngine::FreeScene(scene);
}

// For tests/frontend/test_replay_gizmos.py: the slider on a mid-grey track and
// the replay picture over a plain background, without and with bookmarks, at
// each screen size, written as PNG beside the replay's times and the layout.
class ReplayPageShots : public GizmoTest, public testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(GetParam(), GetParam() * 3 / 4);
    ASSERT_EQ(Python("from PIL import Image\n"
                     "for name, size, rgb in (('track', (500, 20), (128, 128, 128)), ('dot', (1, 1), (128, 128, 128)),\n"
                     "                        ('knob', (10, 20), (0, 255, 255))):\n"
                     "    Image.new('RGB', size, rgb).save(name + '.tga')\n"),
              0);
    look_ = Set("SLIDER");
    for (const char* f : {"track.tga", "track.tga", "dot.tga", "knob.tga"})
      ASSERT_NE(look_->AddFrame(0, 0, 0, 0, f, true, false, nullptr), nullptr) << f;
  }
  void TearDown() override {
    gReplayManager.vcr.start_s = gReplayManager.vcr.end_s = gReplayManager.vcr.playTime_s = 0.0f;
    gReplayManager.vcr.header.bookmarks.clear();
    gVidMan.trackScene = nullptr;
    GizmoTest::TearDown();
  }
  AttributeSet* look_ = nullptr;
};

TEST_P(ReplayPageShots, WrittenWithTheReplayAndLayout) {
  const int32_t width = GetParam(), height = width * 3 / 4;
  const char* out_env = std::getenv("SW_REPLAY_OUT");
  const std::string out = out_env && *out_env ? std::string(out_env) + "/" : Path("");
  constexpr uint32_t kBackground = 0xFF406080u;

  Write("replay.scn", "VIEW=MAINVIEW\n{\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\nCOLOR=(200,40,40)\n}\n");
  VornScene* scene = nullptr;
  ASSERT_EQ(VornEngine::LoadScene(&scene, "replay.scn", 0), 0) << VornEngine::LastErrorText();
  scene->FindView("MAINVIEW")->SetActive(true);
  gVidMan.trackScene = scene;
  gDynMan.slots[0].dynamics.controlMode = 1;
  gDynMan.currentSlot = &gDynMan.slots[0];

  ReplayDisplayPicture picture;
  picture.owner = &app_;
  picture.SetRect(60, 180, 200, 600);
  ReplayPositionSlider slider;
  slider.owner = &app_;
  slider.attributeSet = look_;
  slider.SetRect(400, 420, 50, 550);
  slider.offsetPoints = {{50, 0}, {450, 20}};  // the track: 100 .. 500
  slider.Init();

  gReplayManager.vcr.start_s = 12.5f;
  gReplayManager.vcr.end_s = 92.5f;
  gReplayManager.vcr.playTime_s = 84.5f;  // the knob far from the marks
  const auto shot = [&](const std::string& name) {
    FillScreen(kBackground);
    picture.Draw();
    slider.Update();
    slider.Draw();
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::WritePng(Screen(), png));
    ASSERT_TRUE(swtest::WriteFile(out + name, std::string(png.begin(), png.end())));
  };
  const std::string w = std::to_string(width);
  shot("replay_" + w + "_plain.png");
  for (float t : {31.3f, 97.0f, 71.9f, 5.0f}) gReplayManager.vcr.header.bookmarks.push_back({t, "m"});
  shot("replay_" + w + "_ticked.png");

  char line[96];
  std::string manifest = "screen " + w + " " + std::to_string(height) + "\n";
  std::snprintf(line, sizeof line, "start %a\nlength %a\n", gReplayManager.GetStartTime(), gReplayManager.GetLength());
  manifest += line;
  for (int32_t i = 0; i < gReplayManager.GetBookmarkCount(); ++i) {
    std::snprintf(line, sizeof line, "bookmark %a\n", gReplayManager.GetBookmarkTime(i));
    manifest += line;
  }
  const auto rect = [](const char* name, int32_t l, int32_t t, int32_t r, int32_t b) {
    return std::string(name) + " " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
           std::to_string(b) + "\n";
  };
  manifest += rect("slider", slider.left, slider.top, slider.right, slider.bottom);
  manifest += rect("track", slider.GetLeft(), slider.GetTop(), slider.GetRight(), slider.GetBottom());
  manifest += rect("picture", picture.left, picture.top, picture.right, picture.bottom);
  manifest += "background 64 96 128\nscene 200 40 40\n";
  manifest += "plain replay_" + w + "_plain.png\nticked replay_" + w + "_ticked.png\n";
  ASSERT_TRUE(swtest::WriteFile(out + "replay_" + w + ".txt", manifest));
  gVidMan.trackScene = nullptr;
  VornEngine::FreeScene(scene);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReplayPageShots, testing::Values(800, 1024));

}  // namespace
