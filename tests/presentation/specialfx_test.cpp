// The surface table: terrain.ini read into surfaces and reactions, the materials
// of the track scene tagged with them, the track values and the checksum.
// Expected floats are single precision as Python's struct.unpack('<f', ...) gives them.
#include "presentation/specialfx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/key_tree.h"
#include "common/trace.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "shell/config.h"
#include "shell/scene_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Writes small terrain.ini texts into a temporary folder, runs gSpecialFX.Init on them and reads
// back the tables, the track values, the material tags and the trace. The loader works on global
// managers, so they are reset around each test, and a test that calls Init again calls Post in
// between. Whatever Init is to see has to exist before the call: the ini file, the track name, the
// game database and the scene's materials. Most tests are tables of cases, each giving a text and
// the values expected from it.
class SpecialFXTest : public ::testing::Test {
 protected:
  // The reset comes first, as it would undo the later steps. The folder is entered before tracing
  // starts so that trace.txt lands in it, and relative paths such as Season04 resolve there.
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    gTrace.ReadCommandLine("trace=2", "");
    gVidMan.trackScene = &scene;
  }
  // Post runs while trackScene still points at the scene, so that it can reach the tagged
  // materials. The scene and the folder are members and outlive this function.
  void TearDown() override {
    gSpecialFX.Post();
    gVidMan.trackScene = nullptr;
    gTrace.Close();
    swtest::ResetAllManagers();
  }
  // The path matches the one TerrainIniPath gives for the default folders, so tests that change
  // the folders cannot use this helper.
  void Ini(const std::string& text) { ASSERT_TRUE(swtest::WriteFile(dir.Join("Season04/Tracks/terrain.ini"), text)); }
  // The track name is set before the loader runs, because INCLUDETRACKS, EXCLUDETRACKS and the
  // database keys are all matched against it.
  void Init(const std::string& text, const char* track = "OVAL") {
    Ini(text);
    std::strcpy(gSceneList.currentName, track);
    gSpecialFX.Init();
  }
  // Puts the keys in the SeasonRaces block of one track and loads the result. Each key needs its
  // own line end, since the closing brace follows directly, and the call has to come before Init.
  void Database(const std::string& keys, const char* track = "OVAL") {
    ASSERT_TRUE(swtest::WriteFile(dir.Join("race.gdb"),
                                  std::string("SeasonRaces\n{\n  ") + track + "\n  {\n" + keys + "  }\n}\n"));
    ASSERT_TRUE(gGameDatabase.Load("race.gdb", nullptr));
  }
  // Returns the trace of the whole test so far, not just of the last Init. In a loop over cases,
  // an expected message must therefore be unique to its case.
  std::string Log() {
    std::string out;
    swtest::ReadFile(dir.Join("trace.txt"), out);
    return out;
  }
  // A missing surface is recorded as a failure and replaced by a default one, so the caller's
  // comparisons carry on instead of reading through a null pointer.
  const TerrainSurface& S(int i) {
    static const TerrainSurface none;
    const TerrainSurface* s = gSpecialFX.GetSurface(i);
    EXPECT_NE(s, nullptr) << "surface " << i;
    return s ? *s : none;
  }
  // A material made before Init is tagged by it; one made later stays untagged until
  // ApplySurfaceMaterials runs.
  VornMaterial* Material(const char* name) {
    VornMaterial* m = nullptr;
    scene.GetMaterialLib()->CreateMaterial(name, 0, 0, nullptr, nullptr, &m);
    return m;
  }
  // The tag is a pointer into the surface table, not a copy, so tests compare addresses. Null
  // means that no surface matched or that the tag was removed.
  static const TerrainSurface* Tag(VornMaterial* m) {
    return static_cast<const TerrainSurface*>(m->GetExtraData(kSurfaceExtraDataKey));
  }

  swtest::ScopedTempDir dir;
  VornScene scene;
};

}  // namespace

