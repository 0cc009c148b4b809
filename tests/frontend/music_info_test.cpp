// The playing song's read-out on the front-end clock, its tag reader, and the
// version line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/music_info.h"
#include "frontend/options_page.h"
#include "shell/plrfile.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

const std::string kCredit = "|LUMORA\x99 MURRO";

// A music stream the test names and starts.
class TestMusicInfo : public MusicInfo {
 public:
  std::string file;
  bool playing = true;

 protected:
  std::string PlayingFile() override { return file; }
  bool MusicPlaying() override { return playing; }
};

// `audio` bytes, then a version 1 tag of the three 30-byte fields as given
// (shorter texts padded with `pad`).
std::string Tagged(size_t audio, const std::string& title, const std::string& artist, const std::string& album,
                   char pad = ' ') {
  std::string bytes(audio, '\xFF');
  std::string tag = "TAG";
  for (const std::string* f : {&title, &artist, &album}) {
    std::string field = f->substr(0, 30);
    field.resize(30, pad);
    tag += field;
  }
  tag.resize(128, '\0');
  return bytes + tag;
}

class MusicInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    gPlayerFile.musicVolume.value = 0.5f;
    gVidMan.realElapsed = 100.0;
    info_.Init();
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  void Write(const std::string& name, const std::string& bytes) { ASSERT_TRUE(swtest::WriteFile(dir_.Join(name), bytes)); }
  // One frame at `clock` with `file` playing.
  void Frame(double clock, const std::string& file) {
    gVidMan.realElapsed = clock;
    info_.file = file;
    info_.Update();
  }

  swtest::ScopedTempDir dir_;
  TestMusicInfo info_;
};

