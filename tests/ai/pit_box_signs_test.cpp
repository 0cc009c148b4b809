// The pit boxes' signs and lollipops on a track scene of two boxes: box i wears the
// art of the car in running position i (its paint scheme's, its team texture's or
// the season's default), and is hidden without a car.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "ai/pitman.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

// A 2 x 2 24-bit BMP: 14-byte file header, 40-byte info header, rows of 8 bytes.
std::vector<uint8_t> Bmp() {
  const uint8_t head[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  std::vector<uint8_t> b(54 + 16, 0);
  std::memcpy(b.data(), head, sizeof head);
  for (int i = 0; i < 16; ++i) b[54 + static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + i);
  return b;
}

class PitBoxSigns : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    OpenDisplay();
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
    gVidMan.trackScene = scene_.get();
    SetCurrentScene(scene_.get());
    gConfig.SetSeasonDir("S\\");
    gConfig.SetVehiclesDir("V\\");
    WriteBytes("BASE.TGA", Tga());
    for (const char* name : {"PBOX01", "PLPOP01", "PBOX02", "PLPOP02"}) {
      WriteMesh(std::string(name) + ".MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, 0, name));
      auto* i = new VornInstance();
      scene_->AppendLoose(i);
      ASSERT_EQ(i->Load(name, (std::string(name) + ".MTS").c_str()), 0) << VornEngine::LastErrorText();
    }
    Write("S/V/CAR/CAR.veh", "Number=1\n");
    Write("S/V/CAR/CAR.dds", "");
    Write("S/V/CAR/ALT/ALT.dds", "");
    ASSERT_EQ(gVehicleList.Scan(), 1);
    gVehicleList.At(0)->CountPaintSchemes();
    gDynMan.ResetAllSlots();
    gDynMan.fieldPreset = true;
    for (int i = 0; i < 2; ++i) {
      gDynMan.slots[i].dynamics.SetControlMode(1, false);
      gDynMan.slots[i].vehicleIndex = 0;
    }
    gDynMan.activeCount = gDynMan.BuildActiveList();
    gTrace.ReadCommandLine("trace=1", "");
  }
  void TearDown() override {
    gTrace.Close();
    SetCurrentScene(nullptr);
    gVidMan.trackScene = nullptr;
    scene_.reset();
    ToolkitTest::TearDown();
  }
  std::string Art(const char* material) {
    VornMaterial* m = scene_->GetMaterialLib()->FindMaterial(material);
    VornTexture* t = m ? m->GetStageTexture(0, 0) : nullptr;
    return t ? t->name : "";
  }
  bool Shown(const char* instance) {
    VornInstance* i = scene_->FindInstance(instance, nullptr);
    return i && (i->flags & VornInstance::kHidden) == 0;
  }
  std::unique_ptr<VornScene> scene_;
};

TEST_F(PitBoxSigns, EachBoxWearsItsCarsArt) {
  WriteBytes("S/V/CAR/ALT/ALTPBOX.bmp", Bmp());
  WriteBytes("S/V/CAR/ALT/ALTPLPOP.bmp", Bmp());
  WriteBytes("S/V/CAR/CARPBOX.bmp", Bmp());
  WriteBytes("S/V/PLPOP00.bmp", Bmp());
  ASSERT_STREQ(gVehicleList.At(0)->defaultPaintScheme, "CAR.dds");
  // Car 1 runs second in its second paint scheme, car 0 has no place: box 1 stays empty.
  gDynMan.slots[1].scoring.position = 2;
  gDynMan.slots[1].paintScheme = 1;
  gDynMan.slots[0].scoring.position = -1;
  gPitMan.LoadPitBoxTextures(0);
  EXPECT_FALSE(Shown("PBOX01"));
  EXPECT_FALSE(Shown("PLPOP01"));
  EXPECT_TRUE(Shown("PBOX02"));
  EXPECT_TRUE(Shown("PLPOP02"));
  EXPECT_EQ(Art("PBOX02"), "ALTPBOX.BMP");  // texture names are kept upper-cased
  EXPECT_EQ(Art("PLPOP02"), "ALTPLPOP.BMP");

  // Its default scheme: the team texture's box and the season's lollipop.
  gDynMan.slots[1].paintScheme = 0;
  std::remove(Path("S/V/CAR/ALT/ALTPBOX.bmp").c_str());
  gDynMan.slots[1].scoring.position = 1;
  gPitMan.LoadPitBoxTextures(0);
  EXPECT_TRUE(Shown("PBOX01"));
  EXPECT_FALSE(Shown("PBOX02"));
  EXPECT_EQ(Art("PBOX01"), "CARPBOX.BMP");
  EXPECT_EQ(Art("PLPOP01"), "PLPOP00.BMP");
  EXPECT_EQ(TraceText().find("Unable to load pit textures"), std::string::npos);

  // Cleared, every box is hidden; during replay playback nothing changes.
  gReplayManager.mode = 2;
  gPitMan.LoadPitBoxTextures(1);
  EXPECT_TRUE(Shown("PBOX01"));
  gReplayManager.mode = 0;
  gPitMan.LoadPitBoxTextures(1);
  EXPECT_FALSE(Shown("PBOX01"));
  EXPECT_FALSE(Shown("PLPOP01"));
}

TEST_F(PitBoxSigns, MissingArtIsReportedOutsideMultiplayer) {
  const struct {
    const char* name;
    int mode;
    bool logged;
  } cases[] = {{"quick race", PlayerFile::kQuick, true}, {"multiplayer", PlayerFile::kMulti, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gTrace.ReadCommandLine("trace=1", "");
    gPlayerFile.settingsType.value = c.mode;
    gDynMan.slots[0].scoring.position = 1;
    gPitMan.LoadPitBoxTextures(0);
    EXPECT_TRUE(Shown("PBOX01"));  // shown with the material's earlier art
    const std::string log = TraceText();
    EXPECT_EQ(log.find("Unable to load pit textures for S\\V\\CAR\\CAR.VEH") != std::string::npos, c.logged) << log;
  }
}

TEST_F(PitBoxSigns, NamesFromTheStem) {
  char box[PitMan::kPathChars + 1] = "untouched", pop[PitMan::kPathChars + 1] = "untouched";
  EXPECT_TRUE(PitMan::PitBoxTextureNames("A.B\\CAR.dds", box, pop));
  EXPECT_STREQ(box, "A.B\\CARPBOX.bmp");
  EXPECT_STREQ(pop, "A.B\\CARPLPOP.bmp");
  // A name that would not fit is refused whole, never cut.
  const std::string longest(PitMan::kPathChars - 9, 'x'), too_long(PitMan::kPathChars - 8, 'x');
  EXPECT_TRUE(PitMan::PitBoxTextureNames((longest + ".dds").c_str(), box, pop));
  EXPECT_EQ(std::string(pop), longest + "PLPOP.bmp");
  EXPECT_FALSE(PitMan::PitBoxTextureNames((too_long + ".dds").c_str(), box, pop));
  EXPECT_EQ(std::string(pop), longest + "PLPOP.bmp");
  EXPECT_FALSE(PitMan::PitBoxTextureNames(nullptr, box, pop));
  EXPECT_FALSE(PitMan::PitBoxTextureNames("", box, pop));
}

}  // namespace