TEST_F(SpecialFXTest, PathFollowsTheFolders) {
  // With no folders configured the names are Season04 and Tracks; configured names keep their
  // case.
  EXPECT_EQ(TerrainIniPath(), "Season04\\Tracks\\terrain.ini");
  gConfig.SetSeasonDir("SEASON04");
  gConfig.SetTracksDir("TRACKS");
  EXPECT_EQ(TerrainIniPath(), "SEASON04\\TRACKS\\terrain.ini");
  // A long season folder is never cut short.
  const std::string long_dir(400, 'S');
  gConfig.SetSeasonDir(long_dir.c_str());
  EXPECT_EQ(TerrainIniPath(), long_dir + "\\TRACKS\\terrain.ini");
  gConfig.SetSeasonDir("");
  gConfig.SetTracksDir("");
  EXPECT_EQ(TerrainIniPath(), "terrain.ini");
}

// DRY alone leaves a wet grip of 0, and WET counts only if it is on the same line as DRY or a
// later one. A surface without BUMPWAVELEN still gets a wave number, the 62.83 seen in nearly
// every row.
TEST_F(SpecialFXTest, SurfaceValues) {
  struct Case {
    const char* body;
    float dry, wet, resistance, wave;
    double sink;
  };
  // Expected values: struct.unpack('<f', struct.pack('<f', x)) and the float sums.
  const Case cases[] = {
      {"DRY=1.1\n", 1.1f, 0.0f, 0.0f, 62.831851959228516f, 0.0},
      {"DRY=1.1 WET=0.9\n", 1.1f, 0.9f, 0.0f, 62.831851959228516f, 0.0},
      {"WET=0.9 DRY=1.1\n", 1.1f, 0.9f, 0.0f, 62.831851959228516f, 0.0},  // DRY first on one line
      {"WET=0.9\nDRY=1.1\n", 1.1f, 0.0f, 0.0f, 62.831851959228516f, 0.0},  // a later DRY drops WET
      {"DRY=1.1\nWET=0.9\n", 1.1f, 0.9f, 0.0f, 62.831851959228516f, 0.0},
      {"BUMPWAVELEN=2\n", 0, 0, 0, 2.094395160675049f, 0.0},
      {"RESISTANCE=-0.1\n", 0, 0, 0, 62.831851959228516f, 0.0},
      {"RESISTANCE=.5 SINK=0.05\n", 0, 0, 0.5f, 62.831851959228516f, 0.05000000074505806},
      {"RESISTANCE=1e39\n", 0, 0, 0, 62.831851959228516f, 0.0},  // infinite: absent
      {"DRY=1.1,2\n", 1.1f, 0.0f, 0, 62.831851959228516f, 0.0},   // up to the comma
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Init(std::string("[FEEDBACK]\nMATERIALS=\"A\"\n") + c.body);
    // Exactly one row also shows that the Post of the previous round emptied the table.
    ASSERT_EQ(gSpecialFX.surfaces.size(), 1u);
    const TerrainSurface& s = S(0);
    EXPECT_EQ(s.dryGrip, c.dry);
    EXPECT_EQ(s.WetGrip(), c.wet);
    EXPECT_EQ(s.resistance, c.resistance);
    EXPECT_EQ(s.bumpWaveNumber, c.wave);
    // SINK is read in single precision and then widened: 0.05 becomes 0.05000000074505806. Parsing
    // it straight to double would fail this exact comparison.
    EXPECT_EQ(s.sink, c.sink);
    gSpecialFX.Post();
  }
  Init("[FEEDBACK]\nDRY=1.1 WET=0.9\n");
  // The table stores the loss from dry to wet, not the wet grip itself. In single precision 1.1 -
  // 0.9 is 0.20000004768371582, and taking that off the dry grip gives back exactly 0.9f.
  EXPECT_EQ(static_cast<double>(S(0).wetLoss), 0.20000004768371582);
  EXPECT_EQ(S(0).WetGrip(), 0.9f);
  gSpecialFX.Post();
  // A surface value with a minus sign is not accepted as a number. It is looked up as a track
  // variable called "-0.1", which fails, so the resistance stays 0 and the trace names the
  // keyword.
  Init("[FEEDBACK]\nRESISTANCE=-0.1\n");
  EXPECT_NE(Log().find("Could not find track variable \"-0.1\" referenced with keyword \"RESISTANCE\" in terrain.ini"),
            std::string::npos);
}