TEST_F(MusicInfoTest, TagFieldsBecomeTheCaption) {
  const struct {
    const char* what;
    std::string bytes;
    bool tag;
    std::string caption;
  } kCases[] = {
      {"blank-padded", Tagged(500, "Long Way Home", "The Ramblers", "Roads"), true,
       "Long Way Home|The Ramblers|Roads" + kCredit},
      {"zero-padded", Tagged(500, "A", "B", "C", '\0'), true, "A|B|C" + kCredit},
      {"an empty artist is one blank", Tagged(500, "Song", "", "Album"), true, "Song| |Album" + kCredit},
      {"thirty characters", Tagged(200, std::string(30, 'T'), "x", "y"), true,
       std::string(30, 'T') + "|x|y" + kCredit},
      {"a bar and control bytes are blanks", Tagged(200, "Left|Right", "Line\nBreak", "Tab\tEnd   "), true,
       "Left Right|Line Break|Tab End" + kCredit},
      {"a field ends at its zero byte", Tagged(200, std::string("Kept\0Hidden", 11), "b", "c"), true,
       "Kept|b|c" + kCredit},
      {"exactly the tag", Tagged(0, "Only", "Tag", "Here"), true, "Only|Tag|Here" + kCredit},
      {"no tag", std::string(600, 'x'), false, ""},
      {"the tag not at the end", Tagged(200, "a", "b", "c") + "z", false, ""},
      {"under 128 bytes", std::string("TAG") + std::string(96, 'a'), false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Write("song.mp3", c.bytes);
    char caption[256] = "before";
    EXPECT_EQ(ReadMusicTagCaption("song.mp3", caption, sizeof caption), c.tag);
    EXPECT_EQ(std::string(caption), c.caption);
  }
  char caption[16] = "before";
  EXPECT_FALSE(ReadMusicTagCaption("gone.mp3", caption, sizeof caption));
  EXPECT_STREQ(caption, "");
  Write("song.mp3", Tagged(10, std::string(30, 'L'), "a", "b"));
  EXPECT_TRUE(ReadMusicTagCaption("song.mp3", caption, sizeof caption));
  EXPECT_EQ(std::string(caption), std::string(15, 'L'));  // cut to the buffer, terminated
}

TEST_F(MusicInfoTest, ANewSongShowsForFiveSeconds) {
  Write("a.mp3", Tagged(300, "Alpha", "Band", "Record"));
  Frame(100.0, "a.mp3");
  EXPECT_EQ(std::string(info_.GetText()), "Alpha|Band|Record" + kCredit);
  EXPECT_TRUE(info_.visible);
  Frame(104.9, "a.mp3");
  EXPECT_TRUE(info_.visible);
  Frame(105.0, "a.mp3");
  EXPECT_FALSE(info_.visible);
  info_.playing = false;
  Frame(100.5, "a.mp3");
  EXPECT_FALSE(info_.visible);  // no music plays
  EXPECT_EQ(gMusicInfo.tagReads, 1);
}

TEST_F(MusicInfoTest, HoldingKeepsItUpUntilFiveSecondsAfterRelease) {
  Write("a.mp3", Tagged(300, "Alpha", "Band", "Record"));
  Frame(100.0, "a.mp3");
  Frame(103.0, "a.mp3");
  info_.OnPress();
  for (double t : {105.0, 120.0, 400.0}) {
    Frame(t, "a.mp3");
    EXPECT_TRUE(info_.visible) << t;
  }
  info_.OnRelease();
  Frame(404.9, "a.mp3");
  EXPECT_TRUE(info_.visible);
  Frame(405.0, "a.mp3");
  EXPECT_FALSE(info_.visible);
}

TEST_F(MusicInfoTest, AVisibleTimeFarAheadOfTheClockIsBroughtBack) {
  Write("a.mp3", Tagged(300, "Alpha", "Band", "Record"));
  Frame(100.0, "a.mp3");
  gMusicInfo.visibleUntil_s = 5000.0f;  // left by an earlier clock (a page of another run)
  Frame(101.0, "a.mp3");
  EXPECT_FALSE(info_.visible);
  EXPECT_FLOAT_EQ(gMusicInfo.visibleUntil_s, 101.0f);
}

TEST_F(MusicInfoTest, TheSameSongIsNotAnnouncedAgainUntilAnotherWas) {
  Write("a.mp3", Tagged(300, "Alpha", "Band", "Record"));
  Write("b.mp3", Tagged(300, "Bravo", "Band", "Record"));
  Frame(100.0, "a.mp3");
  EXPECT_TRUE(info_.visible);
  // A new page's read-out reads the tag again, but the song was announced.
  TestMusicInfo again;
  again.Init();
  gVidMan.realElapsed = 110.0;
  again.file = "a.mp3";
  again.Update();
  EXPECT_EQ(std::string(again.GetText()), "Alpha|Band|Record" + kCredit);
  EXPECT_FALSE(again.visible);
  again.file = "b.mp3";
  gVidMan.realElapsed = 111.0;
  again.Update();
  EXPECT_TRUE(again.visible);
  again.file = "a.mp3";
  gVidMan.realElapsed = 120.0;
  again.Update();
  EXPECT_TRUE(again.visible);
  EXPECT_EQ(std::string(again.GetText()), "Alpha|Band|Record" + kCredit);
}

TEST_F(MusicInfoTest, NothingShowsWithoutATagAndTheFileIsReadOnce) {
  Write("plain.mp3", std::string(4000, 'x'));
  Write("short.mp3", "TAG");
  for (const char* file : {"plain.mp3", "short.mp3", "gone.mp3"}) {
    SCOPED_TRACE(file);
    gMusicInfo.tagReads = 0;
    for (double t = 100.0; t < 101.0; t += 0.1) {
      Frame(t, file);
      EXPECT_FALSE(info_.visible);
      EXPECT_STREQ(info_.GetText(), "");
    }
    EXPECT_EQ(gMusicInfo.tagReads, 1);
  }
}

TEST_F(MusicInfoTest, MusicVolumeZeroShowsNothingAndReadsNoTag) {
  Write("a.mp3", Tagged(300, "Alpha", "Band", "Record"));
  gPlayerFile.musicVolume.value = 0.0f;
  Frame(100.0, "a.mp3");
  Frame(100.1, "a.mp3");
  EXPECT_FALSE(info_.visible);
  EXPECT_STREQ(info_.GetText(), "");
  EXPECT_EQ(gMusicInfo.tagReads, 0);
  info_.OnPress();
  Frame(100.2, "a.mp3");
  EXPECT_FALSE(info_.visible);  // not even while held
  gPlayerFile.musicVolume.value = 0.3f;
  info_.OnRelease();
  Frame(100.3, "a.mp3");
  EXPECT_EQ(gMusicInfo.tagReads, 1);
  EXPECT_TRUE(info_.visible);
}

TEST_F(MusicInfoTest, TheVersionLineIsTheFilesFirstLine) {
  const struct {
    const char* what;
    const char* bytes;  // null: no file
    const char* text;
  } kCases[] = {
      {"CR LF", "Stellwyn 1.002 build 77\r\nsecond line\r\n", "Stellwyn 1.002 build 77"},
      {"LF", "v1\nv2\n", "v1"},
      {"no line end", "only", "only"},
      {"CR LF only", "\r\n", ""},
      {"missing", nullptr, ""},
  };
  const int32_t type = FindGizmoType("APP_TextValue_VersionInfo");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::remove(dir_.Join("SW03.ver").c_str());
    if (c.bytes) Write("SW03.ver", c.bytes);
    std::unique_ptr<BaseGizmo> g(CreateGizmoOfType(type));
    auto* v = dynamic_cast<VersionInfo*>(g.get());
    ASSERT_NE(v, nullptr);
    v->SetText("before");
    v->Init();
    EXPECT_STREQ(v->GetText(), c.text);
  }
  Write("SW03.ver", std::string(300, 'v') + "\n");
  char line[128];
  EXPECT_TRUE(ReadVersionLine("SW03.ver", line, sizeof line));
  EXPECT_EQ(std::string(line), std::string(127, 'v'));
}

TEST_F(MusicInfoTest, TheMusicTypeIsTheReadOut) {
  std::unique_ptr<BaseGizmo> g(CreateGizmoOfType(FindGizmoType("APP_TextValue_MusicInfo")));
  auto* m = dynamic_cast<MusicInfo*>(g.get());
  ASSERT_NE(m, nullptr);
  m->SetText("x");
  m->Init();
  EXPECT_STREQ(m->GetText(), "");
  EXPECT_FALSE(m->visible);
}

// On a page with the test font (glyphs 10 x 14, rows 14 apart): a song without an
// artist shows four text rows, the second without a glyph pixel, the credit's last.
// Capitals only: the font's descenders reach into the next row.
class MusicInfoPage : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    // The test font, but with a blank space glyph (its first cell), as real fonts have.
    const swtest::BitmapFontPicture font = swtest::FixedPitchFont(16);
    std::vector<uint32_t> px = swtest::BitmapFontPixels(font);
    const int space_x = 0, space_y = 0;
    for (int y = space_y + 2; y < space_y + font.line; ++y)
      for (int x = space_x + 1; x < space_x + font.glyph_width; ++x)
        px[static_cast<size_t>(y) * font.width + x] = font.background;
    gfx::Image img;
    img.width = font.width;
    img.height = font.height;
    for (uint32_t c : px) img.argb.push_back(c | 0xFF000000u);
    const std::vector<uint8_t> bmp = gfx::WriteBmp(img, 24);
    for (int i = 1; i <= 4; ++i) {
      const std::string name = "font" + std::to_string(i);
      Write(name + ".bmp", std::string(bmp.begin(), bmp.end()));
      ASSERT_TRUE(app_.AddFont(name.c_str()));
    }
  }
};

TEST_F(MusicInfoPage, FourRowsAndTheEmptyArtistHasNoInk) {
  gPlayerFile.musicVolume.value = 0.5f;
  gVidMan.realElapsed = 50.0;
  Write("song.mp3", Tagged(400, "ALPHA SONG", "", "BRAVO ALBUM"));
  OptionsPage* page = Page(Layer("L"), "P");
  auto* m = new TestMusicInfo;
  page->AddGizmo(m);
  m->attributeSet = FontSet("LOOK");
  m->SetRect(100, 101, 200, 201);
  m->Init();
  m->file = "song.mp3";
  m->Update();
  ASSERT_TRUE(m->visible);
  FillScreen(0xFF000000u);
  EXPECT_EQ(m->Draw(), 0);
  ASSERT_EQ(m->lines.size(), 4u);
  WriteScreenPng("music.png");
  PythonCheck("top, left = " + std::to_string(m->top) + ", " + std::to_string(m->left) + R"(
a = np.asarray(Image.open('music.png').convert('RGB')).astype(int)
ink = a.any(-1)
assert not ink[:top].any() and not ink[top + 4 * 14:].any(), 'ink outside the four rows'
rows = [ink[top + 14 * j:top + 14 * j + 14] for j in range(4)]
# Row 0 "Alpha Song", row 2 "Bravo Album", row 3 the credit: every letter's cell inked.
for j, text in ((0, 'ALPHA SONG'), (2, 'BRAVO ALBUM'), (3, 'LUMORA')):
    for i, ch in enumerate(text):
        if ch != ' ':
            assert rows[j][:, left + 10 * i - 1:left + 10 * i + 11].any(), (j, i, ch)
assert not rows[1].any(), 'the empty artist drew ink'
print('ok')
)");
}

}  // namespace