// A sound name, in either case, selects three sound numbers at once; an unknown name leaves all
// three at -1. SPARKS is on for a nonzero number, even in brackets, while LEGAL needs the word
// TRUE in either case, so YES leaves it off. Material names are stored in upper case, without
// blanks or empty entries: "asph, Apron,," becomes ASPH,APRON.
TEST_F(SpecialFXTest, FlagsSoundsAndMaterials) {
  struct Case {
    const char* body;
    bool sparks, legal;
    int32_t sound0, sound1, sound2;
    const char* materials;
  };
  const Case cases[] = {
      {"SOUND=DRY", false, false, 6, 22, 28, ""},
      {"SOUND=WET", false, false, 7, 23, 28, ""},
      {"SOUND=DIRT", false, false, 9, 25, 33, ""},
      {"SOUND=GRASS", false, false, 8, 24, 33, ""},
      {"SOUND=GRAVEL", false, false, 10, 26, 33, ""},
      {"SOUND=RUMBLE", false, false, 11, 22, 28, ""},
      {"SOUND=TIREWALL", false, false, 33, 33, 33, ""},
      {"SOUND=SOLIDWALL", false, false, 28, 28, 28, ""},
      {"SOUND=GUARDRAIL", false, false, 28, 28, 28, ""},
      {"SOUND=gravel", false, false, 10, 26, 33, ""},
      {"SOUND=MUD", false, false, -1, -1, -1, ""},
      {"SPARKS=(1) LEGAL=TRUE", true, true, -1, -1, -1, ""},
      {"SPARKS=3 LEGAL=YES", true, false, -1, -1, -1, ""},
      {"LEGAL=true", false, true, -1, -1, -1, ""},
      {"MATERIALS=\"asph, Apron,,\"", false, false, -1, -1, -1, "ASPH,APRON"},
      {"MATERIALS=\" ,  \"", false, false, -1, -1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Init(std::string("[FEEDBACK]\n") + c.body + "\n");
    const TerrainSurface& s = S(0);
    EXPECT_EQ(s.sparks, c.sparks);
    EXPECT_EQ(s.legal, c.legal);
    EXPECT_EQ(s.sounds[0], c.sound0);
    EXPECT_EQ(s.sounds[1], c.sound1);
    EXPECT_EQ(s.sounds[2], c.sound2);
    EXPECT_STREQ(s.materials.CStr(), c.materials);
    gSpecialFX.Post();
  }
}

// The track's name is searched for anywhere in the list, ignoring case: OVAL is found in MILE/OVAL
// and also in OVALNIGHT, so excluding OVALNIGHT excludes OVAL too. A surface ruled out takes no
// row, even when the ruling line comes after its values. Lines before the first header and in
// sections such as [OTHER] add no grip.
TEST_F(SpecialFXTest, SectionsAndInclusion) {
  struct Case {
    const char* text;
    const char* track;
    std::vector<float> dry;  // the surfaces' dry grips in order
  };
  const Case cases[] = {
      {"[TRACKVARS]\nG=1\n\n[FEEDBACK]\nINCLUDETRACKS=MILE\nDRY=1\n", "OVAL", {}},
      {"[FEEDBACK]\nINCLUDETRACKS=MILE/OVAL\nDRY=1\n", "OVAL", {1}},
      {"[FEEDBACK]\nINCLUDETRACKS=mile/oval\nDRY=1\n", "OVAL", {1}},
      {"[FEEDBACK]\nINCLUDETRACKS=MILE,OVAL\nDRY=1\n", "OVAL", {}},  // only up to the comma
      {"[FEEDBACK]\nDRY=1\nREACTION=DUST\nINCLUDETRACKS=MILE\n", "OVAL", {}},  // after the reactions
      {"[FEEDBACK]\nDRY=1\nEXCLUDETRACKS=OVALNIGHT\n", "OVAL", {}},
      {"[FEEDBACK]\nEXCLUDETRACKS=MILE INCLUDETRACKS=OVAL\nINCLUDETRACKS=OVAL\nDRY=2\n", "OVAL", {2}},
      {"[FEEDBACK]\nEXCLUDETRACKS=OVAL\nINCLUDETRACKS=OVAL\nDRY=2\n", "OVAL", {}},  // stays excluded
      // A section ends at its first empty line; comments and "}" inside are skipped.
      {"[FEEDBACK]\nDRY=1\n// note\n}\nWET=0.5\n\nDRY=3\n", "OVAL", {1}},
      {"DRY=9\n[FEEDBACK]\nDRY=1\n\n[OTHER]\nDRY=8\n\n[FEEDBACK]\nDRY=2\n", "OVAL", {1, 2}},
      {"[FEEDBACK]\nDRY=1\n  \t\n[FEEDBACK]\r\nDRY=2\r\n", "OVAL", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Init(c.text, c.track);
    // The sizes must agree before the loop below may index the table.
    ASSERT_EQ(gSpecialFX.surfaces.size(), c.dry.size());
    for (size_t i = 0; i < c.dry.size(); ++i) EXPECT_EQ(gSpecialFX.surfaces[i].dryGrip, c.dry[i]);
    gSpecialFX.Post();
  }
}

// A key in the database beats the same name in the file: GRIP is 1.2 there and 1.05 in
// [TRACKVARS], and the surface gets 1.2. Within the file the last definition wins, also across
// sections, and names ignore case. Unlike a surface value, a variable may be negative.
TEST_F(SpecialFXTest, TrackVariables) {
  struct Case {
    const char* text;
    const char* database;  // keys of the current scene
    float dry;
  };
  // The length limit covers the value as well as the name. The 28-character name plus "=1.5" makes
  // 32 and is ignored, so DRY finds nothing and stays 0; with one letter fewer the line has 31 and
  // counts.
  const Case cases[] = {
      {"[FEEDBACK]\nDRY=GRIP\n\n[TRACKVARS]\nGRIP=1.05\n", "", 1.05f},  // defined after its use
      {"[TRACKVARS]\nGRIP=1.05\n\n[FEEDBACK]\nDRY=GRIP\n", "    GRIP = 1.2\n", 1.2f},
      {"[TRACKVARS]\nGRIP=1.05\nGRIP=1.5\n\n[FEEDBACK]\nDRY=GRIP\n", "", 1.5f},
      {"[TRACKVARS]\nGRIP=1.05\n\n[TRACKVARS]\nGRIP=0.7\n\n[FEEDBACK]\nDRY=GRIP\n", "", 0.7f},
      {"[TRACKVARS]\nNEG=-0.5\n\n[FEEDBACK]\nDRY=neg\n", "", -0.5f},
      // 32 normalised characters or more: ignored.
      {"[TRACKVARS]\nLONGNAME_ABCDEFGHIJKLMNOPQRS=1.5\n\n[FEEDBACK]\nDRY=LONGNAME_ABCDEFGHIJKLMNOPQRS\n", "", 0.0f},
      {"[TRACKVARS]\nLONGNAME_ABCDEFGHIJKLMNOPQR=1.5\n\n[FEEDBACK]\nDRY=LONGNAME_ABCDEFGHIJKLMNOPQR\n", "", 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Without this reset the GRIP = 1.2 of the second case would override the GRIP values of the
    // cases after it.
    gGameDatabase.ResetForTest();
    if (*c.database) Database(c.database);
    Init(c.text);
    EXPECT_EQ(S(0).dryGrip, c.dry);
    gSpecialFX.Post();
  }
}

// Each case adds REACTION lines to one surface and checks the first table entry. Options not given
// keep the defaults seen in the first row. An unknown reaction is reported but still takes an
// entry, with type -1, whereas a refused file name drops the whole line.
TEST_F(SpecialFXTest, Reactions) {
  struct Case {
    const char* lines;
    size_t reactions;
    int32_t type, max;
    // The blend value holds the source mode in its low 16 bits and the destination mode in the
    // high ones: an unknown SRCBLEND turns 0x00040002 into 0x00040001 and leaves the upper half
    // alone.
    uint32_t particle, color, blend;
    const char* texture;
    const char* message;  // in the trace, or ""
  };
  // COLOR is read as hexadecimal with or without 0x and keeps the last eight digits, so 123456789
  // gives 0x23456789. A MAX too large for 32 bits stops at 2147483647. A name without an extension
  // gets .BMP before its length is checked: 28 characters plus 4 make 32 and are refused, 27 plus
  // 4 make 31 and fit.
  const Case cases[] = {
      {"REACTION=DUST", 1, 0, 0, 529, 0x80FFFFFF, 0x00040002, "", ""},
      {"REACTION=WALLSKID PARTICLE=BILLBOARDS|ALPHAFADE", 1, 17, 0, 2080, 0x80FFFFFF, 0x00040002, "", ""},
      {"REACTION=SPARK COLOR=123456789", 1, 15, 0, 529, 0x23456789, 0x00040002, "", ""},
      {"REACTION=SPARK COLOR=0x40FF8000", 1, 15, 0, 529, 0x40FF8000, 0x00040002, "", ""},
      {"REACTION=SPARK COLOR=40ff8000", 1, 15, 0, 529, 0x40FF8000, 0x00040002, "", ""},
      {"REACTION=DUST TEX=SMOKE", 1, 0, 0, 529, 0x80FFFFFF, 0x00040002, "SMOKE.BMP", ""},
      {"REACTION=DUST TEX=SMOKE.TGA SRCBLEND=srcalpha DESTBLEND=INVSRCALPHA", 1, 0, 0, 529, 0x80FFFFFF, 0x00060005,
       "SMOKE.TGA", ""},
      {"REACTION=DUST SRCBLEND=GLOW", 1, 0, 0, 529, 0x80FFFFFF, 0x00040001, "", "Unknown blend mode GLOW in terrain.ini"},
      {"REACTION=FOG", 1, -1, 0, 529, 0x80FFFFFF, 0x00040002, "", "Unrecognized reaction \"FOG\""},
      {"REACTION=DUST MAX=99999999999", 1, 0, 2147483647, 529, 0x80FFFFFF, 0x00040002, "", ""},
      {"REACTION=DUST MAX=NUMWAYPOINTS", 1, 0, 0, 529, 0x80FFFFFF, 0x00040002, "", ""},
      // Lines that differ only in DISTRIB or MAX are one reaction with the larger MAX.
      {"REACTION=DUST MAX=5\nREACTION=DUST MAX=40 DISTRIB=(0.5,0.5)", 1, 0, 40, 529, 0x80FFFFFF, 0x00040002, "", ""},
      {"REACTION=DUST MAX=5 TEX=A\nREACTION=DUST MAX=40 TEX=B", 2, 0, 5, 529, 0x80FFFFFF, 0x00040002, "A.BMP", ""},
      // A merge does not carry into the next line: it starts from the defaults.
      {"REACTION=DUST COLOR=1\nREACTION=DUST COLOR=1\nREACTION=DUST", 2, 0, 0, 529, 1, 0x00040002, "", ""},
      // Refused names refuse the line.
      {"REACTION=DUST TEX=..\\..\\SECRET", 0, 0, 0, 0, 0, 0, "", "TEX name ..\\..\\SECRET leaves the data folder"},
      {"REACTION=DUST MTS=\\ABS.MTS", 0, 0, 0, 0, 0, 0, "", "MTS name \\ABS.MTS leaves the data folder"},
      {"REACTION=DUST EMAP=ABCDEFGHIJKLMNOPQRSTUVWXYZ01", 0, 0, 0, 0, 0, 0, "",
       "line 3: EMAP name ABCDEFGHIJKLMNOPQRSTUVWXYZ01.BMP is longer than 31 characters"},
      {"REACTION=DUST EMAP=ABCDEFGHIJKLMNOPQRSTUVWXYZ0", 1, 0, 0, 529, 0x80FFFFFF, 0x00040002, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Init(std::string("[FEEDBACK]\nMATERIALS=\"A\"\n") + c.lines + "\n");
    ASSERT_EQ(gSpecialFX.reactions.size(), c.reactions);
    if (*c.message) {
      EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
    }
    // With the line refused there is no entry to read, so the check is that the surface counts no
    // reaction either.
    if (c.reactions == 0) {
      EXPECT_EQ(S(0).reactionCount, 0);
      gSpecialFX.Post();
      continue;
    }
    const Reaction& r = gSpecialFX.reactions[0];
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.maxParticles, c.max);
    EXPECT_EQ(r.particleFlags, c.particle);
    EXPECT_EQ(r.color, c.color);
    EXPECT_EQ(r.blend, c.blend);
    EXPECT_STREQ(r.texture, c.texture);
    gSpecialFX.Post();
  }
}

TEST_F(SpecialFXTest, ReactionDetailsAndSharing) {
  Init(
      "[FEEDBACK]\nMATERIALS=\"ROAD\"\n"
      "REACTION=SKID MAX=10 DISTRIB=(2,-1) ASDENVELOPE=(1,2,4) VERTEX=NOSHADE RAMPSPEED=0.5 SCALE=(1,2,3)\n"
      "REACTION=DUST PIXEL=CHROMAKEY,NOREDUCEDETAIL\n"
      "\n[FEEDBACK]\nMATERIALS=\"GRASS\"\n"
      "REACTION=SKID MAX=20 DISTRIB=(0.5,0.5) ASDENVELOPE=(1,2,4) VERTEX=NOSHADE RAMPSPEED=0.5 SCALE=(1,2,3)\n"
      "\n[LOOSE]\nREACTION=DUST PIXEL=CHROMAKEY\nSEARCHPATH=FX\\ MASFILE=..\\OUT.MAS\nMASFILE=FX.MAS\n"
      "SEARCHPATH=C:\\WINDOWS\\\n");
  // Five REACTION lines leave two entries. The SKID lines differ only in MAX and DISTRIB and
  // merge; the DUST lines are equal once PIXEL is cut at its comma, so the one in [LOOSE] shares
  // the entry made by the first surface.
  ASSERT_EQ(gSpecialFX.reactions.size(), 2u);
  const Reaction& skid = gSpecialFX.reactions[0];
  EXPECT_EQ(skid.maxParticles, 20);
  EXPECT_EQ(skid.distrib[0], 1.0f);  // the first line's, clamped
  EXPECT_EQ(skid.distrib[1], 0.0f);
  // The duration is the sum of the three envelope times, 1 + 2 + 4.
  EXPECT_EQ(skid.duration_s, 7.0f);
  EXPECT_EQ(skid.vertexFlags, 4u);
  EXPECT_EQ(skid.rampSpeed_mps, 1.0f);
  EXPECT_EQ(skid.scale[2], 3.0f);
  EXPECT_EQ(gSpecialFX.reactions[1].pixelFlags, 128u);  // only up to the comma
  ASSERT_EQ(gSpecialFX.surfaces.size(), 2u);
  EXPECT_EQ(S(0).reactionCount, 2);
  EXPECT_EQ(S(1).reactionCount, 1);
  // Surfaces hold indices into the shared reaction table, so the second surface refers to the SKID
  // entry made for the first.
  EXPECT_EQ(S(1).reactions[0], 0);
  EXPECT_EQ(gSpecialFX.searchPath, "FX\\");
  EXPECT_EQ(gSpecialFX.masFile, "FX.MAS");
  const std::string log = Log();
  EXPECT_NE(log.find("terrain.ini line 12: MASFILE ..\\OUT.MAS leaves the data folder"), std::string::npos) << log;
  EXPECT_NE(log.find("terrain.ini line 14: SEARCHPATH C:\\WINDOWS\\ leaves the data folder"), std::string::npos);
  gSpecialFX.Post();
  // A file that names neither path gets the defaults, so nothing carries over from the previous
  // event.
  Init("[LOOSE]\nREACTION=RAIN\n");
  EXPECT_EQ(gSpecialFX.searchPath, "Season04\\Vehicles\\");
  EXPECT_EQ(gSpecialFX.masFile, "CMAPS.MAS");
}

TEST_F(SpecialFXTest, NinthReactionLineIsRefused) {
  std::string text = "[FEEDBACK]\n";
  for (int i = 0; i < 9; ++i) text += "REACTION=DUST TEX=T" + std::to_string(i) + "\n";
  Init(text);
  EXPECT_EQ(S(0).reactionCount, 8);
  EXPECT_EQ(gSpecialFX.reactions.size(), 8u);
  EXPECT_NE(Log().find("terrain.ini line 10: more than 8 REACTION lines in one surface"), std::string::npos);
}

TEST_F(SpecialFXTest, SurfacesBeyondSignedShortAreRefused) {
  std::string text;
  for (int i = 0; i < SpecialFX::kMaxSurfaces + 2; ++i) text += "[FEEDBACK]\nDRY=1\n\n";
  Init(text);
  EXPECT_EQ(gSpecialFX.surfaces.size(), static_cast<size_t>(SpecialFX::kMaxSurfaces));
  EXPECT_NE(Log().find("terrain.ini line 98302: more than 32767 surfaces"), std::string::npos);
}

// A surface matches when one of its names begins the material's name, ignoring case, and the
// earliest such surface wins. GRASSBORDER fits both GRASS and the longer GRASSB but takes row 0,
// so the order of the sections matters. BORDERGRASS has GRASS only at its end and matches nothing.
TEST_F(SpecialFXTest, MaterialsTakeTheFirstMatchingSurface) {
  VornMaterial* grass = Material("GRASS");
  VornMaterial* border = Material("GRASSBORDER");
  VornMaterial* other = Material("BORDERGRASS");
  VornMaterial* asphalt = Material("asphalt01");
  Init(
      "[FEEDBACK]\nMATERIALS=\"GRASS\"\nDRY=0.5\n\n"
      "[FEEDBACK]\nMATERIALS=\"GRASSB,ASPH\"\nDRY=0.7\n\n"
      "[FEEDBACK]\nMATERIALS=\"ASPHALT\"\nDRY=1.0\n");
  struct Case {
    const char* name;
    int32_t surface;
  };
  const Case cases[] = {{"GRASS", 0}, {"GRASSBORDER", 0}, {"BORDERGRASS", -1}, {"asphalt01", 1}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(gSpecialFX.FindSurface(c.name), c.surface) << c.name;
  // Three surfaces make 0 to 2 the valid indices; outside them the answer is null.
  EXPECT_EQ(gSpecialFX.GetSurface(-1), nullptr);
  EXPECT_EQ(gSpecialFX.GetSurface(3), nullptr);
  EXPECT_EQ(Tag(grass), gSpecialFX.GetSurface(0));
  EXPECT_EQ(Tag(border), gSpecialFX.GetSurface(0));
  EXPECT_EQ(Tag(other), nullptr);
  EXPECT_EQ(Tag(asphalt), gSpecialFX.GetSurface(1));
  // A second call picks up materials added since.
  VornMaterial* late = Material("ASPHALTLATE");
  // Creating a material does not tag it, even when the table already has a match.
  EXPECT_EQ(Tag(late), nullptr);
  gSpecialFX.ApplySurfaceMaterials();
  EXPECT_EQ(Tag(late), gSpecialFX.GetSurface(1));
  EXPECT_EQ(Tag(grass), gSpecialFX.GetSurface(0));
  // Post leaves no material pointing into the freed table.
  gSpecialFX.Post();
  EXPECT_EQ(Tag(grass), nullptr);
  EXPECT_EQ(Tag(late), nullptr);
}

// No ini file is written here. The checksum tells the states apart: -1 before Init has run, 0
// after it found no file. The database holds other values, yet the track values stay at 1, because
// they are not taken from it when the file cannot be opened.
TEST_F(SpecialFXTest, MissingFile) {
  VornMaterial* grass = Material("GRASS");
  EXPECT_EQ(gSpecialFX.terrainChecksum, -1);
  Database("    AIDryGrip = 0.6\n    AITireWear = 2\n");
  std::strcpy(gSceneList.currentName, "OVAL");
  gSpecialFX.Init();
  EXPECT_NE(Log().find("Could not open Season04\\Tracks\\terrain.ini"), std::string::npos);
  EXPECT_TRUE(gSpecialFX.surfaces.empty());
  EXPECT_TRUE(gSpecialFX.reactions.empty());
  EXPECT_EQ(Tag(grass), nullptr);
  EXPECT_EQ(gSpecialFX.terrainChecksum, 0);
  EXPECT_EQ(gSpecialFX.aiDryGrip, 1.0f);  // track values untouched
  EXPECT_EQ(gSpecialFX.aiTireWear, 1.0f);
}

TEST_F(SpecialFXTest, ChecksumIsFnvWithTheTerrainPair) {
  const std::string text = "[FEEDBACK]\nDRY=1\n";
  Init(text);
  // FNV-1a, 32-bit, from the offset basis XOR (a << 8 | b).
  std::string out;
  // Python works out the hash on its own from the raw bytes of the file. The start value is
  // 0x811C9DC5 XOR 0x5449 = 0x811CC98C, and the mask keeps each product to 32 bits.
  ASSERT_EQ(swtest::RunCommand("/usr/bin/python3 -c \"h=0x811C9DC5^(0x54<<8|0x49)\n"
                               "for b in open('Season04/Tracks/terrain.ini','rb').read(): h=((h^b)*16777619)&0xFFFFFFFF\n"
                               "print(h)\"",
                               &out),
            0);
  // The stored checksum is signed while Python prints an unsigned number, so both are compared as
  // unsigned.
  EXPECT_EQ(static_cast<uint32_t>(gSpecialFX.terrainChecksum), static_cast<uint32_t>(std::stoul(out)));
}

// A multiplier without a key is 1. The database stays loaded for the second event but has a block
// for OVAL only, so MILE finds no keys in it.
TEST_F(SpecialFXTest, TrackValuesOverTwoEvents) {
  Database("    AIDryGrip = 0.95\n    AIWetGrip = 0.7\n    AITireWear = 1.5\n    PlayerFuelMult = 2\n");
  Init("[FEEDBACK]\nDRY=1\n");
  EXPECT_EQ(gSpecialFX.aiDryGrip, 0.95f);
  EXPECT_EQ(gSpecialFX.aiWetGrip, 0.7f);
  EXPECT_EQ(gSpecialFX.aiTireWear, 1.5f);
  EXPECT_EQ(gSpecialFX.aiFuelMult, 1.0f);
  EXPECT_EQ(gSpecialFX.playerTireWear, 1.0f);
  EXPECT_EQ(gSpecialFX.playerFuelMult, 2.0f);
  gSpecialFX.Post();
  EXPECT_EQ(gSpecialFX.trackSurface, nullptr);
  EXPECT_EQ(gSpecialFX.aiDryGrip, 0.95f);  // Post keeps the values
  EXPECT_EQ(gSpecialFX.playerFuelMult, 2.0f);
  // Next event, another track without keys: grips stay, multipliers reset.
  Init("[FEEDBACK]\nDRY=1\n", "MILE");
  EXPECT_EQ(gSpecialFX.aiDryGrip, 0.95f);
  EXPECT_EQ(gSpecialFX.aiWetGrip, 0.7f);
  // The 1.5 of the first event must not leak into a track that sets no tire wear of its own.
  EXPECT_EQ(gSpecialFX.aiTireWear, 1.0f);
  EXPECT_EQ(gSpecialFX.playerFuelMult, 1.0f);
}

TEST_F(SpecialFXTest, TwoEventsGiveTheSameTables) {
  const std::string text =
      "[TRACKVARS]\nG=1.2\n\n[FEEDBACK]\nMATERIALS=\"ROAD\"\nDRY=G WET=1\nREACTION=DUST MAX=3\n\n"
      "[LOOSE]\nREACTION=DUST MAX=9\n";
  Init(text);
  // Post empties the table, so the first event's entries are copied before it runs.
  const std::vector<Reaction> first = gSpecialFX.reactions;
  // S returns a reference into the table, which would dangle after Post, so the number itself is
  // kept.
  const float dry = S(0).dryGrip;
  gSpecialFX.Post();
  EXPECT_TRUE(gSpecialFX.surfaces.empty());
  EXPECT_TRUE(gSpecialFX.reactions.empty());
  Init(text);
  ASSERT_EQ(gSpecialFX.reactions.size(), first.size());
  // The DUST lines of the surface and of [LOOSE] merge into one entry with the larger MAX, 9 over
  // 3.
  EXPECT_EQ(gSpecialFX.reactions[0].maxParticles, 9);
  EXPECT_EQ(S(0).dryGrip, dry);
  // find gives the first place of each text, so this compares the first Init with the first Post.
  EXPECT_EQ(Log().find("Entered SpecialFX::Init()") < Log().find("Entered SpecialFX::Post()"), true);
}
